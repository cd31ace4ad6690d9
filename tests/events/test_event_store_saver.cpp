// The event store reaches its file while the station runs, not only at exit.

#include "events/event_store_saver.h"

#include "qt_environment.h"
#include "small_file_system.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_event_store_saver"));

CameraEvent motionAt(int cameraId)
{
    CameraEvent e;
    e.eventType = CameraEventType::MotionDetected;
    e.dateTime = eventTime::toDays(QDateTime::currentDateTime());
    e.cameraId = cameraId;
    e.cameraLocation = QStringLiteral("Cam %1").arg(cameraId);
    return e;
}

class SavedStore : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("events.xml")); }
    int eventsOnDisk() const { return EventStore(100, path()).count(); }
    void append(int count)
    {
        for (int i = 0; i < count; ++i) {
            CameraEvent e = motionAt(i + 1);
            m_store.append(e);
            m_saver.scheduleSave();
        }
    }

    QTemporaryDir m_dir;
    EventStore m_store{100, m_dir.filePath(QStringLiteral("events.xml"))};
    EventStoreSaver m_saver{m_store};
};

} // namespace

// A crash after this point loses nothing: the events are in the file while
// the store is still alive, and a burst of changes is one write.
TEST_F(SavedStore, EventsReachTheFileSoonAfterTheyHappen)
{
    QSignalSpy saved(&m_saver, &EventStoreSaver::saved);
    append(5);
    EXPECT_FALSE(QFile::exists(path())) << "written at once, on the caller's thread";
    ASSERT_TRUE(saved.wait(EventStoreSaver::kDelayMs + 5000));
    EXPECT_EQ(eventsOnDisk(), 5);
    EXPECT_FALSE(m_store.needsSave());

    // A change made after the text was taken is saved by the next round.
    append(2);
    EXPECT_TRUE(m_store.needsSave());
    ASSERT_TRUE(saved.wait(EventStoreSaver::kDelayMs + 5000));
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(eventsOnDisk(), 7);
}

// A full disk: the old file stays whole, the failure is told once however
// often the save is tried, and saving resumes once there is room again.
TEST_F(SavedStore, AFailedSaveIsToldOnceAndTheNextOneRecovers)
{
    append(1);
    m_saver.saveNow();
    m_saver.waitUntilWritten();
    const QByteArray good = testsupport::readFile(path());
    ASSERT_FALSE(good.isEmpty());

    QSignalSpy reports(&m_saver, &EventStoreSaver::report);
    {
        testsupport::FileSizeLimit limit(good.size() + 10);
        for (int round = 0; round < 3; ++round) {
            append(20);
            m_saver.saveNow();
            m_saver.waitUntilWritten();
        }
    }
    ASSERT_EQ(reports.count(), 1);
    EXPECT_TRUE(reports[0][0].toString().contains(path()));
    EXPECT_EQ(testsupport::readFile(path()), good);
    EXPECT_EQ(m_dir.path(), QFileInfo(path()).absolutePath());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("events.xml")})
        << "the temporary file was left behind";
    EXPECT_TRUE(m_store.needsSave());

    m_saver.saveNow();
    m_saver.waitUntilWritten();
    EXPECT_EQ(reports.count(), 2) << "saving again is told too";
    EXPECT_EQ(eventsOnDisk(), 61);
}
