#pragma once
// The title bar's commands for all cameras at once (switch all, record all,
// motion-record all), the looks and hints of their buttons, and the route of
// every new camera event to the event store, the events window and the
// e-mail and FTP threads. Main thread only.

#include "events/vs_uCameraEvent.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QMessageBox;
class TfrmMain;
class TEmailThread;
class TFTPThread;
class EventStoreSaver;

class TGlobalCameraControls : public QObject {
    Q_OBJECT
public:
    explicit TGlobalCameraControls(TfrmMain &main);

    // Where events go; any of them may be missing.
    TCameraEventList *EventList = nullptr;
    EventStoreSaver *EventSaver = nullptr;
    TEmailThread *EmailThread = nullptr;
    TFTPThread *FtpThread = nullptr;
    // The open events window's adder; empty while it is closed.
    std::function<void(const TCameraEvent &)> AddToEventsWindow;

    void btnOnOffClick();
    void btnRecordAllClick();
    void btnMotionAllClick();
    // Brings the three buttons in line with the global mode (after the views
    // are built and after every synchronisation).
    void UpdateButtons();
    // Every camera on in Live View (ends every recording).
    void GlobalSwitchOn();
    void GlobalSwitchOff();
    // Session end: every recording ends; cameras that are off stay off, so
    // the event list shows only what happened.
    void EndRecordings();
    // Demonstration start: every camera on, then each camera in the
    // recording mode its configuration names (CameraMode 2 or 3) once its
    // first frames are in.
    void DemoStart();
    // The view list's event notification.
    void NewEvent(std::unique_ptr<TCameraEvent> event);
    void ShowEventCount();

    static QString DiskLowText(int limitGB);

private:
    void SetMode(uint8_t mode);
    bool RefuseForDiskLow();

    TfrmMain &m_main;
    QPointer<QMessageBox> m_diskLowBox;
};
