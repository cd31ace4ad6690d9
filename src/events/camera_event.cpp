#include "events/camera_event.h"

#include "common/file_names.h"
#include "common/paths.h"
#include "media/jpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr double kMsecsPerDay = 86400000.0;
// The encoder's usual default; stills are previews, not evidence copies.
constexpr int kStillQuality = 75;
} // namespace

QString cameraEventTypeText(CameraEventType type)
{
    switch (type) {
    case CameraEventType::CameraSwitchedOn: return QStringLiteral("Camera Switched On");
    case CameraEventType::CameraSwitchedOff: return QStringLiteral("Camera Switched Off");
    case CameraEventType::ContinuousRecordingSwitchedOn: return QStringLiteral("Continuous Recording Switched On");
    case CameraEventType::ContinuousRecordingSwitchedOff: return QStringLiteral("Continuous Recording Switched Off");
    case CameraEventType::MotionRecordingSwitchedOn: return QStringLiteral("Motion Recording Switched On");
    case CameraEventType::MotionRecordingSwitchedOff: return QStringLiteral("Motion Recording Switched Off");
    case CameraEventType::MotionDetected: return QStringLiteral("Motion Detected");
    case CameraEventType::CameraReconnectionAttempted: return QStringLiteral("Camera Reconnection Attempted");
    }
    return {};
}

namespace eventTime {

double toDays(const QDateTime &localTime)
{
    const QDateTime local = localTime.toLocalTime();
    return static_cast<double>(kDayZero.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / kMsecsPerDay;
}

QDateTime fromDays(double days)
{
    if (!std::isfinite(days))
        return QDateTime(kDayZero, QTime(0, 0));
    double whole = std::floor(days);
    auto msecs = static_cast<int64_t>(std::llround((days - whole) * kMsecsPerDay));
    if (msecs >= static_cast<int64_t>(kMsecsPerDay)) {
        whole += 1;
        msecs = 0;
    }
    return QDateTime(
        kDayZero.addDays(static_cast<qint64>(whole)), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

} // namespace eventTime

CameraEvent::CameraEvent(CameraEventType eventType, const QString &imagesFolder, const QString &cameraLocation,
    int32_t cameraId, int32_t frameNumber, double frameRate, const QString &videoFile, const QImage &picture,
    const QDateTime &at)
    : eventType(eventType), frameNumber(frameNumber), videoFile(videoFile), cameraId(cameraId),
      cameraLocation(cameraLocation)
{
    // One reading of the clock for the record and the still's name, so the
    // name cannot carry the previous day's date just after midnight.
    const QDateTime now = at.isValid() ? at.toLocalTime() : QDateTime::currentDateTime();
    dateTime = eventTime::toDays(now);
    positionSec = frameRate > 1 ? frameNumber / frameRate : 0;

    if (picture.isNull())
        return;
    // A folder typed without its trailing delimiter must not glue the
    // folder's name onto the still's.
    const QString folderPath = imagesFolder.isEmpty() ? imagesFolder : paths::withTrailingSlash(imagesFolder);
    const QString firstName = stillImageFileName(folderPath, cameraLocation, now);
    const QDir folder(QFileInfo(firstName).absolutePath());
    if (!folder.exists() && !QDir().mkdir(folder.absolutePath()))
        throw CameraEventError("Cannot create folder " + folder.absolutePath().toStdString());
    const QByteArray jpeg = jpegEncode(picture, kStillQuality);
    if (jpeg.isEmpty())
        throw CameraEventError("Cannot encode the still image " + firstName.toStdString());
    imageFile = writeNewStill(folderPath, cameraLocation, now, jpeg);
}

QString CameraEvent::writeNewStill(
    const QString &imagesFolder, const QString &cameraLocation, const QDateTime &at, const QByteArray &jpeg)
{
    // Two cameras with one location, or two events of one camera within a
    // second, would share a name, and trimming one event would delete the
    // other's still. Creating the file exclusively takes the next free
    // second instead, as recordings do, so the name keeps its form.
    constexpr int kMaxNameProbes = 3600;
    QDateTime stamp = at;
    for (int probe = 0; probe < kMaxNameProbes; ++probe, stamp = stamp.addSecs(1)) {
        QString fileName = stillImageFileName(imagesFolder, cameraLocation, stamp);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
                continue;
            throw CameraEventError("Cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
        }
        const bool written = file.write(jpeg) == jpeg.size() && file.flush();
        const QString why = file.errorString();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            // Half a still is worse than none: the event keeps no image.
            QFile::remove(fileName);
            throw CameraEventError("Cannot write " + fileName.toStdString() + ": " + why.toStdString());
        }
        return fileName;
    }
    throw CameraEventError("Cannot write a still image for " + cameraLocation.left(80).toStdString() + " into "
        + imagesFolder.toStdString() + ": no free file name");
}

void CameraEvent::assign(const CameraEvent &other)
{
    const int32_t keepId = id;
    *this = other;
    id = keepId;
}

XmlFields<CameraEvent> CameraEvent::xmlFields()
{
    using F = XmlField<CameraEvent>;
    static constexpr std::array kFields{
        F::real("DateTime", &CameraEvent::dateTime),
        F::integer("id", &CameraEvent::id),
        // Any number is kept, a type outside the legend too.
        F::integer(
            "EventType", [](const CameraEvent &e) { return static_cast<int32_t>(e.eventType); },
            [](CameraEvent &e, int32_t type) { e.eventType = static_cast<CameraEventType>(type); }),
        F::text("VideoFile", &CameraEvent::videoFile),
        F::text("ImageFile", &CameraEvent::imageFile),
        F::integer("FrameNumber", &CameraEvent::frameNumber),
        F::real("PositionSec", &CameraEvent::positionSec),
        F::integer("CameraID", &CameraEvent::cameraId),
        F::text("CameraLocation", &CameraEvent::cameraLocation),
    };
    return kFields;
}

QString CameraEvent::stillImageFileName(const QString &imagesFolder, const QString &cameraLocation, const QDateTime &at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    return imagesFolder + fileNames::safePart(cameraLocation)
        + QString::asprintf("_%4.04d;%2.02d;%2.02d %2.02d;%2.02d;%2.02d.jpg", d.year(), d.month(), d.day(), t.hour(),
            t.minute(), t.second());
}
