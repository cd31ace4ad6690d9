#pragma once
// Where every new camera event goes: into the event store (saved soon after
// by its saver), to whoever shows events, and for motion to the e-mail and
// FTP notifiers when the configuration has them on. Main thread only.

#include <QObject>

class CameraEvent;
class EmailNotifier;
class EventStore;
class EventStoreSaver;
class FtpUploader;
class StationConfig;

class EventRouter : public QObject {
    Q_OBJECT
public:
    explicit EventRouter(QObject *parent = nullptr);

    // Any of them may be missing; each outlives the router or is set to
    // null before it goes.
    void setStore(EventStore *store, EventStoreSaver *saver);
    void setNotifiers(const StationConfig *config, EmailNotifier *email, FtpUploader *ftp);
    int eventCount() const;
    // Writes the store now (all cameras switched off), through the saver
    // when there is one.
    void saveNow();

    void route(const CameraEvent &event);

signals:
    // The event as stored (with its identity), for an open events window.
    void eventStored(const CameraEvent &event);
    void eventCountChanged(int count);
    void logRecord(const QString &title, const QString &text);

private:
    EventStore *m_store = nullptr;
    EventStoreSaver *m_saver = nullptr;
    const StationConfig *m_config = nullptr;
    EmailNotifier *m_email = nullptr;
    FtpUploader *m_ftp = nullptr;
};
