#pragma once
// Camera events with their still images, and the store that keeps them.

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>

// Stored as a plain integer: a record read from a file may hold a value
// outside the known range and is kept as it is.
enum class TCameraEventType : int32_t {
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
QString CameraEventTypeText(TCameraEventType type);

namespace vs {
// Date-times are local wall-clock days since 30 December 1899, the fraction
// being the time of day (the form the event store keeps).
double DateTimeToDays(const QDateTime &localTime);
QDateTime DaysToDateTime(double days);
} // namespace vs

// The still image could not be written.
class ECameraEventError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCameraEvent {
public:
    // An empty event: every field zero or empty.
    TCameraEvent() = default;

    // An event happening now (or at `at` when given). When picture is not
    // null it is written as a JPEG still into imagesFolder (created if
    // missing, one level). Throws ECameraEventError when the still cannot be
    // written.
    TCameraEvent(TCameraEventType eventType, const QString &imagesFolder, const QString &cameraLocation,
                 int32_t cameraId, int32_t frameNumber, double frameRate, const QString &videoFile,
                 const QImage &picture, const QDateTime &at = QDateTime());

    // Every field but id.
    void Assign(const TCameraEvent &other);

    // imagesFolder + safe location + "_yyyy;mm;dd hh;nn;ss.jpg".
    static QString StillImageFileName(const QString &imagesFolder, const QString &cameraLocation,
                                      const QDateTime &at);

    TCameraEventType EventType = TCameraEventType::CameraSwitchedOn;
    double DateTime = 0;
    double PositionSec = 0;
    int32_t FrameNumber = 0;
    QString VideoFile;
    int32_t CameraID = 0;
    QString CameraLocation;
    QString ImageFile;
    int32_t id = 0;
};

// The event store: records in append order with a cursor, kept in an XML
// file. Not thread-safe; an owner that shares it guards it.
class TCameraEventList {
public:
    static constexpr int kMinEvents = 100;
    static constexpr int kMaxEvents = 50000;

    // Loads fileName when it exists. An empty fileName gives a store without
    // file (a queue); such a store never deletes image files, which belong
    // to the main store. A file that exists but cannot be read is renamed
    // aside (name + ".unreadable-" + time stamp) so the next Save cannot
    // destroy it; when even that fails, Save leaves the file alone.
    TCameraEventList(int maxEvents, const QString &fileName);
    // Saves.
    ~TCameraEventList();
    TCameraEventList(const TCameraEventList &) = delete;
    TCameraEventList &operator=(const TCameraEventList &) = delete;

    // Appends a copy of the event's fields under the next id, writes that id
    // into the event, then removes the oldest record (and its still image)
    // when the store holds more than MaxEvents. The cursor ends on the new
    // record. Returns the id.
    int32_t Append(TCameraEvent &event);
    int Count() const { return static_cast<int>(m_records.size()); }

    // Writes the file atomically when anything changed since the last load
    // or save. Failures are swallowed (the table stays and the next call
    // tries again); false tells the caller it failed.
    bool Save();

    void SetMaxEvents(int count); // clamped to 100 ... 50000
    int MaxEvents() const { return m_maxEvents; }
    const QString &FileName() const { return m_fileName; }
    int32_t LastId() const { return m_lastId; }
    // Where an unreadable file was put at load; empty when none was.
    const QString &AsideFileName() const { return m_asideFileName; }
    // One line for the log when the file could not be read, else empty.
    const QString &LoadReport() const { return m_loadReport; }

    bool Locate(int32_t id); // cursor unchanged when not found
    // The cursor record filled from the current record (the last one when
    // past the end); defaults when the store is empty.
    const TCameraEvent &ReadCurrent();
    void First();
    void Next();
    bool Eof() const { return m_cursor >= m_records.size(); }
    // Removes the current record (its image file stays); the cursor moves
    // to the following record.
    void DeleteCurrent();
    void Clear();

    // The file text of the whole store (what Save writes).
    std::string ToXml() const;

private:
    // Records never change once appended, so each keeps its file text and
    // a save of 50000 records is one concatenation and one write.
    struct TRecord {
        TCameraEvent event;
        std::string xml;
    };
    static std::string RecordXml(const TCameraEvent &event);
    // Hands the file text to sink(const std::string &) piece by piece.
    template <typename Sink>
    void WriteXml(Sink &&sink) const;

    void Load();
    void ReadXml(const char *data, size_t size, bool &ok);
    void TrimOldest();

    QString m_fileName;
    QString m_asideFileName;
    QString m_loadReport;
    bool m_saveBlocked = false;
    int m_maxEvents = kMinEvents;
    int32_t m_lastId = 0;
    std::deque<TRecord> m_records;
    size_t m_cursor = 0;
    bool m_idsAscending = true; // lets Locate search by halves
    bool m_ownsImages = false;
    bool m_dirty = false;
    TCameraEvent m_current;
};
