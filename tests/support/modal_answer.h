#pragma once
// What the dialog tests share: one application whose settings store lives in
// a folder of the test's own, and answering a modal dialog that a click opens
// (the answer runs inside the dialog's own event loop).

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace dialogtest {

class SettingsHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        static int argc = 1;
        static char name[] = "test_dialogs";
        static char *argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

// Once a modal dialog of type T is up, hands it to answer; the answer must
// close it. A dialog that never comes fails the test instead of hanging it.
template <typename T> void answerModal(std::function<void(T *)> answer, int triesLeft = 200)
{
    QTimer::singleShot(10, [answer = std::move(answer), triesLeft] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            answer(dialog);
            return;
        }
        if (triesLeft > 0)
            answerModal<T>(answer, triesLeft - 1);
        else
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " came up";
    });
}

} // namespace dialogtest
