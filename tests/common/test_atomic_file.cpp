// Every data file the station rewrites (the configuration, the event store,
// the log) survives a disk that fails mid-write: the old file stays whole,
// no temporary file is left, and the failure is told.

#include "common/atomic_file.h"
#include "common/station_log.h"
#include "config/station_config.h"
#include "events/event_store.h"

#include "small_file_system.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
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

// A data file that cannot be read is moved aside before any save, under one
// naming for the configuration and the event store alike; when it cannot be
// moved, it is never overwritten.

namespace {

// Loads a data file the way its owner does at start, calls beforeSave, then
// saves once; gives the owner's line for the log and whether the save wrote.
// An owner that could not move its file aside at load either tries again at
// the save or refuses to save.
struct Owner {
    const char *name;
    std::function<QString(const QString &path, const std::function<void()> &beforeSave, bool &saved)> run;
    bool movesAsideAtSave;
};

const Owner kOwners[] = {
    {"configuration",
        [](const QString &path, const std::function<void()> &beforeSave, bool &saved) {
            StationConfig config;
            QString report = config.loadConfiguration(path);
            beforeSave();
            try {
                config.saveConfiguration(path);
                saved = true;
            } catch (const XmlWriteError &) {
                saved = false;
            }
            return report;
        },
        true},
    {"event store",
        [](const QString &path, const std::function<void()> &beforeSave, bool &saved) {
            EventStore store(100, path);
            beforeSave();
            CameraEvent e;
            store.append(e);
            saved = store.save();
            return store.loadReport();
        },
        false},
};

QString stampNow() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

// A folder where nothing can be renamed while it is locked: a read-only
// mount for root, whom permissions do not bind, else a folder without write
// permission.
class LockedFolder {
public:
    LockedFolder()
    {
        if (::geteuid() == 0) {
            m_disk = std::make_unique<testsupport::SmallFileSystem>();
            m_path = m_disk->path();
            m_why = m_disk->why();
        } else {
            m_path = m_dir.path();
        }
    }
    ~LockedFolder() { setLocked(false); }
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    // Empty when the folder can be locked.
    const QString &why() const { return m_why; }
    const QString &path() const { return m_path; }

    bool setLocked(bool locked)
    {
        if (!m_disk) {
            const auto open = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
            return QFile::setPermissions(m_path, locked ? open : open | QFileDevice::WriteOwner);
        }
        if (!m_disk->mounted())
            return false;
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (locked ? MS_RDONLY : 0);
        return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, flags, nullptr) == 0;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::SmallFileSystem> m_disk;
    QString m_path;
    QString m_why;
};

} // namespace

TEST(DataFiles, AnUnreadableFileIsMovedAsideUnderAStampedNameOfItsOwn)
{
    for (const Owner &owner : kOwners) {
        SCOPED_TRACE(owner.name);
        // The names hold the second: when it ticks over between the two
        // loads, the pair is tried again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("data.xml"));
            const QString stamp = stampNow();
            QStringList reports;
            for (const QByteArray &content : {QByteArray("<broken"), QByteArray("<html/>")}) {
                testsupport::writeFile(path, content);
                bool saved = false;
                reports << owner.run(
                    path, [] {}, saved);
                EXPECT_TRUE(saved);
            }
            if (stampNow() != stamp)
                continue;
            const QString first = path + QStringLiteral(".unreadable-") + stamp;
            const QString second = first + QStringLiteral("-2");
            EXPECT_EQ(readFile(first), "<broken");
            EXPECT_EQ(readFile(second), "<html/>");
            EXPECT_TRUE(reports.at(0).contains(first)) << reports.at(0).toStdString();
            EXPECT_TRUE(reports.at(1).contains(second)) << reports.at(1).toStdString();
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
            break;
        }
    }
}

TEST(DataFiles, AnUnreadableFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    for (const Owner &owner : kOwners) {
        SCOPED_TRACE(owner.name);
        LockedFolder folder;
        if (!folder.why().isEmpty())
            GTEST_SKIP() << folder.why().toStdString();
        const QString path = folder.path() + QStringLiteral("/data.xml");
        testsupport::writeFile(path, "<broken");
        ASSERT_TRUE(folder.setLocked(true));

        // The folder opens again before the save: only the owner itself can
        // keep the file from being overwritten.
        bool saved = false;
        const QString report = owner.run(
            path, [&folder] { ASSERT_TRUE(folder.setLocked(false)); }, saved);
        EXPECT_TRUE(report.contains(path)) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("could not be kept aside"))) << report.toStdString();
        EXPECT_EQ(saved, owner.movesAsideAtSave);
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("data.xml.unreadable-*")}, QDir::Files);
        if (owner.movesAsideAtSave) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readFile(folder.path() + QLatin1Char('/') + aside.first()), "<broken");
        } else {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(readFile(path), "<broken");
        }
    }
}
