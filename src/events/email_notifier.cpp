/*
 * Sends camera events as mail from a worker thread. On the main thread, queue stores a copy of
 * each event without its id in a file-less EventStore, guarded by m_queueMutex. Each runPass
 * snapshots that queue and fetches the SMTP settings from the live configuration through callMain
 * for every event. sendEvent then builds and sends one libcurl SMTP message for the event, and
 * every failure it does not ignore while stopping becomes one text passed to deliver. After a pass
 * completes, the events it covered are removed from the head of the queue by id.
 */
#include "events/email_notifier.h"

#include "common/file_names.h"
#include "common/paths.h"
#include "config/station_config.h"
#include "net/curl_handles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <vector>

namespace {

// Anything configured or taken from a camera that lands in a mail header
// loses CR and LF, so it cannot add header lines of its own.
QString headerSafe(const QString &text) { return text::singleLine(text); }

// Non-ASCII header text as RFC 2047 encoded words, each short enough for
// one header line and never splitting a character.
QByteArray encodeHeaderText(const QString &text)
{
    // Text made only of printable ASCII (0x20 to 0x7E) is returned unchanged; an empty text counts
    // as plain and yields an empty array.
    bool plain = true;
    for (QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (plain)
        return text.toLatin1();
    QByteArray out;
    QByteArray chunk;
    // Emits the pending chunk as one encoded word; each word after the first is preceded by a
    // space.
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += ' ';
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // Walks whole characters: a surrogate pair is taken together, so its four UTF-8 bytes never
    // straddle two words.
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            n = 2;
        const QByteArray utf8 = text.mid(i, n).toUtf8();
        // 45 bytes encode to 60 base64 characters, so with the 12 characters of the =?UTF-8?B?
        // prefix and ?= suffix each word is at most 72 characters long.
        if (chunk.size() + utf8.size() > 45)
            flush();
        chunk += utf8;
        i += n - 1;
    }
    flush();
    return out;
}

// The bare address of "Name <address>" or of a plain address.
QString envelopeAddress(const QString &mailbox)
{
    // The last angle brackets count: "Ann <box>" gives "box"; a text without a closing bracket
    // after the opening one is returned whole, trimmed.
    const qsizetype open = mailbox.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = mailbox.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return mailbox.mid(open + 1, close - open - 1).trimmed();
    return mailbox.trimmed();
}

QString dateTimeText(double days)
{
    // Event times are stored as days and shown in the system locale's short date-time form.
    return QLocale::system().toString(eventTime::fromDays(days), QLocale::ShortFormat);
}

bool couldNotConnect(CURL *h, CURLcode rc)
{
    // These codes mean no session was ever reached; a timeout counts too when libcurl reports a
    // connect time of zero, meaning the connection was never made.
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_URL_MALFORMAT)
        return true;
    curl_off_t connectTime = 0;
    return rc == CURLE_OPERATION_TIMEDOUT && curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK
        && connectTime == 0;
}

} // namespace

EmailNotifier::EmailNotifier(StationConfig *config)
    : NotifierThread("uoculant-email"), m_config(config), m_queue(kQueueLimit, QString())
{
}

// Stops and joins the worker before the members are destroyed, so runPass never touches a
// destroyed queue.
EmailNotifier::~EmailNotifier() { stopAndJoin(); }

void EmailNotifier::queue(const CameraEvent &event)
{
    // assign copies every field except id, so the queue's append gives each copy a fresh, growing
    // id, which the removal at the end of runPass relies on. The copy is made before the lock is
    // taken.
    CameraEvent copy;
    copy.assign(event);
    std::lock_guard lock(m_queueMutex);
    m_queue.append(copy);
}

int EmailNotifier::queuedCount() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.count();
}

QStringList EmailNotifier::parseRecipients(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Every character at or below space, control characters included, separates items just like a
    // comma.
    const auto isBlank = [&](qsizetype k) { return text.at(k).unicode() <= u' '; };
    while (i < n) {
        while (i < n && (isBlank(i) || text.at(i) == QLatin1Char(',')))
            ++i;
        if (i >= n)
            break;
        QString item;
        // A quoted item runs to the closing quote, commas and blanks inside included, with a
        // doubled quote standing for one: "A ""B"" <box>", c gives A "B" <box> and c. An
        // unterminated quote takes the rest of the text.
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            // An unquoted item ends at the first blank or comma, so Ann <box> typed without quotes
            // yields the two items Ann and <box>.
            while (i < n && !isBlank(i) && text.at(i) != QLatin1Char(','))
                item += text.at(i++);
        }
        // CR and LF are removed before trimming; an item left empty, such as "", is dropped.
        item = headerSafe(item).trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

bool EmailNotifier::hasWork()
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.count() > 0;
}

void EmailNotifier::runPass()
{
    // The pass covers what is queued now; later events wait for the next.
    std::vector<CameraEvent> batch;
    {
        std::lock_guard lock(m_queueMutex);
        // The events are copied under the lock so that sending runs without holding it, and queue
        // can keep adding meanwhile.
        for (m_queue.first(); !m_queue.eof(); m_queue.next())
            batch.push_back(m_queue.readCurrent());
    }
    if (batch.empty())
        return;
    for (const CameraEvent &event : batch) {
        // The live configuration changes on the main thread only: read it there.
        Settings settings;
        // If callMain returns false, the pass ends before the removal below and the whole batch
        // stays queued. With no configuration the settings keep their defaults, and sendEvent
        // reports that there are no recipients.
        if (!callMain([&] {
                if (!m_config)
                    return;
                settings.recipients = m_config->emailRecipients;
                settings.server = m_config->emailSmtpServer;
                settings.port = m_config->emailSmtpPort;
                settings.login = m_config->emailSmtpLogin;
                settings.password = m_config->emailSmtpPassword;
                settings.sender = m_config->emailFrom;
            }))
            return;
        sendEvent(event, settings);
        // Stopping also ends the pass before the removal, so the batch stays queued, including
        // events already sent.
        if (stopping())
            return;
    }
    // Sent or not, these events are done; ids grow, so the queue's head up
    // to the last one sent is exactly this batch (minus any dropped at the
    // limit meanwhile).
    const int32_t lastId = batch.back().id;
    std::lock_guard lock(m_queueMutex);
    m_queue.first();
    // deleteCurrent keeps the cursor's index, which then holds the next record, so this loop keeps
    // removing the head.
    while (!m_queue.eof() && m_queue.readCurrent().id <= lastId)
        m_queue.deleteCurrent();
}

void EmailNotifier::sendEvent(const CameraEvent &event, const Settings &settings)
{
    // The recipients are parsed again for every message, so an edited list applies from the next
    // event.
    const QStringList recipients = parseRecipients(settings.recipients);
    if (recipients.isEmpty()) {
        deliver(QStringLiteral("Email Error, No recipients specified"));
        return;
    }

    QByteArray image;
    // The still is read before any network work. An unreadable file ends this message with the
    // file's error and nothing is sent; an event without a still is mailed without an attachment.
    if (!event.imageFile.isEmpty()) {
        QFile file(event.imageFile);
        if (!file.open(QIODevice::ReadOnly)) {
            deliver(QStringLiteral("Email Error, ") + event.imageFile + QStringLiteral(": ") + file.errorString());
            return;
        }
        image = file.readAll();
    }

    const QString host = settings.server.trimmed();
    CurlEasy curl(curl_easy_init());
    CURL *h = curl.get();
    if (!h) {
        deliver(QStringLiteral("Email Error, cannot create the SMTP client"));
        return;
    }

    // The host goes through the URL parser part by part, so a server text
    // cannot smuggle a path or credentials into the URL.
    CURLU *url = curl_url();
    // Frees the URL handle on every return path below.
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> urlOwner(url, curl_url_cleanup);
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = QByteArray::number(settings.port);
    // A port equal to m_implicitTlsPort selects the smtps scheme, with TLS from the first byte;
    // any other port uses plain smtp.
    const char *scheme = settings.port == m_implicitTlsPort ? "smtps" : "smtp";
    // A host, scheme or port that the URL parser rejects is reported like a failed connection.
    if (!url || curl_url_set(url, CURLUPART_SCHEME, scheme, 0) != CURLUE_OK
        || curl_url_set(url, CURLUPART_HOST, hostBytes.constData(), 0) != CURLUE_OK
        || curl_url_set(url, CURLUPART_PORT, portBytes.constData(), 0) != CURLUE_OK) {
        deliver(QStringLiteral("Email Error, unable to connect to SMTP host ") + host);
        return;
    }

    const QString when = dateTimeText(event.dateTime);
    const QString location = headerSafe(event.cameraLocation);
    const QString subject = QStringLiteral("Oculant - Motion, ") + location + QStringLiteral(", ") + headerSafe(when);
    // The body is not a header, so the location goes in without cleaning; its lines end in CRLF,
    // as SMTP text does.
    const QString body = QStringLiteral("Motion detected, camera=%1, %2, %3")
                             .arg(QString::number(event.cameraId), event.cameraLocation, when)
        + QStringLiteral("\r\nAttached image = ") + event.imageFile + QStringLiteral("\r\nVideo file on server = ")
        + event.videoFile + QStringLiteral("\r\n");

    const QString sender = headerSafe(settings.sender).trimmed();
    // With no configured sender, the fixed name and address are used. A sender with angle brackets
    // keeps its display name, encoded when not plain ASCII: Station <box> gives that From header
    // and the envelope <box>. A sender without brackets becomes the bare address.
    const QString fromAddress = sender.isEmpty() ? QString::fromLatin1(kFixedSenderAddress) : envelopeAddress(sender);
    QByteArray fromHeader;
    if (sender.isEmpty())
        fromHeader = QByteArray(kFixedSenderName) + " <" + kFixedSenderAddress + ">";
    else if (sender.contains(QLatin1Char('<')))
        fromHeader = encodeHeaderText(sender.left(sender.lastIndexOf(QLatin1Char('<'))).trimmed()) + " <"
            + fromAddress.toUtf8() + ">";
    else
        fromHeader = fromAddress.toUtf8();

    QStringList toAddresses;
    CurlSlist rcpt;
    // Each recipient adds its bare address to the To header and, in angle brackets, to the
    // envelope list; display names are not carried into To.
    for (const QString &item : recipients) {
        const QString address = envelopeAddress(item);
        toAddresses << address;
        rcpt.append(("<" + address + ">").toUtf8().constData());
    }

    CurlSlist headers;
    // Date header in RFC 2822 form, taken from the local clock.
    headers.append(("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date)).toLatin1().constData());
    headers.append(("From: " + fromHeader).constData());
    headers.append(("To: " + toAddresses.join(QStringLiteral(", "))).toUtf8().constData());
    headers.append(("Subject: " + encodeHeaderText(subject)).constData());
    // A unique identifier: mail clients fold messages that share one.
    headers.append(("Message-ID: <CameraCapture." + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@uoculant>")
                       .toLatin1()
                       .constData());
    // References carries the still's base name, cleaned and encoded the same way as the subject.
    if (!event.imageFile.isEmpty())
        headers.append(
            ("References: " + encodeHeaderText(headerSafe(QFileInfo(event.imageFile).completeBaseName()))).constData());

    CurlMime mime(curl_mime_init(h));
    // The text part comes first, then the JPEG as a base64 attachment named after the still.
    curl_mimepart *text = curl_mime_addpart(mime.get());
    const QByteArray bodyBytes = body.toUtf8();
    curl_mime_data(text, bodyBytes.constData(), static_cast<size_t>(bodyBytes.size()));
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
    if (!event.imageFile.isEmpty()) {
        curl_mimepart *attachment = curl_mime_addpart(mime.get());
        curl_mime_data(attachment, image.constData(), static_cast<size_t>(image.size()));
        curl_mime_type(attachment, "image/jpeg");
        // The name lands in the part's header: it gets the same cleaning.
        curl_mime_filename(attachment, headerSafe(QFileInfo(event.imageFile).fileName()).toUtf8().constData());
        curl_mime_encoder(attachment, "base64");
    }

    // libcurl writes its detailed failure text into this buffer during curl_easy_perform, so the
    // buffer must live until the call returns.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray fromBytes = ("<" + fromAddress + ">").toUtf8();
    const QByteArray login = settings.login.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    curl_easy_setopt(h, CURLOPT_CURLU, url);
    // Never pick up a proxy from the environment: mail goes straight to the server.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters on a worker
    // thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    useTls(h);
    // A server that stops answering must not hold the queue for ever.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A rate below 1 byte per second for 60 seconds aborts the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    // Progress reporting must be on for the callback to run; NotifierThread::curlProgress receives
    // this object with every update.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &NotifierThread::curlProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<NotifierThread *>(this));
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, fromBytes.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    // Authentication is attempted only when a login is set, and it is then restricted to the LOGIN
    // mechanism.
    if (!settings.login.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, login.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }

    const CURLcode rc = curl_easy_perform(h);
    // A failure that happens while stopping is not reported.
    if (rc == CURLE_OK || stopping())
        return;
    if (couldNotConnect(h, rc)) {
        deliver(QStringLiteral("Email Error, unable to connect to SMTP host ") + host);
        return;
    }
    if (certificateRefused(rc)) {
        deliver(QStringLiteral("Email Error, ") + untrustedText(host));
        return;
    }
    // Otherwise libcurl's detailed text is used, or the generic text for the code when the buffer
    // stayed empty.
    deliver(QStringLiteral("Email Error, ")
        + QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc)).trimmed());
}
