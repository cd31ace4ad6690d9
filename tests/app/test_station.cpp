// Starts the real program, copied into an empty folder or installed into a
// prefix, on the offscreen platform (or with no display at all) and checks
// what it leaves behind.

#include "test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// This one limit covers every wait on the program: start, run, stop and install.
constexpr int kTimeoutMs = 60000;
// This property on each QProcess stores how many start records existed before that run began.
constexpr const char *kStartsBefore = "startsBefore";

// The configuration a new list writes, with the two folders start-up fills in.
QByteArray newListText(const QString &folder)
{
    // These are the exact bytes expected, ending in CRLF. The folder must end in a slash, because
    // "%1video/" appends to it directly: "/tmp/x/station/" gives "/tmp/x/station/video/".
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

// Returns only the permission bits, for example 0600 for owner read and write, and 0 when stat
// fails.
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
    // A record is "[", one or more characters other than "]" or a line end, "]", then any text,
    // ">" and any text up to CR LF. The greedy match lets titles that contain ">" pass too.
    static const QRegularExpression kRecord(QStringLiteral("^\\[[^\\]\\r\\n]+\\][^\\r\\n]*>[^\\r\\n]*\\r\\n$"));
    // An empty log is accepted; otherwise it must end in a complete record.
    EXPECT_TRUE(log.isEmpty() || log.endsWith("\r\n")) << log.toStdString();
    for (const QByteArray &line : log.split('\n')) {
        if (line.isEmpty())
            continue;
        // Splitting on '\n' drops the LF but keeps the CR, so '\n' is put back before matching
        // against the pattern's "\r\n$".
        EXPECT_TRUE(kRecord.match(QString::fromUtf8(line + '\n')).hasMatch()) << line.toStdString();
    }
}

// True when someone listens on the socket (a crashed station's file does not answer).
bool answers(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Paths that do not fit in sun_path with a terminator count as not answering.
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // connect succeeds only while a process listens; a leftover socket file is refused.
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// True when a station of this runtime folder on a folder of its own listens.
bool answersForFolder(const QString &runtime)
{
    // Names of the form "uoculant-*-*.instance" have one more dash part than socket() gives;
    // QDir::System is needed because sockets are not regular files.
    const QStringList sockets = QDir(runtime).entryList({QStringLiteral("uoculant-*-*.instance")}, QDir::System);
    return std::any_of(sockets.begin(), sockets.end(),
        [&](const QString &name) { return answers(runtime + QLatin1Char('/') + name); });
}

// A program folder of its own, a home and a runtime folder of its own, so
// that neither a station running on this machine nor another test meets it.
class Station {
public:
    // programFolder: where the program already is (an installed tree); empty:
    // a copy of the built program and the catalogue in a folder of its own.
    explicit Station(const QString &programFolder = {})
    {
        // Canonical paths remove symbolic links from the temporary path, so folder compares equal
        // to what the program reports, such as its /proc cwd; the trailing slash lets names be
        // appended directly.
        folder =
            programFolder.isEmpty() ? QDir(root.path()).canonicalPath() + QStringLiteral("/station/") : programFolder;
        home = QDir(root.path()).canonicalPath() + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/.config"));
        runtime = root.path() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        // The runtime folder is owner-only, as the XDG runtime folder rules require.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An installed tree is used as it is, and nothing is copied into it.
        if (!programFolder.isEmpty())
            return;
        QDir().mkpath(folder);
        QFile::copy(testsupport::binDir() + QStringLiteral("/uoculant"), program());
        QFile::copy(testsupport::binDir() + QStringLiteral("/kq_cameraconfigdata.xml"),
            folder + QStringLiteral("kq_cameraconfigdata.xml"));
    }

    QString program() const { return folder + QStringLiteral("uoculant"); }
    QString configuration() const { return folder + QStringLiteral("uoculant.xml"); }
    QString log() const { return folder + QStringLiteral("uoculant.log"); }
    // The socket name carries the user id: uid 1000 gives "uoculant-1000.instance".
    QString socket() const { return runtime + QStringLiteral("/uoculant-%1.instance").arg(::getuid()); }
    // Where a station that may not write beside its program keeps its files.
    QString dataFolder() const { return home + QStringLiteral("/.local/share/uOculant/"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        // With XDG_DATA_HOME removed, the user's data folder falls back to .local/share below the
        // test's HOME, which is where dataFolder() points.
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The offscreen platform lets the window run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments = {}) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(folder);
        // Forwarded channels put the program's output into the test's own output, so it is never
        // read here.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // The count is taken before the start, so waitRunning can tell this run's start record
        // from ones earlier runs left.
        process->setProperty(kStartsBefore, startRecords());
        process->start(program(), arguments);
        return process;
    }

    // Running: listening for later starts and past the folder step of
    // start-up, which creates "images" in the station's files folder, after
    // its first log record (a station started after a crash finds the
    // folders already there).
    bool waitRunning(QProcess &process, const QString &filesFolder = {}, bool ownFolder = false) const
    {
        // Running means three things together: the socket answers, the images folder exists and a
        // new start record has appeared. The loop polls every 50 ms and gives up if the process
        // ends or the limit passes.
        if (!process.waitForStarted(kTimeoutMs))
            return false;
        const QString images = (filesFolder.isEmpty() ? folder : filesFolder) + QStringLiteral("images");
        const int startsBefore = process.property(kStartsBefore).toInt();
        QDeadlineTimer deadline(kTimeoutMs);
        while (!deadline.hasExpired()) {
            if (process.state() != QProcess::Running)
                return false;
            // A station on its own folder names its socket differently, so ownFolder switches to
            // the pattern search.
            if ((ownFolder ? answersForFolder(runtime) : answers(socket())) && QFile::exists(images)
                && startRecords() > startsBefore)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The start records in every log below the test's root, where every
    // station of a test keeps its files.
    int startRecords() const
    {
        int count = 0;
        // Hidden folders are included, so logs under .local/share count as well as those beside
        // the program.
        QDirIterator it(
            root.path(), {QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            count += int(readFile(it.next()).count("]Start>"));
        return count;
    }

    // SIGKILL gives the program no chance to clean up, which the crash test relies on to leave its
    // socket behind.
    static bool stop(QProcess &process, int signalNumber = SIGTERM)
    {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        return process.waitForFinished(kTimeoutMs);
    }

    // Every file below the test's root with its size, time and content.
    // One line per entry, so that a difference reads as the files that changed.
    std::string snapshot() const
    {
        // Each file is listed with path, size, modification time and SHA-1, while folders have
        // their path alone. Sorting makes the order of the walk irrelevant, so equal snapshots
        // mean nothing was added, removed or rewritten.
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
        return entries.join(QLatin1Char('\n')).toStdString();
    }

    QTemporaryDir root;
    QString folder;
    QString home;
    QString runtime;
};

// The run's first record says where its files are.
void expectStartRecord(const QByteArray &addedByTheRun, const QString &filesFolder)
{
    const QByteArray first = addedByTheRun.left(addedByTheRun.indexOf("\r\n"));
    EXPECT_TRUE(first.contains("]Start>uOculant ")) << first.toStdString();
    EXPECT_TRUE(first.contains(" keeps its files in " + filesFolder.toUtf8() + " (")) << first.toStdString();
}

void expectSecondStartLeavesNoTrace(const Station &station)
{
    // The second start gets arguments it ignores, must end normally with code 0, and must change
    // nothing below the root, not even the log.
    const std::string before = station.snapshot();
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
    // The handover must leave the first station running.
    ASSERT_EQ(first->state(), QProcess::Running) << "the second start must not end the first";

    ASSERT_TRUE(Station::stop(*first));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    // After SIGTERM the file holds exactly the new-list text for this folder and is readable by
    // its owner only.
    EXPECT_EQ(readFile(station.configuration()), newListText(station.folder));
    EXPECT_EQ(mode(station.configuration()), 0600u);
    EXPECT_TRUE(QFileInfo(station.folder + QStringLiteral("video")).isDir());
    EXPECT_TRUE(QFileInfo(station.folder + QStringLiteral("images")).isDir());
    expectLogFormat(readFile(station.log()));
    expectStartRecord(readFile(station.log()), station.folder);
    // When the program's folder is writable, no data folder is created.
    EXPECT_FALSE(QFile::exists(station.dataFolder())) << "a writable program folder keeps the files";
    // On a clean end the station removes its socket file.
    EXPECT_FALSE(QFile::exists(station.socket())) << "the instance socket outlived the station";

    // The header size choice went to the settings store as a boolean text.
    const QByteArray stored =
        readFile(station.root.path() + QStringLiteral("/home/.config/Brenlow/Video Security.conf"));
    // The settings store below the test's config home holds the header size choice as the text
    // FALSE.
    EXPECT_TRUE(stored.contains("CameraHeaderSmall=FALSE")) << stored.toStdString();
    EXPECT_TRUE(
        QFile::exists(station.root.path() + QStringLiteral("/home/.config/Brenlow/Network Video Monitoring.conf")));
}

TEST(Station, UnreadableConfigurationIsKeptAsideAndLogged)
{
    Station station;
    // The XML is cut off mid-element, so it cannot be read.
    const QByteArray malformed = "<CameraConfigList><CameraConfig><CameraLocation>Door";
    writeFile(station.configuration(), malformed);
    // Records from an earlier run stay.
    const QByteArray earlier = "[1/2/26 10:00:00]Exception>Access violation\r\n"
                               "[1/2/26 10:00:01]a>>b>Ftp error, 550\r\n";
    // The earlier records include a title with ">" in it; they must stay at the head of the log
    // and still match the record format.
    writeFile(station.log(), earlier);

    auto first = station.start();
    ASSERT_TRUE(station.waitRunning(*first));
    expectSecondStartLeavesNoTrace(station);
    ASSERT_TRUE(Station::stop(*first));
    EXPECT_EQ(first->exitCode(), 0);

    // The unreadable file is moved aside under a suffixed name with its bytes untouched, and a new
    // list takes its place.
    const QStringList kept = QDir(station.folder).entryList({QStringLiteral("uoculant.xml.unreadable-*")});
    ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(station.folder + kept.first()), malformed);
    EXPECT_EQ(readFile(station.configuration()), newListText(station.folder));

    const QByteArray log = readFile(station.log());
    expectLogFormat(log);
    ASSERT_TRUE(log.startsWith(earlier)) << log.toStdString();
    const QByteArray added = log.mid(earlier.size());
    // This run adds exactly two records, the start and the configuration record.
    EXPECT_EQ(added.count("\r\n"), 2) << added.toStdString();
    expectStartRecord(added, station.folder);
    EXPECT_TRUE(added.contains("]Configuration>")) << added.toStdString();
    EXPECT_TRUE(added.contains(kept.first().toUtf8())) << "the record says where the file went";
}

TEST(Station, EndsCleanlyOnHangupAndInterrupt)
{
    // Each signal gets a fresh Station, so one run's leftovers cannot affect the next.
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
    // This checks that the crash really left the socket file the next start must get past.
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
    // The last GUID group is the camera number padded to 12 digits: camera 7 gives 000000000007.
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
    // UOCULANT_DEMO_START is set in the test's own environment, which start() copies for the
    // child. The first round stops the station right after the process starts, and the second once
    // it is running.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "stopped while running" : "stopped while starting");
        Station station;
        writeFile(station.configuration(), text);
        auto process = station.start();
        if (running) {
            ASSERT_TRUE(station.waitRunning(*process));
            // Each thread of the process has an entry under /proc/<pid>/task; with 10,000 cameras
            // in the file there must be fewer than 100.
            const int threads = QDir(QStringLiteral("/proc/%1/task").arg(process->processId()))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                    .size();
            EXPECT_LT(threads, 100);
        } else {
            ASSERT_TRUE(process->waitForStarted(kTimeoutMs));
        }
        ASSERT_TRUE(Station::stop(*process)) << "SIGTERM was not honoured";
        // Every one of the 10,000 records must still be in the file in both rounds.
        EXPECT_EQ(readFile(station.configuration()).count("<CameraConfig>"), kCameras);
        // The exit code and the log line are checked only when the station was allowed to finish
        // starting.
        if (running) {
            EXPECT_EQ(process->exitCode(), 0);
            EXPECT_TRUE(
                readFile(station.log()).contains("10000 cameras are configured; the station runs the first 16"));
        }
    }
    qunsetenv("UOCULANT_DEMO_START");
}

namespace {

// Runs the program to its end with no display at all: a program that
// reached for one would abort instead of answering.
struct Answer {
    // -1 stays when the run did not finish in time or did not end normally, since {} is returned
    // then.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Answer runWithoutDisplay(const Station &station, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = station.environment();
    // Removing these leaves the program with no platform plugin and no display to reach.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    // It runs from the root rather than the program folder.
    process.setWorkingDirectory(station.root.path());
    process.start(station.program(), arguments);
    if (!process.waitForFinished(kTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Gives a folder back its write permission before the temporary folder goes.
struct ReadOnlyFolder {
    // Read and execute for everyone but no write; the destructor gives the owner write access
    // back, so the temporary folder can be deleted.
    explicit ReadOnlyFolder(QString path) : folder(std::move(path))
    {
        QFile::setPermissions(folder,
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                | QFile::ExeOther);
    }
    ~ReadOnlyFolder() { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    QString folder;
};

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A running station's current folder, where it keeps its window layouts.
QString currentFolder(const QProcess &process)
{
    // The /proc cwd link gives the process's working folder; a slash is added to compare with the
    // folder strings.
    return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(process.processId())).symLinkTarget() + QLatin1Char('/');
}

// Runs a station to its end on a read-only program folder and checks that
// its files went to the user's data folder and nothing beside the program.
void expectFilesInDataFolder(const Station &station, const char *reason)
{
    // The program folder's listing before the run must equal the listing afterwards.
    const QStringList programFolder = entries(station.folder);
    const ReadOnlyFolder readOnly(station.folder);
    auto process = station.start();
    ASSERT_TRUE(station.waitRunning(*process, station.dataFolder()));
    EXPECT_EQ(currentFolder(*process), station.dataFolder());
    expectSecondStartLeavesNoTrace(station);
    ASSERT_TRUE(Station::stop(*process));
    EXPECT_EQ(process->exitCode(), 0);

    EXPECT_EQ(entries(station.folder), programFolder);
    EXPECT_EQ(readFile(station.dataFolder() + QStringLiteral("uoculant.xml")), newListText(station.dataFolder()));
    EXPECT_TRUE(QFileInfo(station.dataFolder() + QStringLiteral("video")).isDir());
    const QByteArray log = readFile(station.dataFolder() + QStringLiteral("uoculant.log"));
    expectLogFormat(log);
    expectStartRecord(log, station.dataFolder());
    EXPECT_TRUE(log.contains(reason)) << log.toStdString();
}

} // namespace

TEST(Station, CommandLineIsAnsweredWithoutDisplayOrChannel)
{
    Station station;
    const QString missing = station.root.path() + QStringLiteral("/unmounted");
    struct Case {
        QStringList arguments;
        int exitCode;
        const char *out; // patterns
        const char *err;
    };
    // Patterns match anywhere unless anchored, and "^$" demands empty output. The missing folder
    // case must end with code 1 rather than create an empty station there.
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0, "^uoculant \\d+\\.\\d+\\.\\d+\\n$", "^$"},
        {{QStringLiteral("-v")}, 0, "^uoculant \\d+\\.\\d+\\.\\d+\\n$", "^$"},
        {{QStringLiteral("--help")}, 0, "^Usage: uoculant \\[options\\]\\n[\\s\\S]*--config-dir <folder>", "^$"},
        {{QStringLiteral("--bogus")}, 2, "^$", "^Unknown option 'bogus'\\.\\n+Usage: uoculant \\[options\\]"},
        {{QStringLiteral("--help"), QStringLiteral("-x")}, 2, "^$", "^Unknown option 'x'\\.\\n+Usage:"},
        {{QStringLiteral("--config-dir")}, 2, "^$", "^Missing value after '--config-dir'\\.\\n+Usage:"},
        // A removable drive that is not there does not become an empty station.
        {{QStringLiteral("--config-dir"), missing}, 1, "^$", "does not exist"},
    };
    const std::string before = station.snapshot();
    for (const Case &c : cases) {
        const std::string name = c.arguments.join(QLatin1Char(' ')).toStdString();
        const Answer answer = runWithoutDisplay(station, c.arguments);
        EXPECT_EQ(answer.exitCode, c.exitCode) << name << answer.err.toStdString();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.out)).match(QString::fromUtf8(answer.out)).hasMatch())
            << name << answer.out.toStdString();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.err)).match(QString::fromUtf8(answer.err)).hasMatch())
            << name << answer.err.toStdString();
    }
    // None of these runs may change anything below the root, including the missing folder, which
    // is never created.
    EXPECT_EQ(station.snapshot(), before) << "answering the command line left a trace";
}

TEST(Station, ReadOnlyProgramFolderKeepsFilesInTheUsersDataFolder)
{
    Station station;
    expectFilesInDataFolder(station, "the program's folder is read-only");
}

TEST(Station, ConfigDirRunsOneStationPerFolder)
{
    Station station;
    // The canonical path with a trailing slash matches both the process's cwd and the FolderVideo
    // text checked later.
    const QString named = QDir(station.root.path()).canonicalPath() + QStringLiteral("/removable/");
    QDir().mkpath(named);
    writeFile(named + QStringLiteral("uoculant.xml"),
        "<CameraConfigList><CameraConfig><CameraID>1</CameraID><CameraLocation>Gate</CameraLocation>"
        "<HTTPAddress>127.0.0.1:9</HTTPAddress><GUID>{6F1C0E52-3D2B-4C43-9B1F-2A5E8D7C0B11}</GUID>"
        "</CameraConfig></CameraConfigList>");
    const QStringList arguments{QStringLiteral("--config-dir"), named};

    auto onNamed = station.start(arguments);
    // ownFolder is true because a station on a named folder uses the socket name with the extra
    // part.
    ASSERT_TRUE(station.waitRunning(*onNamed, named, true));
    EXPECT_EQ(currentFolder(*onNamed), named);
    // The same folder again hands over; the usual station runs beside it.
    const std::string before = station.snapshot();
    // A second start on the same folder hands over and ends with code 0, leaving no trace.
    auto again = station.start(arguments);
    ASSERT_TRUE(again->waitForFinished(kTimeoutMs));
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_EQ(station.snapshot(), before) << "the second start on the folder left a trace";
    // A station without --config-dir runs beside it on the usual socket.
    auto usual = station.start();
    ASSERT_TRUE(station.waitRunning(*usual));
    EXPECT_EQ(currentFolder(*usual), station.folder) << "a station beside its program keeps the folder it was given";

    ASSERT_TRUE(Station::stop(*onNamed));
    ASSERT_TRUE(Station::stop(*usual));
    EXPECT_EQ(onNamed->exitCode(), 0);
    EXPECT_EQ(usual->exitCode(), 0);

    const QByteArray configuration = readFile(named + QStringLiteral("uoculant.xml"));
    EXPECT_TRUE(configuration.contains("<CameraLocation>Gate</CameraLocation>")) << configuration.toStdString();
    // Start-up filled FolderVideo in from the named folder: named + "video/".
    EXPECT_TRUE(configuration.contains("<FolderVideo>" + named.toUtf8() + "video/</FolderVideo>"))
        << configuration.toStdString();
    EXPECT_TRUE(QFileInfo(named + QStringLiteral("images")).isDir());
    expectStartRecord(readFile(named + QStringLiteral("uoculant.log")), named);
    // The usual station's file is the new-list text, so the two stations did not share a
    // configuration.
    EXPECT_EQ(readFile(station.configuration()), newListText(station.folder));
}

// cmake --install into a temporary prefix: every file in its standard place,
// the desktop files valid, and the installed program, in a folder it may not
// write, keeps its files in the user's data folder.
TEST(Station, InstallsIntoAPrefixAndRunsFromThere)
{
    QTemporaryDir prefixDir;
    // With a canonical prefix ending in a slash, mid(prefix.size()) below yields paths relative to
    // it.
    const QString prefix = QDir(prefixDir.path()).canonicalPath() + QLatin1Char('/');
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start(QStringLiteral("cmake"),
        {QStringLiteral("--install"), testsupport::binDir() + QStringLiteral("/.."), QStringLiteral("--prefix"),
            prefix});
    ASSERT_TRUE(install.waitForFinished(kTimeoutMs));
    ASSERT_EQ(install.exitCode(), 0);

    QStringList expected{QStringLiteral("bin/uoculant"),
        QStringLiteral("share/applications/org.uoculant.uoculant.desktop"),
        QStringLiteral("share/icons/hicolor/scalable/apps/org.uoculant.uoculant.svg"),
        QStringLiteral("share/man/man1/uoculant.1.gz"),
        QStringLiteral("share/metainfo/org.uoculant.uoculant.metainfo.xml"),
        QStringLiteral("share/uoculant/kq_cameraconfigdata.xml")};
    const QString data = testsupport::sourceDir() + QStringLiteral("/data/");
    // Every release notes file in the source data folder is expected under share/uoculant, however
    // many there are.
    for (const QString &notes : QDir(data).entryList({QStringLiteral("uoculant_ReleaseNotes.*")}, QDir::Files))
        expected << QStringLiteral("share/uoculant/") + notes;
    expected.sort();
    QStringList installed;
    QDirIterator it(prefix, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        installed << it.next().mid(prefix.size());
    installed.sort();
    // Only these files may be installed, and no others.
    EXPECT_EQ(installed, expected);
    EXPECT_EQ(readFile(prefix + QStringLiteral("share/icons/hicolor/scalable/apps/org.uoculant.uoculant.svg")),
        readFile(testsupport::sourceDir() + QStringLiteral("/src/app/resources/appicon.svg")));
    EXPECT_EQ(readFile(prefix + QStringLiteral("share/uoculant/kq_cameraconfigdata.xml")),
        readFile(data + QStringLiteral("kq_cameraconfigdata.xml")));

    // The validators run where they are installed (scripts/install-deps
    // brings them).
    const struct {
        const char *tool;
        QStringList arguments;
    } validators[] = {
        {"desktop-file-validate", {prefix + QStringLiteral("share/applications/org.uoculant.uoculant.desktop")}},
        {"appstreamcli",
            {QStringLiteral("validate"), QStringLiteral("--no-net"),
                prefix + QStringLiteral("share/metainfo/org.uoculant.uoculant.metainfo.xml")}},
    };
    for (const auto &validator : validators) {
        // A validator that is not on PATH is skipped rather than failing the test.
        if (QStandardPaths::findExecutable(QString::fromLatin1(validator.tool)).isEmpty())
            continue;
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QString::fromLatin1(validator.tool), validator.arguments);
        ASSERT_TRUE(check.waitForFinished(kTimeoutMs)) << validator.tool;
        EXPECT_EQ(check.exitCode(), 0) << validator.tool << check.readAll().toStdString();
    }

    // Given a program folder, Station copies nothing and uses prefix/bin/ as its folder.
    Station station(prefix + QStringLiteral("bin/"));
    {
        // --version must work even from a read-only folder. The block ends before
        // expectFilesInDataFolder, which makes the folder read-only again on its own.
        const ReadOnlyFolder readOnly(station.folder);
        const Answer version = runWithoutDisplay(station, {QStringLiteral("--version")});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_TRUE(version.out.startsWith("uoculant ")) << version.out.toStdString();
    }
    expectFilesInDataFolder(station, "the program is installed");
}
