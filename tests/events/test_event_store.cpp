/*
 * Tests CameraEvent and EventStore. Covered are how an event names and writes its JPEG still, how
 * its position comes from frame and rate, and how a limited store trims its oldest records,
 * deleting their stills only inside its images folder. Further tests cover saving to and reloading
 * from the XML file, the cursor (first, next, locate, deleteCurrent), an unreadable file,
 * day-count time conversion and bulk deletion by id. The EventStoreFile fixture supplies a
 * temporary folder with the store file path and an images folder path, which tests create when
 * they need it.
 */
#include "events/event_store.h"

#include "media/jpeg.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// A solid colour, so one decoded pixel shows whose still a file holds despite JPEG loss.
QImage picture(QColor colour, int w = 64, int h = 48)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

CameraEvent eventAt(int cameraId, const QString &imageFile = {})
{
    CameraEvent e;
    e.eventType = CameraEventType::MotionDetected;
    e.dateTime = eventTime::toDays(QDateTime::currentDateTime());
    e.cameraId = cameraId;
    // The location follows from the camera number, so records stay distinguishable.
    e.cameraLocation = QStringLiteral("Cam %1").arg(cameraId);
    e.imageFile = imageFile;
    return e;
}

class EventStoreFile : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString storeFile() const { return m_dir.filePath(QStringLiteral("events.xml")); }
    // Ends in a slash and is not created here.
    QString imagesFolder() const { return m_dir.filePath(QStringLiteral("images")) + QLatin1Char('/'); }
};

} // namespace

TEST(CameraEvent, StillImageNameFollowsThePatternWithSafeLocations)
{
    const QDateTime at(QDate(2006, 3, 7), QTime(9, 5, 3));
    struct Case {
        const char *location;
        const char *name;
    };
    // A location must never move the still out of the images folder.
    const Case cases[] = {{"Gate", "/img/Gate_2006;03;07 09;05;03.jpg"},
        {"../etc/x", "/img/.._etc_x_2006;03;07 09;05;03.jpg"}, {"..", "/img/__2006;03;07 09;05;03.jpg"},
        {"Küche 2", "/img/Küche 2_2006;03;07 09;05;03.jpg"}};
    for (const Case &c : cases)
        EXPECT_EQ(CameraEvent::stillImageFileName(QStringLiteral("/img/"), QString::fromUtf8(c.location), at),
            QString::fromUtf8(c.name))
            << c.location;
}

TEST_F(EventStoreFile, EventWritesItsStillAsJpegIntoACreatedFolder)
{
    const QDateTime at(QDate(2006, 3, 7), QTime(9, 5, 3));
    // Frame 50 at 25 frames per second gives 2.0 seconds. The images folder does not exist yet;
    // the constructor creates it.
    CameraEvent e(CameraEventType::MotionDetected, imagesFolder(), QStringLiteral("Gate"), 3, 50, 25,
        QStringLiteral("/v/Gate.avi"), picture(Qt::red, 80, 60), at);
    EXPECT_EQ(e.imageFile, imagesFolder() + QStringLiteral("Gate_2006;03;07 09;05;03.jpg"));
    EXPECT_EQ(e.cameraId, 3);
    EXPECT_EQ(e.frameNumber, 50);
    EXPECT_DOUBLE_EQ(e.positionSec, 2.0);
    EXPECT_EQ(eventTime::fromDays(e.dateTime), at);

    JpegDecoder jpeg;
    ASSERT_TRUE(jpeg.loadFromBytes(testsupport::readFile(e.imageFile)));
    EXPECT_EQ(jpeg.bitmap().size(), QSize(80, 60));
    // JPEG is lossy, so the red check allows slack instead of demanding exactly 255.
    EXPECT_GT(qRed(jpeg.bitmap().pixel(40, 30)), 200);
}

TEST_F(EventStoreFile, FolderWithoutTrailingDelimiterStillHoldsTheStill)
{
    QString folder = imagesFolder();
    // Drops the trailing slash; the constructor must add the delimiter itself.
    folder.chop(1);
    CameraEvent e(CameraEventType::MotionDetected, folder, QStringLiteral("Gate"), 1, 0, 0, {}, picture(Qt::red),
        QDateTime(QDate(2006, 3, 7), QTime(9, 5, 3)));
    EXPECT_EQ(e.imageFile, imagesFolder() + QStringLiteral("Gate_2006;03;07 09;05;03.jpg"));
    EXPECT_TRUE(QFileInfo::exists(e.imageFile));
}

// Two events of one camera within a second, or two cameras with one
// location, must each keep their own still: trimming one event would
// otherwise delete the other's picture.
TEST_F(EventStoreFile, StillsOfTheSameSecondNeverReplaceEachOther)
{
    const QDateTime at(QDate(2020, 1, 2), QTime(3, 4, 5));
    QDir().mkpath(imagesFolder());
    // A file that happens to hold the next name is not ours to replace either.
    const QString foreign = imagesFolder() + QStringLiteral("Gate_2020;01;02 03;04;06.jpg");
    testsupport::writeFile(foreign, "not a still of ours");
    // Both events fall in the same second. first takes the name ending ;05. second finds ;05 taken
    // and ;06 held by the foreign file, so it moves on to ;07.
    CameraEvent first(
        CameraEventType::MotionDetected, imagesFolder(), QStringLiteral("Gate"), 1, 0, 0, {}, picture(Qt::red), at);
    CameraEvent second(CameraEventType::MotionDetected, imagesFolder(), QStringLiteral("Gate"), 2, 0, 0, {},
        picture(Qt::blue), at.addMSecs(400));
    EXPECT_EQ(first.imageFile, imagesFolder() + QStringLiteral("Gate_2020;01;02 03;04;05.jpg"));
    EXPECT_EQ(second.imageFile, imagesFolder() + QStringLiteral("Gate_2020;01;02 03;04;07.jpg"));
    EXPECT_EQ(testsupport::readFile(foreign), "not a still of ours");
    for (const auto &[event, blue] : {std::pair{&first, false}, std::pair{&second, true}}) {
        JpegDecoder jpeg;
        ASSERT_TRUE(jpeg.loadFromBytes(testsupport::readFile(event->imageFile)));
        EXPECT_EQ(qBlue(jpeg.bitmap().pixel(10, 10)) > 200, blue);
    }

    EventStore store(100, storeFile());
    store.setImagesFolder(imagesFolder());
    store.append(first);
    store.append(second);
    // 2 plus 99 makes 101 records in a store of 100, so only the first is dropped: its still must
    // go while the second's stays.
    for (int i = 0; i < 99; ++i) {
        CameraEvent e = eventAt(3);
        store.append(e);
    }
    EXPECT_FALSE(QFileInfo::exists(first.imageFile));
    EXPECT_TRUE(QFileInfo::exists(second.imageFile));
}

TEST_F(EventStoreFile, EventWithoutPictureHasNoStillAndCreatesNoFolder)
{
    // A null image gives no still file name, and no folder is created.
    CameraEvent e(CameraEventType::CameraSwitchedOn, imagesFolder(), QStringLiteral("Gate"), 1, 0, 10, {}, QImage());
    EXPECT_TRUE(e.imageFile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(imagesFolder()));
}

TEST_F(EventStoreFile, StillThatCannotBeWrittenFailsTheEvent)
{
    // Only one missing level is created: a folder on an absent parent (an
    // unmounted drive) must not be built on the system disk.
    const QString deep = m_dir.filePath(QStringLiteral("absent/images/"));
    // The deep path needs two missing levels, so the constructor throws CameraEventError instead
    // of writing.
    EXPECT_THROW(
        CameraEvent(CameraEventType::MotionDetected, deep, QStringLiteral("Gate"), 1, 0, 0, {}, picture(Qt::red)),
        CameraEventError);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("absent"))));
}

TEST(CameraEvent, PositionComesFromFrameRateAboveOne)
{
    struct Case {
        double frameRate;
        int32_t frame;
        double position;
    };
    // The position is frame divided by rate only when the rate exceeds 1, so 50/25 gives 2.0 and
    // 3/2 gives 1.5. Rates of 1, 0.5, 0 and -4 all give 0.
    const Case cases[] = {{25, 50, 2.0}, {2, 3, 1.5}, {1, 50, 0}, {0.5, 50, 0}, {0, 50, 0}, {-4, 50, 0}};
    for (const Case &c : cases) {
        CameraEvent e(
            CameraEventType::MotionDetected, QString(), QStringLiteral("x"), 1, c.frame, c.frameRate, {}, QImage());
        EXPECT_DOUBLE_EQ(e.positionSec, c.position) << c.frameRate;
    }
}

TEST(CameraEvent, AssignCopiesEverythingButTheId)
{
    CameraEvent a = eventAt(4, QStringLiteral("/i/a.jpg"));
    a.id = 17;
    a.videoFile = QStringLiteral("/v/a.avi");
    a.positionSec = 1.25;
    CameraEvent b;
    b.id = 3;
    // assign copies every member except the id, which stays 3.
    b.assign(a);
    EXPECT_EQ(b.id, 3);
    EXPECT_EQ(b.cameraId, 4);
    EXPECT_EQ(b.videoFile, a.videoFile);
    EXPECT_EQ(b.imageFile, a.imageFile);
    EXPECT_EQ(b.dateTime, a.dateTime);
    EXPECT_EQ(b.positionSec, 1.25);
}

TEST(EventStoreLimits, SetMaxEventsClamps)
{
    EventStore store(0, QString());
    // The limit is clamped to 100..50000: 50 becomes 100, 60000 becomes 50000 and -1 becomes 100,
    // while values inside the range stay.
    const int cases[][2] = {{50, 100}, {60000, 50000}, {250, 250}, {100, 100}, {50000, 50000}, {-1, 100}};
    for (const auto &c : cases) {
        store.setMaxEvents(c[0]);
        EXPECT_EQ(store.maxEvents(), c[1]) << c[0];
    }
}

TEST_F(EventStoreFile, AppendBeyondTheLimitDropsTheOldestAndItsStill)
{
    QDir().mkpath(imagesFolder());
    EventStore store(100, storeFile());
    store.setImagesFolder(imagesFolder());
    QStringList stills;
    // Fills the store exactly to its limit, each record with its own still inside the images
    // folder.
    for (int i = 0; i < 100; ++i) {
        const QString still = imagesFolder() + QStringLiteral("s%1.jpg").arg(i);
        testsupport::writeFile(still, "jpeg");
        stills << still;
        CameraEvent e = eventAt(1, still);
        store.append(e);
    }
    ASSERT_EQ(store.count(), 100);

    CameraEvent extra = eventAt(2);
    // The 101st append returns id 101, sets it on the event, and drops record 1 together with its
    // still.
    EXPECT_EQ(store.append(extra), 101);
    EXPECT_EQ(extra.id, 101);
    EXPECT_EQ(store.count(), 100);
    EXPECT_FALSE(QFileInfo::exists(stills[0]));
    EXPECT_TRUE(QFileInfo::exists(stills[1]));
    EXPECT_FALSE(store.locate(1));
    store.first();
    EXPECT_EQ(store.readCurrent().id, 2);

    // Each further append drops exactly one record, with its still.
    for (int i = 0; i < 99; ++i) {
        // 99 more appends drop ids 2 to 100, so 101 becomes the first record and all 100 stills
        // are gone.
        CameraEvent e = eventAt(3);
        store.append(e);
    }
    store.first();
    EXPECT_EQ(store.readCurrent().id, 101);
    EXPECT_EQ(QDir(imagesFolder()).entryList(QDir::Files).size(), 0);
}

// A store read from a file may name any path as a still: trimming deletes
// only files inside the images folder, with links and ".." resolved.
TEST_F(EventStoreFile, TrimmingDeletesOnlyStillsInsideTheImagesFolder)
{
    QDir().mkpath(imagesFolder());
    const QString outside = m_dir.filePath(QStringLiteral("precious.txt"));
    const QString inside = imagesFolder() + QStringLiteral("ours.jpg");
    const QString link = imagesFolder() + QStringLiteral("link.jpg");
    struct Case {
        const char *why;
        QString imageFile;
        QString imagesFolder; // of the store; empty: none set
        bool deleted;
    };
    // Only the first case points inside the folder. The .. path and the link both lead to
    // precious.txt outside it, and a store with no images folder set may delete nothing.
    const Case cases[] = {
        {"a still of ours", inside, imagesFolder(), true},
        {"an absolute path elsewhere", outside, imagesFolder(), false},
        {"a way out through ..", imagesFolder() + QStringLiteral("../precious.txt"), imagesFolder(), false},
        {"a link inside pointing out", link, imagesFolder(), false},
        {"a store that knows no images folder", inside, QString(), false},
    };
    for (const Case &c : cases) {
        testsupport::writeFile(outside, "keep me");
        testsupport::writeFile(inside, "jpeg");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(outside, link));
        QStringList reports;
        {
            QFile::remove(storeFile());
            EventStore store(100, storeFile());
            store.setImagesFolder(c.imagesFolder);
            store.onReport = [&reports](const QString &text) { reports << text; };
            // Three crafted records followed by 100 plain ones push all three out of the
            // 100-record store.
            for (int i = 0; i < 3; ++i) {
                CameraEvent crafted = eventAt(1, c.imageFile);
                store.append(crafted);
            }
            for (int i = 0; i < 100; ++i) {
                CameraEvent e = eventAt(2);
                store.append(e);
            }
        }
        EXPECT_EQ(QFileInfo::exists(c.imageFile), !c.deleted) << c.why;
        EXPECT_EQ(testsupport::readFile(outside), "keep me") << c.why;
        // Refusals are told once, however many records name such files.
        EXPECT_EQ(reports.size(), c.deleted ? 0 : 1) << c.why;
        if (!reports.isEmpty()) {
            // The report names the refused path.
            EXPECT_TRUE(reports.first().contains(c.imageFile)) << c.why;
        }
    }
}

TEST_F(EventStoreFile, QueueWithoutFileKeepsTheStillsOfDroppedEntries)
{
    const QString still = m_dir.filePath(QStringLiteral("kept.jpg"));
    testsupport::writeFile(still, "jpeg");
    // With no file path the store acts as a plain queue. Dropped entries keep their stills, and
    // save() succeeds without writing anything.
    EventStore queue(100, QString());
    CameraEvent first = eventAt(1, still);
    queue.append(first);
    for (int i = 0; i < 100; ++i) {
        CameraEvent e = eventAt(2);
        queue.append(e);
    }
    EXPECT_EQ(queue.count(), 100);
    EXPECT_FALSE(queue.locate(first.id));
    EXPECT_TRUE(QFileInfo::exists(still));
    EXPECT_TRUE(queue.save());
    // Only kept.jpg is in the folder, so save() created no file.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(EventStoreFile, RecordsSurviveARestartExactlyAndIdsContinue)
{
    // Texts that an XML writer can damage: markup, CR LF, blanks only,
    // non-ASCII; a type outside the legend stays as it is.
    CameraEvent odd;
    // A type outside the legend must read back as 42, not be mapped to a known type.
    odd.eventType = static_cast<CameraEventType>(42);
    odd.dateTime = 38783.378506944446;
    odd.positionSec = 1.0 / 3.0;
    odd.frameNumber = -7;
    odd.videoFile = QStringLiteral("/v/a&b <c>.avi");
    odd.imageFile = QStringLiteral("/i/x\r\ny\r.jpg");
    // The largest 32-bit value as camera id and a negative frame number must both survive the
    // file.
    odd.cameraId = 2147483647;
    odd.cameraLocation = QStringLiteral("  ");
    CameraEvent plain = eventAt(5, QStringLiteral("/i/Küche_2006.jpg"));
    plain.cameraLocation = QStringLiteral("Küche \"Süd\"");
    {
        EventStore store(250, storeFile());
        store.append(odd);
        store.append(plain);
        CameraEvent third = eventAt(6);
        store.append(third);
        // Deleting the newest before the save must not hand its id out again.
        ASSERT_TRUE(store.locate(3));
        store.deleteCurrent();
        ASSERT_TRUE(store.save());
    }
    EventStore store(250, storeFile());
    EXPECT_TRUE(store.loadReport().isEmpty());
    ASSERT_EQ(store.count(), 2);
    EXPECT_EQ(store.lastId(), 3);
    const CameraEvent *originals[] = {&odd, &plain};
    store.first();
    for (const CameraEvent *o : originals) {
        ASSERT_FALSE(store.eof());
        const CameraEvent &r = store.readCurrent();
        EXPECT_EQ(r.id, o->id);
        EXPECT_EQ(static_cast<int>(r.eventType), static_cast<int>(o->eventType));
        EXPECT_EQ(r.dateTime, o->dateTime); // bit for bit
        EXPECT_EQ(r.positionSec, o->positionSec);
        EXPECT_EQ(r.frameNumber, o->frameNumber);
        EXPECT_EQ(r.videoFile, o->videoFile);
        EXPECT_EQ(r.imageFile, o->imageFile);
        EXPECT_EQ(r.cameraId, o->cameraId);
        EXPECT_EQ(r.cameraLocation, o->cameraLocation);
        store.next();
    }
    EXPECT_TRUE(store.eof());
    CameraEvent next = eventAt(1);
    EXPECT_EQ(store.append(next), 4);
}

TEST_F(EventStoreFile, FileHoldsTheNineFieldsPerRecord)
{
    {
        EventStore store(100, storeFile());
        CameraEvent e = eventAt(1, QStringLiteral("/i/a.jpg"));
        store.append(e);
    } // the destructor saves
    pugi::xml_document doc;
    const QByteArray bytes = testsupport::readFile(storeFile());
    ASSERT_TRUE(doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    // Element names are compared in file order, so a reordered or extra element fails the check.
    const pugi::xml_node record = doc.document_element().child("CameraEvent");
    ASSERT_TRUE(record);
    std::vector<std::string> names;
    for (pugi::xml_node f : record.children())
        names.emplace_back(f.name());
    EXPECT_EQ(names,
        (std::vector<std::string>{"DateTime", "id", "EventType", "VideoFile", "ImageFile", "FrameNumber", "PositionSec",
            "CameraID", "CameraLocation"}));
}

TEST_F(EventStoreFile, CursorWalksLocatesAndDeletes)
{
    EventStore store(100, QString());
    EXPECT_TRUE(store.eof());
    // An empty store still returns a record: type 1, camera and frame -1, id 0, and a day count
    // above 40000.
    const CameraEvent &empty = store.readCurrent();
    EXPECT_EQ(static_cast<int>(empty.eventType), 1);
    EXPECT_EQ(empty.cameraId, -1);
    EXPECT_EQ(empty.frameNumber, -1);
    EXPECT_EQ(empty.id, 0);
    EXPECT_GT(empty.dateTime, 40000);

    for (int i = 1; i <= 5; ++i) {
        CameraEvent e = eventAt(i);
        store.append(e);
    }
    EXPECT_TRUE(store.locate(3));
    EXPECT_EQ(store.readCurrent().cameraId, 3);
    EXPECT_FALSE(store.locate(99));
    EXPECT_EQ(store.readCurrent().id, 3); // cursor unchanged
    store.deleteCurrent();
    EXPECT_EQ(store.readCurrent().id, 4); // moved to the following record
    EXPECT_FALSE(store.locate(3));

    // Deleting while walking visits every remaining record once.
    std::vector<int32_t> seen;
    // After 3 was deleted the store holds 1, 2, 4 and 5. Deleting 2 and then 4 moves the cursor on
    // each time, so every record is seen once and 1 and 5 remain.
    store.first();
    while (!store.eof()) {
        seen.push_back(store.readCurrent().id);
        if (store.readCurrent().id % 2 == 0)
            store.deleteCurrent();
        else
            store.next();
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(store.count(), 2);
    store.next(); // past the end stays there
    EXPECT_TRUE(store.eof());
    EXPECT_EQ(store.readCurrent().id, 5); // the last record when past the end
    store.clear();
    EXPECT_EQ(store.count(), 0);
    EXPECT_TRUE(store.eof());
}

TEST_F(EventStoreFile, UnreadableFileIsKeptAsideNotOverwritten)
{
    struct Case {
        const char *why;
        QByteArray content;
        bool keptAside;
    };
    // Content that fails to parse is copied aside and named in loadReport. An empty or blank file
    // counts as an empty store and is not kept aside.
    const Case cases[] = {
        {"truncated", "<CameraEvents><CameraEvent><id>1</id>", true},
        {"someone else's XML", "<html><body/></html>", true},
        {"empty", "", false},
        {"blank", "  \r\n", false},
    };
    for (const Case &c : cases) {
        QTemporaryDir d;
        const QString path = d.filePath(QStringLiteral("events.xml"));
        testsupport::writeFile(path, c.content);
        {
            EventStore store(100, path);
            EXPECT_EQ(store.count(), 0) << c.why;
            EXPECT_EQ(store.asideFileName().isEmpty(), !c.keptAside) << c.why;
            if (c.keptAside) {
                EXPECT_EQ(testsupport::readFile(store.asideFileName()), c.content) << c.why;
                EXPECT_TRUE(store.loadReport().contains(store.asideFileName())) << c.why;
            }
            CameraEvent e = eventAt(1);
            // Numbering restarts at 1. The destructor's save replaces the unreadable file, and the
            // reread then finds one record.
            EXPECT_EQ(store.append(e), 1) << c.why;
        }
        EventStore reread(100, path);
        EXPECT_EQ(reread.count(), 1) << c.why;
    }
}

TEST_F(EventStoreFile, FailedSaveKeepsTheTableForTheNextTry)
{
    // The folder named later does not exist yet, so the first save fails.
    const QString path = m_dir.filePath(QStringLiteral("later/events.xml"));
    EventStore store(100, path);
    CameraEvent e = eventAt(1);
    store.append(e);
    EXPECT_FALSE(store.save());
    EXPECT_EQ(store.count(), 1);
    // Once the folder exists the same table saves, showing that the failed save left it intact.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("later"))));
    EXPECT_TRUE(store.save());
    EventStore reread(100, path);
    EXPECT_EQ(reread.count(), 1);
}

TEST(EventDateTime, DaysConvertBothWays)
{
    // The 250 ms checks that fractions of a second survive the round trip; the whole part, 38783,
    // is the day count.
    const QDateTime at(QDate(2006, 3, 7), QTime(9, 5, 3, 250));
    const double days = eventTime::toDays(at);
    EXPECT_EQ(static_cast<int>(days), 38783);
    EXPECT_EQ(eventTime::fromDays(days), at);
    EXPECT_EQ(eventTime::fromDays(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // Day 0 is the count's origin, and 2.5 lands at noon two days later.
    EXPECT_EQ(eventTime::fromDays(2.5), QDateTime(QDate(1900, 1, 1), QTime(12, 0)));
}

TEST(EventStore, DeleteIdsRemovesTheChosenRecordsInOnePassAndKeepsTheRestFindable)
{
    EventStore store(100, QString());
    for (int i = 1; i <= 6; ++i) {
        CameraEvent e = eventAt(i);
        store.append(e);
    }
    const uint64_t before = store.changes();
    std::vector<int32_t> seen;
    // Id 99 does not exist and is skipped. The callback sees each removed record, in store order.
    const int removed = store.deleteIds({2, 4, 5, 99}, [&](const CameraEvent &e) { seen.push_back(e.id); });
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 4, 5}));
    // changes() must grow after a deletion.
    EXPECT_GT(store.changes(), before);
    std::vector<int32_t> left;
    for (store.first(); !store.eof(); store.next())
        left.push_back(store.readCurrent().id);
    EXPECT_EQ(left, (std::vector<int32_t>{1, 3, 6}));
    ASSERT_TRUE(store.locate(6));
    EXPECT_EQ(store.readCurrent().cameraId, 6);
    EXPECT_FALSE(store.locate(4));
    // Deleting an id that is already gone removes nothing, and a null callback is accepted.
    EXPECT_EQ(store.deleteIds({4}, nullptr), 0);
}
