#pragma once
// The title bar's commands for all cameras at once (switch all, record all,
// motion-record all) and the looks and hints of their buttons. Main thread
// only.

#include <QObject>
#include <QPointer>

#include <cstdint>

class QMessageBox;
class MainWindow;
class EventRouter;

class GlobalCameraControls : public QObject {
    Q_OBJECT
public:
    explicit GlobalCameraControls(MainWindow &main);

    // Saves the events when every camera is switched off; may be missing.
    EventRouter *eventRouter = nullptr;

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

    static QString diskLowText(int limitGB);

private:
    void setMode(uint8_t mode);
    bool refuseForDiskLow();

    MainWindow &m_main;
    QPointer<QMessageBox> m_diskLowBox;
};
