#pragma once
// Starts the camera simulator (build/bin/camsim) for a test and stops it at
// the end. Cameras listen on free ports; port(n) gives camera n's port.

#include "testsupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <map>

namespace testsupport {

class CamSim
{
public:
    CamSim() = default;
    CamSim(const CamSim &) = delete;
    CamSim &operator=(const CamSim &) = delete;
    ~CamSim() { stop(); }

    // Starts camsim with args and waits for its "camsim ready" line.
    bool start(const QStringList &args, int timeoutMs = 60000)
    {
        m_process.setProgram(binDir() + QStringLiteral("/camsim"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        static const QRegularExpression cameraLine(QStringLiteral("^camsim camera (\\d+) port (\\d+) path (\\S+)"));
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(200)) {
                if (m_process.state() != QProcess::Running)
                    return false;
                continue;
            }
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_output << line;
                const auto match = cameraLine.match(line);
                if (match.hasMatch())
                    m_ports[match.captured(1).toInt()] = match.captured(2).toInt();
                if (line == QLatin1String("camsim ready"))
                    return true;
            }
        }
        return false;
    }

    int port(int camera = 1) const
    {
        const auto it = m_ports.find(camera);
        return it == m_ports.end() ? 0 : it->second;
    }
    // "127.0.0.1:PORT", as a configuration's HTTPAddress.
    QString address(int camera = 1) const { return QStringLiteral("127.0.0.1:%1").arg(port(camera)); }
    QString url(int camera = 1, const QString &path = QStringLiteral("/video.mjpg")) const
    {
        return QStringLiteral("http://") + address(camera) + path;
    }

    // Every line camsim printed so far (GET, POST and AUTH-REFUSED lines).
    QStringList lines()
    {
        while (m_process.canReadLine() || m_process.waitForReadyRead(0))
            while (m_process.canReadLine())
                m_output << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_output;
    }
    // Waits until a printed line contains text; returns that line or "".
    QString waitForLine(const QString &text, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        int seen = 0;
        do {
            const QStringList all = lines();
            for (; seen < all.size(); ++seen)
                if (all[seen].contains(text))
                    return all[seen];
            m_process.waitForReadyRead(100);
        } while (!deadline.hasExpired());
        return {};
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    QStringList m_output;
    std::map<int, int> m_ports;
};

} // namespace testsupport
