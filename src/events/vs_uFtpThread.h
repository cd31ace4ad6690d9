#pragma once
// Uploads queued still images to an FTP server, directly or through one of
// six kinds of FTP proxy, one connection per pass.

#include "events/vs_uNotifyThread.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>

class TCameraConfigList;

// How the connection reaches the FTP server (the configuration's
// ProxyFtpType; any value outside 1 ... 6 means none).
enum TFtpProxyMethod : int32_t {
    fpcmNone = 0,
    fpcmUserSite = 1,
    fpcmSite = 2,
    fpcmOpen = 3,
    fpcmUserPass = 4,
    fpcmTransparent = 5,
    fpcmHttpProxyWithFtp = 6,
};

class TFTPThread : public TNotifyThread {
public:
    // config: the live configuration, read on the main thread at the start
    // of each pass. Created idle; assign OnMessage, then Start.
    explicit TFTPThread(TCameraConfigList *config);
    ~TFTPThread() override;

    // Main thread. Queues a local file for upload.
    void Queue(const QString &fileName);
    int QueuedCount() const;

    // The settings of one pass.
    struct Settings {
        QString host;
        int port = 21;
        QString user;
        QString password; // never logged
        QString remoteFolder;
        bool passive = false;
        TFtpProxyMethod proxyMethod = fpcmNone;
        QString proxyHost;
        int proxyPort = 21;
        QString proxyUser;
        QString proxyPassword; // never logged
    };
    static TFtpProxyMethod ProxyMethodOf(int32_t proxyFtpType);

protected:
    bool HasWork() override;
    void RunPass() override;

private:
    // Uploads the batch over one connection; reports the first failure and
    // tries no further file.
    void UploadBatch(const QStringList &files, const Settings &settings);

    TCameraConfigList *m_config; // main thread only

    // --- m_queueMutex guards m_queue ---
    mutable std::mutex m_queueMutex;
    std::deque<QString> m_queue;
};
