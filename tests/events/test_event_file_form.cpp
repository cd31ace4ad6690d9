// The event store's file form: which member each element of a record
// carries, and how the store reads numbers (its own way, not the
// configuration's).

#include "events/event_store.h"

#include "test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(EventFileForm, EveryEventMemberTravelsInItsOwnElement)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.xml"));
    // The elements come in a fixed order with nothing between them and no XML declaration, and
    // CRLF follows the root. The stored day count appears as 38783.37850694445.
    const std::string expected = "<CameraEvents><LastId>1</LastId><CameraEvent><DateTime>38783.37850694445</DateTime>"
                                 "<id>1</id><EventType>6</EventType><VideoFile>/v/a.avi</VideoFile>"
                                 "<ImageFile>/i/a.jpg</ImageFile><FrameNumber>42</FrameNumber>"
                                 "<PositionSec>1.5</PositionSec><CameraID>3</CameraID>"
                                 "<CameraLocation>Gate</CameraLocation></CameraEvent></CameraEvents>\r\n";
    {
        // The block ends the store before the file is compared; the explicit save() must succeed.
        EventStore store(100, path);
        CameraEvent e;
        e.eventType = CameraEventType::MotionDetected;
        e.dateTime = 38783.378506944446;
        e.positionSec = 1.5;
        e.frameNumber = 42;
        e.videoFile = QStringLiteral("/v/a.avi");
        e.imageFile = QStringLiteral("/i/a.jpg");
        e.cameraId = 3;
        e.cameraLocation = QStringLiteral("Gate");
        store.append(e);
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(testsupport::readFile(path).toStdString(), expected);

    // Every number differs from the others, so a member read from another
    // element would show in the text written from what was read.
    EventStore back(100, path);
    // Reading the file back and writing it out again must give the same text, byte for byte.
    EXPECT_EQ(back.toXml(), expected);
}

TEST(EventFileForm, NumbersAreReadAsTheStoreWritesThem)
{
    struct Case {
        const char *why;
        const char *number; // as FrameNumber
        int32_t frameNumber;
        const char *fraction; // as PositionSec
        double positionSec;
    };
    // Whole numbers accept leading blanks and a plus sign, but not hexadecimal, trailing text, an
    // empty element or a value beyond 32 bits. Fractions also take leading blanks and exponents
    // such as 1e3, but not a plus sign. Every rejected text reads as 0.
    const Case cases[] = {
        {"plain", "7", 7, "1.5", 1.5},
        {"leading blanks", "  7", 7, " 1.5", 1.5},
        {"a plus sign on whole numbers only", "+7", 7, "+1.5", 0},
        {"no hexadecimal, unlike the configuration", "0x10", 0, "0x1p3", 0},
        {"no dollar hexadecimal either", "$10", 0, "1e3", 1000},
        {"nothing may follow", "7 ", 0, "1.5 ", 0},
        {"empty", "", 0, "", 0},
        {"beyond 32 bits", "2147483648", 0, "x", 0},
        {"the lowest number", "-2147483648", INT32_MIN, "-0.25", -0.25},
    };
    QByteArray text = "<CameraEvents>";
    for (const Case &c : cases) {
        text += QByteArray("<CameraEvent><FrameNumber>") + c.number + "</FrameNumber><PositionSec>" + c.fraction
            + "</PositionSec></CameraEvent>";
    }
    // Elements in any order, unknown ones among them.
    text += "<CameraEvent><CameraLocation>Yard</CameraLocation><Note>x</Note><CameraID>4</CameraID><id>9</id>"
            "<EventType>2</EventType></CameraEvent></CameraEvents>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.xml"));
    testsupport::writeFile(path, text);

    EventStore store(100, path);
    // Rejected numbers are not load errors, so the report stays empty.
    ASSERT_TRUE(store.loadReport().isEmpty()) << store.loadReport().toStdString();
    store.first();
    for (const Case &c : cases) {
        ASSERT_FALSE(store.eof()) << c.why;
        const CameraEvent &e = store.readCurrent();
        EXPECT_EQ(e.frameNumber, c.frameNumber) << c.why;
        EXPECT_EQ(e.positionSec, c.positionSec) << c.why;
        store.next();
    }
    ASSERT_FALSE(store.eof());
    const CameraEvent &last = store.readCurrent();
    EXPECT_EQ(last.cameraLocation, QStringLiteral("Yard"));
    EXPECT_EQ(last.cameraId, 4);
    EXPECT_EQ(last.id, 9);
    // EventType 2 maps to ContinuousRecordingSwitchedOn, and the unknown Note element is skipped.
    EXPECT_EQ(last.eventType, CameraEventType::ContinuousRecordingSwitchedOn);
}
