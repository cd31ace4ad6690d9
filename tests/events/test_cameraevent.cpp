/*
 * Tests the camera event record and its bounded store. A TCameraEvent built with a picture names a
 * still from the location and time, writes it as JPEG into the images folder and derives its
 * position from frame number and frame rate. TCameraEventList appends such records with rising
 * ids, drops the oldest beyond its limit together with that record's still, walks them with a
 * cursor, and saves them as XML on Save or on destruction. Each fixture test works in its own
 * temporary folder, and the store's file is written only when saved.
 */
#include "events/vs_uCameraEvent.h"

#include "camera/uJpegImage.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// A plain image of one colour, the picture an event would carry.
QImage picture(QColor colour, int w = 64, int h = 48)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// A motion event stamped now, with a location built from the camera number and a still path only
// when one is passed; the picture constructor is not used, so no file is written.
TCameraEvent eventAt(int cameraId, const QString &imageFile = {})
{
    TCameraEvent e;
    e.EventType = TCameraEventType::MotionDetected;
    e.DateTime = vs::DateTimeToDays(QDateTime::currentDateTime());
    e.CameraID = cameraId;
    e.CameraLocation = QStringLiteral("Cam %1").arg(cameraId);
    e.ImageFile = imageFile;
    return e;
}

class EventStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Nothing exists at these paths until a test or the store creates it; the images folder path
    // ends with a delimiter.
    QString storeFile() const { return dir.filePath(QStringLiteral("events.xml")); }
    QString imagesFolder() const { return dir.filePath(QStringLiteral("images")) + QLatin1Char('/'); }
};

} // namespace

// Every slash in the location becomes an underscore, and the name is the location, an underscore,
// then the time with semicolons as separators, so '../etc/x' and '..' cannot climb out of the
// folder, while non-ASCII letters are kept.
TEST(CameraEvent, StillImageNameFollowsThePatternWithSafeLocations)
{
    const QDateTime at(QDate(2006, 3, 7), QTime(9, 5, 3));
    struct Case {
        const char *location;
        const char *name;
    };
    // A location must never move the still out of the images folder.
    const Case cases[] = {{"Gate", "/img/Gate_2006;03;07 09;05;03.jpg"},
                          {"../etc/x", "/img/.._etc_x_2006;03;07 09;05;03.jpg"},
                          {"..", "/img/__2006;03;07 09;05;03.jpg"},
                          {"Küche 2", "/img/Küche 2_2006;03;07 09;05;03.jpg"}};
    for (const Case &c : cases)
        EXPECT_EQ(TCameraEvent::StillImageFileName(QStringLiteral("/img/"), QString::fromUtf8(c.location), at),
                  QString::fromUtf8(c.name))
            << c.location;
}

TEST_F(EventStore, EventWritesItsStillAsJpegIntoACreatedFolder)
{
    const QDateTime at(QDate(2006, 3, 7), QTime(9, 5, 3));
    // Frame 50 at 25 frames per second puts the event 2.0 seconds into its video.
    TCameraEvent e(TCameraEventType::MotionDetected, imagesFolder(), QStringLiteral("Gate"), 3, 50, 25,
                   QStringLiteral("/v/Gate.avi"), picture(Qt::red, 80, 60), at);
    EXPECT_EQ(e.ImageFile, imagesFolder() + QStringLiteral("Gate_2006;03;07 09;05;03.jpg"));
    EXPECT_EQ(e.CameraID, 3);
    EXPECT_EQ(e.FrameNumber, 50);
    EXPECT_DOUBLE_EQ(e.PositionSec, 2.0);
    EXPECT_EQ(vs::DaysToDateTime(e.DateTime), at);

    TKqJpegImage jpeg;
    ASSERT_TRUE(jpeg.LoadFromBytes(testsupport::readFile(e.ImageFile)));
    EXPECT_EQ(jpeg.Bitmap().size(), QSize(80, 60));
    // A loose check on the red channel, since JPEG does not keep colours exactly.
    EXPECT_GT(qRed(jpeg.Bitmap().pixel(40, 30)), 200);
}

TEST_F(EventStore, FolderWithoutTrailingDelimiterStillHoldsTheStill)
{
    QString folder = imagesFolder();
    // Drops the trailing delimiter, which the event must add back.
    folder.chop(1);
    TCameraEvent e(TCameraEventType::MotionDetected, folder, QStringLiteral("Gate"), 1, 0, 0, {}, picture(Qt::red),
                   QDateTime(QDate(2006, 3, 7), QTime(9, 5, 3)));
    EXPECT_EQ(e.ImageFile, imagesFolder() + QStringLiteral("Gate_2006;03;07 09;05;03.jpg"));
    EXPECT_TRUE(QFileInfo::exists(e.ImageFile));
}

// Two events of one camera within a second, or two cameras with one
// location, must each keep their own still: trimming one event would
// otherwise delete the other's picture.
TEST_F(EventStore, StillsOfTheSameSecondNeverReplaceEachOther)
{
    const QDateTime at(QDate(2020, 1, 2), QTime(3, 4, 5));
    QDir().mkpath(imagesFolder());
    // A file that happens to hold the next name is not ours to replace either.
    const QString foreign = imagesFolder() + QStringLiteral("Gate_2020;01;02 03;04;06.jpg");
    testsupport::writeFile(foreign, "not a still of ours");
    TCameraEvent first(TCameraEventType::MotionDetected, imagesFolder(), QStringLiteral("Gate"), 1, 0, 0, {},
                       picture(Qt::red), at);
    TCameraEvent second(TCameraEventType::MotionDetected, imagesFolder(), QStringLiteral("Gate"), 2, 0, 0, {},
                        picture(Qt::blue), at.addMSecs(400));
    // The first event takes the name of its own second; the second event, 400 ms later, finds that
    // name taken and the next one held by a foreign file, so it moves on a second at a time to the
    // first free name.
    EXPECT_EQ(first.ImageFile, imagesFolder() + QStringLiteral("Gate_2020;01;02 03;04;05.jpg"));
    EXPECT_EQ(second.ImageFile, imagesFolder() + QStringLiteral("Gate_2020;01;02 03;04;07.jpg"));
    EXPECT_EQ(testsupport::readFile(foreign), "not a still of ours");
    // The colour tells which event wrote which still.
    for (const auto &[event, blue] : {std::pair{&first, false}, std::pair{&second, true}}) {
        TKqJpegImage jpeg;
        ASSERT_TRUE(jpeg.LoadFromBytes(testsupport::readFile(event->ImageFile)));
        EXPECT_EQ(qBlue(jpeg.Bitmap().pixel(10, 10)) > 200, blue);
    }

    TCameraEventList store(100, storeFile());
    store.SetImagesFolder(imagesFolder());
    store.Append(first);
    store.Append(second);
    // Two events plus 99 make 101 against a limit of 100, so exactly the first record is dropped,
    // taking only its own still.
    for (int i = 0; i < 99; ++i) {
        TCameraEvent e = eventAt(3);
        store.Append(e);
    }
    EXPECT_FALSE(QFileInfo::exists(first.ImageFile));
    EXPECT_TRUE(QFileInfo::exists(second.ImageFile));
}

TEST_F(EventStore, EventWithoutPictureHasNoStillAndCreatesNoFolder)
{
    TCameraEvent e(TCameraEventType::CameraSwitchedOn, imagesFolder(), QStringLiteral("Gate"), 1, 0, 10, {}, QImage());
    EXPECT_TRUE(e.ImageFile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(imagesFolder()));
}

TEST_F(EventStore, StillThatCannotBeWrittenFailsTheEvent)
{
    // Only one missing level is created: a folder on an absent parent (an
    // unmounted drive) must not be built on the system disk.
    const QString deep = dir.filePath(QStringLiteral("absent/images/"));
    // Two levels are missing here, so writing the still fails and the constructor throws.
    EXPECT_THROW(TCameraEvent(TCameraEventType::MotionDetected, deep, QStringLiteral("Gate"), 1, 0, 0, {},
                              picture(Qt::red)),
                 ECameraEventError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("absent"))));
}

TEST(CameraEvent, PositionComesFromFrameRateAboveOne)
{
    struct Case {
        double frameRate;
        int32_t frame;
        double position;
    };
    // Position is frame divided by rate only when the rate is above 1: 3 frames at 2 per second
    // give 1.5, while rates of 1, 0.5, 0 or below give 0.
    const Case cases[] = {{25, 50, 2.0}, {2, 3, 1.5}, {1, 50, 0}, {0.5, 50, 0}, {0, 50, 0}, {-4, 50, 0}};
    for (const Case &c : cases) {
        TCameraEvent e(TCameraEventType::MotionDetected, QString(), QStringLiteral("x"), 1, c.frame, c.frameRate, {},
                       QImage());
        EXPECT_DOUBLE_EQ(e.PositionSec, c.position) << c.frameRate;
    }
}

TEST(CameraEvent, AssignCopiesEverythingButTheId)
{
    TCameraEvent a = eventAt(4, QStringLiteral("/i/a.jpg"));
    a.id = 17;
    a.VideoFile = QStringLiteral("/v/a.avi");
    a.PositionSec = 1.25;
    TCameraEvent b;
    b.id = 3;
    // b keeps its own id 3 while every other field comes from a.
    b.Assign(a);
    EXPECT_EQ(b.id, 3);
    EXPECT_EQ(b.CameraID, 4);
    EXPECT_EQ(b.VideoFile, a.VideoFile);
    EXPECT_EQ(b.ImageFile, a.ImageFile);
    EXPECT_EQ(b.DateTime, a.DateTime);
    EXPECT_EQ(b.PositionSec, 1.25);
}

TEST(EventStoreLimits, SetMaxEventsClamps)
{
    TCameraEventList store(0, QString());
    // Limits are held between 100 and 50000: 50 and -1 rise to 100, 60000 falls to 50000, and
    // values inside the range stay as given.
    const int cases[][2] = {{50, 100}, {60000, 50000}, {250, 250}, {100, 100}, {50000, 50000}, {-1, 100}};
    for (const auto &c : cases) {
        store.SetMaxEvents(c[0]);
        EXPECT_EQ(store.MaxEvents(), c[1]) << c[0];
    }
}

TEST_F(EventStore, AppendBeyondTheLimitDropsTheOldestAndItsStill)
{
    QDir().mkpath(imagesFolder());
    TCameraEventList store(100, storeFile());
    store.SetImagesFolder(imagesFolder());
    QStringList stills;
    // Fills the store to its limit of 100, each record naming its own still in the images folder.
    for (int i = 0; i < 100; ++i) {
        const QString still = imagesFolder() + QStringLiteral("s%1.jpg").arg(i);
        testsupport::writeFile(still, "jpeg");
        stills << still;
        TCameraEvent e = eventAt(1, still);
        store.Append(e);
    }
    ASSERT_EQ(store.Count(), 100);

    TCameraEvent extra = eventAt(2);
    // The 101st append still hands out id 101 and returns it, but the store keeps 100 records by
    // dropping id 1 and its still.
    EXPECT_EQ(store.Append(extra), 101);
    EXPECT_EQ(extra.id, 101);
    EXPECT_EQ(store.Count(), 100);
    EXPECT_FALSE(QFileInfo::exists(stills[0]));
    EXPECT_TRUE(QFileInfo::exists(stills[1]));
    EXPECT_FALSE(store.Locate(1));
    store.First();
    EXPECT_EQ(store.ReadCurrent().id, 2);

    // Each further append drops exactly one record, with its still.
    for (int i = 0; i < 99; ++i) {
        TCameraEvent e = eventAt(3);
        store.Append(e);
    }
    store.First();
    EXPECT_EQ(store.ReadCurrent().id, 101);
    EXPECT_EQ(QDir(imagesFolder()).entryList(QDir::Files).size(), 0);
}

// A store read from a file may name any path as a still: trimming deletes
// only files inside the images folder, with links and ".." resolved.
TEST_F(EventStore, TrimmingDeletesOnlyStillsInsideTheImagesFolder)
{
    QDir().mkpath(imagesFolder());
    const QString outside = dir.filePath(QStringLiteral("precious.txt"));
    const QString inside = imagesFolder() + QStringLiteral("ours.jpg");
    const QString link = imagesFolder() + QStringLiteral("link.jpg");
    struct Case {
        const char *why;
        QString imageFile;
        QString imagesFolder; // of the store; empty: none set
        bool deleted;
    };
    // Each case names a file as the still of three records and then pushes 100 more, so all three
    // crafted records are trimmed; only the first case may delete the file.
    const Case cases[] = {
        {"a still of ours", inside, imagesFolder(), true},
        {"an absolute path elsewhere", outside, imagesFolder(), false},
        {"a way out through ..", imagesFolder() + QStringLiteral("../precious.txt"), imagesFolder(), false},
        {"a link inside pointing out", link, imagesFolder(), false},
        {"a store that knows no images folder", inside, QString(), false},
    };
    for (const Case &c : cases) {
        // The files and the link are rebuilt for every case, since an earlier case may have
        // deleted them.
        testsupport::writeFile(outside, "keep me");
        testsupport::writeFile(inside, "jpeg");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(outside, link));
        QStringList reports;
        {
            // The store file is removed so each case starts empty, and the store lives in this
            // block so its destructor has run before the checks.
            QFile::remove(storeFile());
            TCameraEventList store(100, storeFile());
            store.SetImagesFolder(c.imagesFolder);
            // OnReport collects the store's messages about stills it refused to delete.
            store.OnReport = [&reports](const QString &text) { reports << text; };
            for (int i = 0; i < 3; ++i) {
                TCameraEvent crafted = eventAt(1, c.imageFile);
                store.Append(crafted);
            }
            for (int i = 0; i < 100; ++i) {
                TCameraEvent e = eventAt(2);
                store.Append(e);
            }
        }
        EXPECT_EQ(QFileInfo::exists(c.imageFile), !c.deleted) << c.why;
        EXPECT_EQ(testsupport::readFile(outside), "keep me") << c.why;
        // Refusals are told once, however many records name such files.
        EXPECT_EQ(reports.size(), c.deleted ? 0 : 1) << c.why;
        if (!reports.isEmpty())
            EXPECT_TRUE(reports.first().contains(c.imageFile)) << c.why;
    }
}

TEST_F(EventStore, QueueWithoutFileKeepsTheStillsOfDroppedEntries)
{
    const QString still = dir.filePath(QStringLiteral("kept.jpg"));
    testsupport::writeFile(still, "jpeg");
    // With no file the list acts as a queue: dropping a record leaves its still on disk.
    TCameraEventList queue(100, QString());
    TCameraEvent first = eventAt(1, still);
    queue.Append(first);
    for (int i = 0; i < 100; ++i) {
        TCameraEvent e = eventAt(2);
        queue.Append(e);
    }
    EXPECT_EQ(queue.Count(), 100);
    EXPECT_FALSE(queue.Locate(first.id));
    EXPECT_TRUE(QFileInfo::exists(still));
    // Save succeeds without writing any file; the folder still holds only the still.
    EXPECT_TRUE(queue.Save());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(EventStore, RecordsSurviveARestartExactlyAndIdsContinue)
{
    // Texts that an XML writer can damage: markup, CR LF, blanks only,
    // non-ASCII; a type outside the legend stays as it is.
    TCameraEvent odd;
    // A type value outside the enumeration is stored and read back as the raw number.
    odd.EventType = static_cast<TCameraEventType>(42);
    // A fractional day count that must come back bit for bit.
    odd.DateTime = 38783.378506944446;
    odd.PositionSec = 1.0 / 3.0;
    odd.FrameNumber = -7;
    odd.VideoFile = QStringLiteral("/v/a&b <c>.avi");
    odd.ImageFile = QStringLiteral("/i/x\r\ny\r.jpg");
    // The largest int32 camera number.
    odd.CameraID = 2147483647;
    odd.CameraLocation = QStringLiteral("  ");
    TCameraEvent plain = eventAt(5, QStringLiteral("/i/Küche_2006.jpg"));
    plain.CameraLocation = QStringLiteral("Küche \"Süd\"");
    {
        TCameraEventList store(250, storeFile());
        store.Append(odd);
        store.Append(plain);
        TCameraEvent third = eventAt(6);
        store.Append(third);
        // Deleting the newest before the save must not hand its id out again.
        ASSERT_TRUE(store.Locate(3));
        store.DeleteCurrent();
        ASSERT_TRUE(store.Save());
    }
    TCameraEventList store(250, storeFile());
    // A clean load leaves no report.
    EXPECT_TRUE(store.LoadReport().isEmpty());
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.LastId(), 3);
    const TCameraEvent *originals[] = {&odd, &plain};
    store.First();
    for (const TCameraEvent *o : originals) {
        ASSERT_FALSE(store.Eof());
        const TCameraEvent &r = store.ReadCurrent();
        EXPECT_EQ(r.id, o->id);
        EXPECT_EQ(static_cast<int>(r.EventType), static_cast<int>(o->EventType));
        EXPECT_EQ(r.DateTime, o->DateTime); // bit for bit
        EXPECT_EQ(r.PositionSec, o->PositionSec);
        EXPECT_EQ(r.FrameNumber, o->FrameNumber);
        EXPECT_EQ(r.VideoFile, o->VideoFile);
        EXPECT_EQ(r.ImageFile, o->ImageFile);
        EXPECT_EQ(r.CameraID, o->CameraID);
        EXPECT_EQ(r.CameraLocation, o->CameraLocation);
        store.Next();
    }
    EXPECT_TRUE(store.Eof());
    TCameraEvent next = eventAt(1);
    EXPECT_EQ(store.Append(next), 4);
}

// Fields are written as child elements of each CameraEvent, in this order.
TEST_F(EventStore, FileHoldsTheNineFieldsPerRecord)
{
    {
        TCameraEventList store(100, storeFile());
        TCameraEvent e = eventAt(1, QStringLiteral("/i/a.jpg"));
        store.Append(e);
    } // the destructor saves
    // The store saved on destruction, so the file is there to parse.
    pugi::xml_document doc;
    const QByteArray bytes = testsupport::readFile(storeFile());
    ASSERT_TRUE(doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    const pugi::xml_node record = doc.document_element().child("CameraEvent");
    ASSERT_TRUE(record);
    std::vector<std::string> names;
    for (pugi::xml_node f : record.children())
        names.emplace_back(f.name());
    EXPECT_EQ(names, (std::vector<std::string>{"DateTime", "id", "EventType", "VideoFile", "ImageFile", "FrameNumber",
                                               "PositionSec", "CameraID", "CameraLocation"}));
}

TEST_F(EventStore, CursorWalksLocatesAndDeletes)
{
    TCameraEventList store(100, QString());
    // An empty store is at its end, and ReadCurrent gives a default record: type 1, camera and
    // frame -1, id 0.
    EXPECT_TRUE(store.Eof());
    const TCameraEvent &empty = store.ReadCurrent();
    EXPECT_EQ(static_cast<int>(empty.EventType), 1);
    EXPECT_EQ(empty.CameraID, -1);
    EXPECT_EQ(empty.FrameNumber, -1);
    EXPECT_EQ(empty.id, 0);
    EXPECT_GT(empty.DateTime, 40000);

    for (int i = 1; i <= 5; ++i) {
        TCameraEvent e = eventAt(i);
        store.Append(e);
    }
    EXPECT_TRUE(store.Locate(3));
    EXPECT_EQ(store.ReadCurrent().CameraID, 3);
    // A failed Locate leaves the cursor on the last record found.
    EXPECT_FALSE(store.Locate(99));
    EXPECT_EQ(store.ReadCurrent().id, 3); // cursor unchanged
    // Deleting moves the cursor onto the following record, id 4.
    store.DeleteCurrent();
    EXPECT_EQ(store.ReadCurrent().id, 4); // moved to the following record
    EXPECT_FALSE(store.Locate(3));

    // Deleting while walking visits every remaining record once.
    std::vector<int32_t> seen;
    store.First();
    // Deleting advances the cursor by itself, so Next is called only when nothing was deleted; ids
    // 2 and 4 go while 1 and 5 remain.
    while (!store.Eof()) {
        seen.push_back(store.ReadCurrent().id);
        if (store.ReadCurrent().id % 2 == 0)
            store.DeleteCurrent();
        else
            store.Next();
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(store.Count(), 2);
    store.Next(); // past the end stays there
    EXPECT_TRUE(store.Eof());
    EXPECT_EQ(store.ReadCurrent().id, 5); // the last record when past the end
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_TRUE(store.Eof());
}

TEST_F(EventStore, UnreadableFileIsKeptAsideNotOverwritten)
{
    struct Case {
        const char *why;
        QByteArray content;
        bool keptAside;
    };
    // Content that is not empty but yields no store is moved aside, with the report naming the
    // aside file; an empty or blank file is read as an empty store and nothing is kept aside.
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
            TCameraEventList store(100, path);
            EXPECT_EQ(store.Count(), 0) << c.why;
            EXPECT_EQ(store.AsideFileName().isEmpty(), !c.keptAside) << c.why;
            if (c.keptAside) {
                EXPECT_EQ(testsupport::readFile(store.AsideFileName()), c.content) << c.why;
                EXPECT_TRUE(store.LoadReport().contains(store.AsideFileName())) << c.why;
            }
            TCameraEvent e = eventAt(1);
            EXPECT_EQ(store.Append(e), 1) << c.why;
        }
        // In every case the new store starts ids at 1 and, on destruction, writes a file that
        // reads back with that one record.
        TCameraEventList reread(100, path);
        EXPECT_EQ(reread.Count(), 1) << c.why;
    }
}

TEST_F(EventStore, FailedSaveKeepsTheTableForTheNextTry)
{
    const QString path = dir.filePath(QStringLiteral("later/events.xml"));
    // The parent folder does not exist yet, so the first Save fails.
    TCameraEventList store(100, path);
    TCameraEvent e = eventAt(1);
    store.Append(e);
    EXPECT_FALSE(store.Save());
    // The record stays in memory after the failure, and the second Save writes it once the folder
    // exists.
    EXPECT_EQ(store.Count(), 1);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("later"))));
    EXPECT_TRUE(store.Save());
    TCameraEventList reread(100, path);
    EXPECT_EQ(reread.Count(), 1);
}

TEST(EventDateTime, DaysConvertBothWays)
{
    const QDateTime at(QDate(2006, 3, 7), QTime(9, 5, 3, 250));
    // Days count from day zero, with the fraction as the time of day; milliseconds survive the
    // round trip, and 2.5 lands two days after day zero at noon.
    const double days = vs::DateTimeToDays(at);
    EXPECT_EQ(static_cast<int>(days), 38783);
    EXPECT_EQ(vs::DaysToDateTime(days), at);
    EXPECT_EQ(vs::DaysToDateTime(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(vs::DaysToDateTime(2.5), QDateTime(QDate(1900, 1, 1), QTime(12, 0)));
}
