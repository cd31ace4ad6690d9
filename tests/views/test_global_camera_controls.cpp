// The title bar's commands for all cameras and the route of camera events,
// in a main window on a program path in a temporary folder.

#include "camera_fixture.h"
#include "camsim.h"

#include "app/event_router.h"
#include "app/global_camera_controls.h"
#include "app/main_window.h"
#include "app/title_bar.h"
#include "events/email_notifier.h"
#include "events/event_store_saver.h"
#include "events/ftp_uploader.h"
#include "station_application.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QSlider>

#include <gtest/gtest.h>

using namespace cameratest;

namespace {

class GlobalControls : public ::testing::Test {
protected:
    void SetUp() override { testsupport::stationApplication(); }
    void TearDown() override
    {
        // Closes any message box a test left open, such as the low-disk warning, so it cannot
        // carry over into the next test's top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->close();
    }

    // A configuration of n cameras nobody serves, beside the program.
    void writeConfiguration(
        int cameras, bool ftp = false, bool email = false, const QString &address = QStringLiteral("127.0.0.1:1"))
    {
        // The free-space limit of 7 is the figure the low-disk message quotes as "7GB". The FTP
        // server points at the same loopback port as the default camera address.
        StationConfig config;
        config.folderFreeSpaceLimit = 7;
        config.ftpEnabled = ftp;
        config.ftpHost = QStringLiteral("127.0.0.1");
        config.ftpPort = 1;
        config.emailEnabled = email;
        for (int i = 0; i < cameras; ++i) {
            // Every camera gets the simulator model and the same address. Locations run Cam1,
            // Cam2, … in list order, which is also the order modes() reports.
            CameraConfig *c = config.newCamera();
            setSimulatorModel(*c);
            c->httpAddress = address;
            c->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
            c->cameraCodec = QStringLiteral("MJPG Motion JPEG");
        }
        // Written under the name the program path below shares, in the temporary folder, so a
        // MainWindow built on program() finds these cameras.
        config.saveConfiguration(m_dir.filePath(QStringLiteral("uoculant.xml")));
    }
    QString program() const { return m_dir.filePath(QStringLiteral("uoculant")); }

    // Expected enabled state, active look and tooltip of the three title-bar buttons. Switch-all
    // has no enabled field because expectLooks requires it enabled whenever any camera exists.
    struct Looks {
        bool onOffActive, recordEnabled, recordActive, motionEnabled, motionActive;
        const char *onOffHint, *recordHint, *motionHint;
    };
    static void expectLooks(MainWindow &form, const Looks &l)
    {
        EXPECT_TRUE(form.switchAllButton->isEnabled());
        EXPECT_EQ(form.switchAllButton->activeLook(), l.onOffActive);
        EXPECT_EQ(form.recordAllButton->isEnabled(), l.recordEnabled);
        EXPECT_EQ(form.recordAllButton->activeLook(), l.recordActive);
        EXPECT_EQ(form.motionAllButton->isEnabled(), l.motionEnabled);
        EXPECT_EQ(form.motionAllButton->activeLook(), l.motionActive);
        EXPECT_EQ(form.switchAllButton->toolTip(), l.onOffHint);
        EXPECT_EQ(form.recordAllButton->toolTip(), l.recordHint);
        EXPECT_EQ(form.motionAllButton->toolTip(), l.motionHint);
    }
    // Each camera view's mode in list order, so a test can compare the whole set against one
    // vector literal.
    static std::vector<CameraMode> modes(MainWindow &form)
    {
        std::vector<CameraMode> modes;
        CameraViewList *list = form.viewList();
        modes.reserve(size_t(list->count()));
        for (int i = 0; i < list->count(); ++i)
            modes.push_back(list->items(i)->view()->mode());
        return modes;
    }

    // A fresh folder for each test, holding the configuration and the events.xml the window
    // writes, so no test sees another's files.
    QTemporaryDir m_dir;
};

TEST_F(GlobalControls, NoCamerasLeavesAllThreeDisabled)
{
    writeConfiguration(0);
    MainWindow form(program());
    form.show();
    EXPECT_FALSE(form.switchAllButton->isEnabled());
    EXPECT_FALSE(form.recordAllButton->isEnabled());
    EXPECT_FALSE(form.motionAllButton->isEnabled());
    // Disabled, they keep their inactive look rather than a greyed one.
    for (ImageButton *button : {form.switchAllButton, form.recordAllButton, form.motionAllButton}) {
        // Compares the 28-pixel Disabled and Normal renderings image by image; equal images mean
        // no grey variant was produced.
        const QIcon icon = button->icon();
        EXPECT_EQ(icon.pixmap(28, QIcon::Disabled).toImage(), icon.pixmap(28, QIcon::Normal).toImage())
            << button->objectName().toStdString();
    }
}

TEST_F(GlobalControls, SwitchRecordMotionAndSwitchOff)
{
    writeConfiguration(2);
    MainWindow form(program());
    form.show();
    ASSERT_EQ(form.viewList()->count(), 2);
    expectLooks(form, {false, false, false, false, false, "Switch all On", "Record all On", "Motion Sensing all On"});

    form.switchAllButton->click();
    // The observed globalMode values are 1 after switch-all, 3 after record-all, 2 after
    // motion-all and 0 after switching off.
    EXPECT_EQ(form.state().globalMode, 1);
    expectLooks(form, {true, true, false, true, false, "Switch all Off", "Record all On", "Motion Sensing all On"});
    EXPECT_EQ(modes(form), (std::vector<CameraMode>{CameraMode::Live, CameraMode::Live}));

    form.recordAllButton->click();
    EXPECT_EQ(form.state().globalMode, 3);
    expectLooks(form, {true, true, true, true, false, "Switch all Off", "Record all Off", "Motion Sensing all On"});
    EXPECT_EQ(modes(form), (std::vector<CameraMode>{CameraMode::ContinuousRecording, CameraMode::ContinuousRecording}));

    // Motion all while Record all is active: one step from continuous to motion.
    form.motionAllButton->click();
    EXPECT_EQ(form.state().globalMode, 2);
    expectLooks(form, {true, true, false, true, true, "Switch all Off", "Record all On", "Motion Sensing all Off"});
    EXPECT_EQ(modes(form), (std::vector<CameraMode>{CameraMode::MotionRecording, CameraMode::MotionRecording}));

    // Every event is in the store and counted.
    const int events = form.eventStore()->count();
    // Two cameras times three events each: switched on, continuous recording on, motion recording
    // on. That gives 6.
    EXPECT_EQ(events, 6); // on, continuous on, motion on: no "continuous off" between the two
    EXPECT_EQ(form.newEventsLink->text(), QStringLiteral("New Events (%1)").arg(events));

    // Removing the store first means its reappearance can only come from the switch-off below.
    QFile::remove(m_dir.filePath(QStringLiteral("events.xml")));
    form.switchAllButton->click();
    EXPECT_EQ(form.state().globalMode, 0);
    expectLooks(form, {false, false, false, false, false, "Switch all On", "Record all On", "Motion Sensing all On"});
    EXPECT_TRUE(form.viewList()->allSwitchedOff());
    // The saver writes asynchronously, so the test waits for it before checking the file.
    form.eventSaver()->waitUntilWritten();
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("events.xml"))))
        << "switching all off writes the store";
}

// The session's end finishes every recording, but switches on no camera the
// operator had switched off: the event list shows only what happened.
TEST_F(GlobalControls, SessionEndEndsRecordingsAndLeavesCamerasThatAreOffOff)
{
    writeConfiguration(3);
    {
        MainWindow form(program());
        form.show();
        CameraViewList &list = *form.viewList();
        ASSERT_EQ(list.count(), 3);
        // Cameras are driven through their pipelines rather than the global buttons: camera 1 is
        // on and recording continuously, camera 2 is only on, and camera 3 stays off.
        list.items(0)->view()->pipeline()->switchCamera(true, false);
        list.items(0)->view()->pipeline()->setMode(CameraMode::ContinuousRecording);
        list.items(1)->view()->pipeline()->switchCamera(true, false);
        form.endSession();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(modes(form), (std::vector<CameraMode>{CameraMode::Live, CameraMode::Live, CameraMode::Off}));
    }
    using E = CameraEventType;
    std::vector<std::pair<int, E>> events;
    // Camera ids in the store are 1-based. The session end adds only the continuous-off event for
    // camera 1, and nothing for camera 3.
    EventStore stored(100, m_dir.filePath(QStringLiteral("events.xml")));
    for (stored.first(); !stored.eof(); stored.next())
        events.emplace_back(stored.readCurrent().cameraId, stored.readCurrent().eventType);
    EXPECT_EQ(events,
        (std::vector<std::pair<int, E>>{{1, E::CameraSwitchedOn}, {1, E::ContinuousRecordingSwitchedOn},
            {2, E::CameraSwitchedOn}, {1, E::ContinuousRecordingSwitchedOff}}));
}

TEST_F(GlobalControls, RecordingRefusedWhileTheDiskIsLow)
{
    writeConfiguration(1);
    MainWindow form(program());
    form.show();
    form.switchAllButton->click();
    // The low-disk flag is set directly on the window state after the cameras are live, so only
    // the recording commands are affected.
    form.state().diskLow = true;
    for (ImageButton *button : {form.recordAllButton, form.motionAllButton}) {
        button->click();
        EXPECT_EQ(form.state().globalMode, 1);
        EXPECT_EQ(modes(form), (std::vector<CameraMode>{CameraMode::Live}));
    }
    // Both refused clicks together must leave exactly one visible box with this text.
    int boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes += box->text() == "Disk space below specified threshold of 7GB\r\n\r\nAll recording disabled.";
    EXPECT_EQ(boxes, 1);
}

TEST_F(GlobalControls, MotionEventsGoToTheNotificationsThatAreOn)
{
    writeConfiguration(1, /*ftp*/ true, /*email*/ false);
    MainWindow form(program());
    form.show();
    EventRouter *router = form.eventRouter();
    ASSERT_NE(form.ftpUploader(), nullptr);
    const int before = form.eventStore()->count();

    // The still's path does not exist. Queuing is checked, not delivery.
    auto event = [](CameraEventType type) {
        CameraEvent e;
        e.eventType = type;
        e.imageFile = QStringLiteral("/nonexistent/still.jpg");
        return e;
    };
    // A switch-on event is stored but not queued for upload; the motion event below is.
    router->route(event(CameraEventType::CameraSwitchedOn));
    EXPECT_EQ(form.ftpUploader()->queuedCount(), 0);
    router->route(event(CameraEventType::MotionDetected));
    EXPECT_EQ(form.ftpUploader()->queuedCount(), 1) << "uploaded";
    EXPECT_EQ(form.emailNotifier()->queuedCount(), 0) << "not mailed";
    // Both routed events reach the store whether or not they were uploaded, and the New Events
    // link follows the count.
    EXPECT_EQ(form.eventStore()->count(), before + 2);
    EXPECT_EQ(form.newEventsLink->text(), QStringLiteral("New Events (%1)").arg(before + 2));
}

// The replay button and slider drive every running camera's quick track
// back; the slider hides itself 45 s after its last use.
TEST_F(GlobalControls, ReplayOfAllRunningCamerasFromTheSlider)
{
    testsupport::CamSim sim;
    // One simulator serves all three cameras, at 160x120 and 15 frames per second.
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "15"}));
    writeConfiguration(3, false, false, sim.address());
    MainWindow form(program());
    form.show();
    FakeClock clock;
    // The fake clock replaces the controls' time source, so the slider's timeout moves only with
    // advance() and not with wall time.
    form.globalControls()->now = clock.fn();
    form.switchAllButton->click();
    CameraViewList &list = *form.viewList();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitUntil([&] { return list.items(i)->pipeline()->frameCounter() >= 20; })) << i;
    // Camera 3 is switched off, so replay should reach only the two cameras still running.
    list.items(2)->view()->onOffButton->click(); // one camera not running
    ASSERT_FALSE(list.items(2)->view()->switchedOn());
    auto replaying = [&list] {
        std::vector<bool> on;
        on.reserve(size_t(list.count()));
        for (int i = 0; i < list.count(); ++i)
            on.push_back(list.items(i)->pipeline()->replayOn());
        return on;
    };

    EXPECT_FALSE(form.replaySlider->isVisibleTo(&form));
    EXPECT_TRUE(form.titleStrip->isVisibleTo(&form));
    form.replayButton->click();
    EXPECT_TRUE(form.replaySlider->isVisibleTo(&form));
    EXPECT_FALSE(form.titleStrip->isVisibleTo(&form)) << "the strip shows exactly when the slider does not";
    EXPECT_EQ(replaying(), (std::vector<bool>{true, true, false}));

    // The slider shows each running camera's stored frame at its position.
    ASSERT_EQ(form.replaySlider->value(), 0);
    form.replaySlider->setValue(2);
    for (int i = 0; i < 2; ++i) {
        CameraView *view = list.items(i)->view();
        const QImage stored = view->pipeline()->replayFrame(2);
        ASSERT_FALSE(stored.isNull());
        // QImage equality also compares the pixel format, so the displayed picture is converted
        // first.
        EXPECT_EQ(view->displayedPicture().convertToFormat(QImage::Format_RGB888), stored) << i;
        EXPECT_NE(stored, view->pipeline()->replayFrame(19)) << "the shapes move between frames";
    }
    // A camera that left its replay enters it again when the slider moves.
    list.items(1)->view()->toggleReplay();
    clock.advance(30000);
    form.replaySlider->setValue(5);
    EXPECT_EQ(replaying(), (std::vector<bool>{true, true, false}));

    // 45 s after the last move the slider goes.
    clock.advance(45000);
    // Exactly 45 000 ms after the last move, at value 5, the slider stays. At 46 000 ms it is
    // hidden, so the limit is strictly more than 45 s.
    form.globalControls()->checkReplaySlider();
    EXPECT_TRUE(form.replaySlider->isVisibleTo(&form));
    clock.advance(1000);
    form.globalControls()->checkReplaySlider();
    EXPECT_FALSE(form.replaySlider->isVisibleTo(&form));
    EXPECT_TRUE(form.titleStrip->isVisibleTo(&form));

    // The next click toggles every running camera again, and the slider.
    form.replayButton->click();
    EXPECT_EQ(replaying(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(form.replaySlider->isVisibleTo(&form));
    // The switch-all button, active since the start, switches the cameras off while the simulator
    // is still running.
    form.switchAllButton->click();
}

TEST_F(GlobalControls, HeaderSizingTogglesEveryViewsHeader)
{
    writeConfiguration(2);
    MainWindow form(program());
    form.show();
    ASSERT_FALSE(form.state().smallHeader);
    auto compact = [&form] {
        std::vector<bool> small;
        small.reserve(size_t(form.viewList()->count()));
        for (int i = 0; i < form.viewList()->count(); ++i) {
            CameraView *view = form.viewList()->items(i)->view();
            // For each view, exactly one of the header panel and the button panel is visible. The
            // header panel's visibility is what the lambda reports as compact.
            EXPECT_NE(view->headerPanel->isVisibleTo(view), view->buttonPanel->isVisibleTo(view));
            small.push_back(view->headerPanel->isVisibleTo(view));
        }
        return small;
    };
    EXPECT_EQ(compact(), (std::vector<bool>{false, false}));
    // One click sets smallHeader and compacts every view. The second click restores the full
    // header on each.
    form.headerSizeButton->click();
    EXPECT_TRUE(form.state().smallHeader);
    EXPECT_EQ(compact(), (std::vector<bool>{true, true}));
    form.headerSizeButton->click();
    EXPECT_EQ(compact(), (std::vector<bool>{false, false}));
}

} // namespace
