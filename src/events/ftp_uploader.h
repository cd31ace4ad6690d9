#pragma once
// Uploads queued still images to an FTP server, directly or through one of
// six kinds of FTP proxy, one connection per pass.

#include "events/notifier_thread.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>

class StationConfig;

// How the connection reaches the FTP server (the configuration's
// proxyFtpType; any value outside 1 ... 6 means none).
enum class FtpProxyMethod : int32_t {
    None = 0,
    UserSite = 1,
    Site = 2,
    Open = 3,
    UserPass = 4,
    Transparent = 5,
    HttpProxyWithFtp = 6,
};

class FtpUploader : public NotifierThread {
public:
    // config: the live configuration, read on the main thread at the start
    // of each pass. Created idle; assign onMessage, then start().
    explicit FtpUploader(StationConfig *config);
    ~FtpUploader() override;

    // Main thread. Queues a local file for upload.
    void queue(const QString &fileName);
    int queuedCount() const;

    // The settings of one pass.
    struct Settings {
        QString host;
        int port = 21;
        QString user;
        QString password; // never logged
        QString remoteFolder;
        bool passive = false;
        FtpProxyMethod proxyMethod = FtpProxyMethod::None;
        QString proxyHost;
        int proxyPort = 21;
        QString proxyUser;
        QString proxyPassword; // never logged
    };
    static FtpProxyMethod proxyMethodOf(int32_t proxyFtpType);

protected:
    bool hasWork() override;
    void runPass() override;

private:
    // Uploads the batch over one connection; reports the first failure and
    // tries no further file.
    void uploadBatch(const QStringList &files, const Settings &settings);

    StationConfig *m_config; // main thread only

    // --- m_queueMutex guards m_queue ---
    mutable std::mutex m_queueMutex;
    std::deque<QString> m_queue;
};
