/*
 * Catches any exception that escapes event delivery and passes its message to onException, or to
 * the warning log when there is none, so the program keeps running.
 */
#include "app/application.h"

#include <exception>

Application::Application(int &argc, char **argv) : QApplication(argc, argv) { }

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        report(QString::fromUtf8(error.what()));
    } catch (...) {
        report(QStringLiteral("Unknown exception"));
    }
    return false;
}

void Application::report(const QString &message)
{
    try {
        // If the callback itself throws, that throw is swallowed and the message falls through to
        // qWarning.
        if (onException) {
            onException(message);
            return;
        }
    } catch (...) {
    }
    qWarning("Exception: %s", qUtf8Printable(message));
}
