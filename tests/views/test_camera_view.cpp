// The camera view against the camera simulator and with frames handed in
// directly: switching, modes, events, the watchdog, recordings read back,
// the day roll, overlays and the Motion Detected timing.

#include "camera_fixture.h"
#include "camsim.h"

#include "motion/motion_detector.h"
#include "recording/avi_reader.h"
#include "recording/avi_recorder.h"
#include "views/camera_picture.h"
#include "views/camera_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include "qt_environment.h"

#include <atomic>
#include <cerrno>
#include <cstring>

using namespace cameratest;

namespace {

const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_views_camera"));

int messageBoxesWith(const QString &text)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == text)
            ++n;
    return n;
}

void closeMessageBoxes()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->close();
    processFor(50);
}

// A view on a configuration; the camera address may be a simulator or a
// closed port (frames are then handed in by the test).
struct ViewFixture : ConfigFixture {
    CameraConfig *camera;
    std::unique_ptr<CameraView> view;
    EventSink sink;

    explicit ViewFixture(
        const QString &address = QStringLiteral("127.0.0.1:1"), int frameRate = 10, FakeClock *clock = nullptr)
    {
        camera = addCamera(address, QStringLiteral("Gate"), frameRate);
        view = std::make_unique<CameraView>();
        view->resize(340, 260);
        view->initialize(camera, &list, clock ? clock->fn() : CameraPipeline::Clock());
        sink.listen(view->pipeline());
    }
    ~ViewFixture()
    {
        if (view)
            view->shutdown();
        view.reset();
        closeMessageBoxes();
    }
};

TEST(CameraView, LiveViewRecordAndSwitchOffAgainstSimulator)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", "10"}));
    ViewFixture f(sim.address());
    CameraView &v = *f.view;

    EXPECT_EQ(v.headerText(), "1 - Gate");
    EXPECT_EQ(v.accessibleName(), "1 - Gate");
    EXPECT_EQ(v.mode(), CameraMode::Off);
    EXPECT_FALSE(v.recordButton->isEnabled());

    v.onOffButton->click();
    EXPECT_TRUE(v.switchedOn());
    EXPECT_EQ(v.mode(), CameraMode::Live);
    EXPECT_TRUE(v.recordButton->isEnabled());
    EXPECT_EQ(v.iconIndexOf(v.onOffButton), CameraView::kOnOffIcon + 1);
    ASSERT_TRUE(waitUntil([&] { return !v.displayedPicture().isNull(); }));
    EXPECT_EQ(v.displayedPicture().size(), QSize(320, 240));

    processFor(1100);
    v.pipeline()->tick();
    EXPECT_TRUE(v.onOffButton->toolTip().startsWith("Switch ON/OFF\r fps=")) << v.onOffButton->toolTip().toStdString();

    v.recordButton->click();
    ASSERT_EQ(v.mode(), CameraMode::ContinuousRecording);
    EXPECT_TRUE(v.recordingMark->isVisibleTo(&v));
    const QString file = v.recordingFileName();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("Gate_")) << file.toStdString();
    ASSERT_TRUE(waitUntil([&] { return v.pipeline()->recordedFrameCount() >= 15; }));

    // Record while recording continuously goes back to Live View and closes the file.
    v.recordButton->click();
    EXPECT_EQ(v.mode(), CameraMode::Live);
    EXPECT_TRUE(v.recordingFileName().isEmpty());
    const int32_t recorded = v.pipeline()->recordedFrameCount();
    const AviInfo info = readAviInfo(file, true);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.handler, "MJPG");
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.frames, recorded);
    EXPECT_EQ(info.scale, 100u);
    EXPECT_EQ(info.rate, 1000u);

    v.onOffButton->click();
    EXPECT_FALSE(v.switchedOn());
    EXPECT_EQ(v.mode(), CameraMode::Off);
    EXPECT_TRUE(v.displayedPicture().isNull());
    EXPECT_EQ(f.sink.types(), (std::vector<int>{0, 2, 3, 1}));
    // Events carry the camera and, while recording, the file.
    EXPECT_EQ(f.sink.events[1]->cameraLocation, "Gate");
    EXPECT_EQ(f.sink.events[1]->cameraId, 1);
    EXPECT_EQ(f.sink.events[1]->videoFile, file);
    EXPECT_FALSE(f.sink.events[1]->imageFile.isEmpty());
    EXPECT_TRUE(f.sink.events[3]->videoFile.isEmpty());
}

TEST(CameraView, ModeRulesAndRefusals)
{
    ViewFixture f;
    CameraView &v = *f.view;
    v.pipeline()->switchCamera(true, false);
    v.pipeline()->frameReceived(greyFrame(), {});

    // Record while in motion recording keeps the file, raises 2 and no 5.
    v.motionButton->click();
    ASSERT_EQ(v.mode(), CameraMode::MotionRecording);
    const QString file = v.recordingFileName();
    v.recordButton->click();
    EXPECT_EQ(v.mode(), CameraMode::ContinuousRecording);
    EXPECT_EQ(v.recordingFileName(), file);
    EXPECT_EQ(f.sink.types(), (std::vector<int>{0, 4, 2}));
    EXPECT_EQ(v.iconIndexOf(v.recordButton), CameraView::kRecordIcon + 1);
    EXPECT_EQ(v.iconIndexOf(v.motionButton), CameraView::kMotionIcon);

    // Disk low: the next tick returns to Live View with event 3.
    v.pipeline()->setDiskLow(true);
    v.pipeline()->tick();
    EXPECT_EQ(v.mode(), CameraMode::Live);
    EXPECT_EQ(f.sink.types().back(), 3);
    v.recordButton->click();
    EXPECT_EQ(v.mode(), CameraMode::Live) << "recording refused while the disk is low";
    v.pipeline()->setDiskLow(false);

    // "No Compression" in any letter case refuses both recording modes.
    f.camera->cameraCodec = QStringLiteral("no compression");
    for (QToolButton *button : {v.recordButton, v.motionButton}) {
        button->click();
        EXPECT_EQ(v.mode(), CameraMode::Live);
    }
    EXPECT_GE(messageBoxesWith(QString::fromLatin1(CameraPipeline::kNoCompressionText)), 1);
    closeMessageBoxes();

    // Record and Motion do nothing while the camera is off.
    v.onOffButton->click();
    v.pipeline()->setMode(CameraMode::Off);
    EXPECT_FALSE(v.recordButton->isEnabled());
}

TEST(CameraView, CodecMessageAtEverySwitchOnWithoutBlocking)
{
    ViewFixture f;
    f.camera->cameraCodec = QStringLiteral("  ");
    CameraView &v = *f.view;
    v.pipeline()->switchCamera(true, false);
    // Shown without a nested message loop: we are back here at once.
    EXPECT_EQ(messageBoxesWith(QString::fromLatin1(CameraPipeline::kCodecNotSetText)), 1);
    closeMessageBoxes();
    v.pipeline()->switchCamera(true, true); // a reconnection shows it again
    EXPECT_EQ(messageBoxesWith(QString::fromLatin1(CameraPipeline::kCodecNotSetText)), 1);
    // Recording stays disabled as the message says.
    v.pipeline()->setMode(CameraMode::ContinuousRecording);
    EXPECT_EQ(v.mode(), CameraMode::Live);
}

struct RecordCase {
    const char *why;
    CameraMode mode;
    int frameRate;
    int intervalMs; // between the camera's frames
    int added;
    int64_t copies; // per frame in the file
    const char *recTime;
};

// Frames written per frame received and the recorded time, read back from
// the file: the file keeps the time the frames took.
TEST(CameraView, RecordingsReadBack)
{
    const RecordCase cases[] = {
        {"continuous at 10 fps: 600 frames are a minute", CameraMode::ContinuousRecording, 10, 100, 600, 1, "0.02 hrs"},
        {"continuous at 0 fps: a frame per 125 ms", CameraMode::ContinuousRecording, 0, 125, 20, 1, "0.00 hrs"},
        {"motion at 10 fps: once each", CameraMode::MotionRecording, 10, 100, 20, 1, "0.00 hrs"},
        {"a camera at half the rate: twice each", CameraMode::MotionRecording, 10, 200, 20, 2, "0.00 hrs"},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.why);
        FakeClock clock;
        ViewFixture f(QStringLiteral("127.0.0.1:1"), c.frameRate, &clock);
        CameraView &v = *f.view;
        // Motion recording writes what the frame buffer releases: one frame
        // kept, and a window long enough for every frame of the case.
        f.camera->recBeforeMotion = 1;
        f.camera->recAfterMotion = 1000;
        v.applyConfiguration(f.camera, false);
        v.pipeline()->switchCamera(true, false);
        v.pipeline()->frameReceived(greyFrame(160, 120), {});
        v.pipeline()->setMode(c.mode);
        ASSERT_EQ(v.mode(), c.mode);
        const QString file = v.recordingFileName();
        for (int i = 0; i < c.added; ++i) {
            if (c.mode == CameraMode::MotionRecording && i == 0) {
                // Past the grace after creation, then one motion report.
                clock.advance(10000);
                v.pipeline()->motionDetected();
            }
            clock.advance(c.intervalMs);
            v.pipeline()->frameReceived(greyFrame(160, 120, i % 255), {});
            // Paced like a camera: the recorder drops (and counts) frames
            // it cannot queue, which is not what this case is about. A
            // frame goes in when the next one arrives.
            ASSERT_TRUE(waitUntil([&] { return v.pipeline()->recorder()->framesWritten() >= i * c.copies; }));
        }
        EXPECT_EQ(v.pipeline()->recorder()->droppedFrames(), 0);
        v.pipeline()->tick();
        EXPECT_EQ(v.recordedTimeLabel->text(), c.recTime);
        v.pipeline()->setMode(CameraMode::Live);
        const AviInfo info = readAviInfo(file, true);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.handler, "MJPG");
        EXPECT_EQ(info.width, 160);
        EXPECT_EQ(info.height, 120);
        // The last frame, followed by none, lasts one frame time.
        EXPECT_EQ(info.frames, (c.added - 1) * c.copies + 1);
        EXPECT_EQ(info.scale, uint32_t(c.frameRate < 1 ? 125 : 1000 / c.frameRate));
    }
}

// A recording file that cannot be made is logged with the camera, the file
// and the system's reason, however recording was asked for.
TEST(CameraView, AFileThatCannotBeMadeIsLoggedWithCameraPathAndReason)
{
    struct Case {
        const char *why;
        QString folder; // below the temporary folder
        int err;
    };
    const Case cases[] = {
        {"a folder name too long for the file system", QString(300, QLatin1Char('f')) + QStringLiteral("/"),
            ENAMETOOLONG},
        {"a folder that cannot be made: a file is in its way", QStringLiteral("blocker/video/"), ENOTDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        FakeClock clock;
        ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
        testsupport::writeFile(f.dir.filePath(QStringLiteral("blocker")), "not a folder");
        CameraView &v = *f.view;
        QStringList log;
        QObject::connect(v.pipeline(), &CameraPipeline::logRecord,
            [&](const QString &title, const QString &text) { log << title + QStringLiteral(": ") + text; });
        v.pipeline()->switchCamera(true, false);
        v.pipeline()->frameReceived(greyFrame(), {});
        const QString good = f.list.folderVideoFiles;
        f.list.folderVideoFiles = f.dir.path() + QStringLiteral("/") + c.folder;
        const QString reason = QString::fromLocal8Bit(strerror(c.err));

        // From the button: the record names all three.
        v.recordButton->click();
        EXPECT_EQ(v.mode(), CameraMode::Live);
        ASSERT_EQ(log.size(), 1);
        const QString path = f.list.folderVideoFiles + QStringLiteral("Gate_20260501_120000.avi");
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("Exception: Gate: ") + path + QStringLiteral(": ") + reason))
            << log[0].toStdString();
        EXPECT_TRUE(log[0].contains(QStringLiteral("Failed to create AVI video file. Err: $"))) << log[0].toStdString();

        // From a roll at midnight: said once, though the name moves on every tick.
        log.clear();
        f.list.folderVideoFiles = good;
        v.pipeline()->setMode(CameraMode::ContinuousRecording);
        ASSERT_NE(v.pipeline()->recorder(), nullptr);
        f.list.folderVideoFiles = f.dir.path() + QStringLiteral("/") + c.folder;
        clock.advance(12 * 3600 * 1000);
        for (int tick = 0; tick < 3; ++tick) {
            v.pipeline()->tick();
            clock.advance(1000);
        }
        const QStringList lost = log.filter(QStringLiteral("Gate: not recording"));
        ASSERT_EQ(lost.size(), 1) << log.join('\n').toStdString();
        EXPECT_TRUE(lost[0].contains(f.list.folderVideoFiles + QStringLiteral("Gate_20260502_000000.avi: ") + reason))
            << lost[0].toStdString();
    }
}

TEST(CameraView, OverlayPixelsTopRightWithShadow)
{
    ViewFixture f;
    f.camera->cameraLocationOverlay = true;
    f.camera->cameraDateTimeOverlay = false;
    f.camera->cameraShadowOverlay = true;
    f.camera->cameraOverlayFont = QStringLiteral("DejaVu Sans:10:clBlack");
    CameraView &v = *f.view;
    v.applyConfiguration(f.camera, false);
    v.pipeline()->switchCamera(true, false);
    v.pipeline()->frameReceived(greyFrame(), {});
    const QImage shown = v.displayedPicture();
    ASSERT_FALSE(shown.isNull());
    int black = 0, white = 0, changedLeft = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            const bool isBlack = qRed(p) < 40 && qGreen(p) < 40;
            const bool isWhite = qRed(p) > 215 && qGreen(p) > 215;
            if (x < shown.width() / 2 || y > 30)
                changedLeft += isBlack || isWhite;
            black += isBlack;
            white += isWhite;
        }
    EXPECT_GT(black, 10) << "black text";
    EXPECT_GT(white, 10) << "white shadow behind black text";
    EXPECT_EQ(changedLeft, 0) << "the text stays in the top right corner";
    // The text ends 2 pixels from the right edge: the last two columns stay grey.
    for (int y = 0; y < 30; ++y)
        for (int x = shown.width() - 1; x >= shown.width() - 1; --x)
            EXPECT_EQ(qRed(shown.pixel(x, y)), 128);
}

} // namespace

namespace {

} // namespace

namespace {

// camsim answers requests made through a proxy, so it stands in for one: the
// camera's own address does not resolve and only the proxy reaches it.
TEST(CameraView, ProxySettingsReachTheStreamAndAChangeSwitchesOff)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    ConfigFixture config;
    config.list.proxyServer = QStringLiteral("127.0.0.1");
    config.list.proxyPort = sim.port();
    CameraConfig *camera = config.addCamera(QStringLiteral("camera.invalid"), QStringLiteral("Proxy"));
    camera->useProxy = true;
    CameraView v;
    EventSink sink;
    v.initialize(camera, &config.list);
    sink.listen(v.pipeline());
    v.pipeline()->switchCamera(true, false);
    EXPECT_TRUE(waitUntil([&] { return !v.pipeline()->currentFrame().isNull(); }));

    // Leaving the proxy switches the camera off.
    camera->useProxy = false;
    v.applyConfiguration(camera, false);
    EXPECT_FALSE(v.switchedOn());
    EXPECT_EQ(sink.types(), (std::vector<int>{0, 1}));
    v.shutdown();
    closeMessageBoxes();
}

// Every pixel different, so a picture drawn from the wrong place shows.
QImage patternFrame(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));
    return image;
}

TEST(CameraView, PictureDrawnFromTheTopLeftAndWhiteBesideIt)
{
    struct Case {
        QSize widget, frame;
        QRect painted; // the part repainted; empty: all of it
    };
    const Case cases[] = {
        {{340, 230}, {640, 480}, {}}, // a view shows the corner of a frame
        {{400, 300}, {320, 240}, {}}, // white right of and below the frame
        {{340, 230}, {640, 480}, {37, 21, 50, 40}}, // a partial repaint inside the frame
        {{400, 300}, {320, 240}, {300, 200, 80, 70}}, // one across the frame's corner
    };
    for (const Case &c : cases) {
        CameraPicture picture(nullptr);
        picture.resize(c.widget);
        const QImage frame = patternFrame(c.frame.width(), c.frame.height());
        picture.setPicture(frame);
        const QRect painted = c.painted.isEmpty() ? picture.rect() : c.painted;
        QImage target(c.widget, QImage::Format_RGB32);
        target.fill(Qt::black);
        picture.render(&target, painted.topLeft(), QRegion(painted));
        int wrong = 0;
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                // Nothing outside the repainted part is touched.
                const QRgb want = !painted.contains(x, y)         ? qRgb(0, 0, 0)
                    : x < c.frame.width() && y < c.frame.height() ? frame.pixel(x, y)
                                                                  : qRgb(255, 255, 255);
                wrong += target.pixel(x, y) != (want | 0xff000000u);
            }
        EXPECT_EQ(wrong, 0) << c.widget.width() << "x" << c.widget.height() << " frame " << c.frame.width() << "x"
                            << c.frame.height() << " at " << painted.x() << "," << painted.y();
    }
}

// While motion lasts the view shows the detector's working image: the frame
// before its overlays, tinted. The picture tints it and puts back what the
// overlays cover while it converts the part on screen; both what it paints
// and the whole picture must equal the detector's own working image, with
// tinted cells under the overlay text and at the edges.
TEST(CameraView, WhileMotionLastsThePictureIsTheWorkingImage)
{
    FakeClock clock;
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    f.camera->cameraLocationOverlay = true;
    f.camera->cameraDateTimeOverlay = true;
    f.camera->cameraShadowOverlay = true;
    f.camera->cameraOverlayFont = QStringLiteral("DejaVu Sans:10:clBlack");
    CameraView &v = *f.view;
    v.applyConfiguration(f.camera, false);
    v.pipeline()->switchCamera(true, false);
    clock.advance(3000); // past the grace after creation
    v.pipeline()->setMode(CameraMode::MotionRecording);

    MotionDetector reference;
    reference.setColumns(20);
    reference.setRows(20);
    reference.sensitivity = f.camera->motionSensitivity();

    const QImage still = patternFrame(320, 240);
    auto withBlocks = [&](std::initializer_list<QRect> blocks) {
        QImage frame = still;
        QPainter p(&frame);
        for (const QRect &r : blocks)
            p.fillRect(r, Qt::white);
        return frame;
    };
    const QImage frames[] = {
        still, // all cells against black
        withBlocks({{250, 0, 70, 30}, {100, 60, 80, 60}}), // under the overlay text
        withBlocks({{250, 0, 70, 30}, {100, 60, 80, 60}, {288, 216, 32, 24}}), // the bottom right corner
    };
    int tinted = 0;
    for (size_t i = 0; i < std::size(frames); ++i) {
        reference.processFrame(frames[i]);
        v.pipeline()->frameReceived(frames[i], {});
        ASSERT_TRUE(v.pipeline()->motionActive()) << "frame " << i;
        tinted += !reference.tint().empty();
        const QImage expected = reference.image();
        EXPECT_EQ(v.displayedPicture(), expected) << "frame " << i;

        QImage painted(v.pictureArea->size(), QImage::Format_RGB32);
        painted.fill(Qt::black);
        v.pictureArea->render(&painted);
        int wrong = 0;
        for (int y = 0; y < std::min(painted.height(), expected.height()); ++y)
            for (int x = 0; x < std::min(painted.width(), expected.width()); ++x)
                wrong += painted.pixel(x, y) != (expected.pixel(x, y) | 0xff000000u);
        EXPECT_EQ(wrong, 0) << "frame " << i;
    }
    EXPECT_EQ(tinted, 3);
    // Without motion the frame shows as buffered and recorded: with its overlays.
    v.pipeline()->frameReceived(frames[2], {});
    ASSERT_FALSE(v.pipeline()->motionActive());
    const QImage plain = v.displayedPicture();
    EXPECT_NE(plain, frames[2]);
    EXPECT_EQ(plain.copy(0, 40, 320, 200), frames[2].copy(0, 40, 320, 200));
}

// On screen the picture goes straight into the window's backing store: at
// the widget's place, only where it was asked to paint.
TEST(CameraView, PictureInTheWindowAtItsPlace)
{
    QWidget window;
    window.resize(300, 200);
    window.setStyleSheet(QStringLiteral("background: rgb(10, 20, 30);"));
    CameraPicture picture(&window);
    picture.setGeometry(13, 7, 250, 150);
    const QImage frame = patternFrame(320, 240);
    picture.setPicture(frame);
    window.show();
    const auto shown = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto matches = [&](const QImage &screen) {
        if (screen.size() != window.size())
            return -1; // not on screen yet
        int wrong = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const bool inside = picture.geometry().contains(x, y);
                const QRgb want = inside ? frame.pixel(x - 13, y - 7) : qRgb(10, 20, 30);
                wrong += screen.pixel(x, y) != (want | 0xff000000u);
            }
        return wrong;
    };
    ASSERT_TRUE(waitUntil([&] { return matches(shown()) == 0; }, 10000)) << matches(shown()) << " pixels wrong";

    // The next frame replaces it in place, the window around it untouched.
    QImage next = frame;
    next.fill(qRgb(200, 100, 50));
    picture.setPicture(next);
    const auto matchesNext = [&] {
        const QImage screen = shown();
        if (screen.size() != window.size())
            return -1;
        int wrong = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb want = picture.geometry().contains(x, y) ? qRgb(200, 100, 50) : qRgb(10, 20, 30);
                wrong += screen.pixel(x, y) != (want | 0xff000000u);
            }
        return wrong;
    };
    EXPECT_TRUE(waitUntil([&] { return matchesNext() == 0; }, 10000)) << matchesNext() << " pixels wrong";
}

TEST(CameraView, EveryFrameKeepsItsOwnPixels)
{
    // Pictures of past frames (the motion buffer, the display, a recorder's
    // queue) must not change when later frames arrive, also when some are
    // let go and their memory is used again, and across a change of size.
    ViewFixture f;
    CameraView &v = *f.view;
    v.pipeline()->switchCamera(true, false);
    struct Kept {
        QImage shown;
        int grey;
    };
    std::vector<Kept> kept;
    for (int i = 0; i < 40; ++i) {
        const int grey = 10 + i * 5;
        const QSize size = i >= 20 && i < 25 ? QSize(160, 120) : QSize(320, 240);
        QImage frame = greyFrame(size.width(), size.height(), grey);
        v.pipeline()->frameReceived(frame, {});
        EXPECT_EQ(qRed(frame.pixel(0, size.height() - 1)), grey) << "the caller's picture is its own";
        frame.fill(Qt::black);
        const QImage shown = v.displayedPicture();
        ASSERT_EQ(shown.size(), size) << "frame " << i;
        if (i % 3 == 0)
            kept.push_back({shown, grey});
    }
    for (const Kept &k : kept)
        EXPECT_EQ(qRed(k.shown.pixel(0, k.shown.height() - 1)), k.grey);
}

} // namespace
