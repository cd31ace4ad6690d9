#pragma once
// Helpers for the e-mail and FTP tests: real servers started from the
// scripts beside this file, a pumped main thread, collected messages.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "camsim.h"

namespace notifytest {

// Debian's aiosmtpd and pyftpdlib belong to the system interpreter.
inline const char *kPython = "/usr/bin/python3";

inline QString scriptPath(const char *name)
{
    return QStringLiteral(UOCULANT_SOURCE_DIR "/tests/events/") + QString::fromLatin1(name);
}

// A loopback server script that prints its port on its first line. Started
// with plain fork and exec like the camera simulator (QProcess's start
// confuses ThreadSanitizer); its stderr goes to the test's own.
class ServerProcess {
public:
    ServerProcess(const char *script, const QStringList &args)
    {
        if (!m_process.start(QString::fromLatin1(kPython), QStringList{scriptPath(script)} + args,
                testsupport::ChildProcess::Stderr::Inherited))
            return;
        QString line;
        if (m_process.readLine(line, 30000))
            m_port = line.toInt();
    }
    int port() const { return m_port; }

private:
    testsupport::ChildProcess m_process;
    int m_port = 0;
};

// A loopback port where nothing listens (taken, then released).
inline int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Runs the main thread's events until pred holds or the time is up.
inline bool pumpUntil(const std::function<bool()> &pred, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

} // namespace notifytest
