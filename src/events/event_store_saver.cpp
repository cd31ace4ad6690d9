/*
 * Takes the store's text on the owner's thread and writes it on a thread of the saver's own. run()
 * waits for a pending job, writes it outside the lock and posts the result back, where written()
 * marks the store saved or arms a retry. m_handedOver and m_delivered count jobs so
 * waitUntilWritten() knows when every result has run.
 */
#include "events/event_store_saver.h"

#include "common/atomic_file.h"

#include <QCoreApplication>

#include <pthread.h>

EventStoreSaver::EventStoreSaver(EventStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &EventStoreSaver::saveNow);
    m_thread = std::thread([this] { run(); });
}

EventStoreSaver::~EventStoreSaver()
{
    m_timer.stop();
    {
        // Dropping the pending text means it is never written; a write already under way still
        // finishes before join returns.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending.reset();
    }
    m_wake.notify_all();
    m_thread.join();
}

void EventStoreSaver::scheduleSave()
{
    // Starting only when idle keeps the first change's deadline, so a steady stream of changes
    // cannot postpone the save.
    if (!m_timer.isActive())
        m_timer.start(kDelayMs);
}

void EventStoreSaver::saveNow()
{
    m_timer.stop();
    if (!m_store.needsSave())
        return;
    // The change count is taken with the text, so markSaved later covers exactly what this text
    // holds, not changes made during the write.
    Job job{m_store.fileName(), m_store.toXml(), m_store.changes()};
    {
        std::lock_guard lock(m_mutex);
        if (m_pending)
            ++m_delivered; // the replaced text never gets a result
        m_pending = std::move(job);
        ++m_handedOver;
    }
    m_wake.notify_all();
}

void EventStoreSaver::waitUntilWritten()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || (!m_pending && !m_busy); });
            if (m_stop || m_delivered == m_handedOver)
                return;
        }
        // The result is posted to this thread: let it run.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

void EventStoreSaver::run()
{
    pthread_setname_np(pthread_self(), "event saver");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_pending; });
        if (m_stop)
            return;
        Job job = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        // Unlocked so saveNow can queue a newer text while the disk is slow.
        lock.unlock();
        const QString error = dataFiles::replaceFile(job.path, job.text);
        const uint64_t changes = job.changes;
        // Dropped unrun when the saver is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, changes, error] { written(changes, error); }, Qt::QueuedConnection);
        lock.lock();
        m_busy = false;
        m_wake.notify_all();
    }
}

void EventStoreSaver::written(uint64_t changes, const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_delivered;
    }
    m_wake.notify_all();
    if (error.isEmpty()) {
        m_store.markSaved(changes);
        if (!m_failure.isEmpty()) {
            m_failure.clear();
            emit report(QStringLiteral("The event store %1 is saved again.").arg(m_store.fileName()));
        }
        emit saved();
        return;
    }
    // A repeated identical error is reported once; the timer keeps retrying.
    if (error != m_failure) {
        m_failure = error;
        dataFiles::reportToStandardError(error);
        emit report(error);
    }
    if (!m_timer.isActive())
        m_timer.start(kRetryMs);
}
