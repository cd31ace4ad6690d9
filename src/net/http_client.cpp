/*
 * Fetches camera URLs and posts forms over HTTP, on the calling thread, while letting another
 * thread cut a transfer short. Most requests run through a libcurl multi handle that is polled
 * together with an eventfd. When m_hookOn is set, a GET instead goes through a hand-built socket
 * reader that hands raw received blocks to onBlock. Credentials, proxy, the active flag and the
 * last error are shared under m_lock. Each transfer is bracketed by Transfer, which arms and
 * clears the abort state. Failures are recorded by fail() and then thrown as HttpError.
 */
#include "net/http_client.h"
#include "net/curl_handles.h"

#include <QUrl>

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// State shared with the curl callbacks of one transfer.
struct HttpCurlContext {
    // Set on the GET path: writeCallback passes each body chunk to this buffer.
    ByteBuffer *target = nullptr;
    // Set on the POST path instead, collecting the response text.
    QByteArray *body = nullptr;
    // Points at the client's m_abort, so every body chunk sees a disconnect() at once.
    const std::atomic<bool> *abort = nullptr;
    // Status of the newest HTTP status line, or 0 before one arrives. writeCallback rejects body
    // bytes unless it is 2xx.
    int status = 0;
    // Exceptions must not unwind through curl's C frames, so a throw inside a callback is stored
    // here and rethrown by performCurl once curl has returned.
    std::exception_ptr error;
};
using CurlContext = HttpCurlContext;

namespace {

const char kAcceptHeader[] = "Accept: text/html, */*";
const char kUserAgentHeader[] = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";

// The local static's initializer runs exactly once, even with concurrent constructors, and a
// failed init is never retried. Its result is ignored; curl_easy_init failing later surfaces as
// "cannot create an HTTP transfer".
void ensureCurlInitialised()
{
    // curl_global_init is not thread-safe; the first client does it once.
    static const bool kDone = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)kDone;
}

// Socket owner for the raw reader.
class Socket {
public:
    // A value of -1 means no socket is owned.
    explicit Socket(int fd = -1) : m_fd(fd) { }
    ~Socket() { reset(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int get() const { return m_fd; }
    // Closes the held descriptor before taking the new one. The connect loop relies on this to
    // drop each failed attempt.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QByteArray basicCredentials(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

bool is2xx(int status) { return status >= 200 && status < 300; }

size_t headerCallback(char *data, size_t size, size_t count, void *user)
{
    auto *ctx = static_cast<CurlContext *>(user);
    const size_t n = size * count;
    // Every status line (also of a 100 Continue) replaces the last one.
    if (n > 12 && std::memcmp(data, "HTTP/", 5) == 0) {
        const QByteArray line(data, static_cast<qsizetype>(n));
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            ctx->status = line.mid(space + 1, 3).toInt();
    }
    // Returning anything but n would make curl abort the transfer.
    return n;
}

// Returning less than n ends the transfer with a curl write error. performCurl checks the abort
// flag, the stored exception and the status before that curl code, so the more precise reason is
// reported.
size_t writeCallback(char *data, size_t size, size_t count, void *user)
{
    auto *ctx = static_cast<CurlContext *>(user);
    const size_t n = size * count;
    // An error body must not reach the frame extractor.
    if (ctx->abort->load() || !is2xx(ctx->status))
        return 0;
    try {
        if (ctx->target)
            ctx->target->write(data, static_cast<std::int64_t>(n));
        if (ctx->body)
            ctx->body->append(data, static_cast<qsizetype>(n));
    } catch (...) {
        ctx->error = std::current_exception();
        return 0;
    }
    return n;
}

// Codes not listed, the write error included, become Other.
HttpError::Kind kindOfCurlError(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return HttpError::Kind::Connection;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Kind::Timeout;
    default: return HttpError::Kind::Other;
    }
}

// 401 is a refusal by the camera, 407 a refusal by the proxy. Every other non-2xx status becomes
// Status.
void checkStatus(int status, HttpError::Kind &kind, QString &message)
{
    if (status == 401 || status == 407) {
        kind = HttpError::Kind::Authentication;
        message = QStringLiteral("HTTP status %1: authentication refused").arg(status);
    } else {
        kind = HttpError::Kind::Status;
        message = QStringLiteral("HTTP status %1").arg(status);
    }
}

} // namespace

// The eventfd is non-blocking so that beginTransfer's drain loop stops when it is empty.
HttpClient::HttpClient(std::int64_t readTimeoutMs, bool hasReceiveHook)
    : m_readTimeoutMs(readTimeoutMs), m_hasReceiveHook(hasReceiveHook), m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    ensureCurlInitialised();
}

HttpClient::~HttpClient()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void HttpClient::setCredentials(const QString &user, const QString &password)
{
    std::lock_guard lock(m_lock);
    m_user = user;
    m_password = password;
}

// Without a receive hook the proxy is cleared. curl then gets an empty proxy and ignores
// environment proxies as well.
void HttpClient::setProxy(const HttpProxy &proxy)
{
    std::lock_guard lock(m_lock);
    m_proxy = m_hasReceiveHook ? proxy : HttpProxy{};
}

QByteArray HttpClient::authorizationHeader() const
{
    std::lock_guard lock(m_lock);
    return "Authorization: " + basicCredentials(m_user, m_password);
}

bool HttpClient::connected() const
{
    std::lock_guard lock(m_lock);
    return m_active;
}

// Only acts while a transfer is active, so a call between transfers does nothing. Writing the
// eventfd wakes a poll in performCurl or rawGet at once instead of after its timeout.
void HttpClient::disconnect()
{
    std::lock_guard lock(m_lock);
    if (!m_active)
        return;
    m_abort = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

// Empties a wake-up left by a disconnect() that arrived after the previous transfer stopped
// polling. Otherwise the next poll would return immediately.
void HttpClient::beginTransfer()
{
    std::lock_guard lock(m_lock);
    m_active = true;
    m_abort = false;
    std::uint64_t drained;
    while (::read(m_wakeFd, &drained, sizeof drained) > 0) { }
}

// After this a late disconnect() is a no-op, and m_abort cannot leak into the next transfer.
void HttpClient::endTransfer()
{
    std::lock_guard lock(m_lock);
    m_active = false;
    m_abort = false;
}

// Always throws, so callers treat it as not returning. The error is recorded under the lock, but
// the throw happens outside it.
void HttpClient::fail(HttpError::Kind kind, const QString &message, int status)
{
    {
        std::lock_guard lock(m_lock);
        m_lastError = message;
        m_lastKind = kind;
        m_lastStatus = status;
    }
    throw HttpError(kind, message, status);
}

QString HttpClient::lastError() const
{
    std::lock_guard lock(m_lock);
    return m_lastError;
}

HttpError::Kind HttpClient::lastErrorKind() const
{
    std::lock_guard lock(m_lock);
    return m_lastKind;
}

int HttpClient::lastStatus() const
{
    std::lock_guard lock(m_lock);
    return m_lastStatus;
}

// Ends the transfer flag on every exit path of get() and post().
struct HttpClient::Transfer {
    HttpClient &client;
    explicit Transfer(HttpClient &c) : client(c) { client.beginTransfer(); }
    ~Transfer() { client.endTransfer(); }
};

// Last error and status are only cleared when the transfer returns normally. After a throw they
// keep what fail() recorded.
void HttpClient::get(const QString &url, ByteBuffer &target)
{
    Transfer transfer(*this);
    if (m_hookOn.load())
        rawGet(url);
    else
        curlGet(url, target);
    std::lock_guard lock(m_lock);
    m_lastError.clear();
    m_lastStatus = 0;
}

// Percent-encodes only the part after the first '=', keeping ASCII letters and digits and turning
// space into '+'. A field without '=' or with an empty value is copied unchanged. With more than
// one field, '&' follows every field, the last included. For example {"a=x y", "b=1"} gives
// "a=x+y&b=1&". trimmed() removes only surrounding whitespace.
QByteArray HttpClient::encodePostBody(const QStringList &fields)
{
    auto encodeValue = [](const QByteArray &value) {
        static const char kHex[] = "0123456789ABCDEF";
        QByteArray out;
        out.reserve(value.size() * 3);
        for (char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out.append(ch);
            } else if (c == ' ') {
                out.append('+');
            } else {
                out.append('%');
                out.append(kHex[c >> 4]);
                out.append(kHex[c & 15]);
            }
        }
        return out;
    };
    QByteArray body;
    for (const QString &field : fields) {
        const QByteArray line = field.toUtf8();
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && eq + 1 < line.size())
            body += line.left(eq + 1) + encodeValue(line.mid(eq + 1));
        else
            body += line;
        if (fields.size() > 1)
            body += '&';
    }
    return body.trimmed();
}

// Uses a fresh easy handle per call with connection reuse forbidden. The multi interface lets the
// wait include the eventfd. Results arrive through ctx, and the checks at the end turn them into
// exceptions.
void HttpClient::performCurl(const QString &url, const QByteArray *postBody, CurlContext &ctx)
{
    CurlEasy easy(curl_easy_init());
    CurlMulti multi(curl_multi_init());
    if (!easy || !multi)
        fail(HttpError::Kind::Other, QStringLiteral("cannot create an HTTP transfer"));
    const QByteArray urlBytes = url.toUtf8();
    CurlSlist headers;
    auto addHeader = [&headers](const QByteArray &h) { headers.append(h.constData()); };
    addHeader(kAcceptHeader);
    addHeader(kUserAgentHeader);
    // Sent with every request, also with empty credentials, as the cameras expect.
    addHeader(authorizationHeader());
    HttpProxy proxy;
    {
        std::lock_guard lock(m_lock);
        proxy = m_proxy;
    }
    const QByteArray proxyUrl = proxy.server.isEmpty()
        ? QByteArray()
        : (proxy.server + QLatin1Char(':') + QString::number(proxy.port)).toUtf8();
    const QByteArray proxyUser = proxy.user.toUtf8(), proxyPassword = proxy.password.toUtf8();

    // Set before the transfer starts, because writeCallback dereferences it unconditionally.
    ctx.abort = &m_abort;
    CURL *h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBufferSize));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    // An empty proxy also keeps curl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxyUrl.constData());
    if (!proxyUrl.isEmpty() && !proxyUser.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
    // The transfer fails with a time-out if it stays below 1 byte per second for the read timeout
    // rounded up to whole seconds. For example, 2500 ms becomes 3 s.
    if (m_readTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((m_readTimeoutMs + 999) / 1000));
    }
    // The empty "Expect:" header stops curl from waiting for a 100 Continue. COPYPOSTFIELDS copies
    // the body, so its lifetime does not matter to curl.
    if (postBody) {
        addHeader("Content-Type: text/plain");
        addHeader("Expect:");
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, postBody->constData());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // Set only after the POST headers have been appended, so curl sees the complete list.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl_multi_add_handle(multi.get(), h);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        // A multi-handle failure is reported as a receive error, which maps to Connection.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        bool done = false;
        // Drains every queued message. Only a DONE message supplies the transfer's result.
        while (CURLMsg *msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        // Stops when curl reports completion, when nothing is running, or on abort. Otherwise it
        // waits at most 1000 ms before pumping again.
        if (done || running == 0 || m_abort.load())
            break;
        // Wakes for socket activity, curl's own timers or disconnect()'s eventfd.
        curl_waitfd wake{m_wakeFd, CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi.get(), &wake, 1, 1000, nullptr);
        if (m_abort.load())
            break;
    }
    curl_multi_remove_handle(multi.get(), h);

    // The order of these checks sets precedence: disconnect, then a callback exception, then a
    // non-2xx status, then curl's code, and last a response without any status line.
    if (m_abort.load())
        fail(HttpError::Kind::Disconnected, QStringLiteral("disconnected"));
    if (ctx.error)
        std::rethrow_exception(ctx.error);
    if (ctx.status != 0 && !is2xx(ctx.status)) {
        HttpError::Kind kind;
        QString message;
        checkStatus(ctx.status, kind, message);
        fail(kind, message, ctx.status);
    }
    if (result != CURLE_OK)
        fail(kindOfCurlError(result), QString::fromUtf8(curl_easy_strerror(result)));
    if (ctx.status == 0)
        fail(HttpError::Kind::Connection, QStringLiteral("no HTTP response"));
}

void HttpClient::curlGet(const QString &url, ByteBuffer &target)
{
    CurlContext ctx;
    ctx.target = &target;
    performCurl(url, nullptr, ctx);
}

// On success the 2xx status stays available through lastStatus(), unlike get(), which resets it to
// 0.
QString HttpClient::post(const QString &url, const QStringList &fields)
{
    Transfer transfer(*this);
    QByteArray response;
    const QByteArray body = encodePostBody(fields);
    CurlContext ctx;
    ctx.body = &response;
    performCurl(url, &body, ctx);
    std::lock_guard lock(m_lock);
    m_lastError.clear();
    m_lastStatus = ctx.status;
    return QString::fromUtf8(response);
}

// Accepts plain http only. It writes a HTTP/1.1 GET by hand and then streams everything received,
// headers included, to onBlock until the peer closes. No status is parsed here.
void HttpClient::rawGet(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        || parsed.host().isEmpty())
        fail(HttpError::Kind::Connection, QStringLiteral("not an http URL: %1").arg(url));
    HttpProxy proxy;
    {
        std::lock_guard lock(m_lock);
        proxy = m_proxy;
    }
    const bool viaProxy = !proxy.server.isEmpty();
    const QByteArray host = viaProxy ? proxy.server.toUtf8() : parsed.host(QUrl::FullyEncoded).toUtf8();
    const int port = viaProxy ? proxy.port : parsed.port(80);

    // Origin-form target: path, "/" when empty, plus any query.
    QByteArray target = parsed.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (parsed.hasQuery())
        target += "?" + parsed.query(QUrl::FullyEncoded).toUtf8();
    // A proxy gets the absolute URL, without fragment or user info.
    if (viaProxy)
        target = parsed.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
    QByteArray hostHeader = parsed.host(QUrl::FullyEncoded).toUtf8();
    if (parsed.port(80) != 80)
        hostHeader += ":" + QByteArray::number(parsed.port());
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n" + kAcceptHeader + "\r\n"
        + kUserAgentHeader + "\r\n" + authorizationHeader() + "\r\n";
    if (viaProxy && !proxy.user.isEmpty())
        request += "Proxy-Authorization: " + basicCredentials(proxy.user, proxy.password) + "\r\n";
    request += "\r\n";

    // Waits for the socket or for disconnect(); false on time-out.
    auto waitFor = [this](int fd, short events, int timeoutMs) {
        // The second descriptor is the eventfd. m_abort is checked after every return from poll,
        // so a disconnect outranks ready data. A timeout of -1 waits without limit.
        pollfd fds[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        for (;;) {
            const int rc = ::poll(fds, 2, timeoutMs);
            if (rc < 0 && errno == EINTR)
                continue;
            if (m_abort.load())
                fail(HttpError::Kind::Disconnected, QStringLiteral("disconnected"));
            if (rc < 0)
                fail(HttpError::Kind::Connection, QString::fromLocal8Bit(std::strerror(errno)));
            return rc > 0;
        }
    };
    // 0, negative or oversized read timeouts mean waiting forever. Connecting and sending are
    // capped at 30 s either way.
    const int readTimeout = m_readTimeoutMs > 0 && m_readTimeoutMs < INT32_MAX ? static_cast<int>(m_readTimeoutMs) : -1;
    const int connectTimeout = readTimeout > 0 ? std::min(readTimeout, 30000) : 30000;

    // AF_UNSPEC lets IPv4 and IPv6 addresses come back. Each one is tried in order, and the last
    // failure's text is kept for the error.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int gai = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found);
    if (gai != 0)
        fail(HttpError::Kind::Connection,
            QStringLiteral("cannot resolve %1: %2")
                .arg(QString::fromUtf8(host), QString::fromLocal8Bit(gai_strerror(gai))));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    Socket sock;
    QString connectError = QStringLiteral("connection failed");
    for (addrinfo *a = addresses.get(); a; a = a->ai_next) {
        sock.reset(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (sock.get() < 0)
            continue;
        // A non-blocking connect normally reports EINPROGRESS. Writability then signals
        // completion, and SO_ERROR tells success from failure.
        if (::connect(sock.get(), a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                connectError = QString::fromLocal8Bit(std::strerror(errno));
                sock.reset();
                continue;
            }
            if (!waitFor(sock.get(), POLLOUT, connectTimeout)) {
                connectError = QStringLiteral("connection timed out");
                sock.reset();
                continue;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0) {
                connectError = QString::fromLocal8Bit(std::strerror(soError));
                sock.reset();
                continue;
            }
        }
        // Reached for the first connected socket only. Failed attempts reset sock and move on.
        break;
    }
    if (sock.get() < 0)
        fail(HttpError::Kind::Connection,
            QStringLiteral("cannot connect to %1:%2: %3").arg(QString::fromUtf8(host)).arg(port).arg(connectError));

    // Continues partial sends from the offset reached. MSG_NOSIGNAL turns a closed peer into an
    // EPIPE error rather than a SIGPIPE.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(sock.get(), request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(sock.get(), POLLOUT, connectTimeout))
                fail(HttpError::Kind::Timeout, QStringLiteral("request could not be sent"));
        } else {
            fail(HttpError::Kind::Connection, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }

    std::uint8_t block[kReceiveBufferSize];
    for (;;) {
        if (!waitFor(sock.get(), POLLIN, readTimeout))
            fail(HttpError::Kind::Timeout, QStringLiteral("read timed out"));
        const ssize_t n = ::recv(sock.get(), block, sizeof block, 0);
        if (n == 0)
            return; // the camera closed the connection: the response ends here
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            fail(HttpError::Kind::Connection, QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Blocks go out exactly as received, so the receiver sees the status line and headers too.
        if (onBlock)
            onBlock(block, static_cast<std::size_t>(n));
    }
}
