// Every data file the station rewrites (the configuration, the event store,
// the log) survives a disk that fails mid-write: the old file stays whole,
// no temporary file is left, and the failure is told.

#include "common/atomic_file.h"
#include "common/station_log.h"
#include "config/station_config.h"
#include "events/event_store.h"

#include "small_file_system.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::readFile;

namespace {

// Writes the file's first, good content when `grow` is false, and a larger
// second content when it is true. Returns the failure text ("" on success).
// The second content is a few kilobytes: small enough to sit in a write
// buffer, where a failure shows only when the buffer is flushed.
using Writer = std::function<QString(const QString &path, bool grow)>;

struct DataFile {
    const char *name;
    Writer write;
};

QString writeConfiguration(const QString &path, bool grow)
{
    StationConfig config;
    config.emailRecipients = QString(grow ? 8000 : 10, QLatin1Char('r'));
    try {
        config.saveConfiguration(path);
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

QString writeEventStore(const QString &path, bool grow)
{
    EventStore store(100, path);
    for (int i = 0; i < (grow ? 40 : 2); ++i) {
        CameraEvent e;
        e.cameraLocation = QStringLiteral("Gate");
        store.append(e);
    }
    return store.save() ? QString() : store.lastSaveError();
}

// The log appends each record to its file, but rewrites the file whole when
// old records give way to its size limit: the second write is such a rewrite.
QString writeLog(const QString &path, bool grow)
{
    StationLog log;
    log.setSizeLimit(grow ? 1000 : 1000000);
    log.setFileName(path);
    testing::internal::CaptureStderr();
    for (int i = 0; i < (grow ? 1 : 3); ++i)
        log.add(QStringLiteral("t"), QStringLiteral("Title"), QString(grow ? 10000 : 100, QLatin1Char('d')));
    return QString::fromStdString(testing::internal::GetCapturedStderr()).trimmed();
}

QString writeDirectly(const QString &path, bool grow)
{
    return dataFiles::replaceFile(path, std::string(grow ? 10000 : 10, 'x'));
}

const DataFile kDataFiles[] = {
    {"configuration", writeConfiguration},
    {"event store", writeEventStore},
    {"log", writeLog},
    {"any data file", writeDirectly},
};

// The first write lands; the second fails while `failing` lives; the old
// content must then be on disk alone, and the failure must name the file.
template <typename Failing> void expectOldFileKept(const QString &folder, Failing &&failing)
{
    for (const DataFile &file : kDataFiles) {
        const QString path = folder + QStringLiteral("/data.file");
        QFile::remove(path);
        ASSERT_EQ(file.write(path, false), QString()) << file.name;
        const QByteArray good = readFile(path);
        ASSERT_FALSE(good.isEmpty()) << file.name;
        QString error;
        {
            auto failure = failing();
            error = file.write(path, true);
        }
        EXPECT_EQ(readFile(path), good) << file.name;
        EXPECT_TRUE(error.contains(path)) << file.name << ": " << error.toStdString();
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral(".filler"));
        EXPECT_EQ(names, QStringList{QStringLiteral("data.file")}) << file.name << ": a temporary file was left";
    }
}

} // namespace

TEST(DataFiles, AFullFileSystemNeverDestroysTheOldFile)
{
    testsupport::SmallFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    expectOldFileKept(disk.path(), [&disk] {
        EXPECT_TRUE(disk.fill());
        struct Release {
            testsupport::SmallFileSystem &disk;
            ~Release() { disk.release(); }
        };
        return Release{disk};
    });
}

TEST(DataFiles, AnInjectedWriteFailureNeverDestroysTheOldFile)
{
    QTemporaryDir dir;
    expectOldFileKept(dir.path(), [] { return std::make_unique<testsupport::FileSizeLimit>(4096); });
}

TEST(DataFiles, AReplacedFileKeepsItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    const auto mode = [&path] {
        struct stat info { };
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };
    ASSERT_EQ(dataFiles::replaceFile(path, "one", FileAccess::OwnerOnly), QString());
    EXPECT_EQ(mode(), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_EQ(dataFiles::replaceFile(path, "two"), QString());
    EXPECT_EQ(mode(), 0640u);
    EXPECT_EQ(readFile(path), "two");
}
