#pragma once
// The event store: every camera event, kept in "events.xml".

#include "events/camera_event.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>

// The event store: records in append order with a cursor, kept in an XML
// file. Not thread-safe; an owner that shares it guards it.
class EventStore {
public:
    static constexpr int kMinEvents = 100;
    static constexpr int kMaxEvents = 50000;

    // Loads fileName when it exists. An empty fileName gives a store without
    // file (a queue); such a store never deletes image files, which belong
    // to the main store. A file that exists but cannot be read is renamed
    // aside (name + ".unreadable-" + time stamp) so the next save() cannot
    // destroy it; when even that fails, save() leaves the file alone.
    EventStore(int maxEvents, const QString &fileName);
    // Saves.
    ~EventStore();
    EventStore(const EventStore &) = delete;
    EventStore &operator=(const EventStore &) = delete;

    // Appends a copy of the event's fields under the next id, writes that id
    // into the event, then removes the oldest record (and its still image,
    // when that lies in the images folder) when the store holds more than
    // maxEvents. The cursor ends on the new record. Returns the id.
    int32_t append(CameraEvent &event);
    int count() const { return static_cast<int>(m_records.size()); }

    // Writes the file atomically when anything changed since the last load
    // or save. A failure leaves the file as it was and the table in memory
    // for the next try; false tells the caller, lastSaveError() says why.
    bool save();
    const QString &lastSaveError() const { return m_lastSaveError; }

    // For a save made elsewhere (on a writer thread): whether the store has
    // changes a save would write, a number that grows with every change,
    // and the note that the text of change `changes` reached the disk.
    bool needsSave() const;
    uint64_t changes() const { return m_changes; }
    void markSaved(uint64_t changes);

    // Trimming deletes a still only inside this folder (links and ".."
    // resolved): a store read from a file may name any path. Without a
    // folder no still is deleted.
    void setImagesFolder(const QString &folder) { m_imagesFolder = folder; }
    // Deletes a still of this store's records as trimming does: only inside
    // the images folder, never for a store without file; a missing file is
    // no error.
    void deleteStill(const QString &fileName);
    // Told once when trimming leaves a still alone because it lies outside
    // the images folder.
    std::function<void(const QString &text)> onReport;

    void setMaxEvents(int count); // clamped to 100 ... 50000
    int maxEvents() const { return m_maxEvents; }
    const QString &fileName() const { return m_fileName; }
    int32_t lastId() const { return m_lastId; }
    // Where an unreadable file was put at load; empty when none was.
    const QString &asideFileName() const { return m_asideFileName; }
    // One line for the log when the file could not be read, else empty.
    const QString &loadReport() const { return m_loadReport; }

    bool locate(int32_t id); // cursor unchanged when not found
    // The cursor record filled from the current record (the last one when
    // past the end); defaults when the store is empty.
    const CameraEvent &readCurrent();
    void first();
    void next();
    bool eof() const { return m_cursor >= m_records.size(); }
    // Removes the current record (its image file stays); the cursor moves
    // to the following record.
    void deleteCurrent();
    void clear();
    // Removes every record whose id is in ids in one pass over the store
    // (deleting thousands one by one would move the rest thousands of
    // times); removing(event) runs before each record goes, and must not
    // change the store. The cursor goes to the first record. Returns how
    // many went.
    int deleteIds(const std::unordered_set<int32_t> &ids, const std::function<void(const CameraEvent &)> &removing);

    // The file text of the whole store (what save() writes).
    std::string toXml() const;

private:
    // Records never change once appended, so each keeps its file text and
    // a save of 50000 records is one concatenation and one write.
    struct Record {
        CameraEvent event;
        std::string xml;
    };
    static std::string recordXml(const CameraEvent &event);
    // Hands the file text to sink(const std::string &) piece by piece.
    template <typename Sink> void writeXml(Sink &&sink) const;

    void load();
    void readXml(const char *data, size_t size, bool &ok);
    void trimOldest();
    void changed() { ++m_changes; }

    QString m_fileName;
    QString m_asideFileName;
    QString m_loadReport;
    bool m_saveBlocked = false;
    int m_maxEvents = kMinEvents;
    int32_t m_lastId = 0;
    std::deque<Record> m_records;
    size_t m_cursor = 0;
    bool m_idsAscending = true; // lets locate() search by halves
    bool m_ownsImages = false;
    QString m_imagesFolder;
    bool m_refusalReported = false;
    uint64_t m_changes = 0;
    uint64_t m_savedChanges = 0;
    QString m_lastSaveError;
    CameraEvent m_current;
};
