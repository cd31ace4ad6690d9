// What a frame costs on its way: the screen gets only the part it shows, the
// detector and stills get whole frames, and Motion JPEG files keep the
// camera's own JPEG, with the overlay put on frames that waited in the
// buffer as it read when they arrived. Files are read back with FFmpeg's
// command-line tools, an independent reader.

#include "camera_fixture.h"
#include "camsim.h"
#include "jpeg_fixtures.h"
#include "pipeline_support.h"

#include "media/jpeg.h"
#include "pipeline/camera_pipeline.h"
#include "recording/avi_reader.h"
#include "recording/avi_recorder.h"
#include "recording/frame_overlay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace cameratest;

namespace {

const auto *const kQt = ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);

using testsupport::awaitUntil;

// A tool's standard output, or an empty text when it failed.
QString run(const QString &program, const QStringList &args)
{
    testsupport::ChildProcess tool;
    if (!tool.start(program, args))
        return {};
    QString out, line;
    while (tool.readLine(line, 30000))
        out += line + QLatin1Char('\n');
    return tool.wait(30000) == 0 ? out : QString();
}

// Frames in the file as FFmpeg counts them by decoding every one.
int decodedFrames(const QString &file)
{
    const QString out = run(QStringLiteral("/usr/bin/ffprobe"),
        {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
            "csv=p=0", file});
    bool ok = false;
    const int frames = out.trimmed().toInt(&ok);
    return ok ? frames : -1;
}

// The file's frames as stored, each one JPEG.
std::vector<QByteArray> storedFrames(const QString &file, const QString &folder)
{
    QDir().mkpath(folder);
    run(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-i", file, "-c", "copy", "-f", "image2", folder + QStringLiteral("/%05d.jpg")});
    std::vector<QByteArray> frames;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            frames.push_back(f.readAll());
    }
    return frames;
}

QImage decoded(const QByteArray &jpeg)
{
    JpegDecoder decoder;
    return decoder.loadFromBytes(jpeg) ? decoder.takeBitmap().copy() : QImage();
}

// Mean absolute difference of two pictures' channels inside area.
double meanDifference(const QImage &a, const QImage &b, const QRect &area)
{
    double sum = 0;
    int64_t count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *p = a.constScanLine(y) + 3 * area.left();
        const uchar *q = b.constScanLine(y) + 3 * area.left();
        for (int i = 0; i < 3 * area.width(); ++i, ++count)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return count ? sum / double(count) : 0;
}

// Whether every pixel of part equals the whole picture's at its place, in
// whatever formats (compared pixel by pixel: Qt converts large pictures on
// its thread pool, which the thread checker cannot follow).
bool samePixels(const QImage &part, const QImage &whole)
{
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (part.pixel(x, y) != whole.pixel(x, y))
                return false;
    return true;
}

struct FramePathFixture : ConfigFixture {
    CameraConfig *camera;
    std::unique_ptr<CameraPipeline> pipeline;
    EventSink sink;

    explicit FramePathFixture(const QString &address, FakeClock *clock = nullptr)
    {
        camera = addCamera(address, QStringLiteral("Yard"), 10);
        camera->cameraLocationOverlay = true;
        camera->cameraDateTimeOverlay = true;
        camera->cameraShadowOverlay = true;
        camera->cameraOverlayFont = QStringLiteral("DejaVu Sans:8:clYellow");
        pipeline = std::make_unique<CameraPipeline>(camera, &list, clock ? clock->fn() : CameraPipeline::Clock());
        pipeline->applyConfiguration(camera, false);
        sink.listen(pipeline.get());
    }
};

} // namespace

// A view shows the frame at its size from the top left, or scaled to fit:
// the stream decodes that corner, or at the smallest scale that still fills
// the view, and the corner holds exactly the whole frame's pixels, overlay
// included. Detection, and the still of an event, get the whole frame.
TEST(FramePath, TheScreenGetsOnlyWhatItShows)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "640x480", "--fps", "10"}));
    FramePathFixture f(sim.address());
    CameraPipeline &p = *f.pipeline;
    QImage shown;
    QObject::connect(&p, &CameraPipeline::frameShown, &f.sink.context, [&](const QImage &frame) { shown = frame; });
    p.switchCamera(true, false);

    const struct {
        QSize area;
        bool stretch;
        int scale;
        bool whole;
    } cases[] = {
        {{320, 200}, false, 1, false}, // a small view: its corner
        {{600, 100}, false, 1, false}, // wide enough to show part of the overlay
        {{170, 130}, true, 2, false}, // 173 x 130 shown: half size still fills it
        {{90, 60}, true, 8, false},
        {{1000, 800}, false, 1, false}, // larger than the frame: all of it, as the screen takes it
        {{1280, 960}, true, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.area.width());
        p.setShownArea(c.area, c.stretch);
        const QSize expected = c.whole || c.area.width() > 640 ? QSize(640, 480)
            : c.scale > 1                                      ? QSize(640 / c.scale, 480 / c.scale)
                                                               : QSize(-1, c.area.height());
        ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown,
            [&] {
                const CameraPipeline::Decoding &d = p.currentDecoding();
                return d.whole == c.whole && d.scaleDenominator == c.scale && shown.height() == expected.height();
            }))
            << p.currentDecoding().whole << " 1/" << p.currentDecoding().scaleDenominator << " " << shown.width() << "x"
            << shown.height();
        EXPECT_EQ(p.currentDecoding().frameSize, QSize(640, 480));
        const QImage still = p.stillFrame();
        ASSERT_EQ(still.size(), QSize(640, 480));
        if (c.whole) {
            EXPECT_EQ(shown.size(), QSize(640, 480));
        } else if (c.scale == 1) {
            EXPECT_GE(shown.width(), std::min(640, c.area.width()));
            EXPECT_EQ(shown.height(), std::min(480, c.area.height()));
            // In the screen's format, the pixels of the whole decode.
            EXPECT_EQ(shown.format(), QImage::Format_RGB32);
            EXPECT_TRUE(samePixels(shown, still));
        } else {
            EXPECT_EQ(shown.size(), QSize(640 / c.scale, 480 / c.scale));
        }
    }

    // Motion recording detects on whole frames; its first event's still,
    // taken while the frames were still decoded small, is whole too.
    p.setShownArea({320, 200}, false);
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return !p.currentDecoding().whole; }));
    p.setMode(CameraMode::MotionRecording);
    ASSERT_FALSE(f.sink.events.empty());
    const CameraEvent &event = *f.sink.events.back();
    EXPECT_EQ(event.eventType, CameraEventType::MotionRecordingSwitchedOn);
    EXPECT_EQ(QImage(event.imageFile).size(), QSize(640, 480));
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return p.currentDecoding().whole; }));
    EXPECT_EQ(shown.size(), QSize(640, 480));
}

// Continuous Motion JPEG recording stores the camera's JPEG: as it came
// without an overlay; with one, only the blocks under it coded again, so
// below them the picture is exactly the camera's. The file plays with an
// independent reader, every frame decodable.
TEST(FramePath, MotionJpegFilesHoldTheCamerasOwnFrames)
{
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        testsupport::CamSim sim;
        ASSERT_TRUE(sim.start({"--size", "640x480", "--fps", "10", "--content", "clock"}));
        FramePathFixture f(sim.address());
        f.camera->cameraLocationOverlay = overlay;
        f.camera->cameraDateTimeOverlay = overlay;
        CameraPipeline &p = *f.pipeline;
        p.applyConfiguration(f.camera, false);
        p.setShownArea({320, 240}, false);
        std::set<QByteArray> sent;
        QObject::connect(&p, &CameraPipeline::frameTaken, &f.sink.context,
            [&](const QImage &, const QByteArray &jpeg) { sent.insert(jpeg); });
        p.switchCamera(true, false);
        ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return !p.currentFrame().isNull(); }));
        p.setMode(CameraMode::ContinuousRecording);
        const QString file = p.recordingFileName();
        int ticks = 0;
        ASSERT_TRUE(awaitUntil(p, &CameraPipeline::ticked, [&] { return ++ticks > 2; }));
        const AviRecorder::Sources sources = p.recorder()->sources();
        p.setMode(CameraMode::Live);

        EXPECT_EQ(sources.compressed, 0);
        EXPECT_GT(overlay ? sources.overlayBlocks : sources.asSent, 5);
        const std::vector<QByteArray> stored = storedFrames(file, f.dir.path() + QStringLiteral("/stored"));
        ASSERT_GE(stored.size(), 10u);
        EXPECT_EQ(decodedFrames(file), int(stored.size()));
        for (const QByteArray &frame : stored) {
            if (!overlay) {
                EXPECT_TRUE(sent.count(frame)) << "a stored frame is not one the camera sent";
                continue;
            }
            // Below the overlay's rows of blocks, exactly one of the camera's frames.
            const QImage picture = decoded(frame);
            ASSERT_EQ(picture.size(), QSize(640, 480));
            const QRect below(0, 32, 640, 448);
            bool found = false;
            for (const QByteArray &jpeg : sent)
                if (decoded(jpeg).copy(below) == picture.copy(below)) {
                    found = true;
                    break;
                }
            EXPECT_TRUE(found) << "a stored frame differs from the camera's below its overlay";
        }
    }
}

// Frames that waited in the pre-motion buffer reach the file with the
// overlay of the moment they arrived, not of the moment they were written.
TEST(FramePath, FramesBeforeMotionGoToTheFileWithTheirOwnTime)
{
    FakeClock clock;
    FramePathFixture f(QStringLiteral("127.0.0.1:1"), &clock);
    f.camera->recBeforeMotion = 3;
    f.camera->recAfterMotion = 3;
    CameraPipeline &p = *f.pipeline;
    p.applyConfiguration(f.camera, false);
    p.switchCamera(true, false);
    p.setMode(CameraMode::MotionRecording);
    const QString file = p.recordingFileName();
    // The same picture every time, so that only the overlay's time tells
    // the frames apart and the detector sees no motion of its own.
    const QByteArray jpeg = fixtures::jpegFrame(640, 480, QColor(40, 90, 140));
    std::vector<QDateTime> times;
    for (int i = 0; i < 8; ++i) {
        clock.advance(1000);
        if (i == 5)
            p.motionDetected(); // frames 3, 4 and 5 go to the file
        times.push_back(clock.fn()());
        p.frameReceived(decoded(jpeg), jpeg);
    }
    ASSERT_GE(p.recordedFrameCount(), 1);
    p.setMode(CameraMode::Live);

    const std::vector<QByteArray> stored = storedFrames(file, f.dir.path() + QStringLiteral("/stored"));
    ASSERT_FALSE(stored.empty());
    const QImage first = decoded(stored.front());
    FrameOverlay overlay;
    overlay.apply(*f.camera);
    const auto withOverlay = [&](const QDateTime &at) {
        QImage picture = decoded(jpeg);
        overlay.draw(picture, at);
        return picture;
    };
    const QRect area = overlay.area(first, times[3]) | overlay.area(first, times[5]);
    ASSERT_FALSE(area.isEmpty());
    // Within one generation of loss: no further from the drawn frame than
    // the frame compressed whole, as files were made before.
    const QImage drawn = withOverlay(times[3]);
    const double oneGeneration =
        meanDifference(decoded(jpegEncode(drawn, std::clamp(AviRecorder().quality / 100, 1, 100))), drawn, area);
    const double own = meanDifference(first, drawn, area);
    EXPECT_LE(own, oneGeneration * 1.05);
    // Nearer to its own time's overlay than to any other second's.
    for (int i = 0; i < 8; ++i) {
        if (i != 3) {
            EXPECT_LT(own + 1.0, meanDifference(first, withOverlay(times[size_t(i)]), area)) << i;
        }
    }
}

// Frames the file cannot take as the camera sent them (another size than
// the file's, another codec) are compressed whole, as before; every path
// gives a file an independent reader decodes frame by frame.
TEST(FramePath, OtherSizesAndCodecsCompressTheWholePicture)
{
    const struct {
        const char *codec;
        QSize later; // the camera's size after its first frames
        bool asTheCameraSent;
    } cases[] = {
        {"MJPG Motion JPEG", {640, 480}, true},
        {"MJPG Motion JPEG", {320, 240}, false},
        {"FMP4 MPEG-4", {640, 480}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.later.width()));
        FakeClock clock;
        FramePathFixture f(QStringLiteral("127.0.0.1:1"), &clock);
        f.camera->cameraCodec = QString::fromLatin1(c.codec);
        CameraPipeline &p = *f.pipeline;
        p.switchCamera(true, false);
        const QByteArray first = fixtures::jpegFrame(640, 480, QColor(40, 90, 140));
        p.frameReceived(decoded(first), first);
        p.setMode(CameraMode::ContinuousRecording);
        ASSERT_NE(p.recorder(), nullptr);
        const QString file = p.recordingFileName();
        for (int i = 0; i < 10; ++i) {
            clock.advance(100);
            const QByteArray jpeg =
                i < 3 ? first : fixtures::jpegFrame(c.later.width(), c.later.height(), QColor(60, 90, 140), i);
            p.frameReceived(decoded(jpeg), jpeg);
        }
        p.recorder()->close(); // every queued frame written
        const AviRecorder::Sources sources = p.recorder()->sources();
        p.setMode(CameraMode::Live);
        if (c.asTheCameraSent) {
            EXPECT_EQ(sources.compressed, 0);
            EXPECT_GE(sources.overlayBlocks, 10);
        } else {
            EXPECT_GE(sources.compressed, 7);
        }
        const int frames = decodedFrames(file);
        EXPECT_GE(frames, 10);
        EXPECT_EQ(frames, readAviInfo(file, true).frames);
    }
}
