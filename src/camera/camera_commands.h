#pragma once
// What a camera pipeline posts to its camera: the new resolution, compression and frame
// rate, and pan/tilt head positions. The field names come from the camera's
// model in the catalogue; the values from its configuration.

#include <QDateTime>
#include <QString>
#include <QStringList>

class CameraConfig;
class ConnectionThread;
class HttpClient;

namespace cameraCommands {

// "http://%s/%s" with the camera's address and a path from the catalogue.
QString commandAddress(const QString &httpAddress, const QString &path);

// The four field lines of a configuration upload. Compression is always 4:
// the cameras we drive accept it whatever their model offers.
QStringList configUploadLines(const QString &resolutionField, int resolution, const QString &compressionField,
    const QString &frameRateField, int frameRate, const QString &saveLine);

// The four lines of a pan/tilt move; the empty last line is part of what the
// cameras expect (it ends the body with "&&").
QStringList panTiltLines(int horizontal, int vertical);

// Head positions from panel percentages (0..100). The factors and the
// product are in extended precision on purpose: the heads were calibrated
// against values that fall just below whole products (50 % gives 155, not
// 156), so double arithmetic would move them by one step.
int panTiltHorizontalValue(double percent);
int panTiltVerticalValue(double percent);

} // namespace cameraCommands
