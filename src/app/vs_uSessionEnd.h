#pragma once
// Turns the ways a Linux session or a script ends the station into one
// notification on the main thread: the session manager's request to save
// (logout, shutdown) and the signals SIGTERM, SIGHUP and SIGINT.

#include <QMetaObject>
#include <functional>
#include <memory>

class QGuiApplication;
class QSocketNotifier;

class TSessionEnd {
public:
    // Installs the signal handlers; at most one instance exists.
    explicit TSessionEnd(QGuiApplication &application);
    ~TSessionEnd();
    TSessionEnd(const TSessionEnd &) = delete;
    TSessionEnd &operator=(const TSessionEnd &) = delete;

    // Raised on the main thread, once per request.
    std::function<void()> OnSessionEnd;

private:
    void ReadSignals();

    std::unique_ptr<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_commitData;
};
