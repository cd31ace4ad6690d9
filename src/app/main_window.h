#pragma once
// The main window: owns every long-lived object, runs the start-up and
// shutdown sequences, keeps the log and carries the title bar. The title
// bar's behaviours (global commands, tiling, monitors) live with their own
// subsystems and reach the controls and the shared state through here.

#include "app/main_window_state.h"
#include "common/paths.h"
#include "common/station_log.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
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
class CameraCatalog;
class StationConfig;
class EventStore;
class GlobalCameraControls;
class EventRouter;
class StationMonitors;
class ViewTiling;
class CameraViewList;
class EmailNotifier;
class FtpUploader;
class ImageButton;
class LinkLabel;
class TitleBar;
class EventsWindow;
class PlaybackWindow;
class SummaryWindow;
class WindowLayoutList;
class WindowLayoutMenu;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kCaption = "uOculant";
    static constexpr const char *kTitle = "uOculant - Network Video Monitoring";

    // programFile: the path the configuration and log names derive from,
    // with every file beside it; empty: the running program.
    explicit MainWindow(const QString &programFile = {}, QWidget *parent = nullptr);
    // The station on the files chosen at start (paths::chooseStationFiles).
    explicit MainWindow(const paths::StationFiles &files, QWidget *parent = nullptr);
    ~MainWindow() override;

    StationLog &log() { return m_log; }
    MainWindowState &state() { return m_state; }
    CameraViewList *viewList() const { return m_viewList.get(); }
    CameraCatalog *cameraDataList() const { return m_cameraDataList.get(); }
    EventStore *eventStore() const { return m_eventStore.get(); }
    EventStoreSaver *eventSaver() const { return m_eventSaver.get(); }
    FtpUploader *ftpUploader() const { return m_ftpUploader.get(); }
    EmailNotifier *emailNotifier() const { return m_emailNotifier.get(); }
    GlobalCameraControls *globalControls() const { return m_globalControls; }
    EventRouter *eventRouter() const { return m_eventRouter; }
    StationMonitors *monitors() const { return m_monitors; }
    ViewTiling *tiling() const { return m_tiling; }
    WindowLayoutList *windowLayouts() const { return m_windowLayouts.get(); }
    WindowLayoutMenu *layoutMenu() const { return m_layoutMenu; }
    SummaryWindow *summaryWindow() const; // none before the first use

    // The folder of the station's files (configuration, log, events).
    QString programFolder() const { return m_files.folder; }
    QString configurationFileName() const;
    QString logFileName() const;

    // The session or a signal ends the station: close without asking.
    void endSession();
    // A second start asked this instance to come to the front.
    void bringToFront();
    // An exception reached the event loop.
    void logException(const QString &message);
    // Takes over a working copy the operator confirmed in the options
    // dialog: cameras, configuration file, general settings, folders, event
    // limit. A write error of the configuration file is thrown.
    void applyOptions(StationConfig &workingCopy);

    // Opens the events window, or brings it to the front when it is open.
    void showEventsWindow();
    // Opens the playback window, or brings it to the front, with the
    // cameras' locations of the moment.
    void showPlaybackWindow();
    EventsWindow *eventsWindow() const;
    PlaybackWindow *playbackWindow() const;

    // Title bar (objectName = member name).
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    ImageButton *switchAllButton = nullptr;
    ImageButton *recordAllButton = nullptr;
    ImageButton *motionAllButton = nullptr;
    ImageButton *replayButton = nullptr;
    ImageButton *playbackButton = nullptr;
    ImageButton *headerSizeButton = nullptr;
    ImageButton *previousPageButton = nullptr;
    ImageButton *nextPageButton = nullptr;
    LinkLabel *newEventsLink = nullptr;
    QLabel *freeSpaceLabel = nullptr;
    QLabel *cpuLabel = nullptr;
    QProgressBar *cpuGauge = nullptr;
    ImageButton *infoButton = nullptr;
    QToolButton *optionsButton = nullptr;
    QToolButton *aboutButton = nullptr;
    QToolButton *windowMenuButton = nullptr;
    QSlider *replaySlider = nullptr;
    TitleBar *titleStrip = nullptr; // shown exactly when replaySlider is hidden
    QScrollArea *viewArea = nullptr;

    // The window menu.
    QMenu *windowMenu = nullptr;
    QMenu *layoutsMenu = nullptr;
    QAction *saveLayoutAction = nullptr;
    QAction *manageLayoutsAction = nullptr;
    QMenu *tileMenu = nullptr;
    QAction *tileDefaultAction = nullptr;
    QAction *tile2x2Action = nullptr;
    QAction *tile4x3Action = nullptr;
    QAction *tile4x4Action = nullptr;
    QMenu *pageMenu = nullptr;
    QAction *nextPageAction = nullptr;
    QAction *previousPageAction = nullptr;

    QTimer *cpuLoadTimer = nullptr;
    QTimer *freeSpaceTimer = nullptr;
    QTimer *startupTimer = nullptr;
    QTimer *saveEventsTimer = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createTitleBar();
    void createWindowMenu();
    void createTimers();

    void startUp();
    void onFirstShow();
    bool mayClose();
    void prepareClose();
    void destroyObjects();

    // Fills in and creates the video and image folders.
    void checkFolders();
    void loadCatalogue();
    void createEventStore();
    void startNotifyThreads();
    void showEventCount(int count);
    // The replay, header size, tiling and paging controls and the monitors.
    void connectViewControls();

    // Hooks the camera views, events and monitors fill in.
    void freeSpaceCheck();
    void endRecordings();
    void updateGlobalButtons();
    void showGlobalMode(uint8_t mode, bool anyCamera);
    void showDiskLowWarning(const QString &text);
    void showSaveFailure(const QString &reason);
    void applySmallHeader();

    void onCpuLoadTimer();
    void onFreeSpaceTimer();
    void onStartupTimer();
    void onSaveEventsTimer();
    void onNewEventsClicked();
    void onOptionsClicked();
    // Shows the options dialog on the catalogue and the working copy; true
    // when the operator confirmed. Joins with the dialogs.
    bool runOptionsDialog(StationConfig &workingCopy);
    void onAboutClicked();
    // An event's recording: the file a camera still writes is closed first
    // so that it is complete, then it opens paused at the event.
    void onVideoFileSelected(const QString &fileName, double positionSec);
    void createWindowLayouts();
    void onInfoClicked();

    paths::StationFiles m_files;
    MainWindowState m_state;
    StationLog m_log;
    std::unique_ptr<CameraViewList> m_viewList;
    std::unique_ptr<CameraCatalog> m_cameraDataList;
    std::unique_ptr<EventStore> m_eventStore;
    std::unique_ptr<EventStoreSaver> m_eventSaver;
    std::unique_ptr<FtpUploader> m_ftpUploader;
    std::unique_ptr<EmailNotifier> m_emailNotifier;
    GlobalCameraControls *m_globalControls = nullptr; // child object: the global camera commands
    EventRouter *m_eventRouter = nullptr; // child object: where new camera events go
    StationMonitors *m_monitors = nullptr; // child object: free space and processor load
    ViewTiling *m_tiling = nullptr; // child object: tiling and paging of the camera windows
    QPointer<QMessageBox> m_diskLowBox;
    QPointer<EventsWindow> m_eventsWindow;
    QPointer<PlaybackWindow> m_playbackWindow;
    // In the folder the station was started from.
    std::unique_ptr<WindowLayoutList> m_windowLayouts;
    WindowLayoutMenu *m_layoutMenu = nullptr; // child of the layouts menu
    QPointer<SummaryWindow> m_summaryWindow; // made on first use, freed before the view list
    bool m_shown = false;
    bool m_closed = false;
};
