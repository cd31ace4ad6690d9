/*
 * Checks the FTP uploader against helper scripts that ServerProcess starts: an FTP server that
 * logs each command it receives, FTP proxies for several login conventions and an HTTP CONNECT
 * proxy. The fixture builds a temporary server root with an "upload" folder, a local folder of
 * stills and a config aimed at the server. Each test queues files on an uploader, starts it, pumps
 * events until its queue drains and stops it. It then compares the uploaded bytes with the local
 * ones and reads the command logs. Messages from the uploader are gathered in m_messages, and an
 * empty list is taken as success.
 */
#include "events/ftp_uploader.h"

#include "config/station_config.h"
#include "notifier_fixture.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace notifytest;

namespace {

// The server script gets this user and password, and the proxy checks below expect them verbatim
// in the logged USER and PASS lines.
constexpr const char *kUser = "uploader";
constexpr const char *kPassword = "ftp pass";
// The proxy scripts get these credentials, and they must appear in the login sequences that the
// proxies log.
constexpr const char *kProxyUser = "gate";
constexpr const char *kProxyPassword = "gatepass";

// Each test gets a fresh temporary directory, server process and config, so files and logs from
// one test never reach another.
class FtpUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.filePath(QStringLiteral("root"));
        // The default remote folder is "/upload/", so the folder must exist under the server root
        // before anything is stored there.
        QDir().mkpath(m_root + QStringLiteral("/upload"));
        // The trailing slash lets still() and the tests join a bare file name onto this path
        // directly.
        m_local = m_dir.filePath(QStringLiteral("local")) + QLatin1Char('/');
        QDir().mkpath(m_local);
        m_commandLog = m_dir.filePath(QStringLiteral("ftp-commands.log"));
        // The script takes its arguments in this order: served root, accepted user, accepted
        // password, and the file where it logs each command.
        m_server = std::make_unique<ServerProcess>("ftp_server.py",
            QStringList{m_root, QString::fromLatin1(kUser), QString::fromLatin1(kPassword), m_commandLog});
        // A port of zero means the script never came up, and every test needs the server.
        ASSERT_GT(m_server->port(), 0) << "pyftpdlib did not start";
        m_config.ftpHost = QStringLiteral("127.0.0.1");
        m_config.ftpPort = m_server->port();
        m_config.ftpUsername = QString::fromLatin1(kUser);
        m_config.ftpPassword = QString::fromLatin1(kPassword);
        m_config.ftpRemoteFolder = QStringLiteral("/upload/");
        // In the first test, mode 1 is the one that must produce PASV or EPSV and mode 0 the one
        // that must produce PORT or EPRT.
        m_config.ftpTransferMode = 1;
    }

    // A local still with distinct bytes (binary: every byte value, CR LF included).
    QString still(const QString &name)
    {
        // Random bytes make each still distinct. The trailing CR and LF mix means a transfer that
        // rewrote line endings would fail the byte comparison.
        QByteArray bytes;
        for (int i = 0; i < 20000; ++i)
            bytes.append(static_cast<char>(QRandomGenerator::global()->bounded(256)));
        bytes.append("\r\n\n\r", 4);
        QString path = m_local + name;
        testsupport::writeFile(path, bytes);
        return path;
    }

    std::unique_ptr<FtpUploader> makeThread()
    {
        auto thread = std::make_unique<FtpUploader>(&m_config);
        // With a 200 ms interval, the one-second pump in the failure test covers about five
        // passes.
        thread->setInterval(std::chrono::milliseconds(200));
        // Every message is recorded, so a test can tell "no message" from "one message" exactly.
        thread->onMessage = [this](const QString &text) { m_messages << text; };
        return thread;
    }

    // Queues the files, runs until the queue is empty, returns the thread stopped.
    void uploadAll(const QStringList &files)
    {
        auto thread = makeThread();
        for (const QString &f : files)
            thread->queue(f);
        thread->start();
        // EXPECT rather than ASSERT lets stop() still run when the queue never drains.
        EXPECT_TRUE(pumpUntil([&] { return thread->queuedCount() == 0; }));
        thread->stop();
        // The callback is detached before the uploader goes out of scope at the end of this
        // helper.
        thread->onMessage = nullptr;
    }

    QStringList serverCommands() const
    {
        // The log has one command per line. SkipEmptyParts drops the empty entry after the final
        // newline.
        return QString::fromUtf8(testsupport::readFile(m_commandLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_local;
    QString m_commandLog;
    StationConfig m_config;
    std::unique_ptr<ServerProcess> m_server;
    QStringList m_messages;
};

} // namespace

// Uploads a batch of three in each transfer mode and checks the bytes, a single login and one
// data-connection command per file.
TEST_F(FtpUploaderTest, UploadsTheBatchOverOneConnectionPassiveAndActive)
{
    struct Case {
        int transferMode;
        QStringList dataCommands; // what the server must have seen
    };
    const Case cases[] = {{1, {"PASV", "EPSV"}}, {0, {"PORT", "EPRT"}}};
    for (const Case &c : cases) {
        // Each case needs its own log, or the counts below would add up across modes.
        QFile::remove(m_commandLog);
        m_config.ftpTransferMode = c.transferMode;
        // Names with blanks and ";" as still names have them.
        const QStringList files{still(QStringLiteral("Gate_2006;03;07 09;05;03.jpg")),
            still(QStringLiteral("Gate_2006;03;07 09;05;04.jpg")),
            still(QStringLiteral("Yard #2_2006;03;07 09;05;05.jpg"))};
        uploadAll(files);
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
        for (const QString &f : files)
            EXPECT_EQ(testsupport::readFile(m_root + QStringLiteral("/upload/") + QFileInfo(f).fileName()),
                testsupport::readFile(f))
                << c.transferMode << " " << f.toStdString();
        const QStringList commands = serverCommands();
        // One USER for three files shows that the whole batch shared one control connection.
        EXPECT_EQ(commands.count(QStringLiteral("USER")), 1) << c.transferMode;
        EXPECT_EQ(commands.count(QStringLiteral("STOR")), 3) << c.transferMode;
        // The TYPE command matters because the stills are binary and must arrive byte for byte.
        EXPECT_TRUE(commands.contains(QStringLiteral("TYPE"))) << c.transferMode;
        // The uploader may use either the classic or the extended command, so the two are summed.
        // Three files need three data connections, so the sum must be 3.
        int data = 0;
        for (const QString &d : c.dataCommands)
            data += commands.count(d);
        EXPECT_EQ(data, 3) << c.transferMode << " " << commands.join(QLatin1Char(' ')).toStdString();
    }
}

// Runs both transfer modes against a TLS server, with the test's certificate authority either
// given to the uploader or not.
TEST_F(FtpUploaderTest, LogsInOnlyAfterTlsAndRefusesAnUntrustedCertificate)
{
    struct Case {
        int transferMode;
        bool trusted; // the test's authority handed to the uploader, or the system's store
        const char *stor; // how the server saw the upload
    };
    // Active transfers keep their data connection in clear (see the uploader).
    const Case cases[] = {{1, true, "STOR tls prot"}, {0, true, "STOR tls"}, {1, false, ""}, {0, false, ""}};
    for (const Case &c : cases) {
        const QString why = QStringLiteral("mode %1 %2").arg(c.transferMode).arg(c.trusted ? "trusted" : "untrusted");
        // The folder name includes mode and trust, so each case has its own folder. The server
        // gets the folder, and a trusted uploader reads ca.pem from it.
        const QString certificates = m_dir.filePath(QStringLiteral("tls-%1-%2").arg(c.transferMode).arg(c.trusted));
        QDir().mkpath(certificates);
        QFile::remove(m_commandLog);
        ServerProcess server("ftp_server.py",
            {m_root, QString::fromLatin1(kUser), QString::fromLatin1(kPassword), m_commandLog, QStringLiteral("tls"),
                certificates});
        ASSERT_GT(server.port(), 0) << "pyftpdlib did not start";
        // The config still points at the fixture's plain server, so it is redirected to this
        // case's TLS server.
        m_config.ftpPort = server.port();
        m_config.ftpTransferMode = c.transferMode;
        const QStringList files{still(QStringLiteral("tls-%1-%2-a.jpg").arg(c.transferMode).arg(c.trusted)),
            still(QStringLiteral("tls-%1-%2-b.jpg").arg(c.transferMode).arg(c.trusted))};
        m_messages.clear();
        auto thread = makeThread();
        if (c.trusted)
            thread->setTrustedCertificates(certificates + QStringLiteral("/ca.pem"));
        for (const QString &f : files)
            thread->queue(f);
        thread->start();
        EXPECT_TRUE(pumpUntil([&] { return thread->queuedCount() == 0; })) << why.toStdString();
        thread->stop();
        thread->onMessage = nullptr;
        const QStringList commands = serverCommands();
        // AUTH as the very first command shows that TLS is negotiated before any credentials are
        // sent.
        EXPECT_EQ(commands.value(0), QStringLiteral("AUTH")) << why.toStdString();
        if (c.trusted) {
            EXPECT_TRUE(m_messages.isEmpty())
                << why.toStdString() << ": " << m_messages.join(QLatin1Char('\n')).toStdString();
            for (const QString &f : files)
                EXPECT_EQ(testsupport::readFile(m_root + QStringLiteral("/upload/") + QFileInfo(f).fileName()),
                    testsupport::readFile(f))
                    << why.toStdString();
            // In this log, a login made over TLS appears as "USER tls" and "PASS tls", so one of
            // each means one protected login.
            EXPECT_EQ(commands.count(QStringLiteral("USER tls")), 1) << why.toStdString();
            EXPECT_EQ(commands.count(QStringLiteral("PASS tls")), 1) << why.toStdString();
            EXPECT_EQ(commands.count(QString::fromLatin1(c.stor)), 2)
                << why.toStdString() << ": " << commands.join(QLatin1Char(' ')).toStdString();
        } else {
            // The untrusted case must give exactly this single message, naming the host whose
            // certificate was refused.
            EXPECT_EQ(m_messages, QStringList{"Ftp error, certificate of 127.0.0.1 not trusted"}) << why.toStdString();
            for (const QString &f : files)
                EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/upload/") + QFileInfo(f).fileName()))
                    << why.toStdString();
            // Refused before any login: the password never left.
            EXPECT_EQ(commands, QStringList{"AUTH"}) << why.toStdString();
        }
    }
}

// With remote folder "upload" and no trailing slash, the name is appended as is. "Gate_…jpg"
// becomes "uploadGate_…jpg" in the server root, not a file inside the "upload" folder.
TEST_F(FtpUploaderTest, RemoteFolderIsJoinedDirectlyToTheName)
{
    m_config.ftpRemoteFolder = QStringLiteral("upload");
    const QString f = still(QStringLiteral("Gate_2006;03;07 09;05;03.jpg"));
    uploadAll({f});
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(m_root + QStringLiteral("/uploadGate_2006;03;07 09;05;03.jpg")),
        testsupport::readFile(f));
}

TEST_F(FtpUploaderTest, EveryProxyMethodLogsInAsItsConventionSays)
{
    // The proxies are told to reach the real server at this host:port, and this same string is
    // what the login conventions carry.
    const QString target = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
    const QString user = QString::fromLatin1(kUser);
    const QString pass = QString::fromLatin1(kPassword);
    const QString puser = QString::fromLatin1(kProxyUser);
    const QString ppass = QString::fromLatin1(kProxyPassword);
    struct Case {
        int type;
        QStringList login; // the first commands the proxy must see, exactly
    };
    // Each session first asks for TLS (both names of the command), which
    // these proxies do not offer.
    const Case cases[] = {
        {1, {"AUTH TLS", "AUTH SSL", "USER " + user + "@" + target, "PASS " + pass}},
        {2,
            {"AUTH TLS", "AUTH SSL", "USER " + puser, "PASS " + ppass, "PWD", "SITE " + target, "USER " + user,
                "PASS " + pass}},
        {3,
            {"AUTH TLS", "AUTH SSL", "USER " + puser, "PASS " + ppass, "PWD", "OPEN " + target, "USER " + user,
                "PASS " + pass}},
        {4, {"AUTH TLS", "AUTH SSL", "USER " + user + "@" + puser + "@" + target, "PASS " + pass + "@" + ppass}},
        {5, {"AUTH TLS", "AUTH SSL", "USER " + user, "PASS " + pass}},
    };
    // Each proxy method runs in both transfer modes, with a fresh proxy process and log every
    // time.
    for (const Case &c : cases) {
        for (int mode : {1, 0}) {
            const QString proxyLog = m_dir.filePath(QStringLiteral("proxy-%1-%2.log").arg(c.type).arg(mode));
            // The proxy script takes the method number, the proxy credentials it accepts, the
            // target it forwards to and its log path.
            ServerProcess proxy("ftp_proxy.py", {QString::number(c.type), puser, ppass, target, proxyLog});
            ASSERT_GT(proxy.port(), 0);
            m_config.proxyFtpType = c.type;
            m_config.proxyServer = QStringLiteral("127.0.0.1");
            m_config.proxyFtpPort = proxy.port();
            m_config.proxyUsername = puser;
            m_config.proxyPassword = ppass;
            m_config.ftpTransferMode = mode;
            const QString a = still(QStringLiteral("p%1-%2-a.jpg").arg(c.type).arg(mode));
            const QString b = still(QStringLiteral("p%1-%2-b.jpg").arg(c.type).arg(mode));
            m_messages.clear();
            uploadAll({a, b});
            EXPECT_TRUE(m_messages.isEmpty()) << c.type << ": " << m_messages.join(QLatin1Char('\n')).toStdString();
            for (const QString &f : {a, b})
                EXPECT_EQ(testsupport::readFile(m_root + QStringLiteral("/upload/") + QFileInfo(f).fileName()),
                    testsupport::readFile(f))
                    << "method " << c.type << " mode " << mode;
            const QStringList seen =
                QString::fromUtf8(testsupport::readFile(proxyLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Only the leading commands must match the expected login exactly. Later commands,
            // such as those for transfers, are not compared.
            EXPECT_EQ(seen.mid(0, c.login.size()), c.login)
                << "method " << c.type << ": " << seen.join(QLatin1String(" | ")).toStdString();
            // The login happens once: the second file reuses the connection.
            EXPECT_EQ(seen.filter(QRegularExpression(QStringLiteral("^PASS "))).size(),
                c.login.filter(QRegularExpression(QStringLiteral("^PASS "))).size())
                << "method " << c.type;
        }
    }
}

// Type 0 and the out-of-range values 7 and -1 must all upload directly to the server.
TEST_F(FtpUploaderTest, NoProxyTypeIgnoresTheProxyFields)
{
    // The proxy fields point at nothing: any use of them would fail.
    for (int type : {0, 7, -1}) {
        m_config.proxyFtpType = type;
        m_config.proxyServer = QStringLiteral("127.0.0.1");
        // A closed port means any attempt to go through the proxy would fail and produce a
        // message.
        m_config.proxyFtpPort = closedPort();
        // type + 1 gives the names none1, none8 and none0, so each round checks a file of its own.
        const QString f = still(QStringLiteral("none%1.jpg").arg(type + 1));
        m_messages.clear();
        uploadAll({f});
        EXPECT_TRUE(m_messages.isEmpty()) << type << ": " << m_messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("/upload/") + QFileInfo(f).fileName())) << type;
    }
}

TEST_F(FtpUploaderTest, HttpProxyTunnelsControlAndData)
{
    const QString proxyLog = m_dir.filePath(QStringLiteral("http-proxy.log"));
    ServerProcess proxy(
        "http_connect_proxy.py", {QString::fromLatin1(kProxyUser), QString::fromLatin1(kProxyPassword), proxyLog});
    ASSERT_GT(proxy.port(), 0);
    // Type 6 is the HTTP CONNECT proxy, which must tunnel both the control and the data
    // connection.
    m_config.proxyFtpType = 6;
    m_config.proxyServer = QStringLiteral("127.0.0.1");
    m_config.proxyFtpPort = proxy.port();
    m_config.proxyUsername = QString::fromLatin1(kProxyUser);
    m_config.proxyPassword = QString::fromLatin1(kProxyPassword);
    m_config.ftpTransferMode = 0; // a tunnel can only carry passive transfers
    const QString f = still(QStringLiteral("tunnel.jpg"));
    uploadAll({f});
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(m_root + QStringLiteral("/upload/tunnel.jpg")), testsupport::readFile(f));
    const QStringList requests =
        QString::fromUtf8(testsupport::readFile(proxyLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(requests.size(), 2); // control and data connection
    // The first CONNECT is the control connection to the server's known port.
    EXPECT_EQ(requests.value(0), QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(m_server->port()));
    // The data connection goes to a port the server picks for the transfer, so only its prefix can
    // be checked.
    EXPECT_TRUE(requests.value(1).startsWith(QStringLiteral("CONNECT 127.0.0.1:")));

    // Wrong proxy credentials: reported, not retried.
    m_config.proxyPassword = QStringLiteral("wrong");
    m_messages.clear();
    uploadAll({still(QStringLiteral("refused.jpg"))});
    // Extra pumping gives any further message time to arrive, so the count shows the failure was
    // reported only once.
    pumpFor(600);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].startsWith(QStringLiteral("Ftp error, "))) << m_messages[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/upload/refused.jpg")));
}

TEST_F(FtpUploaderTest, FailuresDropTheBatchWithOneMessageAndNoRetry)
{
    struct Case {
        const char *why;
        std::function<void()> arrange;
        bool firstMissing;
        QString text;
    };
    // This path is never created, so queueing it makes the first upload fail on the local side.
    const QString missing = m_local + QStringLiteral("gone.jpg");
    const Case cases[] = {
        {"unreachable host", [&] { m_config.ftpPort = closedPort(); }, false,
            QStringLiteral("Ftp error, unable to connect to 127.0.0.1")},
        {"refused login", [&] { m_config.ftpPassword = QStringLiteral("wrong"); }, false,
            QStringLiteral("Ftp error, Access denied: 530")},
        {"missing local file", [] {}, true,
            QStringLiteral("Ftp error, ") + missing + QStringLiteral(": No such file or directory")},
    };
    for (const Case &c : cases) {
        // Port and password are reset every round, because an earlier case's arrange step changes
        // one of them.
        m_config.ftpPort = m_server->port();
        m_config.ftpPassword = QString::fromLatin1(kPassword);
        c.arrange();
        m_messages.clear();
        QFile::remove(m_commandLog);
        const QString second = still(QStringLiteral("second.jpg"));
        // An upload of second.jpg left by an earlier round would make the check below pass
        // wrongly.
        QFile::remove(m_root + QStringLiteral("/upload/second.jpg"));
        auto thread = makeThread();
        thread->queue(c.firstMissing ? missing : still(QStringLiteral("first.jpg")));
        thread->queue(second);
        thread->start();
        // ASSERT ends the test if no message ever comes, rather than checking an uploader that did
        // nothing.
        ASSERT_TRUE(pumpUntil([&] { return !m_messages.isEmpty(); })) << c.why;
        // At the 200 ms interval this allows several more passes, which would show a retry or a
        // second message if there were one.
        pumpFor(1000); // several more passes
        EXPECT_EQ(m_messages, QStringList{c.text}) << c.why;
        // An empty queue after a failure means the whole batch was discarded, not kept for a
        // retry.
        EXPECT_EQ(thread->queuedCount(), 0) << c.why;
        // The rest of the batch is not tried after a failure.
        EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/upload/second.jpg"))) << c.why;
        // No STOR at all: even the missing-file case fails before any transfer begins, and
        // second.jpg is never attempted.
        EXPECT_EQ(serverCommands().count(QStringLiteral("STOR")), 0) << c.why;
        thread->stop();
        thread->onMessage = nullptr;
    }
}

TEST_F(FtpUploaderTest, NameQueuedDuringAPassWaitsForTheNext)
{
    // The first pass fails on a missing file; a name queued while it reports
    // (the worker is inside the pass) must survive the batch's removal.
    auto thread = makeThread();
    const QString late = still(QStringLiteral("late.jpg"));
    // The late name is queued from inside the first report, while the failing pass is still
    // running.
    thread->onMessage = [&](const QString &text) {
        if (m_messages.isEmpty())
            thread->queue(late);
        m_messages << text;
    };
    thread->queue(m_local + QStringLiteral("gone1.jpg"));
    thread->queue(m_local + QStringLiteral("gone2.jpg"));
    thread->queue(m_local + QStringLiteral("gone3.jpg"));
    thread->start();
    // The late file reaching the server shows that dropping the failed batch did not also drop the
    // name queued meanwhile.
    EXPECT_TRUE(pumpUntil([&] { return QFileInfo::exists(m_root + QStringLiteral("/upload/late.jpg")); }));
    EXPECT_TRUE(pumpUntil([&] { return thread->queuedCount() == 0; }));
    // Three missing files in one batch still produce only one message.
    EXPECT_EQ(m_messages.size(), 1);
    thread->stop();
    thread->onMessage = nullptr;
}

int main(int argc, char **argv)
{
    // Qt event processing, which the pumping helpers rely on, needs an application object before
    // any test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
