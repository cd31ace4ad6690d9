#pragma once
// The application object. Every exception that escapes an event handler is
// caught here and reported through onException (the main window logs it
// under "Exception"); the operator is never shown one.

#include <QApplication>
#include <functional>

class Application : public QApplication {
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Receives the exception's message; empty: the message goes to stderr.
    std::function<void(const QString &message)> onException;

private:
    void report(const QString &message);
};
