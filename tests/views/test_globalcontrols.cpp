// The title bar's commands for all cameras and the route of camera events,
// in a main window on a program path in a temporary folder.

#include "viewfixture.h"

#include "app/vs_frmMain.h"
#include "app/vs_uApplication.h"
#include "app/vs_uGlobalCameraControls.h"
#include "app/vs_uTitleBarControls.h"
#include "events/event_store_saver.h"
#include "events/vs_uEmailThread.h"
#include "events/vs_uFtpThread.h"
#include "views/vs_fraCamera.h"
#include "views/vs_uCameraFormList.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// A function-local static, so one temporary folder is created on the first call and lives for the
// whole test process; the XDG_CONFIG_HOME value that App points at it stays valid for every test.
QTemporaryDir &ConfigHome()
{
    static QTemporaryDir dir;
    return dir;
}

// Creates the single TApplication on the first call only: the static's initialiser runs once, and
// later calls from each test's SetUp do nothing more.
void App()
{
    // argc and argv are static because a QApplication keeps references to them beyond its
    // constructor.
    static int argc = 1;
    static char name[] = "test_views_global";
    static char *argv[] = {name, nullptr};
    static TApplication *app = [] {
        // The environment is set inside the initialiser, before TApplication is constructed, so
        // the application sees the temporary config home and the offscreen platform from its
        // start.
        qputenv("XDG_CONFIG_HOME", ConfigHome().path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new TApplication(argc, argv);
    }();
    (void)app;
}

class GlobalControls : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Closes every message box still open as a top-level widget, such as the disk warning raised
    // in RecordingRefusedWhileTheDiskIsLow, so it is not counted or left visible in the next test
    // that shares the application.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->close();
    }

    // A configuration of n cameras nobody serves, beside the program.
    void WriteConfiguration(int cameras, bool ftp = false, bool email = false)
    {
        TCameraConfigList config;
        // RecordingRefusedWhileTheDiskIsLow expects this limit to appear as "7GB" in its warning
        // text.
        config.FolderFreeSpaceLimit = 7;
        config.FtpEnabled = ftp;
        config.FtpHost = QStringLiteral("127.0.0.1");
        // The FTP settings are written even when ftp is false;
        // MotionEventsGoToTheNotificationsThatAreOn checks only what its FTP thread queues, not
        // whether anything is delivered.
        config.FtpPort = 1;
        config.EmailEnabled = email;
        for (int i = 0; i < cameras; ++i) {
            TCameraConfig *c = config.NewCamera();
            SetSimulatorModel(*c);
            c->HTTPAddress = QStringLiteral("127.0.0.1:1");
            // Locations are numbered from 1: Cam1, Cam2, and so on.
            c->CameraLocation = QStringLiteral("Cam%1").arg(i + 1);
            c->CameraCodec = QStringLiteral("MJPG Motion JPEG");
        }
        // Written into the per-test folder that Program() also points into.
        config.SaveConfiguration(dir.filePath(QStringLiteral("uoculant.xml")));
    }
    // Only a path inside the per-test folder; no file is created there.
    QString Program() const { return dir.filePath(QStringLiteral("uoculant")); }

    // The expected state of the three title-bar buttons. There is no field for On/Off being
    // enabled because ExpectLooks always expects it enabled, so call it only when the
    // configuration has cameras.
    struct Looks {
        bool onOffActive, recordEnabled, recordActive, motionEnabled, motionActive;
        const char *onOffHint, *recordHint, *motionHint;
    };
    static void ExpectLooks(TfrmMain &form, const Looks &l)
    {
        EXPECT_TRUE(form.btnOnOff->isEnabled());
        EXPECT_EQ(form.btnOnOff->ActiveLook(), l.onOffActive);
        EXPECT_EQ(form.btnRecordAll->isEnabled(), l.recordEnabled);
        EXPECT_EQ(form.btnRecordAll->ActiveLook(), l.recordActive);
        EXPECT_EQ(form.btnMotionAll->isEnabled(), l.motionEnabled);
        EXPECT_EQ(form.btnMotionAll->ActiveLook(), l.motionActive);
        EXPECT_EQ(form.btnOnOff->toolTip(), l.onOffHint);
        EXPECT_EQ(form.btnRecordAll->toolTip(), l.recordHint);
        EXPECT_EQ(form.btnMotionAll->toolTip(), l.motionHint);
    }
    // Collects each camera view's mode in list order, so the vector comparisons check the order as
    // well as the modes.
    static std::vector<TCameraMode> Modes(TfrmMain &form)
    {
        std::vector<TCameraMode> modes;
        TCameraFormList *list = form.CameraFormList();
        for (int i = 0; i < list->Count(); ++i)
            modes.push_back(list->Items(i)->View()->Mode());
        return modes;
    }

    // A fresh folder for each test, separate from ConfigHome, so configurations and events.xml
    // never carry over between tests.
    QTemporaryDir dir;
};

// With no cameras even On/Off is disabled, which ExpectLooks would reject, so the buttons are
// checked one by one.
TEST_F(GlobalControls, NoCamerasLeavesAllThreeDisabled)
{
    WriteConfiguration(0);
    TfrmMain form(Program());
    form.show();
    EXPECT_FALSE(form.btnOnOff->isEnabled());
    EXPECT_FALSE(form.btnRecordAll->isEnabled());
    EXPECT_FALSE(form.btnMotionAll->isEnabled());
}

TEST_F(GlobalControls, SwitchRecordMotionAndSwitchOff)
{
    WriteConfiguration(2);
    TfrmMain form(Program());
    form.show();
    ASSERT_EQ(form.CameraFormList()->Count(), 2);
    ExpectLooks(form, {false, false, false, false, false, "Switch all On", "Record all On", "Motion Sensing all On"});

    form.btnOnOff->click();
    // Each click is checked three ways: the form's GlobalMode value, the button looks and
    // tooltips, and every camera's mode.
    EXPECT_EQ(form.State().GlobalMode, 1);
    ExpectLooks(form, {true, true, false, true, false, "Switch all Off", "Record all On", "Motion Sensing all On"});
    EXPECT_EQ(Modes(form), (std::vector<TCameraMode>{cmLiveView, cmLiveView}));

    form.btnRecordAll->click();
    EXPECT_EQ(form.State().GlobalMode, 3);
    ExpectLooks(form, {true, true, true, true, false, "Switch all Off", "Record all Off", "Motion Sensing all On"});
    EXPECT_EQ(Modes(form), (std::vector<TCameraMode>{cmContinuousRecording, cmContinuousRecording}));

    // Motion all while Record all is active: one step from continuous to motion.
    form.btnMotionAll->click();
    EXPECT_EQ(form.State().GlobalMode, 2);
    ExpectLooks(form, {true, true, false, true, true, "Switch all Off", "Record all On", "Motion Sensing all Off"});
    EXPECT_EQ(Modes(form), (std::vector<TCameraMode>{cmMotionRecording, cmMotionRecording}));

    // Every event is in the store and counted.
    const int events = form.CameraEventList()->Count();
    // Two cameras times three events each (on, continuous on, motion on) gives 6.
    EXPECT_EQ(events, 6); // on, continuous on, motion on: no "continuous off" between the two
    EXPECT_EQ(form.lblNewEvents->text(), QStringLiteral("New Events (%1)").arg(events));

    // The store is removed first, so finding it after switching off proves that step wrote it and
    // not an earlier one.
    QFile::remove(dir.filePath(QStringLiteral("events.xml")));
    form.btnOnOff->click();
    EXPECT_EQ(form.State().GlobalMode, 0);
    ExpectLooks(form, {false, false, false, false, false, "Switch all On", "Record all On", "Motion Sensing all On"});
    EXPECT_TRUE(form.CameraFormList()->AllSwitchedOff());
    // Wait for the event saver before looking for the file.
    form.EventSaver()->waitUntilWritten();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("events.xml")))) << "switching all off writes the store";
}

// The session's end finishes every recording, but switches on no camera the
// operator had switched off: the event list shows only what happened.
TEST_F(GlobalControls, SessionEndEndsRecordingsAndLeavesCamerasThatAreOffOff)
{
    // Camera 1 is switched on and recording continuously, camera 2 is switched on in live view,
    // and camera 3 stays off.
    WriteConfiguration(3);
    {
        TfrmMain form(Program());
        form.show();
        TCameraFormList &list = *form.CameraFormList();
        ASSERT_EQ(list.Count(), 3);
        list.Items(0)->View()->SwitchCamera(true, false);
        list.Items(0)->View()->SetMode(cmContinuousRecording);
        list.Items(1)->View()->SwitchCamera(true, false);
        form.EndSession();
        EXPECT_FALSE(form.isVisible());
        // The recording camera drops back to live view and the camera that was off stays cmOff.
        EXPECT_EQ(Modes(form), (std::vector<TCameraMode>{cmLiveView, cmLiveView, cmOff}));
    }
    using E = TCameraEventType;
    std::vector<std::pair<int, E>> events;
    TCameraEventList stored(100, dir.filePath(QStringLiteral("events.xml")));
    for (stored.First(); !stored.Eof(); stored.Next())
        events.emplace_back(stored.ReadCurrent().CameraID, stored.ReadCurrent().EventType);
    // Camera IDs here are 1-based; the session's end adds only camera 1's recording-off event and
    // nothing for camera 3.
    EXPECT_EQ(events, (std::vector<std::pair<int, E>>{{1, E::CameraSwitchedOn},
                                                      {1, E::ContinuousRecordingSwitchedOn},
                                                      {2, E::CameraSwitchedOn},
                                                      {1, E::ContinuousRecordingSwitchedOff}}));
}

TEST_F(GlobalControls, RecordingRefusedWhileTheDiskIsLow)
{
    WriteConfiguration(1);
    TfrmMain form(Program());
    form.show();
    // Switched on first, so both refused clicks start from live view with GlobalMode 1.
    form.btnOnOff->click();
    // The disk is marked low through the form's state directly instead of filling a disk.
    form.State().DiskLow = true;
    for (TImageButton *button : {form.btnRecordAll, form.btnMotionAll}) {
        button->click();
        EXPECT_EQ(form.State().GlobalMode, 1);
        EXPECT_EQ(Modes(form), (std::vector<TCameraMode>{cmLiveView}));
    }
    // Counts only visible boxes with exactly this text; two refused clicks are expected to leave
    // one such box, and "7GB" comes from the limit set in WriteConfiguration.
    int boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes += box->text() == "Disk space below specified threshold of 7GB\r\n\r\nAll recording disabled.";
    EXPECT_EQ(boxes, 1);
}

TEST_F(GlobalControls, MotionEventsGoToTheNotificationsThatAreOn)
{
    WriteConfiguration(1, /*ftp*/ true, /*email*/ false);
    TfrmMain form(Program());
    form.show();
    TGlobalCameraControls *controls = form.GlobalControls();
    ASSERT_NE(controls->FtpThread, nullptr);
    // Taken after the form has started, so any events it records on its own at start do not
    // disturb the count.
    const int before = form.CameraEventList()->Count();

    // The image path points at no file; the test looks only at what is queued, not at what is
    // uploaded.
    auto event = [](TCameraEventType type) {
        auto e = std::make_unique<TCameraEvent>();
        e->EventType = type;
        e->ImageFile = QStringLiteral("/nonexistent/still.jpg");
        return e;
    };
    // A switch-on event is expected to queue nothing for FTP, while motion is queued for FTP only
    // because email is off; both events still enter the list and the label.
    controls->NewEvent(event(TCameraEventType::CameraSwitchedOn));
    EXPECT_EQ(controls->FtpThread->QueuedCount(), 0);
    controls->NewEvent(event(TCameraEventType::MotionDetected));
    EXPECT_EQ(controls->FtpThread->QueuedCount(), 1) << "uploaded";
    EXPECT_EQ(controls->EmailThread->QueuedCount(), 0) << "not mailed";
    EXPECT_EQ(form.CameraEventList()->Count(), before + 2);
    EXPECT_EQ(form.lblNewEvents->text(), QStringLiteral("New Events (%1)").arg(before + 2));
}

} // namespace
