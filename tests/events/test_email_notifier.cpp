/*
 * Drives EmailNotifier end to end against a local SMTP server process. The server records each
 * delivered message as JSON, saves its attachment and raw text, and keeps a log of connections and
 * logins, all in a spool folder. The fixture builds motion events with real stills, fills
 * StationConfig and creates a notifier whose reports are collected through onMessage. Tests queue
 * events, start the thread, then pump the main event loop until files or reports appear. They
 * cover recipient parsing, message content, header sanitising, TLS and certificate checks,
 * one-shot failure reports, the queue limit, and stop() while the worker is blocked or
 * mid-message.
 */
#include "events/email_notifier.h"

#include "config/station_config.h"
#include "notifier_fixture.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

using namespace notifytest;

namespace {

// Credentials the server process accepts; tests that put them in the config expect a LOGIN to be
// recorded, and any other password is refused.
constexpr const char *kLogin = "station";
constexpr const char *kPassword = "s3cret pass";

class EmailNotifierTest : public ::testing::Test {
protected:
    // Runs once per test and again per case in the failure test. It resets the folders, the server
    // address and the recipients, but leaves login, password and port as they were.
    void SetUp() override
    {
        // The trailing slash lets file names be appended directly, as missingStill does below.
        m_images = m_dir.filePath(QStringLiteral("images")) + QLatin1Char('/');
        QDir().mkpath(m_images);
        // The server writes msg-N.json, msg-N.jpg, msg-N.eml and connections.log here, with N
        // counting delivered messages from 1.
        m_spool = m_dir.filePath(QStringLiteral("spool"));
        QDir().mkpath(m_spool);
        m_config.emailSmtpServer = QStringLiteral("127.0.0.1");
        m_config.emailRecipients = QStringLiteral("ops@site.test");
    }

    // mode: "plain", "starttls" or "implicit" (the TLS modes leave the
    // authority that signed the server's certificate in spool/ca.pem).
    void startServer(const QString &mode = QStringLiteral("plain"))
    {
        // The script gets the spool folder, the accepted login and password, and the mode;
        // reassigning the unique_ptr destroys any previous server.
        m_server = std::make_unique<ServerProcess>(
            "smtp_server.py", QStringList{m_spool, QString::fromLatin1(kLogin), QString::fromLatin1(kPassword), mode});
        ASSERT_GT(m_server->port(), 0) << "aiosmtpd did not start";
        // The notifier must use the port the server actually bound, so this overrides whatever
        // port the config held.
        m_config.emailSmtpPort = m_server->port();
    }

    // A motion event with a real still on disk.
    CameraEvent motion(const QString &location, QColor colour = Qt::green)
    {
        // Each call advances m_second, so events for one location get distinct times and therefore
        // distinct still names. Camera 2 at frame 70 and 7 frames per second gives a position of
        // 10 seconds.
        QImage picture(96, 72, QImage::Format_RGB888);
        picture.fill(colour);
        ++m_second;
        return CameraEvent(CameraEventType::MotionDetected, m_images, location, 2, 70, 7,
            QStringLiteral("/video/Gate_20060307_090500.avi"), picture,
            QDateTime(QDate(2006, 3, 7), QTime(9, 5, m_second)));
    }

    std::unique_ptr<EmailNotifier> startThread()
    {
        // Not started here, so tests can queue events before the first pass; 200 ms between passes
        // keeps pumpUntil's waits short.
        auto thread = std::make_unique<EmailNotifier>(&m_config);
        thread->setInterval(std::chrono::milliseconds(200));
        // Reports are appended on the thread that pumps events, which the queued-during-pass test
        // relies on.
        thread->onMessage = [this](const QString &text) { m_messages << text; };
        return thread;
    }

    QJsonObject mail(int n) const
    {
        // Text that is not valid JSON yields an empty object, so field checks then fail instead of
        // crashing.
        return QJsonDocument::fromJson(testsupport::readFile(m_spool + QStringLiteral("/msg-%1.json").arg(n))).object();
    }
    bool hasMail(int n) const { return QFileInfo::exists(m_spool + QStringLiteral("/msg-%1.json").arg(n)); }
    // QStringList::count matches whole items, so only lines equal to "connect" are counted, not
    // the "auth" lines.
    int connections() const { return serverLog().count(QStringLiteral("connect")); }
    // What the server recorded: "connect" per connection, "auth tls" or
    // "auth plain" per login attempt.
    QStringList serverLog() const
    {
        // Blank lines are dropped, so a trailing newline adds no empty entry.
        return QString::fromUtf8(testsupport::readFile(m_spool + QStringLiteral("/connections.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_images;
    QString m_spool;
    StationConfig m_config;
    std::unique_ptr<ServerProcess> m_server;
    QStringList m_messages;
    int m_second = 0;
};

// A value that is not an array gives an empty list, and items that are not strings become empty
// strings.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const auto &v : array.toArray())
        out << v.toString();
    return out;
}

} // namespace

TEST(EmailRecipients, SplitAsTyped)
{
    struct Case {
        const char *text;
        QStringList recipients;
    };
    // Commas and blanks both separate and empty items vanish. Double quotes keep text together,
    // with a doubled quote standing for one, so "say ""hi""" becomes say "hi".
    const Case cases[] = {
        {"a@x.test,b@y.test", {"a@x.test", "b@y.test"}},
        {"a@x.test b@y.test", {"a@x.test", "b@y.test"}},
        {" a@x.test ,, b@y.test\t", {"a@x.test", "b@y.test"}},
        {"\"Ops Team <ops@x.test>\", c@z.test", {"Ops Team <ops@x.test>", "c@z.test"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        // A line break separates like a blank and never survives into an item.
        {"a@x.test\r\nBcc: evil@y.test", {"a@x.test", "Bcc:", "evil@y.test"}},
        {"", {}},
        {" , ", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EmailNotifier::parseRecipients(QString::fromUtf8(c.text)), c.recipients) << c.text;
}

TEST_F(EmailNotifierTest, MailsEachEventWithBodyAndStillOverItsOwnLoggedInConnection)
{
    startServer();
    // Three recipients written three ways (after a comma, quoted, after a blank); all three must
    // reach the envelope.
    m_config.emailRecipients = QStringLiteral("ops@site.test, \"guard@site.test\" night@site.test");
    m_config.emailSmtpLogin = QString::fromLatin1(kLogin);
    m_config.emailSmtpPassword = QString::fromLatin1(kPassword);
    auto thread = startThread();
    const CameraEvent gate = motion(QStringLiteral("Gate"));
    // A location that tries to add a header line of its own.
    const CameraEvent sneaky = motion(QStringLiteral("Yard\r\nBcc: thief@evil.test"), Qt::blue);
    thread->queue(gate);
    thread->queue(sneaky);
    thread->start();
    // Waits for the second message file; on failure, any reports the notifier made meanwhile are
    // shown.
    ASSERT_TRUE(pumpUntil([&] { return hasMail(2); })) << m_messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(pumpUntil([&] { return thread->queuedCount() == 0; }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
    // One connection per event, not one shared session.
    EXPECT_EQ(connections(), 2);
    // A server that offers no TLS still gets its login.
    EXPECT_EQ(serverLog().count(QStringLiteral("auth plain")), 2);

    const CameraEvent *sent[] = {&gate, &sneaky};
    for (int n = 1; n <= 2; ++n) {
        const QJsonObject m = mail(n);
        const CameraEvent &e = *sent[n - 1];
        // The expected time is the event's day count turned back into a date and printed in the
        // system locale's short format, as the notifier prints it in subject and body.
        const QString when = QLocale::system().toString(eventTime::fromDays(e.dateTime), QLocale::ShortFormat);
        // Only header text is sanitised: CR and LF are stripped from the subject, while the
        // expected body below keeps the raw location.
        const QString headerLocation = QString(e.cameraLocation).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        EXPECT_EQ(strings(m[QStringLiteral("rcpt_tos")]),
            (QStringList{"ops@site.test", "guard@site.test", "night@site.test"}));
        EXPECT_EQ(strings(m[QStringLiteral("auth")]), (QStringList{"LOGIN", kLogin}));
        EXPECT_EQ(m[QStringLiteral("mail_from")].toString(), QString::fromLatin1(EmailNotifier::kFixedSenderAddress));
        EXPECT_EQ(m[QStringLiteral("subject")].toString(),
            QStringLiteral("Oculant - Motion, ") + headerLocation + QStringLiteral(", ") + when);
        EXPECT_EQ(m[QStringLiteral("content_type")].toString(), QStringLiteral("multipart/mixed"));
        EXPECT_EQ(strings(m[QStringLiteral("parts")]), (QStringList{"text/plain", "image/jpeg"}));
        const QString body = QStringLiteral("Motion detected, camera=2, ") + e.cameraLocation + QStringLiteral(", ")
            + when + QStringLiteral("\nAttached image = ") + e.imageFile
            + QStringLiteral("\nVideo file on server = /video/Gate_20060307_090500.avi\n");
        // Line endings are normalised on both sides, so the test compares only the text and not
        // whether the transport used CRLF.
        EXPECT_EQ(m[QStringLiteral("body")].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
            QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // The attachment must be the still's bytes unchanged.
        EXPECT_EQ(
            testsupport::readFile(m_spool + QStringLiteral("/msg-%1.jpg").arg(n)), testsupport::readFile(e.imageFile));
        const auto headerSafe = [](QString text) { return text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')); };
        // The attachment name and the References value both derive from the still's file name,
        // with CR and LF stripped.
        EXPECT_EQ(m[QStringLiteral("attachment_name")].toString(), headerSafe(QFileInfo(e.imageFile).fileName()));
        EXPECT_EQ(m[QStringLiteral("references")].toString(), headerSafe(QFileInfo(e.imageFile).completeBaseName()));
        // The Bcc injected through the location must not become a header of its own.
        EXPECT_FALSE(strings(m[QStringLiteral("headers")]).contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
    }
    // Mail clients fold messages that share an identifier.
    EXPECT_NE(mail(1)[QStringLiteral("message_id")], mail(2)[QStringLiteral("message_id")]);
    EXPECT_TRUE(mail(1)[QStringLiteral("message_id")].toString().startsWith(QStringLiteral("<CameraCapture")));
}

TEST_F(EmailNotifierTest, SendsFromTheConfiguredSenderWithoutLoginWhenNoneIsSet)
{
    startServer();
    // A display name followed by an injected header. The envelope sender must be only the address
    // inside the angle brackets, and no extra header line may appear.
    m_config.emailFrom = QStringLiteral("Station 1 <station1@site.test>\r\nBcc: thief@evil.test");
    auto thread = startThread();
    thread->queue(motion(QStringLiteral("Küche")));
    thread->start();
    ASSERT_TRUE(pumpUntil([&] { return hasMail(1); })) << m_messages.join(QLatin1Char('\n')).toStdString();
    const QJsonObject m = mail(1);
    // With no login configured the server records no AUTH, which shows as JSON null.
    EXPECT_TRUE(m[QStringLiteral("auth")].isNull());
    EXPECT_EQ(m[QStringLiteral("mail_from")].toString(), QStringLiteral("station1@site.test"));
    EXPECT_TRUE(m[QStringLiteral("from")].toString().contains(QStringLiteral("station1@site.test")));
    EXPECT_TRUE(m[QStringLiteral("subject")].toString().startsWith(QStringLiteral("Oculant - Motion, Küche, ")));
    EXPECT_EQ(strings(m[QStringLiteral("rcpt_tos")]), QStringList{"ops@site.test"});
    // The raw message is searched for a line starting with Bcc:, which an unsanitised From would
    // produce.
    EXPECT_FALSE(testsupport::readFile(m_spool + QStringLiteral("/msg-1.eml")).contains("\nBcc:"));
}

TEST_F(EmailNotifierTest, LogsInOnlyAfterTlsAndRefusesAnUntrustedCertificate)
{
    struct Case {
        const char *mode;
        bool trusted; // the test's authority handed to the notifier, or the system's store
    };
    // Each TLS mode is tried twice: once with the test authority supplied, and once left to the
    // system store, which must not accept the test certificate.
    const Case cases[] = {{"starttls", true}, {"implicit", true}, {"starttls", false}, {"implicit", false}};
    for (const Case &c : cases) {
        const QString why = QStringLiteral("%1 %2").arg(QLatin1String(c.mode), c.trusted ? "trusted" : "untrusted");
        // Each case gets a fresh spool folder, such as spool-starttls-trusted, so its log and
        // msg-1 start empty.
        m_spool = m_dir.filePath(QStringLiteral("spool-") + QString(why).replace(QLatin1Char(' '), QLatin1Char('-')));
        QDir().mkpath(m_spool);
        startServer(QString::fromLatin1(c.mode));
        m_config.emailSmtpLogin = QString::fromLatin1(kLogin);
        m_config.emailSmtpPassword = QString::fromLatin1(kPassword);
        m_messages.clear();
        auto thread = startThread();
        if (c.trusted)
            thread->setTrustedCertificates(m_spool + QStringLiteral("/ca.pem"));
        // The test server cannot listen on the usual implicit-TLS port.
        if (QByteArray(c.mode) == "implicit")
            thread->setImplicitTlsPort(m_server->port());
        thread->queue(motion(QStringLiteral("Gate")));
        thread->start();
        if (c.trusted) {
            ASSERT_TRUE(pumpUntil([&] { return hasMail(1); }))
                << why.toStdString() << ": " << m_messages.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(m_messages.isEmpty()) << why.toStdString();
            EXPECT_TRUE(mail(1)[QStringLiteral("tls")].toBool()) << why.toStdString();
            EXPECT_EQ(strings(mail(1)[QStringLiteral("auth")]), (QStringList{"LOGIN", kLogin})) << why.toStdString();
            // Exactly one connection and one login, made only after TLS was set up.
            EXPECT_EQ(serverLog(), (QStringList{"connect", "auth tls"})) << why.toStdString();
        } else {
            ASSERT_TRUE(pumpUntil([&] { return !m_messages.isEmpty(); })) << why.toStdString();
            EXPECT_TRUE(pumpUntil([&] { return thread->queuedCount() == 0; })) << why.toStdString();
            // The report names the host taken from emailSmtpServer.
            EXPECT_EQ(m_messages, QStringList{"Email Error, certificate of 127.0.0.1 not trusted"})
                << why.toStdString();
            EXPECT_FALSE(hasMail(1)) << why.toStdString();
            // Refused before any login: the password never left.
            EXPECT_TRUE(serverLog().filter(QStringLiteral("auth")).isEmpty()) << why.toStdString();
        }
        // Stopped and detached before the unique_ptr destroys the notifier at the end of this
        // iteration.
        thread->stop();
        thread->onMessage = nullptr;
    }
}

TEST_F(EmailNotifierTest, FailuresAreReportedOnceWithTheirTextAndNeverRetried)
{
    startServer();
    const QString missingStill = m_images + QStringLiteral("gone.jpg");
    struct Case {
        const char *why;
        std::function<void()> arrange;
        bool useMissingStill;
        QString text;
    };
    // Each case breaks one thing. The last keeps a working server but points the event at a still
    // that does not exist.
    const Case cases[] = {
        {"no recipients", [&] { m_config.emailRecipients = QStringLiteral(" , "); }, false,
            QStringLiteral("Email Error, No recipients specified")},
        {"unreachable host", [&] { m_config.emailSmtpPort = closedPort(); }, false,
            QStringLiteral("Email Error, unable to connect to SMTP host 127.0.0.1")},
        {"refused login",
            [&] {
                m_config.emailSmtpLogin = QString::fromLatin1(kLogin);
                m_config.emailSmtpPassword = QStringLiteral("wrong");
            },
            false, QStringLiteral("Email Error, Login denied")},
        {"missing still", [] {}, true,
            QStringLiteral("Email Error, ") + missingStill + QStringLiteral(": No such file or directory")},
    };
    for (const Case &c : cases) {
        // SetUp restores the recipients and server address an earlier case changed. It does not
        // touch port or credentials, so the next three lines reset those.
        SetUp();
        m_config.emailSmtpPort = m_server->port();
        m_config.emailSmtpLogin.clear();
        m_config.emailSmtpPassword.clear();
        c.arrange();
        m_messages.clear();
        // The server keeps one log across all cases, so connections are compared with the count
        // taken before this case.
        const int connectionsBefore = connections();
        auto thread = startThread();
        CameraEvent e = motion(QStringLiteral("Gate"));
        if (c.useMissingStill)
            e.imageFile = missingStill;
        thread->queue(e);
        thread->start();
        // Waits for the single report the failure produces.
        ASSERT_TRUE(pumpUntil([&] { return !m_messages.isEmpty(); })) << c.why;
        // Several more passes: the event must not come back.
        pumpFor(1000);
        // With 200 ms passes, a second of pumping gives about five more chances for a retry to
        // show up as a second report.
        EXPECT_EQ(m_messages.size(), 1) << c.why;
        EXPECT_EQ(m_messages.value(0), c.text) << c.why;
        EXPECT_EQ(thread->queuedCount(), 0) << c.why;
        EXPECT_FALSE(hasMail(1)) << c.why;
        // Recipients and the still are checked before any connection is made, so these two cases
        // must leave the server's log unchanged.
        if (QByteArray(c.why) == "no recipients" || c.useMissingStill) {
            EXPECT_EQ(connections(), connectionsBefore) << c.why;
        }
    }
}

TEST_F(EmailNotifierTest, EventQueuedDuringAPassWaitsForTheNext)
{
    // Without recipients each event fails with a report, so every event handled leads to one
    // onMessage call.
    m_config.emailRecipients.clear();
    auto thread = startThread();
    bool queuedDuringPass = false;
    thread->onMessage = [&](const QString &text) {
        m_messages << text;
        // The worker is inside its pass while this runs on the main thread.
        if (!queuedDuringPass) {
            queuedDuringPass = true;
            // Queued while the worker is still handling Early; the second report can only come
            // from this event.
            thread->queue(motion(QStringLiteral("Late")));
        }
    };
    thread->queue(motion(QStringLiteral("Early")));
    thread->start();
    // Two reports and an empty queue show that Late was neither lost nor left waiting.
    EXPECT_TRUE(pumpUntil([&] { return m_messages.size() >= 2; }));
    EXPECT_EQ(thread->queuedCount(), 0);
    thread->stop();
    thread->onMessage = nullptr;
}

TEST_F(EmailNotifierTest, QueueKeepsTheNewestHundredAndLeavesStillsAlone)
{
    // Never started, so only queue() decides what is kept.
    EmailNotifier thread(&m_config);
    const CameraEvent first = motion(QStringLiteral("Gate"));
    thread.queue(first);
    // 151 events go into a queue that keeps 100.
    for (int i = 0; i < 150; ++i) {
        CameraEvent e;
        e.cameraId = i;
        thread.queue(e);
    }
    EXPECT_EQ(thread.queuedCount(), 100);
    // Dropping events from the notifier's queue must not delete their still files.
    EXPECT_TRUE(QFileInfo::exists(first.imageFile));
}

TEST_F(EmailNotifierTest, StopNeverWaitsForAMainThreadThatIsShuttingDown)
{
    // The worker reaches a synchronous call into the main thread while the
    // main thread is busy and never answers; stopping and destroying the
    // thread must still return promptly, and nothing is delivered later.
    m_config.emailRecipients.clear();
    auto thread = startThread();
    thread->queue(motion(QStringLiteral("Gate")));
    thread->start();
    QThread::msleep(500); // no events pumped: the worker is blocked on us
    const auto start = std::chrono::steady_clock::now();
    thread->stop();
    // An event queued after stop() must not be sent; the final pumping shows no report for it.
    thread->queue(motion(QStringLiteral("After stop")));
    thread.reset();
    // Ten seconds bounds both stop() and destruction: generous for a prompt return, but short of a
    // hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Pumping now would deliver any report still pending from the blocked worker; none may arrive.
    pumpFor(300);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(EmailNotifierTest, StopAbortsAMessageInProgress)
{
    // A server that accepts the connection but never greets: the message
    // hangs until stop(), which must end it without a report.
    QTcpServer silent;
    // Port 0 lets the system pick a free port. The connection is never accepted, so no greeting is
    // ever sent.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    m_config.emailSmtpPort = silent.serverPort();
    auto thread = startThread();
    thread->queue(motion(QStringLiteral("Gate")));
    thread->start();
    // Waits until the worker has connected; each try blocks for up to 50 ms.
    ASSERT_TRUE(pumpUntil([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(50); }));
    // Gives the worker time to be waiting for the greeting before stop().
    pumpFor(300);
    const auto start = std::chrono::steady_clock::now();
    thread->stop();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    pumpFor(300);
    // An aborted message is not a failure to report.
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
}

int main(int argc, char **argv)
{
    // pumpUntil and pumpFor run this application's event loop, and the notifier's reports arrive
    // through it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
