#pragma once
// Mails each queued motion event with its still image attached, one SMTP
// connection per message, every few seconds.

#include "events/vs_uCameraEvent.h"
#include "events/vs_uNotifyThread.h"

#include <QStringList>

#include <mutex>

class TCameraConfigList;

class TEmailThread : public TNotifyThread {
public:
    // Sender used when the configuration names none.
    static constexpr const char *kFixedSenderName = "uOculant";
    static constexpr const char *kFixedSenderAddress = "uoculant@localhost";
    static constexpr int kQueueLimit = 100;

    // config: the live configuration, read on the main thread before each
    // message. Created idle; assign OnMessage, then Start.
    explicit TEmailThread(TCameraConfigList *config);
    ~TEmailThread() override;

    // Main thread. Queues a copy of the event (every field but its id).
    // Beyond 100 waiting events the oldest is dropped; its still stays.
    void Queue(const TCameraEvent &event);
    // Number of events waiting.
    int QueuedCount() const;

    // The recipients text split as typed: items separated by commas or
    // blanks, an item may be enclosed in double quotes ("" inside is one
    // quote); empty items are skipped.
    static QStringList ParseRecipients(const QString &text);

    // What one message is made of, taken from the configuration on the
    // main thread.
    struct Settings {
        QString recipients;
        QString server;
        int port = 25;
        QString login;
        QString password; // never logged
        QString sender;
    };

protected:
    bool HasWork() override;
    void RunPass() override;

private:
    // Sends one event; every expected failure becomes one message.
    void SendEvent(const TCameraEvent &event, const Settings &settings);

    TCameraConfigList *m_config; // main thread only

    // --- m_queueMutex guards m_queue ---
    mutable std::mutex m_queueMutex;
    TCameraEventList m_queue;
};
