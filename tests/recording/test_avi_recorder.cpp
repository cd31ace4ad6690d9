#include "recording/avi_reader.h"
#include "recording/avi_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "small_file_system.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// A picture with some detail, so compressed frames are not trivially tiny.
QImage pattern(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            line[3 * x] = static_cast<uchar>(x + seed);
            line[3 * x + 1] = static_cast<uchar>(y * 2 + seed);
            line[3 * x + 2] = static_cast<uchar>((x ^ y) + seed * 3);
        }
    }
    return image;
}

bool hasLibx264() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

class Recorder : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Opens a recorder the way a camera view does at this frame rate.
    void openAt(AviRecorder &rec, const QString &codec, int frameTime, int w, int h, const QString &name)
    {
        rec.width = w;
        rec.height = h;
        rec.frameTime = frameTime;
        rec.filename = file(name);
        rec.selectCodec(codec);
        rec.open();
    }
};

} // namespace

TEST(RecordingFileName, FolderLocationAndOpeningTime)
{
    const QDateTime opened(QDate(2008, 5, 1), QTime(14, 3, 9));
    struct Case {
        const char *location;
        const char *name;
    };
    // Locations are used as typed, except parts that would leave the folder.
    const Case cases[] = {{"Gate", "/v/Gate_20080501_140309.avi"}, {"Front Door", "/v/Front Door_20080501_140309.avi"},
        {"../etc", "/v/.._etc_20080501_140309.avi"}, {"..", "/v/__20080501_140309.avi"}};
    for (const Case &c : cases)
        EXPECT_EQ(
            buildRecordingFileName(QStringLiteral("/v/"), QString::fromUtf8(c.location), opened).toStdString(), c.name);
}

TEST(RecordingCopies, OnePerWholeFrameTimePlusOne)
{
    struct Case {
        int duration, frameTime;
        int64_t copies;
    };
    const Case cases[] = {{0, 100, 1}, {99, 100, 1}, {100, 100, 2}, {-40, 100, 1}, {1000, 100, 11}};
    for (const Case &c : cases)
        EXPECT_EQ(frameCopies(c.duration, c.frameTime), c.copies) << c.duration << "/" << c.frameTime;
}

TEST(RecordingCopies, FrameTimeFromTheFrameRate)
{
    const std::pair<int, int> cases[] = {{10, 100}, {25, 40}, {1, 1000}, {0, 125}, {-1, 125}};
    for (const auto &[frameRate, frameTime] : cases)
        EXPECT_EQ(recordingFrameTime(frameRate), frameTime) << frameRate;
}

// Frames arriving every `interval` ms for `seconds` fill the grid of a
// 100 ms file (10 fps): slots per frame, in order, and the file's length.
TEST(FrameTimeline, KeepsRealTimeWhateverTheCamerasRate)
{
    struct Case {
        const char *camera;
        std::vector<int64_t> arrivals;
        std::vector<int64_t> copies; // per frame, the last one's from last()
    };
    const Case cases[] = {
        {"exact", {0, 100, 200, 300}, {1, 1, 1, 1}},
        {"jitter within half a frame costs nothing", {0, 140, 190, 310, 390}, {1, 1, 1, 1, 1}},
        {"slow: each frame repeated", {0, 250, 500}, {3, 2, 1}},
        {"fast: frames within one slot left out", {0, 16, 33, 50, 66, 83, 100, 116}, {0, 0, 1, 0, 0, 0, 0, 1}},
        {"a gap counts as at most 3 s", {0, 60000, 60100}, {30, 1, 1}},
        {"a clock that steps back counts as no time", {5000, 4000, 4100}, {0, 1, 1}},
        {"one frame alone", {7}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.camera);
        FrameTimeline timeline(100);
        std::vector<int64_t> copies;
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            const int64_t previous = timeline.next(c.arrivals[i]);
            if (i > 0)
                copies.push_back(previous);
        }
        copies.push_back(timeline.last());
        EXPECT_EQ(copies, c.copies);
        EXPECT_FALSE(timeline.holdsFrame());
    }
}

TEST_F(Recorder, ContinuousRecordingOf600FramesAt10FpsLastsOneMinute)
{
    AviRecorder rec;
    rec.maxQueuedFrames = 1000; // this test is about the file, not drops
    openAt(rec, QStringLiteral("MJPG Motion JPEG"), recordingFrameTime(10), 320, 240, QStringLiteral("c.avi"));
    for (int i = 0; i < 600; ++i)
        rec.addArrivedFrame(pattern(320, 240, i), int64_t(i) * 100);
    rec.close();
    ASSERT_TRUE(rec.lastError().isEmpty()) << rec.lastError().toStdString();

    const AviInfo info = readAviInfo(file(QStringLiteral("c.avi")), true);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.handler, QStringLiteral("MJPG"));
    EXPECT_EQ(info.codec, QStringLiteral("mjpeg"));
    EXPECT_EQ(info.scale, 100u);
    EXPECT_EQ(info.rate, 1000u);
    EXPECT_EQ(info.quality, 5000u);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.length, 600u);
    EXPECT_EQ(info.frames, 600);
    EXPECT_EQ(info.keyFrames, 600);
    EXPECT_DOUBLE_EQ(info.seconds, 60.0);
}

TEST_F(Recorder, EachCodecWritesItsFourCCAndTheCopies)
{
    struct Case {
        const char *codec; // as stored in the configuration
        const char *handler;
        int frameTime, duration, adds;
        int64_t frames;
    };
    std::vector<Case> cases = {
        {"MJPG Motion JPEG", "MJPG", 100, 101, 20, 40}, // motion recording: twice
        {"FMP4 MPEG-4", "FMP4", 125, 125, 15, 30}, // frame rate 0: twice
        {"XVID", "XVID", 100, 90, 25, 25},
    };
    if (hasLibx264())
        cases.push_back({"H264 H.264", "H264", 66, 60, 30, 30});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec);
        const QString name = QString::fromLatin1(c.handler) + QStringLiteral(".avi");
        AviRecorder rec;
        rec.maxQueuedFrames = 1000;
        openAt(rec, QString::fromLatin1(c.codec), c.frameTime, 352, 288, name);
        for (int i = 0; i < c.adds; ++i)
            rec.addFrame(pattern(352, 288, i), c.duration);
        rec.close();
        EXPECT_TRUE(rec.lastError().isEmpty()) << rec.lastError().toStdString();
        EXPECT_EQ(rec.framesWritten(), c.frames);

        const AviInfo info = readAviInfo(file(name), true);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.handler, QString::fromLatin1(c.handler));
        EXPECT_EQ(info.scale, static_cast<uint32_t>(c.frameTime));
        EXPECT_EQ(info.rate, 1000u);
        EXPECT_EQ(info.width, 352);
        EXPECT_EQ(info.height, 288);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.length, static_cast<uint32_t>(c.frames));
        EXPECT_FALSE(readAviFrame(file(name), c.frames - 1).isNull()) << "last frame decodes";
    }
}

TEST_F(Recorder, CodecErrorsAndNotOpen)
{
    AviRecorder rec;
    rec.width = 320;
    rec.height = 240;
    struct Case {
        const char *codec;
        const char *message;
    };
    // "No Compression" is refused by the view first; the recorder refuses
    // it too, as no compressor has that fourCc. H.261 only encodes
    // 176x144 and 352x288, so it is not available at 320x240.
    const Case cases[] = {{"ZZZZ", "No compressor for ZZZZ available"},
        {"No Compression", "No compressor for No C available"}, {"H261", "No compressor for H261 available"}};
    for (const Case &c : cases) {
        try {
            rec.selectCodec(QString::fromLatin1(c.codec));
            ADD_FAILURE() << c.codec << " was accepted";
        } catch (const RecorderError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
    }
    try {
        rec.addFrame(solid(320, 240, Qt::red), 90);
        ADD_FAILURE() << "frame accepted before open";
    } catch (const RecorderError &e) {
        EXPECT_EQ(e.message().toStdString(), "Video must be initialized.");
    }
}

TEST_F(Recorder, OpenErrors)
{
    AviRecorder rec;
    rec.selectCodec(QStringLiteral("MJPG"));

    // A folder that does not exist: ENOENT as FFmpeg reports it.
    rec.filename = file(QStringLiteral("missing/x.avi"));
    try {
        rec.open();
        ADD_FAILURE() << "opened in a missing folder";
    } catch (const RecorderError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to create AVI video file. Err: $FFFFFFFE"));
    }
    EXPECT_FALSE(rec.isOpen());

    // An old "file" that cannot be deleted (a non-empty folder of that name).
    rec.filename = file(QStringLiteral("busy.avi"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("busy.avi/inner")));
    try {
        rec.open();
        ADD_FAILURE() << "replaced an undeletable file";
    } catch (const RecorderError &e) {
        EXPECT_EQ(e.message(),
            QStringLiteral("Could not delete ") + rec.filename
                + QStringLiteral(" file might be in use. Try to close the folder if it's open in Explorer"));
        EXPECT_EQ(e.fileName(), rec.filename);
        EXPECT_FALSE(e.reason().isEmpty()) << "says why too";
    }

    // An old recording of the same name is replaced, not appended to.
    rec.filename = file(QStringLiteral("old.avi"));
    QFile old(rec.filename);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    rec.open();
    rec.addFrame(solid(320, 240, Qt::blue), 0);
    rec.close();
    const AviInfo info = readAviInfo(rec.filename, true);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.frames, 1);
}

// What the view needs to say which file failed and why; the texts stay.
TEST_F(Recorder, OpenErrorsNameTheFileAndTheSystemsReason)
{
    QFile plain(file(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char *why;
        QString name;
        int err;
    };
    const Case cases[] = {
        {"a folder that does not exist", QStringLiteral("missing/x.avi"), ENOENT},
        {"a file in the way of the folder", QStringLiteral("plain/x.avi"), ENOTDIR},
        {"a name longer than the file system takes", QString(300, QLatin1Char('n')) + QStringLiteral(".avi"),
            ENAMETOOLONG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        AviRecorder rec;
        rec.selectCodec(QStringLiteral("MJPG"));
        rec.filename = file(c.name);
        try {
            rec.open();
            ADD_FAILURE() << "opened";
        } catch (const RecorderError &e) {
            const QString code = QStringLiteral("%1").arg(static_cast<uint32_t>(-c.err), 8, 16, QLatin1Char('0'));
            EXPECT_EQ(e.message(), QStringLiteral("Failed to create AVI video file. Err: $") + code.toUpper());
            EXPECT_EQ(e.fileName(), rec.filename);
            EXPECT_EQ(e.reason(), QString::fromLocal8Bit(strerror(c.err)));
        }
    }
}

// A header without a frame is a file players refuse: it goes at close, by
// Close or by destruction, however the frames would have been encoded.
TEST_F(Recorder, AFileThatGotNoFrameIsRemovedOneWithAFrameIsKept)
{
    struct Case {
        const char *why;
        const char *codec;
        int frames;
        bool destroy; // closed by the destructor
    };
    std::vector<Case> cases = {
        {"no frame", "MJPG", 0, false},
        {"no frame, destroyed", "MJPG", 0, true},
        {"no frame, an encoder", "FMP4", 0, false},
        {"one frame", "MJPG", 1, false},
        {"one frame, destroyed", "MJPG", 1, true},
        {"one frame, an encoder", "FMP4", 1, false},
    };
    // An encoder that holds frames back until the end: nothing is in the
    // file until close() drains it.
    if (hasLibx264())
        cases.push_back({"one frame, an encoder that holds it back", "H264", 1, false});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QString name =
            file(QStringLiteral("%1_%2_%3.avi").arg(QLatin1String(c.codec)).arg(c.frames).arg(c.destroy));
        {
            AviRecorder rec;
            openAt(rec, QString::fromLatin1(c.codec), 100, 320, 240, QFileInfo(name).fileName());
            for (int i = 0; i < c.frames; ++i)
                rec.addFrame(pattern(320, 240, i), 0);
            if (!c.destroy) {
                rec.close();
                EXPECT_TRUE(rec.lastError().isEmpty()) << rec.lastError().toStdString();
                EXPECT_EQ(rec.framesWritten(), c.frames);
            }
        }
        EXPECT_EQ(QFileInfo::exists(name), c.frames > 0);
        if (c.frames > 0) {
            const AviInfo info = readAviInfo(name, true);
            ASSERT_TRUE(info.valid);
            EXPECT_EQ(info.frames, c.frames);
            EXPECT_FALSE(readAviFrame(name, 0).isNull());
        }
    }

    // Opened again at the same name, the file is made anew and kept once it
    // holds a frame.
    AviRecorder rec;
    openAt(rec, QStringLiteral("MJPG"), 100, 320, 240, QStringLiteral("again.avi"));
    rec.close();
    rec.open();
    rec.addFrame(pattern(320, 240, 1), 0);
    rec.close();
    EXPECT_EQ(readAviInfo(rec.filename, true).frames, 1);
}

// The name may have come to mean another file while the recorder was open
// (moved away and replaced): that file is not the recorder's to remove.
TEST_F(Recorder, CloseRemovesOnlyTheFileItsOpenCreated)
{
    AviRecorder rec;
    openAt(rec, QStringLiteral("MJPG"), 100, 320, 240, QStringLiteral("taken.avi"));
    ASSERT_TRUE(QFile::rename(rec.filename, file(QStringLiteral("moved.avi"))));
    testsupport::writeFile(rec.filename, "another program's file");
    rec.close();
    EXPECT_EQ(testsupport::readFile(rec.filename), QByteArray("another program's file"));
}

TEST_F(Recorder, CodecListOffersWhatSelectAccepts)
{
    const QStringList list = listCodecs(192, 108);
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first(), QStringLiteral("No Compression"));
    QStringList fourCCs;
    for (const QString &entry : list.mid(1)) {
        SCOPED_TRACE(entry.toStdString());
        ASSERT_GE(entry.size(), 6);
        EXPECT_EQ(entry[4], QLatin1Char(' '));
        EXPECT_LE(entry.size() - 5, 16) << "short name too long";
        fourCCs << entry.left(4);
    }
    EXPECT_TRUE(fourCCs.contains(QStringLiteral("MJPG")));
    EXPECT_TRUE(fourCCs.contains(QStringLiteral("FMP4")));
    EXPECT_EQ(fourCCs.contains(QStringLiteral("H264")), hasLibx264());
    EXPECT_EQ(fourCCs.removeDuplicates(), 0);

    // Every listed entry records at the list's size.
    for (const QString &entry : list.mid(1)) {
        SCOPED_TRACE(entry.toStdString());
        AviRecorder rec;
        rec.width = 192;
        rec.height = 108;
        rec.filename = file(entry.left(4).trimmed() + QStringLiteral(".avi"));
        EXPECT_NO_THROW({
            rec.selectCodec(entry);
            rec.open();
            rec.addFrame(pattern(192, 108, 1), 0);
            rec.close();
        });
        EXPECT_TRUE(rec.lastError().isEmpty()) << rec.lastError().toStdString();
        const AviInfo info = readAviInfo(rec.filename, true);
        EXPECT_EQ(info.handler, entry.left(4));
        EXPECT_EQ(info.frames, 1);
    }
}

TEST_F(Recorder, FramesAreCentredOnBlackWithoutScaling)
{
    // No codec: frames are stored uncompressed, so pixels compare exactly.
    AviRecorder rec;
    openAt(rec, QString(), 100, 64, 48, QStringLiteral("raw.avi"));
    QImage small = solid(20, 10, Qt::white);
    small.setPixelColor(0, 0, Qt::red); // marks the top left corner
    rec.addFrame(small, 0);
    QImage large = solid(80, 60, Qt::green);
    large.setPixelColor(8, 6, Qt::blue); // the first pixel that fits
    rec.addFrame(large, 0);
    rec.addFrame(solid(32, 24, Qt::white).convertToFormat(QImage::Format_ARGB32), 0);
    rec.close();

    const QImage first = readAviFrame(rec.filename, 0);
    ASSERT_EQ(first.size(), QSize(64, 48));
    EXPECT_EQ(first.pixelColor(22, 19), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(23, 19), QColor(Qt::white));
    EXPECT_EQ(first.pixelColor(41, 28), QColor(Qt::white));
    for (QPoint black : {QPoint(21, 19), QPoint(22, 18), QPoint(42, 28), QPoint(41, 29), QPoint(0, 0), QPoint(63, 47)})
        EXPECT_EQ(first.pixelColor(black), QColor(Qt::black)) << black.x() << "," << black.y();

    const QImage second = readAviFrame(rec.filename, 1);
    ASSERT_EQ(second.size(), QSize(64, 48));
    EXPECT_EQ(second.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(second.pixelColor(63, 47), QColor(Qt::green));

    const QImage third = readAviFrame(rec.filename, 2);
    EXPECT_EQ(third.pixelColor(16, 12), QColor(Qt::white)) << "other formats are converted";
    EXPECT_EQ(third.pixelColor(15, 12), QColor(Qt::black));
}

TEST_F(Recorder, CloseWaitsForEveryQueuedFrame)
{
    AviRecorder rec;
    rec.maxQueuedFrames = 500;
    openAt(rec, QStringLiteral("MJPG"), 40, 640, 480, QStringLiteral("q.avi"));
    const QImage frame = pattern(640, 480, 7);
    for (int i = 0; i < 300; ++i)
        rec.addFrame(frame, 45); // two copies each
    rec.close();
    EXPECT_EQ(rec.droppedFrames(), 0);
    EXPECT_EQ(rec.framesWritten(), 600);
    EXPECT_EQ(readAviInfo(rec.filename, true).frames, 600);
}

TEST_F(Recorder, FullQueueDropsAndReportsFramesNeverLosesThemSilently)
{
    AviRecorder rec;
    rec.maxQueuedFrames = 2;
    int64_t reported = 0;
    int reports = 0;
    rec.onFramesDropped = [&](int64_t dropped) {
        reported += dropped;
        ++reports;
    };
    // Far larger frames than the encoder can take at the rate they are added.
    openAt(rec, QStringLiteral("MJPG"), 40, 1920, 1080, QStringLiteral("full.avi"));
    const int added = 60;
    const QImage frame = pattern(1920, 1080, 3);
    int refused = 0;
    for (int i = 0; i < added; ++i)
        refused += !rec.addFrame(frame, 0);
    rec.close();

    EXPECT_GT(rec.droppedFrames(), 0);
    EXPECT_EQ(refused, rec.droppedFrames()) << "the caller learns of every drop";
    EXPECT_EQ(reported, rec.droppedFrames()) << "every drop reported by close";
    EXPECT_LE(reports, 2) << "a burst is reported once, plus once at close";
    const int64_t inFile = readAviInfo(rec.filename, true).frames;
    EXPECT_EQ(inFile, rec.framesWritten());
    EXPECT_EQ(inFile + rec.droppedFrames(), added);
}

TEST_F(Recorder, AKilledStationLeavesAPlayableFile)
{
    // What a killed process leaves is what it handed to the system: copy
    // the file while it is still open, after the writer's next flush.
    AviRecorder rec;
    rec.flushIntervalMs = 50;
    rec.maxQueuedFrames = 100; // a loaded machine must not turn this into a drop test
    openAt(rec, QStringLiteral("MJPG"), 100, 320, 240, QStringLiteral("live.avi"));
    for (int i = 0; i < 30; ++i)
        rec.addFrame(pattern(320, 240, i), 90);
    // The writer flushes within its period once it runs; a loaded machine
    // may delay that, so wait (generously) until the bytes are out.
    const QString copy = file(QStringLiteral("killed.avi"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(rec.filename, copy));
        const AviInfo seen = readAviInfo(copy, true);
        if ((seen.frames >= 30 && seen.length >= 30) || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const AviInfo info = readAviInfo(copy, true);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.handler, QStringLiteral("MJPG"));
    EXPECT_EQ(info.frames, 30);
    EXPECT_EQ(info.length, 30u) << "the header counts what was flushed";
    EXPECT_DOUBLE_EQ(info.seconds, 3.0);
    EXPECT_FALSE(readAviFrame(copy, 29).isNull());
    // The RIFF size covers the file, so strict readers see every chunk.
    const QByteArray bytes = testsupport::readFile(copy);
    ASSERT_GE(bytes.size(), 8);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), static_cast<quint32>(bytes.size() - 8));
    rec.close();
}

// A file that can grow no more (a size limit here, a full disk alike): the
// failure is told once, at an add or at close, with the file and the
// system's reason; nothing more goes in, and what went in stays playable.
TEST_F(Recorder, AWriteFailureIsToldOnceAndKeepsWhatWasWritten)
{
    AviRecorder rec;
    rec.maxQueuedFrames = 1000;
    rec.flushIntervalMs = 0;
    openAt(rec, QStringLiteral("MJPG Motion JPEG"), 100, 320, 240, QStringLiteral("full.avi"));
    QStringList told;
    {
        testsupport::FileSizeLimit limit(300 * 1024);
        for (int i = 0; i < 300; ++i) {
            try {
                rec.addArrivedFrame(pattern(320, 240, i), int64_t(i) * 100);
            } catch (const RecorderError &e) {
                told << e.message();
                EXPECT_EQ(e.fileName(), file(QStringLiteral("full.avi")));
                EXPECT_EQ(e.reason(), QStringLiteral("File too large"));
            }
        }
        rec.close();
    }
    if (told.isEmpty())
        told << rec.lastError();
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("Failed to write AVI video frame.")))
        << told.first().toStdString();
    EXPECT_GT(rec.framesWritten(), 0);
    EXPECT_LT(rec.framesWritten(), 300);

    const AviInfo info = readAviInfo(file(QStringLiteral("full.avi")), true);
    ASSERT_TRUE(info.valid);
    EXPECT_GT(info.frames, 0);
    EXPECT_FALSE(readAviFrame(file(QStringLiteral("full.avi")), 0).isNull());
}
