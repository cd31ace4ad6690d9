// The camera view against the camera simulator and with frames handed in
// directly: switching, modes, events, the watchdog, recordings read back,
// the day roll, overlays and the Motion Detected timing.

#include "camsim.h"
#include "view_fixture.h"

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

using namespace viewtest;

namespace {

const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_views_camera"));

// A clock the test moves; read on the stream thread too.
struct FakeClock {
    std::atomic<int64_t> ms{0};
    QDateTime base = QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0));
    std::function<QDateTime()> fn()
    {
        return [this] { return base.addMSecs(ms.load()); };
    }
    void advance(int64_t delta) { ms += delta; }
};

QImage greyFrame(int w = 320, int h = 240, int grey = 128)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(grey, grey, grey));
    return image;
}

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
    int added;
    int64_t framesInFile;
    const char *recTime;
};

// Frames written per add and the recorded time, read back from the file.
TEST(CameraView, RecordingsReadBack)
{
    const RecordCase cases[] = {
        {"continuous at 10 fps: one copy, 600 frames are a minute", CameraMode::ContinuousRecording, 10, 600, 600,
            "0.02 hrs"},
        {"continuous at 0 fps: two copies, time label untouched", CameraMode::ContinuousRecording, 0, 20, 40,
            "00:00:00"},
        {"motion at 0 fps: two copies", CameraMode::MotionRecording, 0, 20, 40, "00:00:00"},
        {"motion at 10 fps: 101 ms per add is two copies", CameraMode::MotionRecording, 10, 20, 40, "0.00 hrs"},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.why);
        ViewFixture f(QStringLiteral("127.0.0.1:1"), c.frameRate);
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
                v.pipeline()->now = [] { return QDateTime::currentDateTime().addSecs(10); };
                v.pipeline()->motionDetected();
            }
            v.pipeline()->frameReceived(greyFrame(160, 120, i % 255), {});
            // Paced like a camera: the recorder drops (and counts) frames
            // it cannot queue, which is not what this case is about.
            ASSERT_TRUE(waitUntil(
                [&] { return v.pipeline()->recorder()->framesWritten() >= (i + 1) * c.framesInFile / c.added; }));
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
        EXPECT_EQ(info.frames, c.framesInFile);
        EXPECT_EQ(info.scale, uint32_t(c.frameRate < 1 ? 125 : 1000 / c.frameRate));
    }
}

TEST(CameraView, DayRollOpensANewFileNamedWithTheNewDate)
{
    FakeClock clock;
    clock.base = QDateTime(QDate(2026, 5, 1), QTime(23, 59, 58));
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraView &v = *f.view;
    v.pipeline()->switchCamera(true, false);
    v.pipeline()->frameReceived(greyFrame(), {});
    v.pipeline()->setMode(CameraMode::ContinuousRecording);
    const QString first = v.recordingFileName();
    EXPECT_TRUE(first.endsWith("Gate_20260501_235958.avi")) << first.toStdString();
    v.pipeline()->frameReceived(greyFrame(), {});
    v.pipeline()->checkDayChange();
    EXPECT_EQ(v.recordingFileName(), first) << "same day: no roll";

    clock.advance(3000); // 00:00:01 the next day
    v.pipeline()->checkDayChange();
    const QString second = v.recordingFileName();
    EXPECT_TRUE(second.endsWith("Gate_20260502_000001.avi")) << second.toStdString();
    EXPECT_EQ(v.mode(), CameraMode::ContinuousRecording);
    const AviInfo closed = readAviInfo(first, true);
    ASSERT_TRUE(closed.valid);
    EXPECT_EQ(closed.frames, 1);
}

// Two cameras at one location starting in the same second, and Record
// pressed off and on within a second: each recording keeps its own file,
// named in the usual form at the next free second.
TEST(CameraView, ANewRecordingNeverDeletesAnother)
{
    FakeClock clock;
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraView &v = *f.view;
    CameraView other;
    other.resize(340, 260);
    other.initialize(f.addCamera(QStringLiteral("127.0.0.1:1"), QStringLiteral("Gate")), &f.list, clock.fn());
    QStringList files;
    for (CameraView *view : {&v, &other}) {
        view->pipeline()->switchCamera(true, false);
        view->pipeline()->frameReceived(greyFrame(), {});
        view->pipeline()->setMode(CameraMode::ContinuousRecording);
        files << view->recordingFileName();
    }
    v.pipeline()->frameReceived(greyFrame(), {});
    v.pipeline()->setMode(CameraMode::Live);
    v.pipeline()->setMode(CameraMode::ContinuousRecording);
    files << v.recordingFileName();
    for (CameraView *view : {&v, &other}) {
        view->pipeline()->frameReceived(greyFrame(), {});
        view->pipeline()->frameReceived(greyFrame(), {});
        view->pipeline()->setMode(CameraMode::Live);
    }
    other.shutdown();

    const char *names[] = {"Gate_20260501_120000.avi", "Gate_20260501_120001.avi", "Gate_20260501_120002.avi"};
    const int64_t frames[] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(files[i].endsWith(names[i])) << files[i].toStdString();
        const AviInfo info = readAviInfo(files[i], true);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.frames, frames[i]);
    }
}

namespace {
// The view switched on and recording continuously, one frame in its file,
// its log records collected as "title: text".
void recordWithLog(CameraView &v, QStringList &log)
{
    QObject::connect(v.pipeline(), &CameraPipeline::logRecord,
        [&log](const QString &title, const QString &text) { log << title + QStringLiteral(": ") + text; });
    v.pipeline()->switchCamera(true, false);
    v.pipeline()->frameReceived(greyFrame(), {});
    v.pipeline()->setMode(CameraMode::ContinuousRecording);
    v.pipeline()->frameReceived(greyFrame(), {});
}
} // namespace

// The day's roll cannot make its file (the video folder is gone): the mode
// stays, the file is tried again every tick and recording resumes when it
// can; the reason is logged once, not every second.
TEST(CameraView, ARollThatCannotMakeItsFileIsTriedAgainEveryTick)
{
    FakeClock clock;
    clock.base = QDateTime(QDate(2026, 5, 1), QTime(23, 59, 58));
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraView &v = *f.view;
    QStringList log;
    recordWithLog(v, log);
    const QString first = v.recordingFileName();

    // A plain file where the folder should be: no user, not even root, can
    // create a folder or a file under it.
    const QString folder = f.list.folderVideoFiles;
    QFile blocker(f.dir.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.list.folderVideoFiles = blocker.fileName() + QStringLiteral("/video/");
    clock.advance(3000); // 00:00:01 the next day
    v.pipeline()->tick();
    v.pipeline()->tick();
    EXPECT_EQ(v.mode(), CameraMode::ContinuousRecording);
    EXPECT_EQ(v.pipeline()->recorder(), nullptr);
    EXPECT_EQ(log.filter(QStringLiteral("Gate: not recording")).size(), 1) << log.join('\n').toStdString();
    v.pipeline()->frameReceived(greyFrame(), {}); // nowhere to go; nothing breaks

    f.list.folderVideoFiles = folder;
    clock.advance(1000);
    v.pipeline()->tick();
    ASSERT_NE(v.pipeline()->recorder(), nullptr);
    const QString second = v.recordingFileName();
    EXPECT_TRUE(second.endsWith("Gate_20260502_000002.avi")) << second.toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Gate: recording again")).size(), 1);
    v.pipeline()->frameReceived(greyFrame(), {});
    v.pipeline()->setMode(CameraMode::Live);
    EXPECT_EQ(readAviInfo(first, true).frames, 1);
    EXPECT_EQ(readAviInfo(second, true).frames, 1);
}

QStringList recordings(const ConfigFixture &f)
{
    return QDir(f.list.folderVideoFiles).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
}

// A recording that got no frame (a camera that never answered, motion
// recording without motion) leaves no file, however it ends; one with a
// frame keeps its file.
TEST(CameraView, ARecordingWithoutAFrameLeavesNoFile)
{
    struct Case {
        const char *why;
        CameraMode mode;
        int frames;
        bool motion; // motion is reported before the frames
        std::function<void(ViewFixture &, FakeClock &)> end;
        int64_t framesKept; // 0: no file
    };
    const auto live = [](ViewFixture &f, FakeClock &) { f.view->pipeline()->setMode(CameraMode::Live); };
    const Case cases[] = {
        {"continuous, back to live", CameraMode::ContinuousRecording, 0, false, live, 0},
        {"continuous, switched off", CameraMode::ContinuousRecording, 0, false,
            [](ViewFixture &f, FakeClock &) { f.view->pipeline()->switchCamera(false, false); }, 0},
        {"continuous, shut down", CameraMode::ContinuousRecording, 0, false,
            [](ViewFixture &f, FakeClock &) { f.view->shutdown(); }, 0},
        {"continuous, view destroyed", CameraMode::ContinuousRecording, 0, false,
            [](ViewFixture &f, FakeClock &) { f.view.reset(); }, 0},
        {"continuous, two day rolls then live", CameraMode::ContinuousRecording, 0, false,
            [](ViewFixture &f, FakeClock &clock) {
                for (int day = 0; day < 2; ++day) {
                    clock.advance(24 * 3600 * 1000);
                    f.view->pipeline()->checkDayChange();
                    ASSERT_NE(f.view->pipeline()->recorder(), nullptr);
                }
                f.view->pipeline()->setMode(CameraMode::Live);
            },
            0},
        // Inside the grace after creation: what the detector sees counts for nothing.
        {"motion, frames but no motion", CameraMode::MotionRecording, 5, false, live, 0},
        {"continuous with frames", CameraMode::ContinuousRecording, 3, false, live, 3},
        {"motion with motion", CameraMode::MotionRecording, 3, true, live, 2 * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        FakeClock clock;
        ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock); // nothing listens there
        f.camera->recBeforeMotion = 1;
        f.camera->recAfterMotion = 1000;
        f.view->applyConfiguration(f.camera, false);
        CameraView &v = *f.view;
        v.pipeline()->switchCamera(true, false);
        v.pipeline()->setMode(c.mode);
        ASSERT_NE(v.pipeline()->recorder(), nullptr);
        ASSERT_EQ(recordings(f).size(), 1) << "the file is made at once";
        if (c.motion) {
            clock.advance(3000); // past the grace after creation
            v.pipeline()->motionDetected();
        }
        for (int i = 0; i < c.frames; ++i)
            v.pipeline()->frameReceived(greyFrame(320, 240, 60 + i), {});
        c.end(f, clock);
        const QStringList left = recordings(f);
        if (c.framesKept == 0) {
            EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
        const AviInfo info = readAviInfo(f.list.folderVideoFiles + left[0], true);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.frames, c.framesKept);
    }
}

// The same against the simulator: frames flow, yet a motion recording that
// sees no motion writes none, while a continuous one keeps them.
TEST(CameraView, OnlyARecordingThatGotFramesKeepsItsFileAgainstSimulator)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    const struct {
        CameraMode mode;
        bool kept;
    } cases[] = {{CameraMode::MotionRecording, false}, {CameraMode::ContinuousRecording, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        ViewFixture f(sim.address());
        f.camera->setMotionSensitivity(0); // never reports motion
        CameraView &v = *f.view;
        v.applyConfiguration(f.camera, false);
        v.pipeline()->switchCamera(true, false);
        v.pipeline()->setMode(c.mode);
        ASSERT_NE(v.pipeline()->recorder(), nullptr);
        const QString file = v.recordingFileName();
        const int64_t seen = v.pipeline()->frameCounter();
        ASSERT_TRUE(waitUntil([&] { return v.pipeline()->frameCounter() >= seen + 10; }));
        v.pipeline()->setMode(CameraMode::Live);
        EXPECT_EQ(QFileInfo::exists(file), c.kept);
        if (c.kept) {
            EXPECT_GE(readAviInfo(file, true).frames, 1);
        }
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

// A location and a folder of any length: the record names the camera by the
// start of its location, stays readable, and trying again every tick stays
// cheap.
TEST(CameraView, HugeNamesAreCutInTheLog)
{
    FakeClock clock;
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraView &v = *f.view;
    QStringList log;
    recordWithLog(v, log);

    const QString location = QStringLiteral("Gate ") + QString(300000 - 5, QLatin1Char('x'));
    f.camera->cameraLocation = location;
    const QString folder = f.dir.path() + QStringLiteral("/") + QString(300000, QLatin1Char('f')) + QStringLiteral("/");
    f.list.folderVideoFiles = folder;
    clock.advance(12 * 3600 * 1000); // midnight: the roll finds no place for its file
    for (int tick = 0; tick < 10; ++tick) {
        v.pipeline()->tick();
        clock.advance(1000);
    }
    EXPECT_EQ(v.pipeline()->recorder(), nullptr);
    const QStringList lost = log.filter(QStringLiteral(": not recording, "));
    ASSERT_EQ(lost.size(), 1) << "tried every tick, said once";
    const QString camera = location.left(80) + QChar(0x2026);
    EXPECT_TRUE(lost[0].startsWith(
        QStringLiteral("Recording: ") + camera + QStringLiteral(": not recording, ") + folder.left(200)))
        << lost[0].left(400).toStdString();
    const QString reason = QString::fromLocal8Bit(strerror(ENAMETOOLONG));
    EXPECT_TRUE(lost[0].contains(QStringLiteral("_20260502_000000.avi: ") + reason))
        << lost[0].right(400).toStdString();
    for (const QString &record : log)
        EXPECT_LT(record.size(), 4000) << record.left(200).toStdString();
}

// A still that cannot be written: the event goes on without it, and the
// record names the camera beside the file.
TEST(CameraView, AStillThatCannotBeWrittenIsLoggedWithTheCamera)
{
    ViewFixture f;
    testsupport::writeFile(f.dir.filePath(QStringLiteral("blocker")), "not a folder");
    f.list.folderImageFiles = f.dir.filePath(QStringLiteral("blocker")) + QStringLiteral("/images/");
    CameraView &v = *f.view;
    QStringList log;
    QObject::connect(v.pipeline(), &CameraPipeline::logRecord,
        [&](const QString &title, const QString &text) { log << title + QStringLiteral(": ") + text; });
    v.pipeline()->switchCamera(true, false);
    v.pipeline()->frameReceived(greyFrame(), {});
    v.pipeline()->switchCamera(false, false);
    ASSERT_EQ(f.sink.countOf(CameraEventType::CameraSwitchedOff), 1);
    EXPECT_TRUE(f.sink.events.back()->imageFile.isEmpty());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Exception: Gate: "))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(f.dir.filePath(QStringLiteral("blocker")))) << log[0].toStdString();
}

// Recording switched on before the camera's first frame: the file is made
// at a stand-in size, then again at the frames' size before the first one
// is written, so nothing is cropped.
TEST(CameraView, AFileOpenedBeforeTheFirstFrameTakesTheFramesSize)
{
    const struct {
        CameraMode mode;
        int64_t copies;
    } cases[] = {{CameraMode::ContinuousRecording, 1}, {CameraMode::MotionRecording, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        ViewFixture f;
        CameraView &v = *f.view;
        f.camera->recBeforeMotion = 1;
        f.camera->recAfterMotion = 1000;
        v.applyConfiguration(f.camera, false);
        v.pipeline()->switchCamera(true, false);
        v.pipeline()->setMode(c.mode);
        ASSERT_NE(v.pipeline()->recorder(), nullptr);
        const QString file = v.recordingFileName();
        if (c.mode == CameraMode::MotionRecording) {
            v.pipeline()->now = [] { return QDateTime::currentDateTime().addSecs(10); };
            v.pipeline()->motionDetected();
        }
        const int added = 6;
        for (int i = 0; i < added; ++i) {
            v.pipeline()->frameReceived(greyFrame(640, 480, 40 * i), {});
            ASSERT_TRUE(waitUntil([&] { return v.pipeline()->recorder()->framesWritten() >= i * c.copies; }));
        }
        EXPECT_EQ(v.recordingFileName(), file);
        v.pipeline()->setMode(CameraMode::Live);
        const AviInfo info = readAviInfo(file, true);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.width, 640);
        EXPECT_EQ(info.height, 480);
        EXPECT_EQ(info.frames, added * c.copies);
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

TEST(CameraView, MotionDetectedTiming)
{
    FakeClock clock;
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraView &v = *f.view;
    v.pipeline()->switchCamera(true, false);
    v.pipeline()->frameReceived(greyFrame(), {});

    // Within 2.5 s of creation motion is ignored.
    clock.advance(1000);
    v.pipeline()->motionDetected();
    EXPECT_FALSE(v.pipeline()->motionActive());

    v.pipeline()->setMode(CameraMode::MotionRecording); // mode start at t = 1 s
    f.sink.events.clear();
    auto at = [&](int64_t ms) { clock.ms = ms; };
    auto motionEvents = [&] { return f.sink.countOf(CameraEventType::MotionDetected); };

    at(3000);
    v.pipeline()->motionDetected();
    EXPECT_TRUE(v.pipeline()->motionActive());
    at(3500);
    v.pipeline()->checkMotionEvent();
    EXPECT_EQ(motionEvents(), 0) << "motion in the first 4 s after the switch is not reported";

    at(6000);
    v.pipeline()->motionDetected();
    at(6500);
    v.pipeline()->checkMotionEvent();
    ASSERT_EQ(motionEvents(), 1) << "first motion after a quiet spell";
    EXPECT_EQ(f.sink.events.back()->videoFile, v.recordingFileName());

    at(9000);
    v.pipeline()->motionDetected();
    at(21000);
    v.pipeline()->checkMotionEvent(); // 14.5 s after the check: too early
    at(22000);
    v.pipeline()->checkMotionEvent(); // 15.5 s: motion seen, but not armed
    EXPECT_EQ(motionEvents(), 1);

    at(38000);
    v.pipeline()->checkMotionEvent(); // a check more than 15 s later found nothing: armed
    at(38500);
    v.pipeline()->motionDetected();
    at(39000);
    v.pipeline()->checkMotionEvent();
    EXPECT_EQ(motionEvents(), 2);
}

TEST(CameraView, WatchdogRaisesOnceThenReconnectsQuietly)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    ViewFixture f(sim.address());
    CameraView &v = *f.view;
    v.pipeline()->connectionTimeoutSec = 3; // margin for a loaded machine before the camera goes away
    v.pipeline()->switchCamera(true, false);
    ASSERT_TRUE(waitUntil([&] { return !v.pipeline()->currentFrame().isNull(); }));
    v.pipeline()->setMode(CameraMode::ContinuousRecording);
    ASSERT_EQ(v.mode(), CameraMode::ContinuousRecording);
    sim.stop(); // the camera goes away for good

    ASSERT_TRUE(waitUntil([&] { return v.pipeline()->reconnectionAttempts() >= 3; }, 60000));
    EXPECT_EQ(f.sink.countOf(CameraEventType::CameraReconnectionAttempted), 1);
    EXPECT_EQ(v.mode(), CameraMode::ContinuousRecording) << "the mode is kept";
    EXPECT_TRUE(v.switchedOn());
    EXPECT_EQ(v.infoLabel->text(), QString::fromLatin1(CameraPipeline::kCheckConnectionText));
    EXPECT_TRUE(v.infoLabel->isVisibleTo(&v));
    EXPECT_EQ(f.sink.types(), (std::vector<int>{0, 2, 7}));
}

TEST(CameraView, WatchdogReconnectsToAStalledCamera)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10", "--fault", "stall:5"}));
    ViewFixture f(sim.address());
    CameraView &v = *f.view;
    v.pipeline()->connectionTimeoutSec = 2;
    v.pipeline()->switchCamera(true, false);
    ASSERT_TRUE(waitUntil([&] { return f.sink.countOf(CameraEventType::CameraReconnectionAttempted) == 1; }, 60000));
    const int64_t before = v.pipeline()->frameCounter();
    // The quiet switch-on opened the stream again and frames flow once more.
    ASSERT_TRUE(waitUntil([&] { return v.pipeline()->frameCounter() > before; }, 60000));
    EXPECT_FALSE(v.infoLabel->isVisibleTo(&v));
    EXPECT_EQ(f.sink.countOf(CameraEventType::CameraSwitchedOn), 1);
    EXPECT_EQ(v.mode(), CameraMode::Live);
}

} // namespace

namespace {

// Scripted motion from the simulator ends as a Motion Detected event with a
// still, and as frames around the motion in the recording.
TEST(CameraView, ScriptedMotionBecomesAnEventAndARecording)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", "10", "--script", "still:5,motion:3"}));
    ViewFixture f(sim.address());
    CameraView &v = *f.view;
    f.camera->recBeforeMotion = 5;
    f.camera->recAfterMotion = 10;
    v.applyConfiguration(f.camera, false);
    v.pipeline()->switchCamera(true, false);
    ASSERT_TRUE(waitUntil([&] { return !v.pipeline()->currentFrame().isNull(); }));
    v.pipeline()->setMode(CameraMode::MotionRecording);
    const QString file = v.recordingFileName();
    ASSERT_TRUE(waitUntil([&] { return f.sink.countOf(CameraEventType::MotionDetected) == 1; }, 60000));
    const CameraEvent &event = *f.sink.events.back();
    EXPECT_EQ(event.videoFile, file);
    EXPECT_TRUE(QFileInfo::exists(event.imageFile)) << event.imageFile.toStdString();
    // The window after a motion report is 10 frames long.
    ASSERT_TRUE(waitUntil([&] { return v.pipeline()->recordedFrameCount() >= 10; }));
    v.pipeline()->setMode(CameraMode::Live);
    const AviInfo info = readAviInfo(file, true);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.handler, "MJPG");
    EXPECT_EQ(info.frames % 2, 0) << "motion frames are written twice";
    EXPECT_GE(info.frames, 2 * 10) << "at least the frames after one motion report";
}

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
