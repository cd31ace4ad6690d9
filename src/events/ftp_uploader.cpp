#include "events/ftp_uploader.h"

#include "common/file_names.h"
#include "common/paths.h"
#include "config/station_config.h"
#include "net/curl_handles.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

// FTP commands are lines: a configured text must not end one early.
QString lineSafe(const QString &text) { return text::singleLine(text); }

// Every byte but the unreserved ones percent-encoded, "/" included, so the
// remote name reaches STOR exactly as configured (";" would otherwise start
// a type suffix and "?" a query).
QByteArray encodePathSegment(const QString &text) { return QUrl::toPercentEncoding(text); }

struct UploadSource {
    const char *data;
    size_t size;
    size_t offset;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *userData)
{
    auto *source = static_cast<UploadSource *>(userData);
    const size_t n = std::min(size * count, source->size - source->offset);
    std::memcpy(buffer, source->data + source->offset, n);
    source->offset += n;
    return n;
}

bool couldNotConnect(CURL *h, CURLcode rc)
{
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY
        || rc == CURLE_URL_MALFORMAT)
        return true;
    curl_off_t connectTime = 0;
    return rc == CURLE_OPERATION_TIMEDOUT && curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK
        && connectTime == 0;
}

// The command sequence each proxy method sends, "host" being ftpHost with
// ":port" appended when ftpPort is not 21:
//
//   None             connect ftpHost:ftpPort; USER user; PASS pass
//   UserSite         connect proxy; USER user@host; PASS pass
//   Site             connect proxy; USER proxyuser; PASS proxypass;
//                        SITE host; USER user; PASS pass
//   Open             connect proxy; USER proxyuser; PASS proxypass;
//                        OPEN host; USER user; PASS pass
//   UserPass         connect proxy; USER user@proxyuser@host;
//                        PASS pass@proxypass
//   Transparent      connect proxy (which forwards the session to the
//                        server it is set up for); USER user; PASS pass
//   HttpProxyWithFtp connect proxy; HTTP "CONNECT ftpHost:ftpPort" with
//                        Basic proxy authentication when a proxy user is
//                        set; then USER user; PASS pass through the tunnel.
//                        Data connections are tunnelled the same way, so
//                        this method always transfers passively.
//
// "proxy" is proxyServer:proxyFtpPort. libcurl sends the first USER/PASS
// pair itself; the commands after it go as quote commands before the first
// transfer of the connection. libcurl asks PWD right after its own login.
struct LoginPlan {
    QString connectHost;
    int connectPort = 21;
    QString user;
    QString password;
    QStringList afterLogin;
    bool httpTunnel = false;
};

LoginPlan planLogin(const FtpUploader::Settings &s)
{
    const QString target =
        lineSafe(s.host) + (s.port != 21 ? QStringLiteral(":") + QString::number(s.port) : QString());
    const QString user = lineSafe(s.user);
    const QString password = lineSafe(s.password);
    const QString proxyUser = lineSafe(s.proxyUser);
    const QString proxyPassword = lineSafe(s.proxyPassword);
    LoginPlan plan;
    plan.connectHost = s.proxyHost;
    plan.connectPort = s.proxyPort;
    plan.user = user;
    plan.password = password;
    switch (s.proxyMethod) {
    case FtpProxyMethod::None:
        plan.connectHost = s.host;
        plan.connectPort = s.port;
        break;
    case FtpProxyMethod::UserSite: plan.user = user + QLatin1Char('@') + target; break;
    case FtpProxyMethod::Site:
    case FtpProxyMethod::Open:
        plan.user = proxyUser;
        plan.password = proxyPassword;
        plan.afterLogin << (s.proxyMethod == FtpProxyMethod::Site ? QStringLiteral("SITE ") : QStringLiteral("OPEN "))
                + target << QStringLiteral("USER ") + user
                        << QStringLiteral("PASS ") + password;
        break;
    case FtpProxyMethod::UserPass:
        plan.user = user + QLatin1Char('@') + proxyUser + QLatin1Char('@') + target;
        plan.password = password + QLatin1Char('@') + proxyPassword;
        break;
    case FtpProxyMethod::Transparent: break;
    case FtpProxyMethod::HttpProxyWithFtp:
        plan.connectHost = s.host;
        plan.connectPort = s.port;
        plan.httpTunnel = true;
        break;
    }
    return plan;
}

} // namespace

FtpUploader::FtpUploader(StationConfig *config) : NotifierThread("uoculant-ftp"), m_config(config) { }

FtpUploader::~FtpUploader() { stopAndJoin(); }

void FtpUploader::queue(const QString &fileName)
{
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(fileName);
}

int FtpUploader::queuedCount() const
{
    std::lock_guard lock(m_queueMutex);
    return static_cast<int>(m_queue.size());
}

FtpProxyMethod FtpUploader::proxyMethodOf(int32_t proxyFtpType)
{
    return proxyFtpType >= 1 && proxyFtpType <= 6 ? static_cast<FtpProxyMethod>(proxyFtpType) : FtpProxyMethod::None;
}

bool FtpUploader::hasWork()
{
    std::lock_guard lock(m_queueMutex);
    return !m_queue.empty();
}

void FtpUploader::runPass()
{
    // Names queued from here on wait for the next pass.
    QStringList batch;
    {
        std::lock_guard lock(m_queueMutex);
        for (const QString &name : m_queue)
            batch << name;
    }
    if (batch.isEmpty())
        return;
    Settings settings;
    if (!callMain([&] {
            if (!m_config)
                return;
            const StationConfig &c = *m_config;
            settings.host = c.ftpHost.trimmed();
            settings.port = c.ftpPort;
            settings.user = c.ftpUsername;
            settings.password = c.ftpPassword;
            settings.remoteFolder = c.ftpRemoteFolder;
            settings.passive = c.ftpTransferMode == 1;
            settings.proxyMethod = proxyMethodOf(c.proxyFtpType);
            settings.proxyHost = c.proxyServer.trimmed();
            settings.proxyPort = c.proxyFtpPort;
            settings.proxyUser = c.proxyUsername;
            settings.proxyPassword = c.proxyPassword;
        }))
        return;
    uploadBatch(batch, settings);
    if (stopping())
        return;
    // Uploaded or not, the batch is done: nothing is tried twice.
    std::lock_guard lock(m_queueMutex);
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::min<qsizetype>(batch.size(), m_queue.size()));
}

void FtpUploader::uploadBatch(const QStringList &files, const Settings &settings)
{
    const LoginPlan plan = planLogin(settings);
    const QString fail = QStringLiteral("Ftp error, ");

    CurlEasy curl(curl_easy_init());
    CURL *h = curl.get();
    if (!h) {
        deliver(fail + QStringLiteral("cannot create the FTP client"));
        return;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray user = plan.user.toUtf8();
    const QByteArray password = plan.password.toUtf8();
    const QByteArray proxyUser = settings.proxyUser.toUtf8();
    const QByteArray proxyPassword = settings.proxyPassword.toUtf8();
    const QByteArray proxyUrl =
        "http://" + QUrl::toPercentEncoding(settings.proxyHost, ":[]") + ":" + QByteArray::number(settings.proxyPort);
    CurlSlist afterLogin;
    for (const QString &command : plan.afterLogin)
        afterLogin.append(command.toUtf8().constData());

    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(h, CURLOPT_FTP_RESPONSE_TIMEOUT, 10L);
    // Explicit TLS (AUTH TLS) towards whatever the session talks to first:
    // the server, or the FTP proxy for the methods that log in through one;
    // through an HTTP tunnel it reaches the server itself.
    useTls(h);
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    // libcurl sends an actively opened data connection in clear even after
    // asking for it to be protected, and TLS servers then refuse the upload;
    // in active mode only the control connection, login included, is
    // encrypted. Unlike "when offered", that mode fails on a server without
    // TLS: the first transfer then goes again in clear.
    const bool controlOnly = !settings.passive && !plan.httpTunnel;
    if (controlOnly)
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_CONTROL));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &NotifierThread::curlProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<NotifierThread *>(this));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &readUpload);
    // The remote name is used as given: STOR with the whole path, no CWD.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    if (!settings.passive && !plan.httpTunnel)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    if (plan.httpTunnel) {
        curl_easy_setopt(h, CURLOPT_PROXY, proxyUrl.constData());
        curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!settings.proxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    } else {
        // Never pick up a proxy from the environment: the configuration decides.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    bool connected = false;
    for (const QString &local : files) {
        if (stopping())
            return;
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly)) {
            deliver(fail + local + QStringLiteral(": ") + file.errorString());
            return;
        }
        const QByteArray bytes = file.readAll();
        file.close();

        const QString remote = settings.remoteFolder + QFileInfo(local).fileName();
        CURLU *url = curl_url();
        const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> urlOwner(url, curl_url_cleanup);
        const QByteArray host = plan.connectHost.toUtf8();
        const QByteArray port = QByteArray::number(plan.connectPort);
        const QByteArray path = "/" + encodePathSegment(remote);
        if (!url || curl_url_set(url, CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK
            || curl_url_set(url, CURLUPART_HOST, host.constData(), 0) != CURLUE_OK
            || curl_url_set(url, CURLUPART_PORT, port.constData(), 0) != CURLUE_OK
            || curl_url_set(url, CURLUPART_PATH, path.constData(), 0) != CURLUE_OK) {
            deliver(fail + QStringLiteral("unable to connect to ") + settings.host);
            return;
        }
        UploadSource source{bytes.constData(), static_cast<size_t>(bytes.size()), 0};
        curl_easy_setopt(h, CURLOPT_CURLU, url);
        curl_easy_setopt(h, CURLOPT_READDATA, &source);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        // The proxy's commands belong to the login, once per connection.
        curl_easy_setopt(h, CURLOPT_QUOTE, connected ? nullptr : afterLogin.get());
        errorText[0] = 0;
        CURLcode rc = curl_easy_perform(h);
        if (rc == CURLE_USE_SSL_FAILED && controlOnly && !connected && !stopping()) {
            curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
            source.offset = 0;
            errorText[0] = 0;
            rc = curl_easy_perform(h);
        }
        curl_easy_setopt(h, CURLOPT_CURLU, nullptr);
        if (rc == CURLE_OK) {
            connected = true;
            continue;
        }
        if (stopping())
            return;
        if (!connected && couldNotConnect(h, rc))
            deliver(fail + QStringLiteral("unable to connect to ") + settings.host);
        else if (certificateRefused(rc))
            deliver(fail + untrustedText(plan.connectHost));
        else
            deliver(fail + QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc)).trimmed());
        return;
    }
}
