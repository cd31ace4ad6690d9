/*
 * Tests TFTPThread, which uploads queued local stills to a pyftpdlib server that each test starts
 * through ServerProcess, either directly or through FTP proxy or HTTP CONNECT proxy scripts. The
 * fixture builds a temporary tree with a server root and a local folder, and points the config at
 * the server. makeThread collects OnMessage texts into messages, and uploadAll queues the files,
 * starts the thread, pumps until the queue is empty, then stops it. Tests compare uploaded bytes
 * with the local ones and read the command logs written by the server or proxy. They also check
 * that a failure gives exactly one message and drops the whole batch.
 */
#include "events/vs_uFtpThread.h"

#include "config/vs_uCameraConfig.h"
#include "notifyfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace notifytest;

namespace {

// Both the server and the thread get these. The password contains a blank, so a login only
// succeeds if it reaches the server intact.
constexpr const char *kUser = "uploader";
constexpr const char *kPassword = "ftp pass";
constexpr const char *kProxyUser = "gate";
constexpr const char *kProxyPassword = "gatepass";

// Each test gets a fresh temporary directory, server process and config, so logs and uploaded
// files never carry over between tests.
class FtpThread : public ::testing::Test {
protected:
    // The remote folder is /upload/, so root/upload must exist before the server starts. The
    // ASSERT ends the test early when the script reported no port.
    void SetUp() override
    {
        root = dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root + QStringLiteral("/upload"));
        local = dir.filePath(QStringLiteral("local")) + QLatin1Char('/');
        QDir().mkpath(local);
        commandLog = dir.filePath(QStringLiteral("ftp-commands.log"));
        server = std::make_unique<ServerProcess>(
            "ftp_server.py", QStringList{root, QString::fromLatin1(kUser), QString::fromLatin1(kPassword), commandLog});
        ASSERT_GT(server->port(), 0) << "pyftpdlib did not start";
        config.FtpHost = QStringLiteral("127.0.0.1");
        config.FtpPort = server->port();
        config.FtpUsername = QString::fromLatin1(kUser);
        config.FtpPassword = QString::fromLatin1(kPassword);
        config.FtpRemoteFolder = QStringLiteral("/upload/");
        // Mode 1 is paired with PASV/EPSV in the first test's case table, making passive the
        // default here.
        config.FtpTransferMode = 1;
    }

    // A local still with distinct bytes (binary: every byte value, CR LF included).
    QString still(const QString &name)
    {
        // 20000 random bytes plus a mixed CR/LF tail mean any line-ending translation in a
        // text-mode transfer changes the file, and the byte comparisons catch it.
        QByteArray bytes;
        for (int i = 0; i < 20000; ++i)
            bytes.append(static_cast<char>(QRandomGenerator::global()->bounded(256)));
        bytes.append("\r\n\n\r", 4);
        const QString path = local + name;
        testsupport::writeFile(path, bytes);
        return path;
    }

    // At a 200 ms interval a test can wait out several passes in about a second.
    std::unique_ptr<TFTPThread> makeThread()
    {
        auto thread = std::make_unique<TFTPThread>(&config);
        thread->SetInterval(std::chrono::milliseconds(200));
        thread->OnMessage = [this](const QString &text) { messages << text; };
        return thread;
    }

    // Queues the files, runs until the queue is empty, returns the thread stopped.
    void uploadAll(const QStringList &files)
    {
        auto thread = makeThread();
        for (const QString &f : files)
            thread->Queue(f);
        thread->Start();
        EXPECT_TRUE(pumpUntil([&] { return thread->QueuedCount() == 0; }));
        thread->Stop();
        // Cleared after Stop so the lambda capturing the fixture is not kept by the thread object.
        thread->OnMessage = nullptr;
    }

    QStringList serverCommands() const
    {
        // The log holds one command verb per line, which is why exact counts of "USER" or "STOR"
        // work.
        return QString::fromUtf8(testsupport::readFile(commandLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString root;
    QString local;
    QString commandLog;
    TCameraConfigList config;
    std::unique_ptr<ServerProcess> server;
    QStringList messages;
};

} // namespace

TEST_F(FtpThread, UploadsTheBatchOverOneConnectionPassiveAndActive)
{
    struct Case {
        int transferMode;
        QStringList dataCommands; // what the server must have seen
    };
    // Either data command of a pair is accepted. Their sum must equal the three files, that is,
    // one data connection per STOR.
    const Case cases[] = {{1, {"PASV", "EPSV"}}, {0, {"PORT", "EPRT"}}};
    for (const Case &c : cases) {
        // Removing the log first makes the counts below belong to this case alone.
        QFile::remove(commandLog);
        config.FtpTransferMode = c.transferMode;
        // Names with blanks and ";" as still names have them.
        const QStringList files{still(QStringLiteral("Gate_2006;03;07 09;05;03.jpg")),
                                still(QStringLiteral("Gate_2006;03;07 09;05;04.jpg")),
                                still(QStringLiteral("Yard #2_2006;03;07 09;05;05.jpg"))};
        uploadAll(files);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        for (const QString &f : files)
            EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/upload/") + QFileInfo(f).fileName()),
                      testsupport::readFile(f))
                << c.transferMode << " " << f.toStdString();
        const QStringList commands = serverCommands();
        // A single USER for three files shows the batch shares one connection and one login.
        EXPECT_EQ(commands.count(QStringLiteral("USER")), 1) << c.transferMode;
        EXPECT_EQ(commands.count(QStringLiteral("STOR")), 3) << c.transferMode;
        EXPECT_TRUE(commands.contains(QStringLiteral("TYPE"))) << c.transferMode;
        int data = 0;
        for (const QString &d : c.dataCommands)
            data += commands.count(d);
        EXPECT_EQ(data, 3) << c.transferMode << " " << commands.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(FtpThread, RemoteFolderIsJoinedDirectlyToTheName)
{
    // Without a trailing slash the name is appended as is. "upload" plus "Gate_..." lands as
    // root/uploadGate_..., as checked below.
    config.FtpRemoteFolder = QStringLiteral("upload");
    const QString f = still(QStringLiteral("Gate_2006;03;07 09;05;03.jpg"));
    uploadAll({f});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/uploadGate_2006;03;07 09;05;03.jpg")),
              testsupport::readFile(f));
}

TEST_F(FtpThread, EveryProxyMethodLogsInAsItsConventionSays)
{
    // This is the real server's address, which the proxy script forwards to and which must appear
    // in the login commands.
    const QString target = QStringLiteral("127.0.0.1:%1").arg(server->port());
    const QString user = QString::fromLatin1(kUser);
    const QString pass = QString::fromLatin1(kPassword);
    const QString puser = QString::fromLatin1(kProxyUser);
    const QString ppass = QString::fromLatin1(kProxyPassword);
    struct Case {
        int type;
        QStringList login; // the first commands the proxy must see, exactly
    };
    const Case cases[] = {
        {1, {"USER " + user + "@" + target, "PASS " + pass}},
        {2, {"USER " + puser, "PASS " + ppass, "PWD", "SITE " + target, "USER " + user, "PASS " + pass}},
        {3, {"USER " + puser, "PASS " + ppass, "PWD", "OPEN " + target, "USER " + user, "PASS " + pass}},
        {4, {"USER " + user + "@" + puser + "@" + target, "PASS " + pass + "@" + ppass}},
        {5, {"USER " + user, "PASS " + pass}},
    };
    for (const Case &c : cases) {
        // Each proxy method is run in both transfer modes with its own log and file names.
        for (int mode : {1, 0}) {
            const QString proxyLog = dir.filePath(QStringLiteral("proxy-%1-%2.log").arg(c.type).arg(mode));
            ServerProcess proxy("ftp_proxy.py", {QString::number(c.type), puser, ppass, target, proxyLog});
            ASSERT_GT(proxy.port(), 0);
            config.ProxyFtpType = c.type;
            config.ProxyServer = QStringLiteral("127.0.0.1");
            config.ProxyFtpPort = proxy.port();
            config.ProxyUsername = puser;
            config.ProxyPassword = ppass;
            config.FtpTransferMode = mode;
            const QString a = still(QStringLiteral("p%1-%2-a.jpg").arg(c.type).arg(mode));
            const QString b = still(QStringLiteral("p%1-%2-b.jpg").arg(c.type).arg(mode));
            messages.clear();
            uploadAll({a, b});
            EXPECT_TRUE(messages.isEmpty()) << c.type << ": " << messages.join(QLatin1Char('\n')).toStdString();
            for (const QString &f : {a, b})
                EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/upload/") + QFileInfo(f).fileName()),
                          testsupport::readFile(f))
                    << "method " << c.type << " mode " << mode;
            const QStringList seen =
                QString::fromUtf8(testsupport::readFile(proxyLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Only the prefix is compared; later commands such as TYPE and STOR may follow in any
            // form.
            EXPECT_EQ(seen.mid(0, c.login.size()), c.login) << "method " << c.type << ": "
                                                            << seen.join(QLatin1String(" | ")).toStdString();
            // The login happens once: the second file reuses the connection.
            EXPECT_EQ(seen.filter(QRegularExpression(QStringLiteral("^PASS "))).size(),
                      c.login.filter(QRegularExpression(QStringLiteral("^PASS "))).size())
                << "method " << c.type;
        }
    }
}

TEST_F(FtpThread, NoProxyTypeIgnoresTheProxyFields)
{
    // The proxy fields point at nothing: any use of them would fail.
    for (int type : {0, 7, -1}) {
        // 0, 7 and -1 lie outside the proxy methods 1 to 6 tested here.
        config.ProxyFtpType = type;
        config.ProxyServer = QStringLiteral("127.0.0.1");
        config.ProxyFtpPort = closedPort();
        // type + 1 gives none1, none8 and none0, keeping a minus sign out of the file name.
        const QString f = still(QStringLiteral("none%1.jpg").arg(type + 1));
        messages.clear();
        uploadAll({f});
        EXPECT_TRUE(messages.isEmpty()) << type << ": " << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/upload/") + QFileInfo(f).fileName())) << type;
    }
}

TEST_F(FtpThread, HttpProxyTunnelsControlAndData)
{
    const QString proxyLog = dir.filePath(QStringLiteral("http-proxy.log"));
    ServerProcess proxy("http_connect_proxy.py",
                        {QString::fromLatin1(kProxyUser), QString::fromLatin1(kProxyPassword), proxyLog});
    ASSERT_GT(proxy.port(), 0);
    // Method 6 goes through the HTTP CONNECT proxy script with proxy credentials.
    config.ProxyFtpType = 6;
    config.ProxyServer = QStringLiteral("127.0.0.1");
    config.ProxyFtpPort = proxy.port();
    config.ProxyUsername = QString::fromLatin1(kProxyUser);
    config.ProxyPassword = QString::fromLatin1(kProxyPassword);
    config.FtpTransferMode = 0; // a tunnel can only carry passive transfers
    const QString f = still(QStringLiteral("tunnel.jpg"));
    uploadAll({f});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/upload/tunnel.jpg")), testsupport::readFile(f));
    const QStringList requests =
        QString::fromUtf8(testsupport::readFile(proxyLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first CONNECT opens the control connection to the server's port. The second opens a data
    // connection to a port the server chooses, so only its prefix is fixed.
    ASSERT_GE(requests.size(), 2); // control and data connection
    EXPECT_EQ(requests.value(0), QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(server->port()));
    EXPECT_TRUE(requests.value(1).startsWith(QStringLiteral("CONNECT 127.0.0.1:")));

    // Wrong proxy credentials: reported, not retried.
    config.ProxyPassword = QStringLiteral("wrong");
    messages.clear();
    uploadAll({still(QStringLiteral("refused.jpg"))});
    pumpFor(600);
    // Exactly one message shows the refused proxy login was reported once, and the file check
    // shows nothing reached the server.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ftp error, "))) << messages[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/upload/refused.jpg")));
}

TEST_F(FtpThread, FailuresDropTheBatchWithOneMessageAndNoRetry)
{
    struct Case {
        const char *why;
        std::function<void()> arrange;
        bool firstMissing;
        QString text;
    };
    const QString missing = local + QStringLiteral("gone.jpg");
    const Case cases[] = {
        {"unreachable host", [&] { config.FtpPort = closedPort(); }, false,
         QStringLiteral("Ftp error, unable to connect to 127.0.0.1")},
        {"refused login", [&] { config.FtpPassword = QStringLiteral("wrong"); }, false,
         QStringLiteral("Ftp error, Access denied: 530")},
        {"missing local file", [] {}, true,
         QStringLiteral("Ftp error, ") + missing + QStringLiteral(": No such file or directory")},
    };
    for (const Case &c : cases) {
        // Port and password are reset each round because the previous case's arrange changed one
        // of them.
        config.FtpPort = server->port();
        config.FtpPassword = QString::fromLatin1(kPassword);
        c.arrange();
        messages.clear();
        QFile::remove(commandLog);
        const QString second = still(QStringLiteral("second.jpg"));
        // Deleting an earlier case's upload makes the existence check below belong to this case.
        QFile::remove(root + QStringLiteral("/upload/second.jpg"));
        auto thread = makeThread();
        // Only the first entry fails, so a file reaching the server afterwards would mean the
        // batch was not dropped.
        thread->Queue(c.firstMissing ? missing : still(QStringLiteral("first.jpg")));
        thread->Queue(second);
        thread->Start();
        // ASSERT stops the loop when no message arrives, since the checks below would be
        // meaningless.
        ASSERT_TRUE(pumpUntil([&] { return !messages.isEmpty(); })) << c.why;
        // 1000 ms is about five more passes at the 200 ms interval, time for a retry to show up as
        // a second message.
        pumpFor(1000); // several more passes
        EXPECT_EQ(messages, QStringList{c.text}) << c.why;
        EXPECT_EQ(thread->QueuedCount(), 0) << c.why;
        // The rest of the batch is not tried after a failure.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/upload/second.jpg"))) << c.why;
        // Zero STOR holds for the missing file too: the local open fails before any store is sent.
        EXPECT_EQ(serverCommands().count(QStringLiteral("STOR")), 0) << c.why;
        thread->Stop();
        thread->OnMessage = nullptr;
    }
}

TEST_F(FtpThread, NameQueuedDuringAPassWaitsForTheNext)
{
    // The first pass fails on a missing file; a name queued while it reports
    // (the worker is inside the pass) must survive the batch's removal.
    auto thread = makeThread();
    const QString late = still(QStringLiteral("late.jpg"));
    // The first message is delivered while the worker is still inside the failing pass. Queuing
    // then tests that only the batch being processed is removed.
    thread->OnMessage = [&](const QString &text) {
        if (messages.isEmpty())
            thread->Queue(late);
        messages << text;
    };
    thread->Queue(local + QStringLiteral("gone1.jpg"));
    thread->Queue(local + QStringLiteral("gone2.jpg"));
    thread->Queue(local + QStringLiteral("gone3.jpg"));
    thread->Start();
    EXPECT_TRUE(pumpUntil([&] { return QFileInfo::exists(root + QStringLiteral("/upload/late.jpg")); }));
    EXPECT_TRUE(pumpUntil([&] { return thread->QueuedCount() == 0; }));
    // Three missing files give one message, because the pass stops at the first and drops the
    // other two.
    EXPECT_EQ(messages.size(), 1);
    thread->Stop();
    thread->OnMessage = nullptr;
}

int main(int argc, char **argv)
{
    // The application object must exist before the tests, which pump its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
