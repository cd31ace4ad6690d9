#pragma once
// Starts the camera simulator for a benchmark: n cameras of one size and
// rate, each looping a few pre-encoded frames so the simulator stays light.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace bench {

// Starts camsim in sim and gives the cameras' ports; fewer than n ports
// means the simulator did not come up within a minute.
// Options in front (--dump DIR, say) apply to the whole simulator.
inline std::vector<int> startCamsim(
    QProcess &sim, int n, int fps, int width, int height, const QStringList &options = {})
{
    QStringList args = options;
    for (int i = 0; i < n; ++i)
        args << "--camera"
             << "--fps" << QString::number(fps) << "--size" << QStringLiteral("%1x%2").arg(width).arg(height)
             << "--loop"
             << "50";
    sim.start(QStringLiteral(UOCULANT_BIN_DIR "/camsim"), args);
    std::vector<int> ports;
    static const QRegularExpression kPortLine(QStringLiteral("port (\\d+)"));
    QElapsedTimer wait;
    wait.start();
    for (bool ready = false; !ready && wait.elapsed() < 60000;) {
        if (!sim.canReadLine() && !sim.waitForReadyRead(500))
            continue;
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine());
            if (line.startsWith(QLatin1String("camsim ready")))
                ready = true;
            else if (auto m = kPortLine.match(line); m.hasMatch())
                ports.push_back(m.captured(1).toInt());
        }
    }
    return ports;
}

// The simulator's own frames of one size (the frames a run's pipelines
// decode), as the simulator dumps them.
inline std::vector<QByteArray> camsimJpegs(int width, int height)
{
    QTemporaryDir dir;
    QProcess sim;
    startCamsim(sim, 1, 25, width, height, {QStringLiteral("--dump"), dir.path()});
    sim.terminate();
    sim.waitForFinished(10000);
    std::vector<QByteArray> out;
    const QDir folder(dir.path());
    for (const QString &name : folder.entryList({QStringLiteral("cam1-motion-*.jpg")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.push_back(file.readAll());
    }
    return out;
}

} // namespace bench
