#pragma once
// The title bar's commands for all cameras at once (switch all, record all,
// motion-record all), the looks and hints of their buttons, and the route of
// every new camera event to the event store, the events window and the
// e-mail and FTP threads. Main thread only.

#include "events/event_store.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QMessageBox;
class MainWindow;
class EmailNotifier;
class FtpUploader;
class EventStoreSaver;

class GlobalCameraControls : public QObject {
    Q_OBJECT
public:
    explicit GlobalCameraControls(MainWindow &main);

    // Where events go; any of them may be missing.
    EventStore *eventStore = nullptr;
    EventStoreSaver *eventSaver = nullptr;
    EmailNotifier *emailNotifier = nullptr;
    FtpUploader *ftpUploader = nullptr;
    // The open events window's adder; empty while it is closed.
    std::function<void(const CameraEvent &)> addToEventsWindow;

    void onSwitchAllClicked();
    void onRecordAllClicked();
    void onMotionAllClicked();
    // Brings the three buttons in line with the global mode (after the views
    // are built and after every synchronisation).
    void updateButtons();
    // Every camera on in Live View (ends every recording).
    void globalSwitchOn();
    void globalSwitchOff();
    // Session end: every recording ends; cameras that are off stay off, so
    // the event list shows only what happened.
    void endRecordings();
    // Demonstration start: every camera on, then each camera in the
    // recording mode its configuration names (cameraMode 2 or 3) once its
    // first frames are in.
    void demoStart();
    // The view list's event notification.
    void newEvent(std::unique_ptr<CameraEvent> event);
    void showEventCount();

    static QString diskLowText(int limitGB);

private:
    void setMode(uint8_t mode);
    bool refuseForDiskLow();

    MainWindow &m_main;
    QPointer<QMessageBox> m_diskLowBox;
};
