/*
 * Routes each camera event, in order, to the store, to a delayed save through the saver, and to
 * the count and event signals. Motion events also go to the e-mail and FTP queues, but only when a
 * configuration is set and the matching notifier is enabled. Every collaborator is optional and is
 * checked before use.
 */
#include "app/event_router.h"

#include "config/station_config.h"
#include "events/email_notifier.h"
#include "events/event_store.h"
#include "events/event_store_saver.h"
#include "events/ftp_uploader.h"

EventRouter::EventRouter(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("EventRouter")); }

void EventRouter::setStore(EventStore *store, EventStoreSaver *saver)
{
    m_store = store;
    m_saver = saver;
}

void EventRouter::setNotifiers(const StationConfig *config, EmailNotifier *email, FtpUploader *ftp)
{
    m_config = config;
    m_email = email;
    m_ftp = ftp;
}

int EventRouter::eventCount() const { return m_store ? m_store->count() : 0; }

void EventRouter::saveNow()
{
    // Without a saver, the store is written directly.
    if (m_saver)
        m_saver->saveNow();
    else if (m_store)
        m_store->save();
}

void EventRouter::route(const CameraEvent &event)
{
    CameraEvent stored = event;
    if (m_store)
        m_store->append(stored);
    if (m_saver)
        m_saver->scheduleSave();
    emit eventCountChanged(eventCount());
    emit eventStored(stored);
    if (stored.eventType != CameraEventType::MotionDetected || !m_config)
        return;
    // A mail that cannot be queued skips the upload too; the log says why.
    try {
        if (m_config->emailEnabled && m_email)
            m_email->queue(stored);
        if (m_config->ftpEnabled && m_ftp)
            m_ftp->queue(stored.imageFile);
    } catch (const std::exception &e) {
        emit logRecord(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}
