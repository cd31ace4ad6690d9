#pragma once
// The cameras' HTTP clients: the stream client (long read time-out, receive
// hook for raw mode, proxy) and the command client (POSTs). Basic
// authentication goes with every request, redirects are never followed.
//
// A transfer runs on one thread at a time (the camera thread); disconnect(),
// credentials, proxy and the hook switch may be set from the main thread.
// disconnect() wakes the transfer through an eventfd so it ends at once, even
// when the camera sends nothing.

#include "common/byte_buffer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

struct HttpCurlContext;

class HttpError : public std::runtime_error {
public:
    enum class Kind { Connection, Authentication, Status, Timeout, Disconnected, Other };
    HttpError(Kind kind, const QString &message, int status = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_status(status)
    {
    }
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

struct HttpProxy {
    QString server; // empty: no proxy
    int port = 8080;
    QString user;
    QString password;
};

class HttpClient {
public:
    static constexpr std::int64_t kStreamReadTimeoutMs = 86400000;
    static constexpr int kReceiveBufferSize = 4096;

    // readTimeoutMs 0: wait without limit. hasReceiveHook: the stream client.
    HttpClient(std::int64_t readTimeoutMs, bool hasReceiveHook);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The two clients of a camera pipeline.
    static std::shared_ptr<HttpClient> newStreamClient()
    {
        return std::make_shared<HttpClient>(kStreamReadTimeoutMs, true);
    }
    static std::shared_ptr<HttpClient> newCommandClient() { return std::make_shared<HttpClient>(0, false); }

    void setCredentials(const QString &user, const QString &password);
    // Only the stream client uses a proxy; ignored on the command client.
    void setProxy(const HttpProxy &proxy);

    // HTTP/1.1 GET; the body goes into target piece by piece through its
    // Write. With the receive hook on, a plain socket reader sends the request
    // and hands every block read (status line and headers too) to the block
    // handler instead; target then receives nothing. Returns when the body is
    // complete or the connection closes; throws HttpError on failure, an
    // error status, time-out or disconnect().
    void get(const QString &url, ByteBuffer &target);
    // HTTP/1.0 POST of the field lines as text/plain; returns the response body.
    QString post(const QString &url, const QStringList &fields);
    // Form-field body of a POST: values encoded, lines joined by "&".
    static QByteArray encodePostBody(const QStringList &fields);

    bool connected() const;
    // Ends a running get() or post() (any thread); no effect when idle.
    void disconnect();

    // Raw mode switch (stream client only); read at the start of each Get.
    void setReceiveHook(bool on) { m_hookOn.store(on && m_hasReceiveHook); }
    bool receiveHookOn() const { return m_hookOn.load(); }
    bool hasReceiveHook() const { return m_hasReceiveHook; }
    // Called on the transfer's thread with every raw block; set it before the
    // first Get.
    std::function<void(const std::uint8_t *data, std::size_t count)> onBlock;

    // The failure of the last get() or post(), empty after a success (diagnostics).
    QString lastError() const;
    HttpError::Kind lastErrorKind() const;
    int lastStatus() const;

private:
    struct Transfer;
    void performCurl(const QString &url, const QByteArray *postBody, HttpCurlContext &ctx);
    void beginTransfer();
    void endTransfer();
    void fail(HttpError::Kind kind, const QString &message, int status = 0);
    void curlGet(const QString &url, ByteBuffer &target);
    void rawGet(const QString &url);
    QByteArray authorizationHeader() const;

    const std::int64_t m_readTimeoutMs;
    const bool m_hasReceiveHook;
    std::atomic<bool> m_hookOn{false};
    int m_wakeFd = -1; // eventfd, written by disconnect()

    // --- Guarded by m_lock
    mutable std::mutex m_lock;
    QString m_user, m_password;
    HttpProxy m_proxy;
    bool m_active = false; // a transfer is running
    // Set under m_lock by Disconnect, read lock-free by the transfer loop.
    std::atomic<bool> m_abort{false};
    QString m_lastError;
    HttpError::Kind m_lastKind = HttpError::Kind::Other;
    int m_lastStatus = 0;
};
