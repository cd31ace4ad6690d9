#pragma once
// Turns the ways a Linux session or a script ends the station into one
// notification on the main thread: the session manager's request to save
// (logout, shutdown) and the signals SIGTERM, SIGHUP and SIGINT.

#include <QMetaObject>
#include <functional>
#include <memory>

class QGuiApplication;
class QSocketNotifier;

class SessionEndWatcher {
public:
    // Installs the signal handlers; at most one instance exists.
    explicit SessionEndWatcher(QGuiApplication &application);
    ~SessionEndWatcher();
    SessionEndWatcher(const SessionEndWatcher &) = delete;
    SessionEndWatcher &operator=(const SessionEndWatcher &) = delete;

    // Raised on the main thread, once per request.
    std::function<void()> onSessionEnd;

private:
    void readSignals();

    std::unique_ptr<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_commitData;
};
