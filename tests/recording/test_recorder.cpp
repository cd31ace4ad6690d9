#include "recording/vs_uAviFile.h"
#include "recording/vs_uVideoRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

QImage Solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// A picture with some detail, so compressed frames are not trivially tiny.
QImage Pattern(int w, int h, int seed)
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

bool HasLibx264() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

class Recorder : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString File(const QString &name) const { return dir.filePath(name); }

    // Opens a recorder the way a camera view does at this frame rate.
    void OpenAt(TVideoRecorder &rec, const QString &codec, int frameTime, int w, int h,
                const QString &name)
    {
        rec.Width = w;
        rec.Height = h;
        rec.FrameTime = frameTime;
        rec.filename = File(name);
        rec.SelectCodec(codec);
        rec.Open();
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
    const Case cases[] = {{"Gate", "/v/Gate_20080501_140309.avi"},
                          {"Front Door", "/v/Front Door_20080501_140309.avi"},
                          {"../etc", "/v/.._etc_20080501_140309.avi"},
                          {"..", "/v/__20080501_140309.avi"}};
    for (const Case &c : cases)
        EXPECT_EQ(BuildRecordingFileName(QStringLiteral("/v/"), QString::fromUtf8(c.location), opened)
                      .toStdString(),
                  c.name);
}

TEST(RecordingCopies, OnePerWholeFrameTimePlusOne)
{
    struct Case {
        int duration, frameTime;
        int64_t copies;
    };
    const Case cases[] = {{0, 100, 1}, {99, 100, 1}, {100, 100, 2}, {-40, 100, 1}, {1000, 100, 11}};
    for (const Case &c : cases)
        EXPECT_EQ(FrameCopies(c.duration, c.frameTime), c.copies) << c.duration << "/" << c.frameTime;
}

TEST(RecordingCopies, ContinuousFramesOnceMotionFramesTwice)
{
    struct Case {
        int frameRate, frameTime, continuous, motion;
    };
    // Frame rate 0 (automatic) and below: 125 ms everywhere, so both modes
    // write every frame twice.
    const Case cases[] = {{10, 100, 90, 101}, {25, 40, 38, 41}, {1, 1000, 500, 1001},
                          {0, 125, 125, 125}, {-1, 125, 125, 125}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frameRate);
        EXPECT_EQ(RecordingFrameTime(c.frameRate), c.frameTime);
        EXPECT_EQ(ContinuousFrameDuration(c.frameRate), c.continuous);
        EXPECT_EQ(MotionFrameDuration(c.frameRate), c.motion);
        const int64_t once = c.frameRate < 1 ? 2 : 1;
        EXPECT_EQ(FrameCopies(ContinuousFrameDuration(c.frameRate), c.frameTime), once);
        EXPECT_EQ(FrameCopies(MotionFrameDuration(c.frameRate), c.frameTime), 2);
    }
}

TEST_F(Recorder, ContinuousRecordingOf600FramesAt10FpsLastsOneMinute)
{
    TVideoRecorder rec;
    rec.MaxQueuedFrames = 1000; // this test is about the file, not drops
    OpenAt(rec, QStringLiteral("MJPG Motion JPEG"), RecordingFrameTime(10), 320, 240, QStringLiteral("c.avi"));
    for (int i = 0; i < 600; ++i)
        rec.AddFrame(Pattern(320, 240, i), ContinuousFrameDuration(10));
    rec.Close();
    ASSERT_TRUE(rec.LastError().isEmpty()) << rec.LastError().toStdString();

    const TAviInfo info = ReadAviInfo(File(QStringLiteral("c.avi")), true);
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.Handler, QStringLiteral("MJPG"));
    EXPECT_EQ(info.Codec, QStringLiteral("mjpeg"));
    EXPECT_EQ(info.Scale, 100u);
    EXPECT_EQ(info.Rate, 1000u);
    EXPECT_EQ(info.Quality, 5000u);
    EXPECT_EQ(info.Width, 320);
    EXPECT_EQ(info.Height, 240);
    EXPECT_EQ(info.Length, 600u);
    EXPECT_EQ(info.Frames, 600);
    EXPECT_EQ(info.KeyFrames, 600);
    EXPECT_DOUBLE_EQ(info.Seconds, 60.0);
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
        {"FMP4 MPEG-4", "FMP4", 125, 125, 15, 30},      // frame rate 0: twice
        {"XVID", "XVID", 100, 90, 25, 25},
    };
    if (HasLibx264())
        cases.push_back({"H264 H.264", "H264", 66, 60, 30, 30});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec);
        const QString name = QString::fromLatin1(c.handler) + QStringLiteral(".avi");
        TVideoRecorder rec;
        rec.MaxQueuedFrames = 1000;
        OpenAt(rec, QString::fromLatin1(c.codec), c.frameTime, 352, 288, name);
        for (int i = 0; i < c.adds; ++i)
            rec.AddFrame(Pattern(352, 288, i), c.duration);
        rec.Close();
        EXPECT_TRUE(rec.LastError().isEmpty()) << rec.LastError().toStdString();
        EXPECT_EQ(rec.FramesWritten(), c.frames);

        const TAviInfo info = ReadAviInfo(File(name), true);
        ASSERT_TRUE(info.Valid);
        EXPECT_EQ(info.Handler, QString::fromLatin1(c.handler));
        EXPECT_EQ(info.Scale, static_cast<uint32_t>(c.frameTime));
        EXPECT_EQ(info.Rate, 1000u);
        EXPECT_EQ(info.Width, 352);
        EXPECT_EQ(info.Height, 288);
        EXPECT_EQ(info.Frames, c.frames);
        EXPECT_EQ(info.Length, static_cast<uint32_t>(c.frames));
        EXPECT_FALSE(ReadAviFrame(File(name), c.frames - 1).isNull()) << "last frame decodes";
    }
}

TEST_F(Recorder, CodecErrorsAndNotOpen)
{
    TVideoRecorder rec;
    rec.Width = 320;
    rec.Height = 240;
    struct Case {
        const char *codec;
        const char *message;
    };
    // "No Compression" is refused by the view first; the recorder refuses
    // it too, as no compressor has that FourCC. H.261 only encodes
    // 176x144 and 352x288, so it is not available at 320x240.
    const Case cases[] = {{"ZZZZ", "No compressor for ZZZZ available"},
                          {"No Compression", "No compressor for No C available"},
                          {"H261", "No compressor for H261 available"}};
    for (const Case &c : cases) {
        try {
            rec.SelectCodec(QString::fromLatin1(c.codec));
            ADD_FAILURE() << c.codec << " was accepted";
        } catch (const ERecorderError &e) {
            EXPECT_EQ(e.Message().toStdString(), c.message);
        }
    }
    try {
        rec.AddFrame(Solid(320, 240, Qt::red), 90);
        ADD_FAILURE() << "frame accepted before open";
    } catch (const ERecorderError &e) {
        EXPECT_EQ(e.Message().toStdString(), "Video must be initialized.");
    }
}

TEST_F(Recorder, OpenErrors)
{
    TVideoRecorder rec;
    rec.SelectCodec(QStringLiteral("MJPG"));

    // A folder that does not exist: ENOENT as FFmpeg reports it.
    rec.filename = File(QStringLiteral("missing/x.avi"));
    try {
        rec.Open();
        ADD_FAILURE() << "opened in a missing folder";
    } catch (const ERecorderError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to create AVI video file. Err: $FFFFFFFE"));
    }
    EXPECT_FALSE(rec.IsOpen());

    // An old "file" that cannot be deleted (a non-empty folder of that name).
    rec.filename = File(QStringLiteral("busy.avi"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("busy.avi/inner")));
    try {
        rec.Open();
        ADD_FAILURE() << "replaced an undeletable file";
    } catch (const ERecorderError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not delete ") + rec.filename +
                                   QStringLiteral(" file might be in use. Try to close the folder if it's open in Explorer"));
        EXPECT_EQ(e.FileName(), rec.filename);
        EXPECT_FALSE(e.Reason().isEmpty()) << "says why too";
    }

    // An old recording of the same name is replaced, not appended to.
    rec.filename = File(QStringLiteral("old.avi"));
    QFile old(rec.filename);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    rec.Open();
    rec.AddFrame(Solid(320, 240, Qt::blue), 0);
    rec.Close();
    const TAviInfo info = ReadAviInfo(rec.filename, true);
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.Frames, 1);
}

// What the view needs to say which file failed and why; the texts stay.
TEST_F(Recorder, OpenErrorsNameTheFileAndTheSystemsReason)
{
    QFile plain(File(QStringLiteral("plain")));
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
        TVideoRecorder rec;
        rec.SelectCodec(QStringLiteral("MJPG"));
        rec.filename = File(c.name);
        try {
            rec.Open();
            ADD_FAILURE() << "opened";
        } catch (const ERecorderError &e) {
            const QString code = QStringLiteral("%1").arg(static_cast<uint32_t>(-c.err), 8, 16, QLatin1Char('0'));
            EXPECT_EQ(e.Message(), QStringLiteral("Failed to create AVI video file. Err: $") + code.toUpper());
            EXPECT_EQ(e.FileName(), rec.filename);
            EXPECT_EQ(e.Reason(), QString::fromLocal8Bit(strerror(c.err)));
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
    // file until Close drains it.
    if (HasLibx264())
        cases.push_back({"one frame, an encoder that holds it back", "H264", 1, false});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QString name =
            File(QStringLiteral("%1_%2_%3.avi").arg(QLatin1String(c.codec)).arg(c.frames).arg(c.destroy));
        {
            TVideoRecorder rec;
            OpenAt(rec, QString::fromLatin1(c.codec), 100, 320, 240, QFileInfo(name).fileName());
            for (int i = 0; i < c.frames; ++i)
                rec.AddFrame(Pattern(320, 240, i), 0);
            if (!c.destroy) {
                rec.Close();
                EXPECT_TRUE(rec.LastError().isEmpty()) << rec.LastError().toStdString();
                EXPECT_EQ(rec.FramesWritten(), c.frames);
            }
        }
        EXPECT_EQ(QFileInfo::exists(name), c.frames > 0);
        if (c.frames > 0) {
            const TAviInfo info = ReadAviInfo(name, true);
            ASSERT_TRUE(info.Valid);
            EXPECT_EQ(info.Frames, c.frames);
            EXPECT_FALSE(ReadAviFrame(name, 0).isNull());
        }
    }

    // Opened again at the same name, the file is made anew and kept once it
    // holds a frame.
    TVideoRecorder rec;
    OpenAt(rec, QStringLiteral("MJPG"), 100, 320, 240, QStringLiteral("again.avi"));
    rec.Close();
    rec.Open();
    rec.AddFrame(Pattern(320, 240, 1), 0);
    rec.Close();
    EXPECT_EQ(ReadAviInfo(rec.filename, true).Frames, 1);
}

// The name may have come to mean another file while the recorder was open
// (moved away and replaced): that file is not the recorder's to remove.
TEST_F(Recorder, CloseRemovesOnlyTheFileItsOpenCreated)
{
    TVideoRecorder rec;
    OpenAt(rec, QStringLiteral("MJPG"), 100, 320, 240, QStringLiteral("taken.avi"));
    ASSERT_TRUE(QFile::rename(rec.filename, File(QStringLiteral("moved.avi"))));
    testsupport::writeFile(rec.filename, "another program's file");
    rec.Close();
    EXPECT_EQ(testsupport::readFile(rec.filename), QByteArray("another program's file"));
}

TEST_F(Recorder, CodecListOffersWhatSelectAccepts)
{
    const QStringList list = ListCodecs(192, 108);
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
    EXPECT_EQ(fourCCs.contains(QStringLiteral("H264")), HasLibx264());
    EXPECT_EQ(fourCCs.removeDuplicates(), 0);

    // Every listed entry records at the list's size.
    for (const QString &entry : list.mid(1)) {
        SCOPED_TRACE(entry.toStdString());
        TVideoRecorder rec;
        rec.Width = 192;
        rec.Height = 108;
        rec.filename = File(entry.left(4).trimmed() + QStringLiteral(".avi"));
        EXPECT_NO_THROW({
            rec.SelectCodec(entry);
            rec.Open();
            rec.AddFrame(Pattern(192, 108, 1), 0);
            rec.Close();
        });
        EXPECT_TRUE(rec.LastError().isEmpty()) << rec.LastError().toStdString();
        const TAviInfo info = ReadAviInfo(rec.filename, true);
        EXPECT_EQ(info.Handler, entry.left(4));
        EXPECT_EQ(info.Frames, 1);
    }
}

TEST_F(Recorder, FramesAreCentredOnBlackWithoutScaling)
{
    // No codec: frames are stored uncompressed, so pixels compare exactly.
    TVideoRecorder rec;
    OpenAt(rec, QString(), 100, 64, 48, QStringLiteral("raw.avi"));
    QImage small = Solid(20, 10, Qt::white);
    small.setPixelColor(0, 0, Qt::red); // marks the top left corner
    rec.AddFrame(small, 0);
    QImage large = Solid(80, 60, Qt::green);
    large.setPixelColor(8, 6, Qt::blue); // the first pixel that fits
    rec.AddFrame(large, 0);
    rec.AddFrame(Solid(32, 24, Qt::white).convertToFormat(QImage::Format_ARGB32), 0);
    rec.Close();

    const QImage first = ReadAviFrame(rec.filename, 0);
    ASSERT_EQ(first.size(), QSize(64, 48));
    EXPECT_EQ(first.pixelColor(22, 19), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(23, 19), QColor(Qt::white));
    EXPECT_EQ(first.pixelColor(41, 28), QColor(Qt::white));
    for (QPoint black : {QPoint(21, 19), QPoint(22, 18), QPoint(42, 28), QPoint(41, 29), QPoint(0, 0),
                         QPoint(63, 47)})
        EXPECT_EQ(first.pixelColor(black), QColor(Qt::black)) << black.x() << "," << black.y();

    const QImage second = ReadAviFrame(rec.filename, 1);
    ASSERT_EQ(second.size(), QSize(64, 48));
    EXPECT_EQ(second.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(second.pixelColor(63, 47), QColor(Qt::green));

    const QImage third = ReadAviFrame(rec.filename, 2);
    EXPECT_EQ(third.pixelColor(16, 12), QColor(Qt::white)) << "other formats are converted";
    EXPECT_EQ(third.pixelColor(15, 12), QColor(Qt::black));
}

TEST_F(Recorder, CloseWaitsForEveryQueuedFrame)
{
    TVideoRecorder rec;
    rec.MaxQueuedFrames = 500;
    OpenAt(rec, QStringLiteral("MJPG"), 40, 640, 480, QStringLiteral("q.avi"));
    const QImage frame = Pattern(640, 480, 7);
    for (int i = 0; i < 300; ++i)
        rec.AddFrame(frame, 45); // two copies each
    rec.Close();
    EXPECT_EQ(rec.DroppedFrames(), 0);
    EXPECT_EQ(rec.FramesWritten(), 600);
    EXPECT_EQ(ReadAviInfo(rec.filename, true).Frames, 600);
}

TEST_F(Recorder, FullQueueDropsAndReportsFramesNeverLosesThemSilently)
{
    TVideoRecorder rec;
    rec.MaxQueuedFrames = 2;
    int64_t reported = 0;
    int reports = 0;
    rec.OnFramesDropped = [&](int64_t dropped) {
        reported += dropped;
        ++reports;
    };
    // Far larger frames than the encoder can take at the rate they are added.
    OpenAt(rec, QStringLiteral("MJPG"), 40, 1920, 1080, QStringLiteral("full.avi"));
    const int added = 60;
    const QImage frame = Pattern(1920, 1080, 3);
    int refused = 0;
    for (int i = 0; i < added; ++i)
        refused += !rec.AddFrame(frame, 0);
    rec.Close();

    EXPECT_GT(rec.DroppedFrames(), 0);
    EXPECT_EQ(refused, rec.DroppedFrames()) << "the caller learns of every drop";
    EXPECT_EQ(reported, rec.DroppedFrames()) << "every drop reported by close";
    EXPECT_LE(reports, 2) << "a burst is reported once, plus once at close";
    const int64_t inFile = ReadAviInfo(rec.filename, true).Frames;
    EXPECT_EQ(inFile, rec.FramesWritten());
    EXPECT_EQ(inFile + rec.DroppedFrames(), added);
}

TEST_F(Recorder, AKilledStationLeavesAPlayableFile)
{
    // What a killed process leaves is what it handed to the system: copy
    // the file while it is still open, after the writer's next flush.
    TVideoRecorder rec;
    rec.FlushIntervalMs = 50;
    rec.MaxQueuedFrames = 100; // a loaded machine must not turn this into a drop test
    OpenAt(rec, QStringLiteral("MJPG"), 100, 320, 240, QStringLiteral("live.avi"));
    for (int i = 0; i < 30; ++i)
        rec.AddFrame(Pattern(320, 240, i), 90);
    // The writer flushes within its period once it runs; a loaded machine
    // may delay that, so wait (generously) until the bytes are out.
    const QString copy = File(QStringLiteral("killed.avi"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(rec.filename, copy));
        const TAviInfo seen = ReadAviInfo(copy, true);
        if ((seen.Frames >= 30 && seen.Length >= 30) || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const TAviInfo info = ReadAviInfo(copy, true);
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.Handler, QStringLiteral("MJPG"));
    EXPECT_EQ(info.Frames, 30);
    EXPECT_EQ(info.Length, 30u) << "the header counts what was flushed";
    EXPECT_DOUBLE_EQ(info.Seconds, 3.0);
    EXPECT_FALSE(ReadAviFrame(copy, 29).isNull());
    // The RIFF size covers the file, so strict readers see every chunk.
    const QByteArray bytes = testsupport::readFile(copy);
    ASSERT_GE(bytes.size(), 8);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), static_cast<quint32>(bytes.size() - 8));
    rec.Close();
}
