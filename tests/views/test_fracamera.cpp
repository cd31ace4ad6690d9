// The camera view against the camera simulator and with frames handed in
// directly: switching, modes, events, the watchdog, recordings read back,
// the day roll, overlays and the Motion Detected timing.

#include "camsim.h"
#include "viewfixture.h"

#include "recording/vs_uAviFile.h"
#include "recording/vs_uVideoRecorder.h"
#include "motion/vs_uMotionDetection.h"
#include "views/vs_fraCamera.h"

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

#include "qtenvironment.h"

#include <atomic>
#include <cerrno>
#include <cstring>

using namespace viewtest;

namespace {

const auto *const kQt = ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_views_camera"));

// A clock the test moves; read on the stream thread too.
struct FakeClock {
    std::atomic<int64_t> ms{0};
    QDateTime base = QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0));
    std::function<QDateTime()> Fn()
    {
        return [this] { return base.addMSecs(ms.load()); };
    }
    void Advance(int64_t delta) { ms += delta; }
};

QImage GreyFrame(int w = 320, int h = 240, int grey = 128)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(grey, grey, grey));
    return image;
}

int MessageBoxesWith(const QString &text)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == text)
            ++n;
    return n;
}

void CloseMessageBoxes()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->close();
    ProcessFor(50);
}

// A view on a configuration; the camera address may be a simulator or a
// closed port (frames are then handed in by the test).
struct ViewFixture : ConfigFixture {
    TCameraConfig *camera;
    std::unique_ptr<TfraCamera> view;
    EventSink sink;

    explicit ViewFixture(const QString &address = QStringLiteral("127.0.0.1:1"), int frameRate = 10,
                         FakeClock *clock = nullptr)
    {
        camera = AddCamera(address, QStringLiteral("Gate"), frameRate);
        view = std::make_unique<TfraCamera>();
        if (clock)
            view->Now = clock->Fn();
        view->resize(340, 260);
        view->Initialize(camera, &list);
        view->OnCameraEvent = sink.Handler();
    }
    ~ViewFixture()
    {
        if (view)
            view->Shutdown();
        view.reset();
        CloseMessageBoxes();
    }
};

TEST(CameraView, LiveViewRecordAndSwitchOffAgainstSimulator)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", "10"}));
    ViewFixture f(sim.address());
    TfraCamera &v = *f.view;

    EXPECT_EQ(v.HeaderText(), "1 - Gate");
    EXPECT_EQ(v.accessibleName(), "1 - Gate");
    EXPECT_EQ(v.Mode(), cmOff);
    EXPECT_FALSE(v.btnModeRecord->isEnabled());

    v.btnModeOn->click();
    EXPECT_TRUE(v.SwitchedOn());
    EXPECT_EQ(v.Mode(), cmLiveView);
    EXPECT_TRUE(v.btnModeRecord->isEnabled());
    EXPECT_EQ(v.IconIndexOf(v.btnModeOn), TfraCamera::iiOnOff + 1);
    ASSERT_TRUE(WaitUntil([&] { return !v.DisplayedPicture().isNull(); }));
    EXPECT_EQ(v.DisplayedPicture().size(), QSize(320, 240));

    ProcessFor(1100);
    v.UpdateStatus();
    EXPECT_TRUE(v.btnModeOn->toolTip().startsWith("Switch ON/OFF\r fps=")) << v.btnModeOn->toolTip().toStdString();

    v.btnModeRecord->click();
    ASSERT_EQ(v.Mode(), cmContinuousRecording);
    EXPECT_TRUE(v.imgRec->isVisibleTo(&v));
    const QString file = v.RecordingFileName();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("Gate_")) << file.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return v.RecordedFrameCount() >= 15; }));

    // Record while recording continuously goes back to Live View and closes the file.
    v.btnModeRecord->click();
    EXPECT_EQ(v.Mode(), cmLiveView);
    EXPECT_TRUE(v.RecordingFileName().isEmpty());
    const int32_t recorded = v.RecordedFrameCount();
    const TAviInfo info = ReadAviInfo(file, true);
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.Handler, "MJPG");
    EXPECT_EQ(info.Width, 320);
    EXPECT_EQ(info.Height, 240);
    EXPECT_EQ(info.Frames, recorded);
    EXPECT_EQ(info.Scale, 100u);
    EXPECT_EQ(info.Rate, 1000u);

    v.btnModeOn->click();
    EXPECT_FALSE(v.SwitchedOn());
    EXPECT_EQ(v.Mode(), cmOff);
    EXPECT_TRUE(v.DisplayedPicture().isNull());
    EXPECT_EQ(f.sink.Types(), (std::vector<int>{0, 2, 3, 1}));
    // Events carry the camera and, while recording, the file.
    EXPECT_EQ(f.sink.events[1]->CameraLocation, "Gate");
    EXPECT_EQ(f.sink.events[1]->CameraID, 1);
    EXPECT_EQ(f.sink.events[1]->VideoFile, file);
    EXPECT_FALSE(f.sink.events[1]->ImageFile.isEmpty());
    EXPECT_TRUE(f.sink.events[3]->VideoFile.isEmpty());
}

TEST(CameraView, ModeRulesAndRefusals)
{
    ViewFixture f;
    TfraCamera &v = *f.view;
    v.SwitchCamera(true, false);
    v.FrameReceived(GreyFrame(), {});

    // Record while in motion recording keeps the file, raises 2 and no 5.
    v.btnModeMotion->click();
    ASSERT_EQ(v.Mode(), cmMotionRecording);
    const QString file = v.RecordingFileName();
    v.btnModeRecord->click();
    EXPECT_EQ(v.Mode(), cmContinuousRecording);
    EXPECT_EQ(v.RecordingFileName(), file);
    EXPECT_EQ(f.sink.Types(), (std::vector<int>{0, 4, 2}));
    EXPECT_EQ(v.IconIndexOf(v.btnModeRecord), TfraCamera::iiRecord + 1);
    EXPECT_EQ(v.IconIndexOf(v.btnModeMotion), TfraCamera::iiMotion);

    // Disk low: the next tick returns to Live View with event 3.
    v.SetDiskLow(true);
    v.Timer1Timer();
    EXPECT_EQ(v.Mode(), cmLiveView);
    EXPECT_EQ(f.sink.Types().back(), 3);
    v.btnModeRecord->click();
    EXPECT_EQ(v.Mode(), cmLiveView) << "recording refused while the disk is low";
    v.SetDiskLow(false);

    // "No Compression" in any letter case refuses both recording modes.
    f.camera->CameraCodec = QStringLiteral("no compression");
    for (QToolButton *button : {v.btnModeRecord, v.btnModeMotion}) {
        button->click();
        EXPECT_EQ(v.Mode(), cmLiveView);
    }
    EXPECT_GE(MessageBoxesWith(QString::fromLatin1(TfraCamera::NoCompressionText)), 1);
    CloseMessageBoxes();

    // Record and Motion do nothing while the camera is off.
    v.btnModeOn->click();
    v.SetMode(cmOff);
    EXPECT_FALSE(v.btnModeRecord->isEnabled());
}

TEST(CameraView, CodecMessageAtEverySwitchOnWithoutBlocking)
{
    ViewFixture f;
    f.camera->CameraCodec = QStringLiteral("  ");
    TfraCamera &v = *f.view;
    v.SwitchCamera(true, false);
    // Shown without a nested message loop: we are back here at once.
    EXPECT_EQ(MessageBoxesWith(QString::fromLatin1(TfraCamera::CodecNotSetText)), 1);
    CloseMessageBoxes();
    v.SwitchCamera(true, true); // a reconnection shows it again
    EXPECT_EQ(MessageBoxesWith(QString::fromLatin1(TfraCamera::CodecNotSetText)), 1);
    // Recording stays disabled as the message says.
    v.SetMode(cmContinuousRecording);
    EXPECT_EQ(v.Mode(), cmLiveView);
}

struct RecordCase {
    const char *why;
    TCameraMode mode;
    int frameRate;
    int added;
    int64_t framesInFile;
    const char *recTime;
};

// Frames written per add and the recorded time, read back from the file.
TEST(CameraView, RecordingsReadBack)
{
    const RecordCase cases[] = {
        {"continuous at 10 fps: one copy, 600 frames are a minute", cmContinuousRecording, 10, 600, 600, "0.02 hrs"},
        {"continuous at 0 fps: two copies, time label untouched", cmContinuousRecording, 0, 20, 40, "00:00:00"},
        {"motion at 0 fps: two copies", cmMotionRecording, 0, 20, 40, "00:00:00"},
        {"motion at 10 fps: 101 ms per add is two copies", cmMotionRecording, 10, 20, 40, "0.00 hrs"},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.why);
        ViewFixture f(QStringLiteral("127.0.0.1:1"), c.frameRate);
        TfraCamera &v = *f.view;
        // Motion recording writes what the frame buffer releases: one frame
        // kept, and a window long enough for every frame of the case.
        f.camera->RecBeforeMotion = 1;
        f.camera->RecAfterMotion = 1000;
        v.ApplyConfiguration(f.camera, false);
        v.SwitchCamera(true, false);
        v.FrameReceived(GreyFrame(160, 120), {});
        v.SetMode(c.mode);
        ASSERT_EQ(v.Mode(), c.mode);
        const QString file = v.RecordingFileName();
        for (int i = 0; i < c.added; ++i) {
            if (c.mode == cmMotionRecording && i == 0) {
                // Past the grace after creation, then one motion report.
                v.Now = [] { return QDateTime::currentDateTime().addSecs(10); };
                v.MotionDetected();
            }
            v.FrameReceived(GreyFrame(160, 120, i % 255), {});
            // Paced like a camera: the recorder drops (and counts) frames
            // it cannot queue, which is not what this case is about.
            ASSERT_TRUE(WaitUntil([&] { return v.Recorder()->FramesWritten() >= (i + 1) * c.framesInFile / c.added; }));
        }
        EXPECT_EQ(v.Recorder()->DroppedFrames(), 0);
        v.UpdateStatus();
        EXPECT_EQ(v.lblRecTime->text(), c.recTime);
        v.SetMode(cmLiveView);
        const TAviInfo info = ReadAviInfo(file, true);
        ASSERT_TRUE(info.Valid);
        EXPECT_EQ(info.Handler, "MJPG");
        EXPECT_EQ(info.Width, 160);
        EXPECT_EQ(info.Height, 120);
        EXPECT_EQ(info.Frames, c.framesInFile);
        EXPECT_EQ(info.Scale, uint32_t(c.frameRate < 1 ? 125 : 1000 / c.frameRate));
    }
}

TEST(CameraView, DayRollOpensANewFileNamedWithTheNewDate)
{
    FakeClock clock;
    clock.base = QDateTime(QDate(2026, 5, 1), QTime(23, 59, 58));
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    TfraCamera &v = *f.view;
    v.SwitchCamera(true, false);
    v.FrameReceived(GreyFrame(), {});
    v.SetMode(cmContinuousRecording);
    const QString first = v.RecordingFileName();
    EXPECT_TRUE(first.endsWith("Gate_20260501_235958.avi")) << first.toStdString();
    v.FrameReceived(GreyFrame(), {});
    v.CheckDayChange();
    EXPECT_EQ(v.RecordingFileName(), first) << "same day: no roll";

    clock.Advance(3000); // 00:00:01 the next day
    v.CheckDayChange();
    const QString second = v.RecordingFileName();
    EXPECT_TRUE(second.endsWith("Gate_20260502_000001.avi")) << second.toStdString();
    EXPECT_EQ(v.Mode(), cmContinuousRecording);
    const TAviInfo closed = ReadAviInfo(first, true);
    ASSERT_TRUE(closed.Valid);
    EXPECT_EQ(closed.Frames, 1);
}

// Two cameras at one location starting in the same second, and Record
// pressed off and on within a second: each recording keeps its own file,
// named in the usual form at the next free second.
TEST(CameraView, ANewRecordingNeverDeletesAnother)
{
    FakeClock clock;
    ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock);
    TfraCamera &v = *f.view;
    TfraCamera other;
    other.Now = clock.Fn();
    other.resize(340, 260);
    other.Initialize(f.AddCamera(QStringLiteral("127.0.0.1:1"), QStringLiteral("Gate")), &f.list);
    QStringList files;
    for (TfraCamera *view : {&v, &other}) {
        view->SwitchCamera(true, false);
        view->FrameReceived(GreyFrame(), {});
        view->SetMode(cmContinuousRecording);
        files << view->RecordingFileName();
    }
    v.FrameReceived(GreyFrame(), {});
    v.SetMode(cmLiveView);
    v.SetMode(cmContinuousRecording);
    files << v.RecordingFileName();
    for (TfraCamera *view : {&v, &other}) {
        view->FrameReceived(GreyFrame(), {});
        view->FrameReceived(GreyFrame(), {});
        view->SetMode(cmLiveView);
    }
    other.Shutdown();

    const char *names[] = {"Gate_20260501_120000.avi", "Gate_20260501_120001.avi", "Gate_20260501_120002.avi"};
    const int64_t frames[] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(files[i].endsWith(names[i])) << files[i].toStdString();
        const TAviInfo info = ReadAviInfo(files[i], true);
        ASSERT_TRUE(info.Valid);
        EXPECT_EQ(info.Frames, frames[i]);
    }
}

namespace {
// The view switched on and recording continuously, one frame in its file,
// its log records collected as "title: text".
void RecordWithLog(TfraCamera &v, QStringList &log)
{
    v.OnLog = [&log](const QString &title, const QString &text) { log << title + QStringLiteral(": ") + text; };
    v.SwitchCamera(true, false);
    v.FrameReceived(GreyFrame(), {});
    v.SetMode(cmContinuousRecording);
    v.FrameReceived(GreyFrame(), {});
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
    TfraCamera &v = *f.view;
    QStringList log;
    RecordWithLog(v, log);
    const QString first = v.RecordingFileName();

    // A plain file where the folder should be: no user, not even root, can
    // create a folder or a file under it.
    const QString folder = f.list.FolderVideoFiles;
    QFile blocker(f.dir.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.list.FolderVideoFiles = blocker.fileName() + QStringLiteral("/video/");
    clock.Advance(3000); // 00:00:01 the next day
    v.Timer1Timer();
    v.Timer1Timer();
    EXPECT_EQ(v.Mode(), cmContinuousRecording);
    EXPECT_EQ(v.Recorder(), nullptr);
    EXPECT_EQ(log.filter(QStringLiteral("Gate: not recording")).size(), 1) << log.join('\n').toStdString();
    v.FrameReceived(GreyFrame(), {}); // nowhere to go; nothing breaks

    f.list.FolderVideoFiles = folder;
    clock.Advance(1000);
    v.Timer1Timer();
    ASSERT_NE(v.Recorder(), nullptr);
    const QString second = v.RecordingFileName();
    EXPECT_TRUE(second.endsWith("Gate_20260502_000002.avi")) << second.toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Gate: recording again")).size(), 1);
    v.FrameReceived(GreyFrame(), {});
    v.SetMode(cmLiveView);
    EXPECT_EQ(ReadAviInfo(first, true).Frames, 1);
    EXPECT_EQ(ReadAviInfo(second, true).Frames, 1);
}

QStringList Recordings(const ConfigFixture &f)
{
    return QDir(f.list.FolderVideoFiles).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
}

// A recording that got no frame (a camera that never answered, motion
// recording without motion) leaves no file, however it ends; one with a
// frame keeps its file.
TEST(CameraView, ARecordingWithoutAFrameLeavesNoFile)
{
    struct Case {
        const char *why;
        TCameraMode mode;
        int frames;
        bool motion; // motion is reported before the frames
        std::function<void(ViewFixture &, FakeClock &)> end;
        int64_t framesKept; // 0: no file
    };
    const auto live = [](ViewFixture &f, FakeClock &) { f.view->SetMode(cmLiveView); };
    const Case cases[] = {
        {"continuous, back to live", cmContinuousRecording, 0, false, live, 0},
        {"continuous, switched off", cmContinuousRecording, 0, false,
         [](ViewFixture &f, FakeClock &) { f.view->SwitchCamera(false, false); }, 0},
        {"continuous, shut down", cmContinuousRecording, 0, false,
         [](ViewFixture &f, FakeClock &) { f.view->Shutdown(); }, 0},
        {"continuous, view destroyed", cmContinuousRecording, 0, false,
         [](ViewFixture &f, FakeClock &) { f.view.reset(); }, 0},
        {"continuous, two day rolls then live", cmContinuousRecording, 0, false,
         [](ViewFixture &f, FakeClock &clock) {
             for (int day = 0; day < 2; ++day) {
                 clock.Advance(24 * 3600 * 1000);
                 f.view->CheckDayChange();
                 ASSERT_NE(f.view->Recorder(), nullptr);
             }
             f.view->SetMode(cmLiveView);
         },
         0},
        // Inside the grace after creation: what the detector sees counts for nothing.
        {"motion, frames but no motion", cmMotionRecording, 5, false, live, 0},
        {"continuous with frames", cmContinuousRecording, 3, false, live, 3},
        {"motion with motion", cmMotionRecording, 3, true, live, 2 * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        FakeClock clock;
        ViewFixture f(QStringLiteral("127.0.0.1:1"), 10, &clock); // nothing listens there
        f.camera->RecBeforeMotion = 1;
        f.camera->RecAfterMotion = 1000;
        f.view->ApplyConfiguration(f.camera, false);
        TfraCamera &v = *f.view;
        v.SwitchCamera(true, false);
        v.SetMode(c.mode);
        ASSERT_NE(v.Recorder(), nullptr);
        ASSERT_EQ(Recordings(f).size(), 1) << "the file is made at once";
        if (c.motion) {
            clock.Advance(3000); // past the grace after creation
            v.MotionDetected();
        }
        for (int i = 0; i < c.frames; ++i)
            v.FrameReceived(GreyFrame(320, 240, 60 + i), {});
        c.end(f, clock);
        const QStringList left = Recordings(f);
        if (c.framesKept == 0) {
            EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
        const TAviInfo info = ReadAviInfo(f.list.FolderVideoFiles + left[0], true);
        ASSERT_TRUE(info.Valid);
        EXPECT_EQ(info.Frames, c.framesKept);
    }
}

// The same against the simulator: frames flow, yet a motion recording that
// sees no motion writes none, while a continuous one keeps them.
TEST(CameraView, OnlyARecordingThatGotFramesKeepsItsFileAgainstSimulator)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    const struct {
        TCameraMode mode;
        bool kept;
    } cases[] = {{cmMotionRecording, false}, {cmContinuousRecording, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        ViewFixture f(sim.address());
        f.camera->SetMotionSensitivity(0); // never reports motion
        TfraCamera &v = *f.view;
        v.ApplyConfiguration(f.camera, false);
        v.SwitchCamera(true, false);
        v.SetMode(c.mode);
        ASSERT_NE(v.Recorder(), nullptr);
        const QString file = v.RecordingFileName();
        const int64_t seen = v.FrameCounter();
        ASSERT_TRUE(WaitUntil([&] { return v.FrameCounter() >= seen + 10; }));
        v.SetMode(cmLiveView);
        EXPECT_EQ(QFileInfo::exists(file), c.kept);
        if (c.kept) {
            EXPECT_GE(ReadAviInfo(file, true).Frames, 1);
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
        TfraCamera &v = *f.view;
        QStringList log;
        v.OnLog = [&](const QString &title, const QString &text) { log << title + QStringLiteral(": ") + text; };
        v.SwitchCamera(true, false);
        v.FrameReceived(GreyFrame(), {});
        const QString good = f.list.FolderVideoFiles;
        f.list.FolderVideoFiles = f.dir.path() + QStringLiteral("/") + c.folder;
        const QString reason = QString::fromLocal8Bit(strerror(c.err));

        // From the button: the record names all three.
        v.btnModeRecord->click();
        EXPECT_EQ(v.Mode(), cmLiveView);
        ASSERT_EQ(log.size(), 1);
        const QString path = f.list.FolderVideoFiles + QStringLiteral("Gate_20260501_120000.avi");
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("Exception: Gate: ") + path + QStringLiteral(": ") + reason))
            << log[0].toStdString();
        EXPECT_TRUE(log[0].contains(QStringLiteral("Failed to create AVI video file. Err: $"))) << log[0].toStdString();

        // From a roll at midnight: said once, though the name moves on every tick.
        log.clear();
        f.list.FolderVideoFiles = good;
        v.SetMode(cmContinuousRecording);
        ASSERT_NE(v.Recorder(), nullptr);
        f.list.FolderVideoFiles = f.dir.path() + QStringLiteral("/") + c.folder;
        clock.Advance(12 * 3600 * 1000);
        for (int tick = 0; tick < 3; ++tick) {
            v.Timer1Timer();
            clock.Advance(1000);
        }
        const QStringList lost = log.filter(QStringLiteral("Gate: not recording"));
        ASSERT_EQ(lost.size(), 1) << log.join('\n').toStdString();
        EXPECT_TRUE(lost[0].contains(f.list.FolderVideoFiles + QStringLiteral("Gate_20260502_000000.avi: ") + reason))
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
    TfraCamera &v = *f.view;
    QStringList log;
    RecordWithLog(v, log);

    const QString location = QStringLiteral("Gate ") + QString(300000 - 5, QLatin1Char('x'));
    f.camera->CameraLocation = location;
    const QString folder = f.dir.path() + QStringLiteral("/") + QString(300000, QLatin1Char('f')) + QStringLiteral("/");
    f.list.FolderVideoFiles = folder;
    clock.Advance(12 * 3600 * 1000); // midnight: the roll finds no place for its file
    for (int tick = 0; tick < 10; ++tick) {
        v.Timer1Timer();
        clock.Advance(1000);
    }
    EXPECT_EQ(v.Recorder(), nullptr);
    const QStringList lost = log.filter(QStringLiteral(": not recording, "));
    ASSERT_EQ(lost.size(), 1) << "tried every tick, said once";
    const QString camera = location.left(80) + QChar(0x2026);
    EXPECT_TRUE(lost[0].startsWith(QStringLiteral("Recording: ") + camera + QStringLiteral(": not recording, ") +
                                   folder.left(200)))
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
    f.list.FolderImageFiles = f.dir.filePath(QStringLiteral("blocker")) + QStringLiteral("/images/");
    TfraCamera &v = *f.view;
    QStringList log;
    v.OnLog = [&](const QString &title, const QString &text) { log << title + QStringLiteral(": ") + text; };
    v.SwitchCamera(true, false);
    v.FrameReceived(GreyFrame(), {});
    v.SwitchCamera(false, false);
    ASSERT_EQ(f.sink.CountOf(TCameraEventType::CameraSwitchedOff), 1);
    EXPECT_TRUE(f.sink.events.back()->ImageFile.isEmpty());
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
        TCameraMode mode;
        int64_t copies;
    } cases[] = {{cmContinuousRecording, 1}, {cmMotionRecording, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        ViewFixture f;
        TfraCamera &v = *f.view;
        f.camera->RecBeforeMotion = 1;
        f.camera->RecAfterMotion = 1000;
        v.ApplyConfiguration(f.camera, false);
        v.SwitchCamera(true, false);
        v.SetMode(c.mode);
        ASSERT_NE(v.Recorder(), nullptr);
        const QString file = v.RecordingFileName();
        if (c.mode == cmMotionRecording) {
            v.Now = [] { return QDateTime::currentDateTime().addSecs(10); };
            v.MotionDetected();
        }
        const int added = 6;
        for (int i = 0; i < added; ++i) {
            v.FrameReceived(GreyFrame(640, 480, 40 * i), {});
            ASSERT_TRUE(WaitUntil([&] { return v.Recorder()->FramesWritten() >= i * c.copies; }));
        }
        EXPECT_EQ(v.RecordingFileName(), file);
        v.SetMode(cmLiveView);
        const TAviInfo info = ReadAviInfo(file, true);
        ASSERT_TRUE(info.Valid);
        EXPECT_EQ(info.Width, 640);
        EXPECT_EQ(info.Height, 480);
        EXPECT_EQ(info.Frames, added * c.copies);
    }
}

TEST(CameraView, OverlayPixelsTopRightWithShadow)
{
    ViewFixture f;
    f.camera->CameraLocationOverlay = true;
    f.camera->CameraDateTimeOverlay = false;
    f.camera->CameraShadowOverlay = true;
    f.camera->CameraOverlayFont = QStringLiteral("DejaVu Sans:10:clBlack");
    TfraCamera &v = *f.view;
    v.ApplyConfiguration(f.camera, false);
    v.SwitchCamera(true, false);
    v.FrameReceived(GreyFrame(), {});
    const QImage shown = v.DisplayedPicture();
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
    TfraCamera &v = *f.view;
    v.SwitchCamera(true, false);
    v.FrameReceived(GreyFrame(), {});

    // Within 2.5 s of creation motion is ignored.
    clock.Advance(1000);
    v.MotionDetected();
    EXPECT_FALSE(v.MotionActive());

    v.SetMode(cmMotionRecording); // mode start at t = 1 s
    f.sink.events.clear();
    auto at = [&](int64_t ms) { clock.ms = ms; };
    auto motionEvents = [&] { return f.sink.CountOf(TCameraEventType::MotionDetected); };

    at(3000);
    v.MotionDetected();
    EXPECT_TRUE(v.MotionActive());
    at(3500);
    v.CheckMotionEvent();
    EXPECT_EQ(motionEvents(), 0) << "motion in the first 4 s after the switch is not reported";

    at(6000);
    v.MotionDetected();
    at(6500);
    v.CheckMotionEvent();
    ASSERT_EQ(motionEvents(), 1) << "first motion after a quiet spell";
    EXPECT_EQ(f.sink.events.back()->VideoFile, v.RecordingFileName());

    at(9000);
    v.MotionDetected();
    at(21000);
    v.CheckMotionEvent(); // 14.5 s after the check: too early
    at(22000);
    v.CheckMotionEvent(); // 15.5 s: motion seen, but not armed
    EXPECT_EQ(motionEvents(), 1);

    at(38000);
    v.CheckMotionEvent(); // a check more than 15 s later found nothing: armed
    at(38500);
    v.MotionDetected();
    at(39000);
    v.CheckMotionEvent();
    EXPECT_EQ(motionEvents(), 2);
}

TEST(CameraView, WatchdogRaisesOnceThenReconnectsQuietly)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    ViewFixture f(sim.address());
    TfraCamera &v = *f.view;
    v.ConnectionTimeoutSec = 3; // margin for a loaded machine before the camera goes away
    v.SwitchCamera(true, false);
    ASSERT_TRUE(WaitUntil([&] { return !v.CurrentFrame().isNull(); }));
    v.SetMode(cmContinuousRecording);
    ASSERT_EQ(v.Mode(), cmContinuousRecording);
    sim.stop(); // the camera goes away for good

    ASSERT_TRUE(WaitUntil([&] { return v.ReconnectionAttempts() >= 3; }, 60000));
    EXPECT_EQ(f.sink.CountOf(TCameraEventType::CameraReconnectionAttempted), 1);
    EXPECT_EQ(v.Mode(), cmContinuousRecording) << "the mode is kept";
    EXPECT_TRUE(v.SwitchedOn());
    EXPECT_EQ(v.lblInfo->text(), QString::fromLatin1(TfraCamera::CheckConnectionText));
    EXPECT_TRUE(v.lblInfo->isVisibleTo(&v));
    EXPECT_EQ(f.sink.Types(), (std::vector<int>{0, 2, 7}));
}

TEST(CameraView, WatchdogReconnectsToAStalledCamera)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10", "--fault", "stall:5"}));
    ViewFixture f(sim.address());
    TfraCamera &v = *f.view;
    v.ConnectionTimeoutSec = 2;
    v.SwitchCamera(true, false);
    ASSERT_TRUE(WaitUntil([&] { return f.sink.CountOf(TCameraEventType::CameraReconnectionAttempted) == 1; }, 60000));
    const int64_t before = v.FrameCounter();
    // The quiet switch-on opened the stream again and frames flow once more.
    ASSERT_TRUE(WaitUntil([&] { return v.FrameCounter() > before; }, 60000));
    EXPECT_FALSE(v.lblInfo->isVisibleTo(&v));
    EXPECT_EQ(f.sink.CountOf(TCameraEventType::CameraSwitchedOn), 1);
    EXPECT_EQ(v.Mode(), cmLiveView);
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
    TfraCamera &v = *f.view;
    f.camera->RecBeforeMotion = 5;
    f.camera->RecAfterMotion = 10;
    v.ApplyConfiguration(f.camera, false);
    v.SwitchCamera(true, false);
    ASSERT_TRUE(WaitUntil([&] { return !v.CurrentFrame().isNull(); }));
    v.SetMode(cmMotionRecording);
    const QString file = v.RecordingFileName();
    ASSERT_TRUE(WaitUntil([&] { return f.sink.CountOf(TCameraEventType::MotionDetected) == 1; }, 60000));
    const TCameraEvent &event = *f.sink.events.back();
    EXPECT_EQ(event.VideoFile, file);
    EXPECT_TRUE(QFileInfo::exists(event.ImageFile)) << event.ImageFile.toStdString();
    // The window after a motion report is 10 frames long.
    ASSERT_TRUE(WaitUntil([&] { return v.RecordedFrameCount() >= 10; }));
    v.SetMode(cmLiveView);
    const TAviInfo info = ReadAviInfo(file, true);
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.Handler, "MJPG");
    EXPECT_EQ(info.Frames % 2, 0) << "motion frames are written twice";
    EXPECT_GE(info.Frames, 2 * 10) << "at least the frames after one motion report";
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
    config.list.ProxyServer = QStringLiteral("127.0.0.1");
    config.list.ProxyPort = sim.port();
    TCameraConfig *camera = config.AddCamera(QStringLiteral("camera.invalid"), QStringLiteral("Proxy"));
    camera->UseProxy = true;
    TfraCamera v;
    EventSink sink;
    v.Initialize(camera, &config.list);
    v.OnCameraEvent = sink.Handler();
    v.SwitchCamera(true, false);
    EXPECT_TRUE(WaitUntil([&] { return !v.CurrentFrame().isNull(); }));

    // Leaving the proxy switches the camera off.
    camera->UseProxy = false;
    v.ApplyConfiguration(camera, false);
    EXPECT_FALSE(v.SwitchedOn());
    EXPECT_EQ(sink.Types(), (std::vector<int>{0, 1}));
    v.Shutdown();
    CloseMessageBoxes();
}

// Every pixel different, so a picture drawn from the wrong place shows.
QImage PatternFrame(int w, int h)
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
        {{340, 230}, {640, 480}, {}},                 // a view shows the corner of a frame
        {{400, 300}, {320, 240}, {}},                 // white right of and below the frame
        {{340, 230}, {640, 480}, {37, 21, 50, 40}},   // a partial repaint inside the frame
        {{400, 300}, {320, 240}, {300, 200, 80, 70}}, // one across the frame's corner
    };
    for (const Case &c : cases) {
        TCameraPicture picture(nullptr);
        picture.resize(c.widget);
        const QImage frame = PatternFrame(c.frame.width(), c.frame.height());
        picture.SetPicture(frame);
        const QRect painted = c.painted.isEmpty() ? picture.rect() : c.painted;
        QImage target(c.widget, QImage::Format_RGB32);
        target.fill(Qt::black);
        picture.render(&target, painted.topLeft(), QRegion(painted));
        int wrong = 0;
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                // Nothing outside the repainted part is touched.
                const QRgb want = !painted.contains(x, y)                            ? qRgb(0, 0, 0)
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
    f.camera->CameraLocationOverlay = true;
    f.camera->CameraDateTimeOverlay = true;
    f.camera->CameraShadowOverlay = true;
    f.camera->CameraOverlayFont = QStringLiteral("DejaVu Sans:10:clBlack");
    TfraCamera &v = *f.view;
    v.ApplyConfiguration(f.camera, false);
    v.SwitchCamera(true, false);
    clock.Advance(3000); // past the grace after creation
    v.SetMode(cmMotionRecording);

    TMED reference;
    reference.SetColumns(20);
    reference.SetRows(20);
    reference.Sensitivity = f.camera->MotionSensitivity();

    const QImage still = PatternFrame(320, 240);
    auto withBlocks = [&](std::initializer_list<QRect> blocks) {
        QImage frame = still;
        QPainter p(&frame);
        for (const QRect &r : blocks)
            p.fillRect(r, Qt::white);
        return frame;
    };
    const QImage frames[] = {
        still,                                                                     // all cells against black
        withBlocks({{250, 0, 70, 30}, {100, 60, 80, 60}}),                         // under the overlay text
        withBlocks({{250, 0, 70, 30}, {100, 60, 80, 60}, {288, 216, 32, 24}}),     // the bottom right corner
    };
    int tinted = 0;
    for (size_t i = 0; i < std::size(frames); ++i) {
        reference.ProcessFrame(frames[i]);
        v.FrameReceived(frames[i], {});
        ASSERT_TRUE(v.MotionActive()) << "frame " << i;
        tinted += !reference.Tint().Empty();
        const QImage expected = reference.Image();
        EXPECT_EQ(v.DisplayedPicture(), expected) << "frame " << i;

        QImage painted(v.Image321->size(), QImage::Format_RGB32);
        painted.fill(Qt::black);
        v.Image321->render(&painted);
        int wrong = 0;
        for (int y = 0; y < std::min(painted.height(), expected.height()); ++y)
            for (int x = 0; x < std::min(painted.width(), expected.width()); ++x)
                wrong += painted.pixel(x, y) != (expected.pixel(x, y) | 0xff000000u);
        EXPECT_EQ(wrong, 0) << "frame " << i;
    }
    EXPECT_EQ(tinted, 3);
    // Without motion the frame shows as buffered and recorded: with its overlays.
    v.FrameReceived(frames[2], {});
    ASSERT_FALSE(v.MotionActive());
    const QImage plain = v.DisplayedPicture();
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
    TCameraPicture picture(&window);
    picture.setGeometry(13, 7, 250, 150);
    const QImage frame = PatternFrame(320, 240);
    picture.SetPicture(frame);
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
    ASSERT_TRUE(WaitUntil([&] { return matches(shown()) == 0; }, 10000)) << matches(shown()) << " pixels wrong";

    // The next frame replaces it in place, the window around it untouched.
    QImage next = frame;
    next.fill(qRgb(200, 100, 50));
    picture.SetPicture(next);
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
    EXPECT_TRUE(WaitUntil([&] { return matchesNext() == 0; }, 10000)) << matchesNext() << " pixels wrong";
}

TEST(CameraView, EveryFrameKeepsItsOwnPixels)
{
    // Pictures of past frames (the motion buffer, the display, a recorder's
    // queue) must not change when later frames arrive, also when some are
    // let go and their memory is used again, and across a change of size.
    ViewFixture f;
    TfraCamera &v = *f.view;
    v.SwitchCamera(true, false);
    struct Kept {
        QImage shown;
        int grey;
    };
    std::vector<Kept> kept;
    for (int i = 0; i < 40; ++i) {
        const int grey = 10 + i * 5;
        const QSize size = i >= 20 && i < 25 ? QSize(160, 120) : QSize(320, 240);
        QImage frame = GreyFrame(size.width(), size.height(), grey);
        v.FrameReceived(frame, {});
        EXPECT_EQ(qRed(frame.pixel(0, size.height() - 1)), grey) << "the caller's picture is its own";
        frame.fill(Qt::black);
        const QImage shown = v.DisplayedPicture();
        ASSERT_EQ(shown.size(), size) << "frame " << i;
        if (i % 3 == 0)
            kept.push_back({shown, grey});
    }
    for (const Kept &k : kept)
        EXPECT_EQ(qRed(k.shown.pixel(0, k.shown.height() - 1)), k.grey);
}

} // namespace
