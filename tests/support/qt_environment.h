#pragma once
// One QApplication for a whole test program, made before the first test so
// widgets, timers and queued calls work in every case. The settings store is
// a folder of the program's own, so no test meets the user's stored windows.

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    explicit QtApplicationEnvironment(std::string name) : m_name(std::move(name)) { }

    void SetUp() override
    {
        if (QApplication::instance())
            return;
        static QTemporaryDir settingsHome;
        qputenv("XDG_CONFIG_HOME", settingsHome.path().toUtf8());
        // QApplication keeps argc and argv for its whole life.
        static std::string name;
        static int argc = 1;
        static char *argv[2] = {nullptr, nullptr};
        name = m_name;
        argv[0] = name.data();
        new QApplication(argc, argv);
    }

private:
    std::string m_name;
};

} // namespace testsupport
