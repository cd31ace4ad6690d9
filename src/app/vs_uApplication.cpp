/*
 * Catches any exception escaping event delivery and reports its text through OnException, or
 * through qWarning when no callback is set.
 */
#include "app/vs_uApplication.h"

#include <exception>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        Report(QString::fromUtf8(error.what()));
    } catch (...) {
        Report(QStringLiteral("Unknown exception"));
    }
    // A caught exception leaves the event counted as not handled.
    return false;
}

void TApplication::Report(const QString &message)
{
    // An exception thrown by the callback itself is swallowed, so reporting never throws again.
    try {
        if (OnException) {
            OnException(message);
            return;
        }
    } catch (...) {
    }
    qWarning("Exception: %s", qUtf8Printable(message));
}
