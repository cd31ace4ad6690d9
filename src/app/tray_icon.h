#pragma once
// The station's icon in the desktop's system tray, where the desktop offers
// one: the count of events in its tooltip, a click that opens the events
// window, and a menu to show the window, switch all cameras, and quit. It
// can also tell each motion event as a desktop notification, which the
// operator turns on in its menu (kept in the settings store). It adds no
// background mode: "Quit" closes the main window as its own close does.

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class CameraEvent;
class MainWindow;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Settings-store value of the motion notification choice.
    static constexpr const char *kNotifyMotionValue = "TrayNotifyMotion";

    // The window outlives the tray icon.
    explicit TrayIcon(MainWindow &window, QObject *parent = nullptr);
    ~TrayIcon() override;

    void show();
    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu.get(); }

    QAction *showAction = nullptr;
    QAction *switchAllAction = nullptr;
    QAction *notifyMotionAction = nullptr;
    QAction *quitAction = nullptr;

signals:
    // A desktop notification was shown.
    void notified(const QString &title, const QString &text);

private:
    void showEventCount(int count);
    void onEventStored(const CameraEvent &event);
    void onActivated(int reason);

    MainWindow &m_window;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
};
