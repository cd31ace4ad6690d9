// The event store reaches its file while the station runs, not only at exit.

#include "events/event_store_saver.h"

#include "qtenvironment.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_event_store_saver"));

TCameraEvent motionAt(int cameraId)
{
    TCameraEvent e;
    e.EventType = TCameraEventType::MotionDetected;
    e.DateTime = vs::DateTimeToDays(QDateTime::currentDateTime());
    e.CameraID = cameraId;
    e.CameraLocation = QStringLiteral("Cam %1").arg(cameraId);
    return e;
}

class SavedStore : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("events.xml")); }
    int eventsOnDisk() const { return TCameraEventList(100, path()).Count(); }
    void append(int count)
    {
        for (int i = 0; i < count; ++i) {
            TCameraEvent e = motionAt(i + 1);
            store.Append(e);
            saver.scheduleSave();
        }
    }

    QTemporaryDir dir;
    TCameraEventList store{100, dir.filePath(QStringLiteral("events.xml"))};
    EventStoreSaver saver{store};
};

} // namespace

// A crash after this point loses nothing: the events are in the file while
// the store is still alive, and a burst of changes is one write.
TEST_F(SavedStore, EventsReachTheFileSoonAfterTheyHappen)
{
    QSignalSpy saved(&saver, &EventStoreSaver::saved);
    append(5);
    EXPECT_FALSE(QFile::exists(path())) << "written at once, on the caller's thread";
    ASSERT_TRUE(saved.wait(EventStoreSaver::kDelayMs + 5000));
    EXPECT_EQ(eventsOnDisk(), 5);
    EXPECT_FALSE(store.NeedsSave());

    // A change made after the text was taken is saved by the next round.
    append(2);
    EXPECT_TRUE(store.NeedsSave());
    ASSERT_TRUE(saved.wait(EventStoreSaver::kDelayMs + 5000));
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(eventsOnDisk(), 7);
}

// A full disk: the old file stays whole, the failure is told once however
// often the save is tried, and saving resumes once there is room again.
TEST_F(SavedStore, AFailedSaveIsToldOnceAndTheNextOneRecovers)
{
    append(1);
    saver.saveNow();
    saver.waitUntilWritten();
    const QByteArray good = testsupport::readFile(path());
    ASSERT_FALSE(good.isEmpty());

    QSignalSpy reports(&saver, &EventStoreSaver::report);
    {
        testsupport::FileSizeLimit limit(good.size() + 10);
        for (int round = 0; round < 3; ++round) {
            append(20);
            saver.saveNow();
            saver.waitUntilWritten();
        }
    }
    ASSERT_EQ(reports.count(), 1);
    EXPECT_TRUE(reports[0][0].toString().contains(path()));
    EXPECT_EQ(testsupport::readFile(path()), good);
    EXPECT_EQ(dir.path(), QFileInfo(path()).absolutePath());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("events.xml")})
        << "the temporary file was left behind";
    EXPECT_TRUE(store.NeedsSave());

    saver.saveNow();
    saver.waitUntilWritten();
    EXPECT_EQ(reports.count(), 2) << "saving again is told too";
    EXPECT_EQ(eventsOnDisk(), 61);
}
