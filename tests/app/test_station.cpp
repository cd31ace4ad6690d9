// Starts the real program, copied into an empty folder, on the offscreen
// platform and checks what it leaves behind.

#include "test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr int kTimeoutMs = 60000;

// The configuration a new list writes, with the two folders start-up fills in.
QByteArray newListText(const QString &folder)
{
    return QStringLiteral(
        "<CameraConfigList><DefCameraCodec></DefCameraCodec><DefFrameRate>7</DefFrameRate>"
        "<DefOverlayFont>Arial:8:clYellow</DefOverlayFont><DefMotionSensitivity>5</DefMotionSensitivity>"
        "<DefDateTimeOverlay>True</DefDateTimeOverlay><DefLocationOverlay>True</DefLocationOverlay>"
        "<DefShadowOverlay>True</DefShadowOverlay><DefRecBeforeMotion>10</DefRecBeforeMotion>"
        "<DefRecAfterMotion>10</DefRecAfterMotion><ProxyServer></ProxyServer><ProxyPort>0</ProxyPort>"
        "<ProxyUsername></ProxyUsername><ProxyPassword></ProxyPassword><ProxyFtpType>0</ProxyFtpType>"
        "<ProxyFtpPort>21</ProxyFtpPort><ProxyIgnore></ProxyIgnore><FolderVideo>%1video/</FolderVideo>"
        "<FolderImages>%1images/</FolderImages><FreeSpaceDiskLimitGB>1</FreeSpaceDiskLimitGB>"
        "<FolderImageLimit>2500</FolderImageLimit><EmailActive>0</EmailActive>"
        "<EmailRecipients></EmailRecipients><SmtpServer></SmtpServer><SmtpPort>25</SmtpPort>"
        "<SmtpLogin></SmtpLogin><SmtpPassword></SmtpPassword><EmailSender></EmailSender>"
        "<FtpActive>0</FtpActive><FtpHost></FtpHost><FtpPort>21</FtpPort><FtpUserName></FtpUserName>"
        "<FtpPassword></FtpPassword><FtpRemoteFolder></FtpRemoteFolder>"
        "<FtpTransferMode>0</FtpTransferMode></CameraConfigList>\r\n")
        .arg(folder)
        .toUtf8();
}

unsigned mode(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// Every line of a log: "[" time "]" title ">" description CR LF.
void expectLogFormat(const QByteArray &log)
{
    static const QRegularExpression kRecord(QStringLiteral("^\\[[^\\]\\r\\n]+\\][^\\r\\n]*>[^\\r\\n]*\\r\\n$"));
    EXPECT_TRUE(log.isEmpty() || log.endsWith("\r\n")) << log.toStdString();
    for (const QByteArray &line : log.split('\n')) {
        if (line.isEmpty())
            continue;
        EXPECT_TRUE(kRecord.match(QString::fromUtf8(line + '\n')).hasMatch()) << line.toStdString();
    }
}

// True when someone listens on the socket (a crashed station's file does not answer).
bool answers(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// A program folder of its own, a home and a runtime folder of its own, so
// that neither a station running on this machine nor another test meets it.
class Station {
public:
    Station()
    {
        folder = QDir(root.path()).canonicalPath() + QStringLiteral("/station/");
        QDir().mkpath(folder);
        QDir().mkpath(root.path() + QStringLiteral("/home/.config"));
        runtime = root.path() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::copy(testsupport::binDir() + QStringLiteral("/uoculant"), program());
        QFile::copy(testsupport::binDir() + QStringLiteral("/kq_cameraconfigdata.xml"),
            folder + QStringLiteral("kq_cameraconfigdata.xml"));
    }

    QString program() const { return folder + QStringLiteral("uoculant"); }
    QString configuration() const { return folder + QStringLiteral("uoculant.xml"); }
    QString log() const { return folder + QStringLiteral("uoculant.log"); }
    QString socket() const { return runtime + QStringLiteral("/uoculant-%1.instance").arg(::getuid()); }

    std::unique_ptr<QProcess> start(const QStringList &arguments = {}) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program(), arguments);
        return process;
    }

    // Running: listening for later starts and past the folder step of start-up.
    bool waitRunning(QProcess &process) const
    {
        if (!process.waitForStarted(kTimeoutMs))
            return false;
        QDeadlineTimer deadline(kTimeoutMs);
        while (!deadline.hasExpired()) {
            if (process.state() != QProcess::Running)
                return false;
            if (answers(socket()) && QFile::exists(folder + QStringLiteral("images")))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    static bool stop(QProcess &process, int signalNumber = SIGTERM)
    {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        return process.waitForFinished(kTimeoutMs);
    }

    // Every file below the test's root with its size, time and content.
    QStringList snapshot() const
    {
        QStringList entries;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            QString entry = info.filePath();
            if (info.isFile())
                entry +=
                    QStringLiteral(" %1 %2 %3")
                        .arg(info.size())
                        .arg(info.lastModified().toMSecsSinceEpoch())
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(readFile(info.filePath()), QCryptographicHash::Sha1).toHex()));
            entries << entry;
        }
        entries.sort();
        return entries;
    }

    QTemporaryDir root;
    QString folder;
    QString runtime;
};

void expectSecondStartLeavesNoTrace(const Station &station)
{
    const QStringList before = station.snapshot();
    auto second = station.start({QStringLiteral("ignored"), QStringLiteral("arguments")});
    ASSERT_TRUE(second->waitForFinished(kTimeoutMs)) << "the second start did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(station.snapshot(), before) << "the second start left a trace";
}

} // namespace

TEST(Station, StartsInAnEmptyFolderAndEndsOnSigterm)
{
    Station station;
    auto first = station.start();
    ASSERT_TRUE(station.waitRunning(*first));

    expectSecondStartLeavesNoTrace(station);
    ASSERT_EQ(first->state(), QProcess::Running) << "the second start must not end the first";

    ASSERT_TRUE(Station::stop(*first));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    EXPECT_EQ(readFile(station.configuration()), newListText(station.folder));
    EXPECT_EQ(mode(station.configuration()), 0600u);
    EXPECT_TRUE(QFileInfo(station.folder + QStringLiteral("video")).isDir());
    EXPECT_TRUE(QFileInfo(station.folder + QStringLiteral("images")).isDir());
    expectLogFormat(readFile(station.log()));
    EXPECT_FALSE(QFile::exists(station.socket())) << "the instance socket outlived the station";

    // The header size choice went to the settings store as a boolean text.
    const QByteArray stored =
        readFile(station.root.path() + QStringLiteral("/home/.config/Brenlow/Video Security.conf"));
    EXPECT_TRUE(stored.contains("CameraHeaderSmall=FALSE")) << stored.toStdString();
    EXPECT_TRUE(
        QFile::exists(station.root.path() + QStringLiteral("/home/.config/Brenlow/Network Video Monitoring.conf")));
}

TEST(Station, UnreadableConfigurationIsKeptAsideAndLogged)
{
    Station station;
    const QByteArray malformed = "<CameraConfigList><CameraConfig><CameraLocation>Door";
    writeFile(station.configuration(), malformed);
    // Records from an earlier run stay.
    const QByteArray earlier = "[1/2/26 10:00:00]Exception>Access violation\r\n"
                               "[1/2/26 10:00:01]a>>b>Ftp error, 550\r\n";
    writeFile(station.log(), earlier);

    auto first = station.start();
    ASSERT_TRUE(station.waitRunning(*first));
    expectSecondStartLeavesNoTrace(station);
    ASSERT_TRUE(Station::stop(*first));
    EXPECT_EQ(first->exitCode(), 0);

    const QStringList kept = QDir(station.folder).entryList({QStringLiteral("uoculant.xml.unreadable-*")});
    ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(station.folder + kept.first()), malformed);
    EXPECT_EQ(readFile(station.configuration()), newListText(station.folder));

    const QByteArray log = readFile(station.log());
    expectLogFormat(log);
    ASSERT_TRUE(log.startsWith(earlier)) << log.toStdString();
    const QByteArray added = log.mid(earlier.size());
    EXPECT_EQ(added.count("\r\n"), 1) << added.toStdString();
    EXPECT_TRUE(added.contains("]Configuration>")) << added.toStdString();
    EXPECT_TRUE(added.contains(kept.first().toUtf8())) << "the record says where the file went";
}

TEST(Station, EndsCleanlyOnHangupAndInterrupt)
{
    for (int signalNumber : {SIGHUP, SIGINT}) {
        Station station;
        auto process = station.start();
        ASSERT_TRUE(station.waitRunning(*process)) << signalNumber;
        ASSERT_TRUE(Station::stop(*process, signalNumber)) << signalNumber;
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(process->exitCode(), 0) << signalNumber;
        EXPECT_EQ(readFile(station.configuration()), newListText(station.folder)) << signalNumber;
    }
}

TEST(Station, StartsAfterACrashLeftItsSocketBehind)
{
    Station station;
    auto crashed = station.start();
    ASSERT_TRUE(station.waitRunning(*crashed));
    ASSERT_TRUE(Station::stop(*crashed, SIGKILL));
    ASSERT_TRUE(QFile::exists(station.socket())) << "no stale socket to start over";

    auto next = station.start();
    ASSERT_TRUE(station.waitRunning(*next));
    expectSecondStartLeavesNoTrace(station);
    ASSERT_TRUE(Station::stop(*next));
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_EQ(readFile(station.configuration()), newListText(station.folder));
}

// A file naming 10,000 cameras: the station runs the first 16, says so in
// its log, keeps every record in the file, and ends on SIGTERM whether it
// comes in the middle of the start or once the station runs.
TEST(Station, RunsAtMostSixteenCamerasAndKeepsTheRestInTheFile)
{
    constexpr int kCameras = 10000;
    QByteArray text = "<CameraConfigList><FreeSpaceDiskLimitGB>0</FreeSpaceDiskLimitGB>";
    for (int i = 1; i <= kCameras; ++i)
        text += QStringLiteral("<CameraConfig><CameraID>%1</CameraID><CameraLocation>Camera %1</CameraLocation>"
                               "<HTTPAddress>127.0.0.1:1</HTTPAddress><CameraMode>1</CameraMode>"
                               "<GUID>{00000000-0000-0000-0000-%2}</GUID></CameraConfig>")
                    .arg(i)
                    .arg(i, 12, 10, QLatin1Char('0'))
                    .toUtf8();
    text += "</CameraConfigList>\r\n";
    // Cameras are switched on into their modes at start, as in the demonstration.
    qputenv("UOCULANT_DEMO_START", "1");
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "stopped while running" : "stopped while starting");
        Station station;
        writeFile(station.configuration(), text);
        auto process = station.start();
        if (running) {
            ASSERT_TRUE(station.waitRunning(*process));
            const int threads = QDir(QStringLiteral("/proc/%1/task").arg(process->processId()))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                    .size();
            EXPECT_LT(threads, 100);
        } else {
            ASSERT_TRUE(process->waitForStarted(kTimeoutMs));
        }
        ASSERT_TRUE(Station::stop(*process)) << "SIGTERM was not honoured";
        EXPECT_EQ(readFile(station.configuration()).count("<CameraConfig>"), kCameras);
        if (running) {
            EXPECT_EQ(process->exitCode(), 0);
            EXPECT_TRUE(
                readFile(station.log()).contains("10000 cameras are configured; the station runs the first 16"));
        }
    }
    qunsetenv("UOCULANT_DEMO_START");
}
