#pragma once
// The cameras' HTTP clients: the stream client (long read time-out, receive
// hook for raw mode, proxy) and the command client (POSTs). Basic
// authentication goes with every request, redirects are never followed.
//
// A transfer runs on one thread at a time (the camera thread); Disconnect,
// credentials, proxy and the hook switch may be set from the main thread.
// Disconnect wakes the transfer through an eventfd so it ends at once, even
// when the camera sends nothing.

#include "uMemoryStreamChunking.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

struct THttpCurlContext;

class THttpError : public std::runtime_error
{
public:
    enum Kind { Connection, Authentication, Status, Timeout, Disconnected, Other };
    THttpError(Kind kind, const QString &message, int status = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_status(status)
    {
    }
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

struct THttpProxy {
    QString server; // empty: no proxy
    int port = 8080;
    QString user;
    QString password;
};

class THttpClient
{
public:
    static constexpr std::int64_t StreamReadTimeoutMs = 86400000;
    static constexpr int ReceiveBufferSize = 4096;

    // readTimeoutMs 0: wait without limit. hasReceiveHook: the stream client.
    THttpClient(std::int64_t readTimeoutMs, bool hasReceiveHook);
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    // The two clients of a camera view.
    static std::shared_ptr<THttpClient> NewStreamClient()
    {
        return std::make_shared<THttpClient>(StreamReadTimeoutMs, true);
    }
    static std::shared_ptr<THttpClient> NewCommandClient() { return std::make_shared<THttpClient>(0, false); }

    void SetCredentials(const QString &user, const QString &password);
    // Only the stream client uses a proxy; ignored on the command client.
    void SetProxy(const THttpProxy &proxy);

    // HTTP/1.1 GET; the body goes into target piece by piece through its
    // Write. With the receive hook on, a plain socket reader sends the request
    // and hands every block read (status line and headers too) to the block
    // handler instead; target then receives nothing. Returns when the body is
    // complete or the connection closes; throws THttpError on failure, an
    // error status, time-out or Disconnect.
    void Get(const QString &url, TMemoryStream &target);
    // HTTP/1.0 POST of the field lines as text/plain; returns the response body.
    QString Post(const QString &url, const QStringList &fields);
    // Form-field body of a POST: values encoded, lines joined by "&".
    static QByteArray EncodePostBody(const QStringList &fields);

    bool Connected() const;
    // Ends a running Get or Post (any thread); no effect when idle.
    void Disconnect();

    // Raw mode switch (stream client only); read at the start of each Get.
    void SetReceiveHook(bool on) { m_hookOn.store(on && m_hasReceiveHook); }
    bool ReceiveHookOn() const { return m_hookOn.load(); }
    bool HasReceiveHook() const { return m_hasReceiveHook; }
    // Called on the transfer's thread with every raw block; set it before the
    // first Get.
    std::function<void(const std::uint8_t *data, std::size_t count)> OnBlock;

    // The failure of the last Get or Post, empty after a success (diagnostics).
    QString LastError() const;
    THttpError::Kind LastErrorKind() const;
    int LastStatus() const;

private:
    struct Transfer;
    void PerformCurl(const QString &url, const QByteArray *postBody, THttpCurlContext &ctx);
    void BeginTransfer();
    void EndTransfer();
    void Fail(THttpError::Kind kind, const QString &message, int status = 0);
    void CurlGet(const QString &url, TMemoryStream &target);
    void RawGet(const QString &url);
    QByteArray AuthorizationHeader() const;

    const std::int64_t m_readTimeoutMs;
    const bool m_hasReceiveHook;
    std::atomic<bool> m_hookOn{false};
    int m_wakeFd = -1; // eventfd, written by Disconnect

    // --- Guarded by m_lock
    mutable std::mutex m_lock;
    QString m_user, m_password;
    THttpProxy m_proxy;
    bool m_active = false;  // a transfer is running
    // Set under m_lock by Disconnect, read lock-free by the transfer loop.
    std::atomic<bool> m_abort{false};
    QString m_lastError;
    THttpError::Kind m_lastKind = THttpError::Other;
    int m_lastStatus = 0;
};
