#pragma once
// Works the modal dialogs that the code under test opens and waits on: each
// queued step runs on the next dialog shown, inside that dialog's own event
// loop, as an operator would act on it. A step must close its dialog (or
// open the next one, whose step closes it), or the test waits forever.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

namespace testsupport {

class ModalDriver : public QObject {
public:
    using Step = std::function<void(QDialog *dialog)>;

    ModalDriver() { qApp->installEventFilter(this); }
    ~ModalDriver() override { qApp->removeEventFilter(this); }
    ModalDriver(const ModalDriver &) = delete;
    ModalDriver &operator=(const ModalDriver &) = delete;

    // Runs on the next dialog shown.
    void then(Step step) { m_steps.push_back(std::move(step)); }
    // A step for a dialog of a given type; a dialog of another type fails the test.
    template <typename Dialog> void then(std::function<void(Dialog *dialog)> step)
    {
        m_steps.push_back([step = std::move(step), this](QDialog *dialog) {
            auto *typed = qobject_cast<Dialog *>(dialog);
            if (!typed) {
                unexpected << dialog->metaObject()->className();
                dialog->reject();
                return;
            }
            step(typed);
        });
    }
    // Answers the next message box with a button; its text is kept in `texts`.
    void answer(QMessageBox::StandardButton button)
    {
        then<QMessageBox>([this, button](QMessageBox *box) {
            texts << box->text();
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->reject();
        });
    }

    bool done() const { return m_steps.empty(); }

    QStringList texts; // texts of the message boxes answered
    QStringList unexpected; // classes of dialogs a typed step did not expect

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a dialog's first show: the window system may show a window
        // again (spontaneously) when one above it closes.
        if (event->type() != QEvent::Show || event->spontaneous() || m_steps.empty())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || dialog->property("modalDriverSeen").toBool())
            return false;
        dialog->setProperty("modalDriverSeen", true);
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        QPointer<QDialog> shown = dialog;
        // After the show, from inside the dialog's own event loop.
        QTimer::singleShot(0, dialog, [step = std::move(step), shown] {
            if (shown)
                step(shown);
        });
        return false;
    }

private:
    std::deque<Step> m_steps;
};

} // namespace testsupport
