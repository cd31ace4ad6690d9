#pragma once
// The main window: owns every long-lived object, runs the start-up and
// shutdown sequences, keeps the log and carries the title bar. The title
// bar's behaviours (global commands, tiling, monitors) live with their own
// subsystems and reach the controls and the shared state through here.

#include "app/vs_uLog.h"

#include <QDateTime>
#include <QWidget>
#include <cstdint>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QSlider;
class QTimer;
class QToolButton;
class EventStoreSaver;
class TCDCameraList;
class TCameraConfigList;
class TCameraEventList;
class TGlobalCameraControls;
class TCameraFormList;
class TEmailThread;
class TFTPThread;
class TImageButton;
class TLinkLabel;
class TTitlePanel;

// The main window's state shared with the title bar behaviours.
struct TfrmMainState {
    // The last global camera command: 0 all off, 1 all on (Live View),
    // 2 all in motion recording, 3 all in continuous recording.
    uint8_t GlobalMode = 0;
    int PageStart = 0;        // index of the first view on the current page
    uint8_t TilingPreset = 0; // 0 Default, 1 2x2, 2 4x3, 3 4x4
    bool DiskLow = false;
    // Set when the session or a signal ends the station: the close is then
    // accepted even with cameras switched on.
    bool SessionEnding = false;
    qint64 EventsDay = 0; // day (Julian day number) the events window was last reloaded
    bool SmallHeader = false;
    QDateTime LastReplayTouch;
};

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *Caption = "uOculant";
    static constexpr const char *Title = "uOculant - Network Video Monitoring";

    // programFile: the path the configuration and log names derive from;
    // empty: the running program.
    explicit TfrmMain(const QString &programFile = {}, QWidget *parent = nullptr);
    ~TfrmMain() override;

    TLog &Log() { return m_log; }
    TfrmMainState &State() { return m_state; }
    TCameraFormList *CameraFormList() const { return m_cameraFormList.get(); }
    TCDCameraList *CameraDataList() const { return m_cameraDataList.get(); }
    TCameraEventList *CameraEventList() const { return m_cameraEventList.get(); }
    EventStoreSaver *EventSaver() const { return m_eventSaver.get(); }
    TFTPThread *FtpThread() const { return m_ftpThread.get(); }
    TEmailThread *EmailThread() const { return m_emailThread.get(); }
    TGlobalCameraControls *GlobalControls() const { return m_globalControls; }

    QString ProgramFolder() const { return m_programFolder; }
    QString ConfigurationFileName() const;
    QString LogFileName() const;

    // The session or a signal ends the station: close without asking.
    void EndSession();
    // A second start asked this instance to come to the front.
    void BringToFront();
    // An exception reached the event loop.
    void LogException(const QString &message);
    // Takes over a working copy the operator confirmed in the options
    // dialog: cameras, configuration file, general settings, folders, event
    // limit. A write error of the configuration file is thrown.
    void ApplyOptions(TCameraConfigList &workingCopy);

    // Title bar (objectName = member name).
    TTitlePanel *pnlTop = nullptr;
    QLabel *lblTitle = nullptr;
    TImageButton *btnOnOff = nullptr;
    TImageButton *btnRecordAll = nullptr;
    TImageButton *btnMotionAll = nullptr;
    TImageButton *btnModeReplay = nullptr;
    TImageButton *btnPlayback = nullptr;
    TImageButton *btnHeaderSizing = nullptr;
    TImageButton *btnPrevious = nullptr;
    TImageButton *btnNext = nullptr;
    TLinkLabel *lblNewEvents = nullptr;
    QLabel *lblFreeSpace = nullptr;
    QLabel *lblCPU = nullptr;
    QProgressBar *prbCPU = nullptr;
    TImageButton *btnInfo = nullptr;
    QToolButton *btnOptions = nullptr;
    QToolButton *btnAbout = nullptr;
    QToolButton *btnWindow = nullptr;
    QSlider *tbPlayBack2 = nullptr;
    TTitlePanel *imgTitleStrip = nullptr; // shown exactly when tbPlayBack2 is hidden
    QScrollArea *scbMain = nullptr;

    // The window menu.
    QMenu *pmnuWindow = nullptr;
    QMenu *mnuWindowLayouts = nullptr;
    QAction *mnuWindowLayoutsSave = nullptr;
    QAction *mnuManageLayouts = nullptr;
    QMenu *mnuTile = nullptr;
    QAction *mnuTileDefault = nullptr;
    QAction *mnuTile2x2 = nullptr;
    QAction *mnuTile3x4 = nullptr;
    QAction *mnuTile4x4 = nullptr;
    QMenu *mnuPage = nullptr;
    QAction *mnuNext = nullptr;
    QAction *mnuPrevious = nullptr;

    QTimer *tmrCPULoad = nullptr;
    QTimer *tmrFreeSpace = nullptr;
    QTimer *tmrStartup = nullptr;
    QTimer *tmrSaveEvents = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateTitleBar();
    void CreateWindowMenu();
    void CreateTimers();

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();

    // Fills in and creates the video and image folders.
    void CheckFolders();
    void LoadCatalogue();
    void CreateEventStore();
    void StartNotifyThreads();
    void ShowEventCount(int count);

    // Hooks the camera views, events and monitors fill in.
    void FreeSpaceCheck();
    void EndRecordings();
    void UpdateGlobalButtons();
    void ApplySmallHeader();

    void tmrCPULoadTimer();
    void tmrFreeSpaceTimer();
    void tmrStartupTimer();
    void tmrSaveEventsTimer();
    void lblNewEventsClick();
    void btnOptionsClick();
    // Shows the options dialog on the catalogue and the working copy; true
    // when the operator confirmed. Joins with the dialogs.
    bool RunOptionsDialog(TCameraConfigList &workingCopy);
    void btnAboutClick();

    QString m_programFile;
    QString m_programFolder;
    TfrmMainState m_state;
    TLog m_log;
    std::unique_ptr<TCameraFormList> m_cameraFormList;
    std::unique_ptr<TCDCameraList> m_cameraDataList;
    std::unique_ptr<TCameraEventList> m_cameraEventList;
    std::unique_ptr<EventStoreSaver> m_eventSaver;
    std::unique_ptr<TFTPThread> m_ftpThread;
    std::unique_ptr<TEmailThread> m_emailThread;
    TGlobalCameraControls *m_globalControls = nullptr; // child object: the global camera commands
    bool m_shown = false;
    bool m_closed = false;
};
