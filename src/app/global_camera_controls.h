#pragma once
// The commands for all cameras at once (switch all, record all,
// motion-record all) over the view list, and the global mode they leave.
// The window shows the mode by the looks of its buttons, told by signal.
// Main thread only.

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <functional>

struct MainWindowState;
class CameraViewList;
class EventRouter;

class GlobalCameraControls : public QObject {
    Q_OBJECT
public:
    // The global mode and the disk state live in the window's state.
    explicit GlobalCameraControls(MainWindowState &state, QObject *parent = nullptr);

    // Either may be missing.
    CameraViewList *viewList = nullptr;
    // Saves the events when every camera is switched off.
    EventRouter *eventRouter = nullptr;

    void onSwitchAllClicked();
    void onRecordAllClicked();
    void onMotionAllClicked();
    // Tells the buttons the global mode (after the views are built and after
    // every synchronisation).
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

    // Replay of every running camera. The slider hides itself this long
    // after its last use.
    static constexpr int kReplaySliderTimeoutSec = 45;
    // The wall clock; empty for the system's.
    std::function<QDateTime()> now;
    // The replay button: every running camera toggles its quick track back,
    // and the slider toggles.
    void onReplayClicked();
    // The slider moved: every running camera shows its stored frame there.
    void onReplayMoved(int position);
    // Once a second: the slider goes 45 s after its last use.
    void checkReplaySlider();
    bool replaySliderShown() const { return m_replaySliderShown; }
    // The header size button: every view's header is compact or full.
    void onHeaderSizingClicked();

signals:
    // The global mode (0 off, 1 on, 2 motion recording, 3 continuous
    // recording), and whether there is any camera to command.
    void buttonsChanged(uint8_t globalMode, bool anyCamera);
    // A recording command refused while the disk is low.
    void recordingRefused(const QString &text);
    void logRecord(const QString &title, const QString &text);
    void replaySliderChanged(bool shown);
    void headerSizeChanged(bool small);

private:
    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTime(); }
    void showReplaySlider(bool shown);

    void setMode(uint8_t mode);
    bool refuseForDiskLow();

    MainWindowState &m_state;
    bool m_replaySliderShown = false;
};
