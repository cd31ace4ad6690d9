#include "camera/camera_commands.h"

#include <cmath>

namespace cameraCommands {

QString commandAddress(const QString &httpAddress, const QString &path)
{
    return QStringLiteral("http://%1/%2").arg(httpAddress, path);
}

QStringList configUploadLines(const QString &resolutionField, int resolution, const QString &compressionField,
    const QString &frameRateField, int frameRate, const QString &saveLine)
{
    return {resolutionField + QLatin1Char('=') + QString::number(resolution), compressionField + QStringLiteral("=4"),
        frameRateField + QLatin1Char('=') + QString::number(frameRate), saveLine};
}

QStringList panTiltLines(int horizontal, int vertical)
{
    return {QStringLiteral("PanTiltHorizontal=%1").arg(horizontal), QStringLiteral("PanTiltVertical=%1").arg(vertical),
        QStringLiteral("PanTiltPositionMove=true"), QString()};
}

namespace {

// Rounds the exact product down. The extended product of 50 and the factor
// just below 3.12 rounds back up to 156; the residual from fmal tells that the
// true product lay below it.
int floorOfProduct(double percent, long double factor)
{
    const long double x = percent;
    const long double product = x * factor;
    long double whole = std::floor(product);
    if (product == whole && std::fma(x, factor, -product) < 0)
        whole -= 1;
    return static_cast<int>(whole);
}

} // namespace

int panTiltHorizontalValue(double percent) { return floorOfProduct(percent, 3.12L); }
int panTiltVerticalValue(double percent) { return floorOfProduct(percent, 1.14L); }

} // namespace cameraCommands
