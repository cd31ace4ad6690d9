#pragma once
// Camera events with their still images, and the store that keeps them.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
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
    // missing, one level), under the first free name from `at` on (a later
    // second when another still holds the name), never over another file.
    // Throws ECameraEventError, naming the file, when the still cannot be
    // written.
    TCameraEvent(TCameraEventType eventType, const QString &imagesFolder, const QString &cameraLocation,
                 int32_t cameraId, int32_t frameNumber, double frameRate, const QString &videoFile,
                 const QImage &picture, const QDateTime &at = QDateTime());

    // Every field but id.
    void Assign(const TCameraEvent &other);

    // imagesFolder + safe location + "_yyyy;mm;dd hh;nn;ss.jpg".
    static QString StillImageFileName(const QString &imagesFolder, const QString &cameraLocation,
                                      const QDateTime &at);

    // Writes jpeg as a new file named as StillImageFileName gives from `at`
    // on and returns its name. Throws ECameraEventError.
    static QString WriteNewStill(const QString &imagesFolder, const QString &cameraLocation, const QDateTime &at,
                                 const QByteArray &jpeg);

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
    // into the event, then removes the oldest record (and its still image,
    // when that lies in the images folder) when the store holds more than
    // MaxEvents. The cursor ends on the new record. Returns the id.
    int32_t Append(TCameraEvent &event);
    int Count() const { return static_cast<int>(m_records.size()); }

    // Writes the file atomically when anything changed since the last load
    // or save. A failure leaves the file as it was and the table in memory
    // for the next try; false tells the caller, LastSaveError() says why.
    bool Save();
    const QString &LastSaveError() const { return m_lastSaveError; }

    // For a save made elsewhere (on a writer thread): whether the store has
    // changes a save would write, a number that grows with every change,
    // and the note that the text of change `changes` reached the disk.
    bool NeedsSave() const;
    uint64_t Changes() const { return m_changes; }
    void MarkSaved(uint64_t changes);

    // Trimming deletes a still only inside this folder (links and ".."
    // resolved): a store read from a file may name any path. Without a
    // folder no still is deleted.
    void SetImagesFolder(const QString &folder) { m_imagesFolder = folder; }
    // Told once when trimming leaves a still alone because it lies outside
    // the images folder.
    std::function<void(const QString &text)> OnReport;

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
    void DeleteStill(const QString &fileName);
    void Changed() { ++m_changes; }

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
    QString m_imagesFolder;
    bool m_refusalReported = false;
    uint64_t m_changes = 0;
    uint64_t m_savedChanges = 0;
    QString m_lastSaveError;
    TCameraEvent m_current;
};
