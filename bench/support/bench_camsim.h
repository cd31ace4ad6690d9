#pragma once
// Starts the camera simulator for a benchmark: n cameras of one size and
// rate, each looping a few pre-encoded frames so the simulator stays light.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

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

} // namespace bench
