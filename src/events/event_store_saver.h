#pragma once
// Keeps "events.xml" close behind the event store while the station runs, so
// a crash or a power cut loses at most the last few seconds of events. The
// store's text is taken on the owner's (main) thread, which is cheap; the
// write, its flush to disk and the rename happen on a thread of the saver's
// own, so neither a large store nor a slow disk ever holds up the frames the
// main thread handles.
//
// Changes are coalesced: the first change after a save starts a short delay,
// and one save then writes every change made meanwhile. At most one text
// waits for the writer; a newer text replaces it, since it holds it all.

#include "events/event_store.h"

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class EventStoreSaver : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 2000;
    // After a failed save (a full disk), the next try.
    static constexpr int kRetryMs = 30000;

    // The store outlives the saver; both live on the calling thread.
    explicit EventStoreSaver(EventStore &store, QObject *parent = nullptr);
    // Waits for a write in progress (never starts another) and joins the
    // writer, so the owner's final synchronous save() cannot race it.
    ~EventStoreSaver() override;
    EventStoreSaver(const EventStoreSaver &) = delete;
    EventStoreSaver &operator=(const EventStoreSaver &) = delete;

    // Saves within kDelayMs, however many changes come meanwhile.
    void scheduleSave();
    // Hands the store's text to the writer at once when it has changes.
    // Does not wait for the disk.
    void saveNow();
    // Blocks until every text handed over is written (or failed) and its
    // result delivered. For tests and benchmarks.
    void waitUntilWritten();

signals:
    // A save reached the disk: the store holds no change older than it.
    void saved();
    // One text per failure episode and one when saving works again; a
    // failure is also told on stderr.
    void report(const QString &text);

private:
    struct Job {
        QString path;
        std::string text;
        uint64_t changes = 0;
    };
    void run();
    void written(uint64_t changes, const QString &error);

    EventStore &m_store;
    QTimer m_timer;
    QString m_failure; // main thread: the failure last reported
    std::thread m_thread;

    // --- The following fields are protected by m_mutex ---
    std::mutex m_mutex;
    std::condition_variable m_wake; // a job arrived, a job ended, or stop
    std::optional<Job> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    uint64_t m_handedOver = 0; // jobs given to the writer
    uint64_t m_delivered = 0; // their results run on the owner's thread
};
