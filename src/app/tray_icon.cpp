/*
 * Builds the system-tray icon and its context menu for the main window, and keeps both in step
 * with the window's controls and event router. The constructor does all the wiring. Menu actions
 * call back into the window. The motion-notification choice is read from and written to the
 * settings store. The switch-all item follows the global controls' camera state. The router's
 * signals update the tooltip count and raise motion notifications.
 */
#include "app/tray_icon.h"

#include "app/artwork.h"
#include "app/event_router.h"
#include "app/global_camera_controls.h"
#include "app/main_window.h"
#include "app/title_bar.h"
#include "app/window_settings.h"
#include "events/camera_event.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

QAction *menuItem(QMenu *menu, const QString &objectName, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(objectName);
    return action;
}

} // namespace

TrayIcon::TrayIcon(MainWindow &window, QObject *parent)
    : QObject(parent), m_window(window), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("pmnuTray"));
    showAction = menuItem(m_menu.get(), QStringLiteral("mnuTrayShow"), QStringLiteral("Show"));
    switchAllAction =
        menuItem(m_menu.get(), QStringLiteral("mnuTraySwitchAll"), QStringLiteral("Switch all cameras on/off"));
    m_menu->addSeparator();
    notifyMotionAction =
        menuItem(m_menu.get(), QStringLiteral("mnuTrayNotifyMotion"), QStringLiteral("Notify on Motion"));
    notifyMotionAction->setCheckable(true);
    // Set before the toggled connection below, so restoring the stored choice (default off) does
    // not write it straight back.
    notifyMotionAction->setChecked(WindowSettings::readBool(QString::fromLatin1(kNotifyMotionValue), false));
    m_menu->addSeparator();
    quitAction = menuItem(m_menu.get(), QStringLiteral("mnuTrayQuit"), QStringLiteral("Quit"));

    m_icon = new QSystemTrayIcon(artwork::applicationIcon(), this);
    m_icon->setContextMenu(m_menu.get());

    connect(showAction, &QAction::triggered, this, [this] { m_window.bringToFront(); });
    connect(quitAction, &QAction::triggered, this, [this] { m_window.close(); });
    connect(notifyMotionAction, &QAction::toggled, this,
        [](bool on) { WindowSettings::writeBool(QString::fromLatin1(kNotifyMotionValue), on); });
    connect(m_icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { onActivated(static_cast<int>(reason)); });

    // Like the title bar's button: nothing to switch without cameras.
    switchAllAction->setEnabled(m_window.switchAllButton->isEnabled());
    if (GlobalCameraControls *controls = m_window.globalControls()) {
        // Without global controls the item keeps its initial enabled state but triggers nothing.
        connect(switchAllAction, &QAction::triggered, controls, &GlobalCameraControls::onSwitchAllClicked);
        connect(controls, &GlobalCameraControls::buttonsChanged, this,
            [this](uint8_t, bool anyCamera) { switchAllAction->setEnabled(anyCamera); });
    }
    EventRouter *router = m_window.eventRouter();
    // The tooltip shows a count of 0 when there is no router.
    showEventCount(router ? router->eventCount() : 0);
    if (router) {
        connect(router, &EventRouter::eventCountChanged, this, &TrayIcon::showEventCount);
        connect(router, &EventRouter::eventStored, this, &TrayIcon::onEventStored);
    }
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::show() { m_icon->show(); }

void TrayIcon::showEventCount(int count)
{
    // Two lines: the window caption, then e.g. "New Events (3)".
    m_icon->setToolTip(QStringLiteral("%1\nNew Events (%2)").arg(QString::fromLatin1(MainWindow::kCaption)).arg(count));
}

void TrayIcon::onEventStored(const CameraEvent &event)
{
    // Only motion events notify, and only while the menu item is checked; everything else returns
    // silently.
    if (event.eventType != CameraEventType::MotionDetected || !notifyMotionAction->isChecked())
        return;
    const QString title = cameraEventTypeText(event.eventType);
    const QString text = QStringLiteral("%1 at %2")
                             .arg(event.cameraLocation,
                                 QLocale().toString(eventTime::fromDays(event.dateTime).time(), QLocale::LongFormat));
    m_icon->showMessage(title, text, artwork::applicationIcon());
    emit notified(title, text);
}

void TrayIcon::onActivated(int reason)
{
    // Only a plain click (Trigger) opens the events window; double clicks, middle clicks and
    // context requests do nothing here.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // The tray's click opens the events, as the title bar's link does.
    m_window.showEventsWindow();
}
