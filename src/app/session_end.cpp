#include "app/session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a descriptor; the event loop reads the
// other end and does the real work on the main thread.
int gSignalFds[2] = {-1, -1};
const int kGHandledSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // A full socket already holds a pending wake-up; losing this byte is fine.
    [[maybe_unused]] const ssize_t written = ::write(gSignalFds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

SessionEndWatcher::SessionEndWatcher(QGuiApplication &application)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) == 0) {
        ::fcntl(gSignalFds[0], F_SETFL, ::fcntl(gSignalFds[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(gSignalFds[1], F_SETFL, ::fcntl(gSignalFds[1], F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(gSignalFds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readSignals(); });

        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signalNumber : kGHandledSignals)
            ::sigaction(signalNumber, &action, nullptr);
    }

    // Logout and shutdown through the session manager.
    m_commitData =
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &application, [this](QSessionManager &) {
            if (onSessionEnd)
                onSessionEnd();
        });
}

SessionEndWatcher::~SessionEndWatcher()
{
    QObject::disconnect(m_commitData);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kGHandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_notifier.reset();
    for (int &fd : gSignalFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SessionEndWatcher::readSignals()
{
    char bytes[64];
    bool any = false;
    while (::read(gSignalFds[1], bytes, sizeof bytes) > 0)
        any = true;
    if (any && onSessionEnd)
        onSessionEnd();
}
