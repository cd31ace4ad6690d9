#pragma once
// Mails each queued motion event with its still image attached, one SMTP
// connection per message, every few seconds.

#include "events/event_store.h"
#include "events/notifier_thread.h"

#include <QStringList>

#include <mutex>

class StationConfig;

class EmailNotifier : public NotifierThread {
public:
    // Sender used when the configuration names none.
    static constexpr const char *kFixedSenderName = "uOculant";
    static constexpr const char *kFixedSenderAddress = "uoculant@localhost";
    static constexpr int kQueueLimit = 100;
    // The submission port whose sessions start in TLS; on any other port
    // TLS begins with STARTTLS when the server offers it.
    static constexpr int kImplicitTlsPort = 465;

    // config: the live configuration, read on the main thread before each
    // message. Created idle; assign onMessage, then start().
    explicit EmailNotifier(StationConfig *config);
    ~EmailNotifier() override;

    // Main thread. Queues a copy of the event (every field but its id).
    // Beyond 100 waiting events the oldest is dropped; its still stays.
    void queue(const CameraEvent &event);
    // Number of events waiting.
    int queuedCount() const;

    // Before start(): the port that means TLS from the first byte
    // (kImplicitTlsPort unless moved, as tests on loopback do).
    void setImplicitTlsPort(int port) { m_implicitTlsPort = port; }

    // The recipients text split as typed: items separated by commas or
    // blanks, an item may be enclosed in double quotes ("" inside is one
    // quote); empty items are skipped.
    static QStringList parseRecipients(const QString &text);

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
    bool hasWork() override;
    void runPass() override;

private:
    // Sends one event; every expected failure becomes one message.
    void sendEvent(const CameraEvent &event, const Settings &settings);

    StationConfig *m_config; // main thread only
    int m_implicitTlsPort = kImplicitTlsPort; // set before start(), read-only after

    // --- m_queueMutex guards m_queue ---
    mutable std::mutex m_queueMutex;
    EventStore m_queue;
};
