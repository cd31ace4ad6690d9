#pragma once
// Starts the camera simulator (build/bin/camsim) for a test and stops it at
// the end. Cameras listen on free ports; port(n) gives camera n's port.
//
// Child processes are started with plain fork and exec rather than QProcess:
// QProcess's vfork-style start confuses ThreadSanitizer, which then reports
// races between threads that share a mutex correctly.

#include "test_support.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A child process with its stdout (and, unless inherited, its stderr) read
// through pipes. The child is killed when the thread that started it ends,
// so a test stopped by a sanitizer or a crash leaves no server behind it.
class ChildProcess {
public:
    enum class Stderr { Captured, Inherited };

    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    bool start(const QString &program, const QStringList &args, Stderr stderrMode = Stderr::Captured)
    {
        const bool captureStderr = stderrMode == Stderr::Captured;
        int out[2], err[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (captureStderr && ::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return false;
        }
        std::vector<QByteArray> storage{program.toLocal8Bit()};
        for (const QString &a : args)
            storage.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        argv.reserve(storage.size() + 1);
        for (QByteArray &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(out[1], 1);
            if (captureStderr)
                ::dup2(err[1], 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        closeFd(err[1]);
        m_out = out[0];
        m_err = err[0];
        return m_pid > 0;
    }

    // Reads what is available, waiting up to timeoutMs for something.
    void pump(int timeoutMs)
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) <= 0)
            return;
        char buf[4096];
        if (m_out >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n > 0)
                m_stdout.append(buf, n);
            else
                closeFd(m_out);
        }
        if (m_err >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(m_err, buf, sizeof buf);
            if (n > 0)
                m_stderr.append(buf, n);
            else
                closeFd(m_err);
        }
    }

    // Next complete stdout line, waiting up to timeoutMs; false without one.
    bool readLine(QString &line, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        bool expired = false;
        for (;;) {
            const qsizetype end = m_stdout.indexOf('\n', m_lineStart);
            if (end >= 0) {
                line = QString::fromUtf8(m_stdout.mid(m_lineStart, end - m_lineStart)).trimmed();
                m_lineStart = end + 1;
                return true;
            }
            if (expired || (m_out < 0 && m_err < 0))
                return false;
            expired = deadline.hasExpired(); // one more look at the pipe after the deadline
            pump(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 200)));
        }
    }

    // Waits for the exit; the exit status, or -1 after a signal or time-out.
    int wait(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_pid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                while (m_out >= 0 || m_err >= 0)
                    pump(200);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (deadline.hasExpired())
                return -1;
            pump(20);
        }
        return -1;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            if (wait(10000) == -1 && m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
            }
        }
        closeFd(m_out);
        closeFd(m_err);
    }

    QString allStdout() const { return QString::fromUtf8(m_stdout); }
    QString allStderr() const { return QString::fromUtf8(m_stderr); }
    bool running() const { return m_pid > 0; }

private:
    static void closeFd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    QByteArray m_stdout, m_stderr;
    qsizetype m_lineStart = 0;
};

class CamSim {
public:
    CamSim() = default;
    CamSim(const CamSim &) = delete;
    CamSim &operator=(const CamSim &) = delete;
    ~CamSim() { stop(); }

    // Starts camsim with args and waits for its "camsim ready" line.
    bool start(const QStringList &args, int timeoutMs = 60000)
    {
        if (!m_process.start(binDir() + QStringLiteral("/camsim"), args))
            return false;
        static const QRegularExpression kCameraLine(QStringLiteral("^camsim camera (\\d+) port (\\d+) path (\\S+)"));
        QDeadlineTimer deadline(timeoutMs);
        QString line;
        while (m_process.readLine(line, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
            m_output << line;
            const auto match = kCameraLine.match(line);
            if (match.hasMatch())
                m_ports[match.captured(1).toInt()] = match.captured(2).toInt();
            if (line == QLatin1String("camsim ready"))
                return true;
        }
        return false;
    }

    int port(int camera = 1) const
    {
        const auto it = m_ports.find(camera);
        return it == m_ports.end() ? 0 : it->second;
    }
    // "127.0.0.1:PORT", as a configuration's httpAddress.
    QString address(int camera = 1) const { return QStringLiteral("127.0.0.1:%1").arg(port(camera)); }
    QString url(int camera = 1, const QString &path = QStringLiteral("/video.mjpg")) const
    {
        return QStringLiteral("http://") + address(camera) + path;
    }

    // Every line camsim printed so far (GET, POST and AUTH-REFUSED lines).
    QStringList lines()
    {
        QString line;
        while (m_process.readLine(line, 0))
            m_output << line;
        return m_output;
    }
    // Waits until a printed line contains text; returns that line or "".
    QString waitForLine(const QString &text, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (const QString &seen : m_output)
            if (seen.contains(text))
                return seen;
        QString line;
        while (m_process.readLine(line, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
            m_output << line;
            if (line.contains(text))
                return line;
        }
        return {};
    }

    void stop() { m_process.stop(); }

private:
    ChildProcess m_process;
    QStringList m_output;
    std::map<int, int> m_ports;
};

} // namespace testsupport
