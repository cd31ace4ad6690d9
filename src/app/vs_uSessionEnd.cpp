#include "app/vs_uSessionEnd.h"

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
int g_signalFds[2] = {-1, -1};
const int g_handledSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void OnSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // A full socket already holds a pending wake-up; losing this byte is fine.
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TSessionEnd::TSessionEnd(QGuiApplication &application)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) == 0) {
        ::fcntl(g_signalFds[0], F_SETFL, ::fcntl(g_signalFds[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(g_signalFds[1], F_SETFL, ::fcntl(g_signalFds[1], F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(g_signalFds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { ReadSignals(); });

        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signalNumber : g_handledSignals)
            ::sigaction(signalNumber, &action, nullptr);
    }

    // Logout and shutdown through the session manager.
    m_commitData = QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                                    [this](QSessionManager &) {
                                        if (OnSessionEnd)
                                            OnSessionEnd();
                                    });
}

TSessionEnd::~TSessionEnd()
{
    QObject::disconnect(m_commitData);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : g_handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_notifier.reset();
    for (int &fd : g_signalFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TSessionEnd::ReadSignals()
{
    char bytes[64];
    bool any = false;
    while (::read(g_signalFds[1], bytes, sizeof bytes) > 0)
        any = true;
    if (any && OnSessionEnd)
        OnSessionEnd();
}
