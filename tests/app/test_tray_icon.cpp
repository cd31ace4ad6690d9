// The tray icon over a main window on a program path in a temporary folder.

#include "camera_fixture.h"

#include "app/event_router.h"
#include "app/main_window.h"
#include "app/tray_icon.h"
#include "app/window_settings.h"
#include "dialogs/events_window.h"
#include "events/camera_event.h"
#include "station_application.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace cameratest;

namespace {

// Settings are cleared before every test because the Notify on Motion choice is stored there, and
// a new TrayIcon reads it back, as the first test shows.
class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::stationApplication();
        testsupport::clearStationSettings();
    }

    // Cameras nobody serves, beside the program.
    void writeConfiguration(int cameras)
    {
        StationConfig config;
        for (int i = 0; i < cameras; ++i) {
            // writeConfiguration(2) gives two cameras with the locations Cam1 and Cam2, both using
            // the simulator model.
            CameraConfig *c = config.newCamera();
            setSimulatorModel(*c);
            c->httpAddress = QStringLiteral("127.0.0.1:1");
            c->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
            c->cameraCodec = QStringLiteral("MJPG Motion JPEG");
        }
        // The configuration is saved as uoculant.xml, which is the program path from program()
        // with an .xml extension, in the same temporary folder.
        config.saveConfiguration(m_dir.filePath(QStringLiteral("uoculant.xml")));
    }
    QString program() const { return m_dir.filePath(QStringLiteral("uoculant")); }
    CameraEvent event(CameraEventType type) const
    {
        // Every event comes from the location "Gate", so a notification's message can be checked
        // by its "Gate at " prefix.
        return CameraEvent(type, m_dir.filePath(QStringLiteral("images")), QStringLiteral("Gate"), 1, 0, 0, {}, {});
    }

    // QTemporaryDir removes the folder with the fixture, so each test starts with a fresh
    // configuration and images folder.
    QTemporaryDir m_dir;
};

} // namespace

// The tooltip count goes 0, 1 and then 3. Only the one motion event routed after the option was
// turned on raises a notification.
TEST_F(Tray, TooltipCountsEventsAndMotionIsToldOnlyWhenChosen)
{
    writeConfiguration(1);
    MainWindow form(program());
    form.show();
    auto tray = std::make_unique<TrayIcon>(form);
    // The spy keeps the arguments of each notified signal: index 0 is the title and index 1 is the
    // message.
    QSignalSpy told(tray.get(), &TrayIcon::notified);
    EXPECT_EQ(tray->icon()->toolTip(), QStringLiteral("uOculant\nNew Events (0)"));

    form.eventRouter()->route(event(CameraEventType::MotionDetected));
    EXPECT_EQ(tray->icon()->toolTip(), QStringLiteral("uOculant\nNew Events (1)"));
    EXPECT_EQ(told.count(), 0) << "notifications are off until the operator turns them on";

    tray->notifyMotionAction->trigger();
    EXPECT_TRUE(WindowSettings::readBool(QString::fromLatin1(TrayIcon::kNotifyMotionValue), false));
    // A switch-on event is counted in the tooltip but does not raise a notification.
    form.eventRouter()->route(event(CameraEventType::CameraSwitchedOn));
    form.eventRouter()->route(event(CameraEventType::MotionDetected));
    EXPECT_EQ(tray->icon()->toolTip(), QStringLiteral("uOculant\nNew Events (3)"));
    ASSERT_EQ(told.count(), 1) << "only motion is told";
    EXPECT_EQ(told.at(0).at(0).toString(), QStringLiteral("Motion Detected"));
    EXPECT_TRUE(told.at(0).at(1).toString().startsWith(QStringLiteral("Gate at ")))
        << told.at(0).at(1).toString().toStdString();

    // The choice is the operator's until changed, in the settings store.
    tray = std::make_unique<TrayIcon>(form);
    // The replacement icon comes up checked from the stored setting. It still shows 3, so the
    // count outlives the icon that was replaced.
    EXPECT_TRUE(tray->notifyMotionAction->isChecked());
    EXPECT_EQ(tray->icon()->toolTip(), QStringLiteral("uOculant\nNew Events (3)"));
}

TEST_F(Tray, MenuSwitchesAllCamerasShowsTheWindowAndQuits)
{
    writeConfiguration(2);
    MainWindow form(program());
    form.show();
    TrayIcon tray(form);
    QStringList captions;
    // Separators are skipped, so the captions hold only the four named actions, in menu order.
    for (QAction *action : tray.menu()->actions())
        if (!action->isSeparator())
            captions << action->text();
    EXPECT_EQ(captions,
        (QStringList{QStringLiteral("Show"), QStringLiteral("Switch all cameras on/off"),
            QStringLiteral("Notify on Motion"), QStringLiteral("Quit")}));

    ASSERT_TRUE(tray.switchAllAction->isEnabled());
    // The cameras start off. The first trigger switches them on and the second switches them all
    // off again.
    tray.switchAllAction->trigger();
    EXPECT_FALSE(form.viewList()->allSwitchedOff());
    tray.switchAllAction->trigger();
    EXPECT_TRUE(form.viewList()->allSwitchedOff());

    // "Show" brings a minimised window back; a click opens the events window.
    form.showMinimized();
    tray.showAction->trigger();
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(form.eventsWindow(), nullptr);
    // Emitting activated directly stands for the user's input: Context leaves the events window
    // unopened, while Trigger opens and shows it.
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(form.eventsWindow(), nullptr) << "the menu key opens the menu only";
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_NE(form.eventsWindow(), nullptr);
    EXPECT_TRUE(form.eventsWindow()->isVisible());

    // With every camera off, Quit ends the station as the window's close does.
    tray.quitAction->trigger();
    EXPECT_FALSE(form.isVisible());
}

// With no cameras the switch-all action has nothing to act on and stays disabled.
TEST_F(Tray, NoCameraLeavesSwitchAllDisabled)
{
    writeConfiguration(0);
    MainWindow form(program());
    form.show();
    TrayIcon tray(form);
    EXPECT_FALSE(tray.switchAllAction->isEnabled());
}
