#pragma once
// A camera event: what happened to which camera, when, and its still image.

#include "config/xml_field.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <stdexcept>

// Stored as a plain integer: a record read from a file may hold a value
// outside the known range and is kept as it is.
enum class CameraEventType : int32_t {
    CameraSwitchedOn = 0,
    CameraSwitchedOff = 1,
    ContinuousRecordingSwitchedOn = 2,
    ContinuousRecordingSwitchedOff = 3,
    MotionRecordingSwitchedOn = 4,
    MotionRecordingSwitchedOff = 5,
    MotionDetected = 6,
    CameraReconnectionAttempted = 7,
};

// Legend text of a type; empty for a value outside 0 ... 7.
QString cameraEventTypeText(CameraEventType type);

namespace eventTime {
// Date-times are local wall-clock days since 30 December 1899, the fraction
// being the time of day (the form the event store keeps).
double toDays(const QDateTime &localTime);
QDateTime fromDays(double days);
} // namespace eventTime

// The still image could not be written.
class CameraEventError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CameraEvent {
public:
    static constexpr const char *kElementName = "CameraEvent";

    // An empty event: every field zero or empty.
    CameraEvent() = default;

    // An event happening now (or at `at` when given). When picture is not
    // null it is written as a JPEG still into imagesFolder (created if
    // missing, one level), under the first free name from `at` on (a later
    // second when another still holds the name), never over another file.
    // Throws CameraEventError, naming the file, when the still cannot be
    // written.
    CameraEvent(CameraEventType eventType, const QString &imagesFolder, const QString &cameraLocation, int32_t cameraId,
        int32_t frameNumber, double frameRate, const QString &videoFile, const QImage &picture,
        const QDateTime &at = QDateTime());

    // Every field but id.
    void assign(const CameraEvent &other);

    // The fields of the event store's file form, in file order.
    static XmlFields<CameraEvent> xmlFields();

    // imagesFolder + safe location + "_yyyy;mm;dd hh;nn;ss.jpg".
    static QString stillImageFileName(const QString &imagesFolder, const QString &cameraLocation, const QDateTime &at);

    // Writes jpeg as a new file named as stillImageFileName gives from `at`
    // on and returns its name. Throws CameraEventError.
    static QString writeNewStill(
        const QString &imagesFolder, const QString &cameraLocation, const QDateTime &at, const QByteArray &jpeg);

    CameraEventType eventType = CameraEventType::CameraSwitchedOn;
    double dateTime = 0;
    double positionSec = 0;
    int32_t frameNumber = 0;
    QString videoFile;
    int32_t cameraId = 0;
    QString cameraLocation;
    QString imageFile;
    int32_t id = 0;
};
