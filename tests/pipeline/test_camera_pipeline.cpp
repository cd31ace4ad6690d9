// One camera's pipeline without widgets, against the camera simulator and
// with frames handed in directly: recording files and their life (the day
// roll, lost and empty files, names that never collide), the watchdog, the
// Motion Detected timing and what goes to the log. Waits are for the
// pipeline's signals.

#include "camera_fixture.h"
#include "camsim.h"
#include "pipeline_support.h"
#include "small_file_system.h"

#include "pipeline/camera_pipeline.h"
#include "recording/avi_reader.h"
#include "recording/avi_recorder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace cameratest;

namespace {

const auto *const kQt = ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);

using testsupport::awaitUntil;

// A pipeline on a configuration; the camera address may be a simulator or a
// closed port (frames are then handed in by the test). Its events, log
// records ("title: text") and notice are collected.
struct PipelineFixture : ConfigFixture {
    CameraConfig *camera;
    std::unique_ptr<CameraPipeline> pipeline;
    EventSink sink;
    QStringList log;
    QString notice;
    bool noticeShown = false;
    QString outage;

    explicit PipelineFixture(
        const QString &address = QStringLiteral("127.0.0.1:1"), int frameRate = 10, FakeClock *clock = nullptr)
    {
        camera = addCamera(address, QStringLiteral("Gate"), frameRate);
        pipeline = std::make_unique<CameraPipeline>(camera, &list, clock ? clock->fn() : CameraPipeline::Clock());
        sink.listen(pipeline.get());
        QObject::connect(pipeline.get(), &CameraPipeline::logRecord, &sink.context,
            [this](const QString &title, const QString &text) { log << title + QStringLiteral(": ") + text; });
        QObject::connect(pipeline.get(), &CameraPipeline::outageChanged, &sink.context,
            [this](const QString &reason) { outage = reason; });
        QObject::connect(
            pipeline.get(), &CameraPipeline::noticeChanged, &sink.context, [this](const QString &text, bool shown) {
                notice = text;
                noticeShown = shown;
            });
    }
};

// Switched on and recording continuously, one frame in its file.
void recordWithLog(CameraPipeline &p)
{
    p.switchCamera(true, false);
    p.frameReceived(greyFrame(), {});
    p.setMode(CameraMode::ContinuousRecording);
    p.frameReceived(greyFrame(), {});
}

QStringList recordings(const ConfigFixture &f)
{
    return QDir(f.list.folderVideoFiles).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
}

TEST(CameraPipeline, DayRollOpensANewFileNamedWithTheNewDate)
{
    FakeClock clock;
    clock.base = QDateTime(QDate(2026, 5, 1), QTime(23, 59, 58));
    PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraPipeline &p = *f.pipeline;
    p.switchCamera(true, false);
    p.frameReceived(greyFrame(), {});
    p.setMode(CameraMode::ContinuousRecording);
    const QString first = p.recordingFileName();
    EXPECT_TRUE(first.endsWith("Gate_20260501_235958.avi")) << first.toStdString();
    p.frameReceived(greyFrame(), {});
    p.checkDayChange();
    EXPECT_EQ(p.recordingFileName(), first) << "same day: no roll";

    clock.advance(3000); // 00:00:01 the next day
    p.checkDayChange();
    const QString second = p.recordingFileName();
    EXPECT_TRUE(second.endsWith("Gate_20260502_000001.avi")) << second.toStdString();
    EXPECT_EQ(p.mode(), CameraMode::ContinuousRecording);
    const AviInfo closed = readAviInfo(first, true);
    ASSERT_TRUE(closed.valid);
    EXPECT_EQ(closed.frames, 1);
}

// Two cameras at one location starting in the same second, and Record
// pressed off and on within a second: each recording keeps its own file,
// named in the usual form at the next free second.
TEST(CameraPipeline, ANewRecordingNeverDeletesAnother)
{
    FakeClock clock;
    PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraPipeline &p = *f.pipeline;
    CameraPipeline other(f.addCamera(QStringLiteral("127.0.0.1:1"), QStringLiteral("Gate")), &f.list, clock.fn());
    QStringList files;
    for (CameraPipeline *camera : {&p, &other}) {
        camera->switchCamera(true, false);
        camera->frameReceived(greyFrame(), {});
        camera->setMode(CameraMode::ContinuousRecording);
        files << camera->recordingFileName();
    }
    clock.advance(100);
    p.frameReceived(greyFrame(), {});
    p.setMode(CameraMode::Live);
    p.setMode(CameraMode::ContinuousRecording);
    files << p.recordingFileName();
    for (CameraPipeline *camera : {&p, &other}) {
        for (int i = 0; i < 2; ++i) {
            clock.advance(100); // one frame time at 10 fps
            camera->frameReceived(greyFrame(), {});
        }
        camera->setMode(CameraMode::Live);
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

// The day's roll cannot make its file (the video folder is gone): the mode
// stays, the file is tried again every tick and recording resumes when it
// can; the reason is logged once, not every second.
TEST(CameraPipeline, ARollThatCannotMakeItsFileIsTriedAgainEveryTick)
{
    FakeClock clock;
    clock.base = QDateTime(QDate(2026, 5, 1), QTime(23, 59, 58));
    PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraPipeline &p = *f.pipeline;
    const QStringList &log = f.log;
    recordWithLog(p);
    const QString first = p.recordingFileName();

    // A plain file where the folder should be: no user, not even root, can
    // create a folder or a file under it.
    const QString folder = f.list.folderVideoFiles;
    QFile blocker(f.dir.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.list.folderVideoFiles = blocker.fileName() + QStringLiteral("/video/");
    clock.advance(3000); // 00:00:01 the next day
    p.tick();
    p.tick();
    EXPECT_EQ(p.mode(), CameraMode::ContinuousRecording);
    EXPECT_EQ(p.recorder(), nullptr);
    EXPECT_EQ(log.filter(QStringLiteral("Gate: not recording")).size(), 1) << log.join('\n').toStdString();
    p.frameReceived(greyFrame(), {}); // nowhere to go; nothing breaks

    f.list.folderVideoFiles = folder;
    clock.advance(1000);
    p.tick();
    ASSERT_NE(p.recorder(), nullptr);
    const QString second = p.recordingFileName();
    EXPECT_TRUE(second.endsWith("Gate_20260502_000002.avi")) << second.toStdString();
    // Told once the new file has taken frames.
    for (int i = 0; i < 2; ++i) {
        clock.advance(100);
        p.frameReceived(greyFrame(), {});
    }
    const auto told = [&] { return log.filter(QStringLiteral("Gate: recording again")).size(); };
    ASSERT_TRUE(awaitUntil(
        p, &CameraPipeline::ticked, [&] { return told() > 0; }, 10000));
    p.tick();
    EXPECT_EQ(told(), 1);
    p.setMode(CameraMode::Live);
    EXPECT_EQ(readAviInfo(first, true).frames, 1);
    EXPECT_EQ(readAviInfo(second, true).frames, 2);
}

// A recording that got no frame (a camera that never answered, motion
// recording without motion) leaves no file, however it ends; one with a
// frame keeps its file.
TEST(CameraPipeline, ARecordingWithoutAFrameLeavesNoFile)
{
    struct Case {
        const char *why;
        CameraMode mode;
        int frames;
        bool motion; // motion is reported before the frames
        std::function<void(PipelineFixture &, FakeClock &)> end;
        int64_t framesKept; // 0: no file
    };
    const auto live = [](PipelineFixture &f, FakeClock &) { f.pipeline->setMode(CameraMode::Live); };
    const Case cases[] = {
        {"continuous, back to live", CameraMode::ContinuousRecording, 0, false, live, 0},
        {"continuous, switched off", CameraMode::ContinuousRecording, 0, false,
            [](PipelineFixture &f, FakeClock &) { f.pipeline->switchCamera(false, false); }, 0},
        {"continuous, shut down", CameraMode::ContinuousRecording, 0, false,
            [](PipelineFixture &f, FakeClock &) { f.pipeline->shutdown(); }, 0},
        {"continuous, pipeline destroyed", CameraMode::ContinuousRecording, 0, false,
            [](PipelineFixture &f, FakeClock &) { f.pipeline.reset(); }, 0},
        {"continuous, two day rolls then live", CameraMode::ContinuousRecording, 0, false,
            [](PipelineFixture &f, FakeClock &clock) {
                for (int day = 0; day < 2; ++day) {
                    clock.advance(24 * 3600 * 1000);
                    f.pipeline->checkDayChange();
                    ASSERT_NE(f.pipeline->recorder(), nullptr);
                }
                f.pipeline->setMode(CameraMode::Live);
            },
            0},
        // Inside the grace after creation: what the detector sees counts for nothing.
        {"motion, frames but no motion", CameraMode::MotionRecording, 5, false, live, 0},
        {"continuous with frames", CameraMode::ContinuousRecording, 3, false, live, 3},
        {"motion with motion", CameraMode::MotionRecording, 3, true, live, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        FakeClock clock;
        PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock); // nothing listens there
        f.camera->recBeforeMotion = 1;
        f.camera->recAfterMotion = 1000;
        f.pipeline->applyConfiguration(f.camera, false);
        CameraPipeline &p = *f.pipeline;
        p.switchCamera(true, false);
        p.setMode(c.mode);
        ASSERT_NE(p.recorder(), nullptr);
        ASSERT_EQ(recordings(f).size(), 1) << "the file is made at once";
        if (c.motion) {
            clock.advance(3000); // past the grace after creation
            p.motionDetected();
        }
        for (int i = 0; i < c.frames; ++i) {
            clock.advance(100); // one frame time at 10 fps
            p.frameReceived(greyFrame(320, 240, 60 + i), {});
        }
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
TEST(CameraPipeline, OnlyARecordingThatGotFramesKeepsItsFileAgainstSimulator)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    const struct {
        CameraMode mode;
        bool kept;
    } cases[] = {{CameraMode::MotionRecording, false}, {CameraMode::ContinuousRecording, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        PipelineFixture f(sim.address());
        f.camera->setMotionSensitivity(0); // never reports motion
        CameraPipeline &p = *f.pipeline;
        p.applyConfiguration(f.camera, false);
        p.switchCamera(true, false);
        p.setMode(c.mode);
        ASSERT_NE(p.recorder(), nullptr);
        const QString file = p.recordingFileName();
        const int64_t seen = p.frameCounter();
        ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return p.frameCounter() >= seen + 10; }));
        p.setMode(CameraMode::Live);
        EXPECT_EQ(QFileInfo::exists(file), c.kept);
        if (c.kept) {
            EXPECT_GE(readAviInfo(file, true).frames, 1);
        }
    }
}

// A location and a folder of any length: the record names the camera by the
// start of its location, stays readable, and trying again every tick stays
// cheap.
TEST(CameraPipeline, HugeNamesAreCutInTheLog)
{
    FakeClock clock;
    PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraPipeline &p = *f.pipeline;
    const QStringList &log = f.log;
    recordWithLog(p);

    const QString location = QStringLiteral("Gate ") + QString(300000 - 5, QLatin1Char('x'));
    f.camera->cameraLocation = location;
    const QString folder = f.dir.path() + QStringLiteral("/") + QString(300000, QLatin1Char('f')) + QStringLiteral("/");
    f.list.folderVideoFiles = folder;
    clock.advance(12 * 3600 * 1000); // midnight: the roll finds no place for its file
    for (int tick = 0; tick < 10; ++tick) {
        p.tick();
        clock.advance(1000);
    }
    EXPECT_EQ(p.recorder(), nullptr);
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
TEST(CameraPipeline, AStillThatCannotBeWrittenIsLoggedWithTheCamera)
{
    PipelineFixture f;
    testsupport::writeFile(f.dir.filePath(QStringLiteral("blocker")), "not a folder");
    f.list.folderImageFiles = f.dir.filePath(QStringLiteral("blocker")) + QStringLiteral("/images/");
    CameraPipeline &p = *f.pipeline;
    const QStringList &log = f.log;
    p.switchCamera(true, false);
    p.frameReceived(greyFrame(), {});
    p.switchCamera(false, false);
    ASSERT_EQ(f.sink.countOf(CameraEventType::CameraSwitchedOff), 1);
    EXPECT_TRUE(f.sink.events.back()->imageFile.isEmpty());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Exception: Gate: "))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(f.dir.filePath(QStringLiteral("blocker")))) << log[0].toStdString();
}

// Recording switched on before the camera's first frame: the file is made
// at a stand-in size, then again at the frames' size before the first one
// is written, so nothing is cropped.
TEST(CameraPipeline, AFileOpenedBeforeTheFirstFrameTakesTheFramesSize)
{
    for (const CameraMode mode : {CameraMode::ContinuousRecording, CameraMode::MotionRecording}) {
        SCOPED_TRACE(int(mode));
        FakeClock clock;
        PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
        CameraPipeline &p = *f.pipeline;
        f.camera->recBeforeMotion = 1;
        f.camera->recAfterMotion = 1000;
        p.applyConfiguration(f.camera, false);
        p.switchCamera(true, false);
        p.setMode(mode);
        ASSERT_NE(p.recorder(), nullptr);
        const QString file = p.recordingFileName();
        if (mode == CameraMode::MotionRecording) {
            clock.advance(10000); // past the grace after creation
            p.motionDetected();
        }
        const int added = 6;
        for (int i = 0; i < added; ++i) {
            clock.advance(100); // one frame time at 10 fps
            p.frameReceived(greyFrame(640, 480, 40 * i), {}); // fewer than the recorder queues
        }
        EXPECT_EQ(p.recordingFileName(), file);
        p.setMode(CameraMode::Live);
        const AviInfo info = readAviInfo(file, true);
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.width, 640);
        EXPECT_EQ(info.height, 480);
        EXPECT_EQ(info.frames, added);
    }
}

TEST(CameraPipeline, MotionDetectedTiming)
{
    FakeClock clock;
    PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    CameraPipeline &p = *f.pipeline;
    p.switchCamera(true, false);
    p.frameReceived(greyFrame(), {});

    // Within 2.5 s of creation motion is ignored.
    clock.advance(1000);
    p.motionDetected();
    EXPECT_FALSE(p.motionActive());

    p.setMode(CameraMode::MotionRecording); // mode start at t = 1 s
    f.sink.events.clear();
    auto at = [&](int64_t ms) { clock.ms = ms; };
    auto motionEvents = [&] { return f.sink.countOf(CameraEventType::MotionDetected); };

    at(3000);
    p.motionDetected();
    EXPECT_TRUE(p.motionActive());
    at(3500);
    p.checkMotionEvent();
    EXPECT_EQ(motionEvents(), 0) << "motion in the first 4 s after the switch is not reported";

    at(6000);
    p.motionDetected();
    at(6500);
    p.checkMotionEvent();
    ASSERT_EQ(motionEvents(), 1) << "first motion after a quiet spell";
    EXPECT_EQ(f.sink.events.back()->videoFile, p.recordingFileName());

    at(9000);
    p.motionDetected();
    at(21000);
    p.checkMotionEvent(); // 14.5 s after the check: too early
    at(22000);
    p.checkMotionEvent(); // 15.5 s: motion seen, but not armed
    EXPECT_EQ(motionEvents(), 1);

    at(38000);
    p.checkMotionEvent(); // a check more than 15 s later found nothing: armed
    at(38500);
    p.motionDetected();
    at(39000);
    p.checkMotionEvent();
    EXPECT_EQ(motionEvents(), 2);
}

TEST(CameraPipeline, WatchdogRaisesOnceThenReconnectsQuietly)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    PipelineFixture f(sim.address());
    CameraPipeline &p = *f.pipeline;
    p.connectionTimeoutSec = 3; // margin for a loaded machine before the camera goes away
    p.switchCamera(true, false);
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return !p.currentFrame().isNull(); }));
    p.setMode(CameraMode::ContinuousRecording);
    ASSERT_EQ(p.mode(), CameraMode::ContinuousRecording);
    sim.stop(); // the camera goes away for good

    ASSERT_TRUE(awaitUntil(
        p, &CameraPipeline::ticked, [&] { return p.reconnectionAttempts() >= 3; }, 60000));
    EXPECT_EQ(f.sink.countOf(CameraEventType::CameraReconnectionAttempted), 1);
    EXPECT_EQ(p.mode(), CameraMode::ContinuousRecording) << "the mode is kept";
    EXPECT_TRUE(p.switchedOn());
    EXPECT_EQ(f.notice, QString::fromLatin1(CameraPipeline::kCheckConnectionText));
    EXPECT_TRUE(f.noticeShown);
    EXPECT_EQ(f.sink.types(), (std::vector<int>{0, 2, 7}));
}

// A camera that stalls goes dark until the watchdog reconnects it: one
// record when it went dark, one when frames flow again.
TEST(CameraPipeline, WatchdogReconnectsToAStalledCamera)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10", "--fault", "stall:5"}));
    PipelineFixture f(sim.address());
    CameraPipeline &p = *f.pipeline;
    p.connectionTimeoutSec = 2;
    p.switchCamera(true, false);
    ASSERT_TRUE(awaitUntil(
        p, &CameraPipeline::cameraEvent,
        [&] { return f.sink.countOf(CameraEventType::CameraReconnectionAttempted) == 1; }, 60000));
    const int64_t before = p.frameCounter();
    // The quiet switch-on opened the stream again and frames flow once more.
    ASSERT_TRUE(awaitUntil(
        p, &CameraPipeline::frameShown, [&] { return p.frameCounter() > before; }, 60000));
    EXPECT_FALSE(f.noticeShown);
    EXPECT_EQ(f.sink.countOf(CameraEventType::CameraSwitchedOn), 1);
    EXPECT_EQ(p.mode(), CameraMode::Live);
    ASSERT_EQ(f.log.size(), 2) << f.log.join('\n').toStdString();
    EXPECT_TRUE(f.log[0].endsWith(QStringLiteral(": no frame for 2 s"))) << f.log[0].toStdString();
    EXPECT_TRUE(f.log[1].endsWith(QStringLiteral(": frames flow again"))) << f.log[1].toStdString();
    EXPECT_TRUE(f.outage.isEmpty());
}

// Scripted motion from the simulator ends as a Motion Detected event with a
// still, and as frames around the motion in the recording.
TEST(CameraPipeline, ScriptedMotionBecomesAnEventAndARecording)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", "10", "--script", "still:5,motion:3"}));
    PipelineFixture f(sim.address());
    CameraPipeline &p = *f.pipeline;
    f.camera->recBeforeMotion = 5;
    f.camera->recAfterMotion = 10;
    p.applyConfiguration(f.camera, false);
    p.switchCamera(true, false);
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return !p.currentFrame().isNull(); }));
    p.setMode(CameraMode::MotionRecording);
    const QString file = p.recordingFileName();
    ASSERT_TRUE(awaitUntil(
        p, &CameraPipeline::cameraEvent, [&] { return f.sink.countOf(CameraEventType::MotionDetected) == 1; }, 60000));
    const CameraEvent &event = *f.sink.events.back();
    EXPECT_EQ(event.videoFile, file);
    EXPECT_TRUE(QFileInfo::exists(event.imageFile)) << event.imageFile.toStdString();
    // The window after a motion report is 10 frames long.
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::ticked, [&] { return p.recordedFrameCount() >= 10; }));
    p.setMode(CameraMode::Live);
    const AviInfo info = readAviInfo(file, true);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.handler, "MJPG");
    EXPECT_GE(info.frames, 10) << "at least the frames after one motion report";
    EXPECT_GE(event.positionSec, 0.0);
    EXPECT_LT(event.positionSec, info.seconds) << "the event's place lies within its file";
}

// A file plays in real time whatever rate the camera keeps: one slower than
// the recording rate, one exact, one three times faster. The file's length
// is the time it was recorded, not the number of frames at the set rate.
TEST(CameraPipeline, RecordingsLastAsLongAsTheyWereRecorded)
{
    for (const int cameraFps : {5, 10, 30}) {
        SCOPED_TRACE(cameraFps);
        testsupport::CamSim sim;
        ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", QString::number(cameraFps), "--content", "clock"}));
        PipelineFixture f(sim.address(), 10);
        CameraPipeline &p = *f.pipeline;
        p.switchCamera(true, false);
        ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return !p.currentFrame().isNull(); }));
        p.setMode(CameraMode::ContinuousRecording);
        const QString file = p.recordingFileName();
        QElapsedTimer recorded;
        recorded.start();
        int ticks = 0;
        ASSERT_TRUE(awaitUntil(p, &CameraPipeline::ticked, [&] { return ++ticks > 3; }));
        p.setMode(CameraMode::Live);
        const double wallSec = double(recorded.elapsed()) / 1000.0;
        const AviInfo info = readAviInfo(file, true);
        ASSERT_TRUE(info.valid);
        EXPECT_NEAR(info.seconds, wallSec, 0.5) << info.frames << " frames";
        EXPECT_LE(double(info.frames), wallSec * 10 + 2) << "never more than the recording rate";
    }
}

// A full video folder ends the recording episode: one log record names the
// camera, the file and the system's reason; the view stops showing the
// recording mark; nothing more is said while the disk stays full. Once space
// returns, recording resumes into a new file, told once, and the broken file
// keeps the frames it got.
TEST(CameraPipeline, AFullDiskEndsTheRecordingOnceAndRecordingResumesWhenSpaceReturns)
{
    testsupport::SmallFileSystem disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", "10"}));
    PipelineFixture f(sim.address(), 10);
    f.list.folderVideoFiles = disk.path() + QStringLiteral("/video/");
    CameraPipeline &p = *f.pipeline;
    bool mark = false;
    QObject::connect(&p, &CameraPipeline::recordingMarkChanged, &f.sink.context, [&](bool shown) { mark = shown; });
    p.switchCamera(true, false);
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::frameShown, [&] { return !p.currentFrame().isNull(); }));
    p.setMode(CameraMode::ContinuousRecording);
    const QString broken = p.recordingFileName();
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::ticked, [&] { return p.recorder()->framesStored() > 0; }));
    EXPECT_TRUE(mark);

    ASSERT_TRUE(disk.fill());
    const auto stopped = [&] { return f.log.filter(QStringLiteral("Recording: Gate: recording stopped")); };
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::ticked, [&] { return !stopped().isEmpty(); }));
    EXPECT_TRUE(stopped().first().contains(QFileInfo(broken).fileName())) << stopped().first().toStdString();
    EXPECT_TRUE(stopped().first().contains(QStringLiteral("No space left on device")))
        << stopped().first().toStdString();
    EXPECT_FALSE(mark);
    EXPECT_EQ(p.mode(), CameraMode::ContinuousRecording) << "the operator's choice stays";
    int ticks = 0;
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::ticked, [&] { return ++ticks > 3; }));
    EXPECT_EQ(f.log.filter(QStringLiteral("Recording")).size(), 1) << f.log.join('\n').toStdString();

    disk.release();
    const auto again = [&] { return f.log.filter(QStringLiteral("Recording: Gate: recording again into")); };
    ASSERT_TRUE(awaitUntil(p, &CameraPipeline::ticked, [&] { return !again().isEmpty(); }));
    EXPECT_TRUE(mark);
    const QString resumed = p.recordingFileName();
    EXPECT_NE(resumed, broken);
    p.setMode(CameraMode::Live);
    EXPECT_EQ(f.log.filter(QStringLiteral("Recording")).size(), 2) << f.log.join('\n').toStdString();
    EXPECT_GT(readAviInfo(resumed, true).frames, 0);
    const AviInfo kept = readAviInfo(broken, true);
    ASSERT_TRUE(kept.valid);
    EXPECT_GT(kept.frames, 0);
}

} // namespace

namespace {

// A listener may end the pipeline from inside any of its frame signals (the
// probe stops at its last frame, a host removes a camera): the frame's
// handling then stops short and nothing it used is touched again.
TEST(CameraPipeline, AListenerMayShutItDownInsideAFrameSignal)
{
    const struct {
        const char *why;
        CameraMode mode;
        std::function<QMetaObject::Connection(CameraPipeline &)> connectShutdown;
    } cases[] = {
        {"frame taken, continuous", CameraMode::ContinuousRecording,
            [](CameraPipeline &p) {
                return QObject::connect(&p, &CameraPipeline::frameTaken, [&p] { p.shutdown(); });
            }},
        {"frame shown, continuous", CameraMode::ContinuousRecording,
            [](CameraPipeline &p) {
                return QObject::connect(&p, &CameraPipeline::frameShown, [&p] { p.shutdown(); });
            }},
        {"overlay area kept, motion", CameraMode::MotionRecording,
            [](CameraPipeline &p) {
                return QObject::connect(&p, &CameraPipeline::overlayAreaKept, [&p] { p.shutdown(); });
            }},
        {"tinted frame shown, motion", CameraMode::MotionRecording,
            [](CameraPipeline &p) {
                return QObject::connect(&p, &CameraPipeline::tintedFrameShown, [&p] { p.shutdown(); });
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        FakeClock clock;
        PipelineFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
        f.camera->setMotionSensitivity(9);
        CameraPipeline &p = *f.pipeline;
        p.applyConfiguration(f.camera, false);
        p.switchCamera(true, false);
        p.frameReceived(greyFrame(), QByteArray("jpeg"));
        p.setMode(c.mode);
        clock.advance(3000); // past the grace after creation
        c.connectShutdown(p);
        // Frames that change: in motion recording the detector sees motion.
        for (int i = 0; i < 4 && !p.closing(); ++i)
            p.frameReceived(greyFrame(320, 240, 40 + 60 * (i % 2)), QByteArray("jpeg"));
        EXPECT_TRUE(p.closing());
        p.frameReceived(greyFrame(), QByteArray("jpeg")); // and after: nothing happens
    }
}

} // namespace

namespace {

// A camera that closes its stream is opened again at once, not after the
// watchdog's 15 s: frames keep coming across the closes, and the watchdog's
// quiet reconnection and its event never come into it.
TEST(CameraPipeline, AStreamThatEndsIsOpenedAgainAtOnce)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "20", "--fault", "close:10"}));
    PipelineFixture f(sim.address());
    CameraPipeline &p = *f.pipeline;
    p.switchCamera(true, false);
    // Five closes within about 3 s of frames; the watchdog would need 15 s
    // for each.
    ASSERT_TRUE(awaitUntil(
        p, &CameraPipeline::frameShown, [&] { return p.frameCounter() >= 50; }, 10000))
        << p.frameCounter() << " frames";
    EXPECT_EQ(p.reconnectionAttempts(), 0);
    EXPECT_EQ(f.sink.countOf(CameraEventType::CameraReconnectionAttempted), 0);
}

} // namespace

namespace {

// A camera that stays dark is told once per failure episode, under its
// location, with why; the tries that follow add nothing, and the return of
// frames is told once more.
TEST(CameraPipeline, ADarkCameraIsToldOncePerEpisodeWithWhy)
{
    const struct {
        const char *why;
        std::vector<QString> camsim;
        QString expected;
    } cases[] = {
        {"refused login", {"--user", "u", "--password", "p"}, QStringLiteral("refused the login (HTTP status 401)")},
        {"server error", {"--fault", "status:500"}, QStringLiteral("answered with HTTP status 500")},
        {"not this model's stream", {"--signature", "jfif"}, QStringLiteral("no frame of this camera model")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::CamSim sim;
        QStringList args{"--size", "160x120"};
        for (const QString &a : c.camsim)
            args << a;
        ASSERT_TRUE(sim.start(args));
        PipelineFixture f(sim.address());
        CameraPipeline &p = *f.pipeline;
        p.connectionTimeoutSec = 2; // a stream that flows without frames needs the watchdog
        p.switchCamera(true, false);
        ASSERT_TRUE(awaitUntil(
            p, &CameraPipeline::logRecord, [&] { return !f.log.isEmpty(); }, 20000));
        // Several more tries (0.5, 1, 2 s apart) within the next 4 s.
        int ticks = 0;
        awaitUntil(
            p, &CameraPipeline::ticked, [&] { return ++ticks > 4; }, 10000);
        ASSERT_EQ(f.log.size(), 1) << f.log.join('\n').toStdString();
        EXPECT_TRUE(f.log[0].startsWith(QStringLiteral("Gate: ") + sim.address() + QStringLiteral(": ")))
            << f.log[0].toStdString();
        EXPECT_TRUE(f.log[0].contains(c.expected)) << f.log[0].toStdString();
        EXPECT_EQ(f.outage, p.outage());
        EXPECT_TRUE(f.outage.contains(c.expected)) << f.outage.toStdString();
    }
}

} // namespace
