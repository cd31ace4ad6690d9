/*
 * Builds and runs the station's main window: the constructor lays out the title bar, window menu,
 * scrolling view area and timers, then startUp creates the view list (which loads the
 * configuration), the folders, catalogue, event store, window layouts and the FTP and e-mail
 * threads, and wires the event router, global camera controls, tiling and monitors together by
 * signals. The window's MainWindowState is handed by reference to the global controls, the tiling
 * and the monitors, so all of them read and change one shared mode. Most startup and teardown
 * steps run inside ignoring, so a failed step is logged and leaves its member null, which is why
 * nearly every later method checks its pointers first. The views are built on the first show, and
 * a close goes through mayClose and prepareClose, with destroyObjects tearing everything down in
 * dependency order.
 */
#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/artwork.h"
#include "app/event_router.h"
#include "app/global_camera_controls.h"
#include "app/station_monitors.h"
#include "app/title_bar.h"
#include "app/view_tiling.h"
#include "app/window_layout_menu.h"
#include "app/window_settings.h"
#include "common/atomic_file.h"
#include "common/paths.h"
#include "config/camera_catalog.h"
#include "config/window_layouts.h"
#include "dialogs/events_window.h"
#include "dialogs/options_dialog.h"
#include "dialogs/playback_window.h"
#include "dialogs/summary_window.h"
#include "events/email_notifier.h"
#include "events/event_store.h"
#include "events/event_store_saver.h"
#include "events/ftp_uploader.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Fixed pixel height of the title bar; the button row, the replay slider and the 3-pixel strip are
// stacked inside this height.
constexpr int kTitleBarHeight = 65;

// Holds the hourglass for the length of a step, also when it throws.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each push here is undone by the matching pop in the
    // destructor, and nested WaitCursors unwind in order; copying is deleted so that one push is
    // never popped twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Runs a step whose failure the sequence goes on after; the log keeps why.
template <typename Step> void ignoring(StationLog &log, Step &&step)
{
    // Only std::exception is caught: the message from what() goes to the log under "Exception" and
    // the caller carries on. Any other thrown type still propagates.
    try {
        step();
    } catch (const std::exception &e) {
        log.add(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

// Builds a flat tool button with a pointing-hand cursor, owned by parent. The caller connects its
// clicked signal or gives it a menu.
QToolButton *linkButton(const QString &objectName, const QString &caption, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The object name lets the action be found with findChild; the caller keeps the returned pointer
// in order to connect it.
QAction *menuItem(QMenu *menu, const QString &objectName, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(objectName);
    return action;
}

} // namespace

// An empty programFile falls back to the running executable, so the station files are then the
// ones that lie beside the program.
MainWindow::MainWindow(const QString &programFile, QWidget *parent)
    : MainWindow(
        paths::besideProgram(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile), parent)
{
}

// The order matters: createWindowMenu uses windowMenuButton, which createTitleBar makes, and
// startUp hands viewArea to the view list, so both must exist before startUp runs.
MainWindow::MainWindow(const paths::StationFiles &files, QWidget *parent) : QWidget(parent), m_files(files)
{
    artwork::initialize();
    BalloonHint::useForAllHints();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setWindowIcon(artwork::applicationIcon());
    // Default size, used only when no saved placement is restored at the end of the constructor.
    resize(1100, 740);

    createTitleBar();
    createWindowMenu();
    viewArea = new QScrollArea(this);
    viewArea->setObjectName(QStringLiteral("scbMain"));
    viewArea->setFrameShape(QFrame::NoFrame);
    viewArea->setBackgroundRole(QPalette::Base);
    // Base and Window are both set to white with autofill, so the area around and between the
    // camera views paints white.
    QPalette white = viewArea->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    viewArea->setPalette(white);
    viewArea->setAutoFillBackground(true);
    // With tracking on, the scroll bars emit valueChanged continuously while they are dragged, not
    // only on release.
    viewArea->horizontalScrollBar()->setTracking(true);
    viewArea->verticalScrollBar()->setTracking(true);
    // The title bar keeps its fixed height, and the view area takes every remaining pixel through
    // its stretch factor of 1.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(viewArea, 1);
    createTimers();

    // The placement is restored after startUp, so the saved geometry is the last word on size and
    // position.
    startUp();

    // An empty result means nothing was saved, and the 1100x740 default then stays.
    const QByteArray placement = WindowSettings::readPlacement();
    if (!placement.isEmpty())
        restoreGeometry(placement);
}

// Teardown runs here whether or not the window was ever closed, so destroyObjects must cope with
// prepareClose having run or not.
MainWindow::~MainWindow() { destroyObjects(); }

QString MainWindow::configurationFileName() const { return m_files.configuration(); }

QString MainWindow::logFileName() const { return m_files.log(); }

void MainWindow::createTitleBar()
{
    // The style sheet set on the title bar reaches every child: light label text, blue links that
    // turn yellow on hover, and a CPU gauge chunk whose gradient runs from green through yellow to
    // red.
    titleBar = new TitleBar(QStringLiteral("pnlTop"), QStringLiteral("titlebar"), this);
    titleBar->setFixedHeight(kTitleBarHeight);
    titleBar->setStyleSheet(
        QStringLiteral("QLabel { color: #e8f1fa; }"
                       "QLabel#lblTitle { font-size: 15pt; font-weight: bold; color: #ffffff; }"
                       "QLabel#lblNewEvents { color: #9fd4ff; text-decoration: underline; }"
                       "QToolButton { color: #9fd4ff; }"
                       "QToolButton:hover { color: #ffd24a; }"
                       "QProgressBar { border: 1px solid #7a90a6; border-radius: 2px; background: #0f2236; }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 #3fbf5f, stop:0.6 #e8d84a, stop:1 #e0503a); }"));

    titleLabel = new QLabel(QString::fromLatin1(kTitle), titleBar);
    titleLabel->setObjectName(QStringLiteral("lblTitle"));

    switchAllButton =
        new ImageButton(QStringLiteral("btnOnOff"), QStringLiteral("onoff"), QStringLiteral("Switch all On"), titleBar);
    recordAllButton = new ImageButton(
        QStringLiteral("btnRecordAll"), QStringLiteral("recordall"), QStringLiteral("Record all On"), titleBar);
    motionAllButton = new ImageButton(
        QStringLiteral("btnMotionAll"), QStringLiteral("motionall"), QStringLiteral("Motion Sensing all On"), titleBar);
    // Global mode 0: recording needs the cameras switched on first.
    recordAllButton->setEnabled(false);
    motionAllButton->setEnabled(false);
    replayButton = new ImageButton(QStringLiteral("btnModeReplay"), QStringLiteral("modereplay"),
        QStringLiteral("Freeze frame and quick track back"), titleBar);
    // Only the four mode buttons use balloon hints; the others keep their plain hint text.
    for (ImageButton *button : {switchAllButton, recordAllButton, motionAllButton, replayButton})
        button->setBalloonHint(true);
    playbackButton = new ImageButton(
        QStringLiteral("btnPlayback"), QStringLiteral("playback"), QStringLiteral("Playback Recorded Video"), titleBar);
    headerSizeButton = new ImageButton(QStringLiteral("btnHeaderSizing"), QStringLiteral("headersizing"),
        QStringLiteral("Change Camera Header View"), titleBar);
    previousPageButton = new ImageButton(
        QStringLiteral("btnPrevious"), QStringLiteral("previous"), QStringLiteral("Previous Set of Cameras"), titleBar);
    nextPageButton = new ImageButton(
        QStringLiteral("btnNext"), QStringLiteral("next"), QStringLiteral("Next Set of Cameras"), titleBar);
    // Both page buttons stay hidden until ViewTiling, which gets them in connectViewControls,
    // decides whether there is more than one page.
    previousPageButton->setVisible(false);
    nextPageButton->setVisible(false);

    // Starts at zero; showEventCount replaces the text with the store's count in step 9 of startUp
    // and whenever the router reports a change.
    newEventsLink = new LinkLabel(QStringLiteral("lblNewEvents"), QStringLiteral("New Events (0)"),
        QStringLiteral("Display the events window"), titleBar);
    connect(newEventsLink, &LinkLabel::clicked, this, &MainWindow::onNewEventsClicked);
    connect(playbackButton, &QToolButton::clicked, this, &MainWindow::showPlaybackWindow);

    // Placeholder text until the first free-space check, which StationMonitors writes into this
    // label; the minimum width reserves room for that later text.
    freeSpaceLabel = new QLabel(QStringLiteral("- - - -"), titleBar);
    freeSpaceLabel->setObjectName(QStringLiteral("lblFreeSpace"));
    freeSpaceLabel->setToolTip(QStringLiteral("Free disk space"));
    freeSpaceLabel->setMinimumWidth(130);

    cpuLabel = new QLabel(QStringLiteral("CPU"), titleBar);
    cpuLabel->setObjectName(QStringLiteral("lblCPU"));
    cpuLabel->setToolTip(QStringLiteral("CPU Usage"));
    // A 0 to 100 percent gauge without text; StationMonitors updates it once a second from
    // onCpuLoadTimer.
    cpuGauge = new QProgressBar(titleBar);
    cpuGauge->setObjectName(QStringLiteral("prbCPU"));
    cpuGauge->setToolTip(QStringLiteral("CPU Usage"));
    cpuGauge->setAccessibleName(QStringLiteral("CPU Usage"));
    cpuGauge->setRange(0, 100);
    cpuGauge->setValue(0);
    cpuGauge->setTextVisible(false);
    cpuGauge->setFixedSize(70, 12);

    infoButton =
        new ImageButton(QStringLiteral("btnInfo"), QStringLiteral("info"), QStringLiteral("Information"), titleBar);
    optionsButton = linkButton(QStringLiteral("btnOptions"), QStringLiteral("Options"), titleBar);
    aboutButton = linkButton(QStringLiteral("btnAbout"), QStringLiteral("About"), titleBar);
    windowMenuButton = linkButton(QStringLiteral("btnWindow"), QStringLiteral("Window"), titleBar);
    connect(aboutButton, &QToolButton::clicked, this, &MainWindow::onAboutClicked);
    connect(optionsButton, &QToolButton::clicked, this, &MainWindow::onOptionsClicked);
    connect(infoButton, &QToolButton::clicked, this, &MainWindow::onInfoClicked);

    // Hidden at first. The replaySliderChanged handler shows it and hides titleStrip at the same
    // time, so the two take turns in the bottom row of the title bar.
    replaySlider = new QSlider(Qt::Horizontal, titleBar);
    replaySlider->setObjectName(QStringLiteral("tbPlayBack2"));
    replaySlider->setAccessibleName(QStringLiteral("Quick track back"));
    replaySlider->setRange(0, 100);
    replaySlider->setValue(0);
    replaySlider->setFixedHeight(14);
    replaySlider->setVisible(false);
    titleStrip = new TitleBar(QStringLiteral("imgTitleStrip"), QStringLiteral("titlestrip"), titleBar);
    titleStrip->setFixedHeight(3);

    // Margins and spacing in pixels; the stretch after the title pushes every control to the
    // right-hand side.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 4, 8, 0);
    row->setSpacing(2);
    row->addWidget(titleLabel);
    row->addStretch(1);
    for (QWidget *control : std::initializer_list<QWidget *>{switchAllButton, recordAllButton, motionAllButton,
             replayButton, playbackButton, headerSizeButton, previousPageButton, nextPageButton})
        row->addWidget(control);
    row->addSpacing(12);
    row->addWidget(newEventsLink);
    row->addSpacing(12);
    row->addWidget(freeSpaceLabel);
    row->addWidget(cpuLabel);
    row->addWidget(cpuGauge);
    row->addSpacing(8);
    for (QWidget *control : std::initializer_list<QWidget *>{infoButton, optionsButton, aboutButton, windowMenuButton})
        row->addWidget(control);

    // The button row takes the spare height, and the slider and the strip keep their fixed heights
    // beneath it.
    auto *column = new QVBoxLayout(titleBar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row, 1);
    column->addWidget(replaySlider);
    column->addWidget(titleStrip);
}

// Needs windowMenuButton from createTitleBar; the tile and page actions made here are wired later
// in connectViewControls.
void MainWindow::createWindowMenu()
{
    windowMenu = new QMenu(this);
    windowMenu->setObjectName(QStringLiteral("pmnuWindow"));

    layoutsMenu = windowMenu->addMenu(QStringLiteral("Layouts"));
    layoutsMenu->setObjectName(QStringLiteral("mnuWindowLayouts"));
    saveLayoutAction =
        menuItem(layoutsMenu, QStringLiteral("mnuWindowLayoutsSave"), QStringLiteral("Save current layout..."));
    manageLayoutsAction =
        menuItem(layoutsMenu, QStringLiteral("mnuManageLayouts"), QStringLiteral("Manage Layouts..."));
    windowMenu->addSeparator();

    tileMenu = windowMenu->addMenu(QStringLiteral("Tile "));
    tileMenu->setObjectName(QStringLiteral("mnuTile"));
    tileDefaultAction = menuItem(tileMenu, QStringLiteral("mnuTileDefault"), QStringLiteral("Default"));
    tile2x2Action = menuItem(tileMenu, QStringLiteral("mnuTile2x2"), QStringLiteral("2x2"));
    // Tiling uses this action as preset 2 (see connectViewControls).
    tile4x3Action = menuItem(tileMenu, QStringLiteral("mnuTile3x4"), QStringLiteral("4x3"));
    tile4x4Action = menuItem(tileMenu, QStringLiteral("mnuTile4x4"), QStringLiteral("4x4"));
    windowMenu->addSeparator();

    pageMenu = windowMenu->addMenu(QStringLiteral("Page"));
    pageMenu->setObjectName(QStringLiteral("mnuPage"));
    nextPageAction = menuItem(pageMenu, QStringLiteral("mnuNext"), QStringLiteral("Next"));
    previousPageAction = menuItem(pageMenu, QStringLiteral("mnuPrevious"), QStringLiteral("Previous"));
    // The Page submenu stays hidden; ViewTiling gets its menu action and shows it along with the
    // page buttons.
    pageMenu->menuAction()->setVisible(false);

    // InstantPopup opens the menu on any click, and the style sheet removes the arrow so the
    // button looks like the other text buttons.
    windowMenuButton->setMenu(windowMenu);
    windowMenuButton->setPopupMode(QToolButton::InstantPopup);
    windowMenuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
}

void MainWindow::createTimers()
{
    // Helper that names a timer, sets its interval in milliseconds, connects its timeout to a
    // member handler and starts it only when running is true.
    auto make = [this](const char *name, int interval, bool running, void (MainWindow::*handler)()) {
        auto *timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, handler);
        if (running)
            timer->start();
        return timer;
    };
    // CPU gauge and replay-slider check every 1 s, free space every 30 s, a single startup tick 2
    // s after the first show (started in onFirstShow, stopped in its own handler), and an event
    // save every 240 s (4 minutes).
    cpuLoadTimer = make("tmrCPULoad", 1000, true, &MainWindow::onCpuLoadTimer);
    freeSpaceTimer = make("tmrFreeSpace", 30000, true, &MainWindow::onFreeSpaceTimer);
    startupTimer = make("tmrStartup", 2000, false, &MainWindow::onStartupTimer);
    saveEventsTimer = make("tmrSaveEvents", 240000, true, &MainWindow::onSaveEventsTimer);
}

// The numbered steps run in order, and each wrapped step may leave its member null; loadCatalogue
// is not wrapped because it catches its own exceptions. Everything later copes with a missing view
// list, store or notifier.
void MainWindow::startUp()
{
    WaitCursor waitCursor;

    // 1. State; the events window was last reloaded today.
    m_state = MainWindowState{};
    // Stored as a Julian day number, a plain integer count of days.
    m_state.eventsDay = QDate::currentDate().toJulianDay();

    // 2. The log, read back from its file.
    m_log.setSizeLimit(StationLog::kDefaultSizeLimit);
    m_log.setFileName(logFileName());
    // A start record goes into the log only when the chosen station files carry a reason; it names
    // the version, the folder and that reason.
    if (!m_files.reason.isEmpty())
        m_log.add(QStringLiteral("Start"),
            QStringLiteral("uOculant %1 keeps its files in %2 (%3)")
                .arg(QCoreApplication::applicationVersion(), m_files.folder, m_files.reason));

    // 3. The view list loads the configuration; no view exists before the show.
    ignoring(m_log, [this] {
        // The view list is created inside viewArea and sends its log records to m_log. If its
        // constructor throws, m_viewList stays null.
        m_viewList = std::make_unique<CameraViewList>(viewArea, configurationFileName(),
            [this](const QString &title, const QString &description) { m_log.add(title, description); });
    });

    // 4. Folders.
    ignoring(m_log, [this] { checkFolders(); });

    // 5. Catalogue.
    loadCatalogue();

    // 6. Event store.
    ignoring(m_log, [this] { createEventStore(); });

    // 7. Window layouts and the layouts menu.
    ignoring(m_log, [this] { createWindowLayouts(); });

    // 8. FTP thread, then e-mail thread.
    ignoring(m_log, [this] { startNotifyThreads(); });

    // New camera events reach the store and the notifications.
    m_eventRouter = new EventRouter(this);
    // The router is created even when the store, the saver or the notifiers are missing, and it is
    // handed null pointers in that case.
    m_eventRouter->setStore(m_eventStore.get(), m_eventSaver.get());
    m_eventRouter->setNotifiers(
        m_viewList ? &m_viewList->stationConfig() : nullptr, m_emailNotifier.get(), m_ftpUploader.get());
    connect(m_eventRouter, &EventRouter::eventCountChanged, this, &MainWindow::showEventCount);
    // A stored event reaches an open events window; an exception from addEvent is logged here
    // rather than escaping into the signal emission.
    connect(m_eventRouter, &EventRouter::eventStored, this, [this](const CameraEvent &event) {
        if (m_eventsWindow)
            ignoring(m_log, [this, &event] { m_eventsWindow->addEvent(event); });
    });
    connect(m_eventRouter, &EventRouter::logRecord, this,
        [this](const QString &title, const QString &text) { m_log.add(title, text); });
    // Camera events are routed only when the view list exists; without it the router never
    // receives anything.
    if (m_viewList)
        connect(m_viewList.get(), &CameraViewList::cameraEvent, m_eventRouter, &EventRouter::route);
    // The controls share m_state with this window, and their view list may be null when step 3
    // failed.
    m_globalControls = new GlobalCameraControls(m_state, this);
    m_globalControls->viewList = m_viewList.get();
    m_globalControls->eventRouter = m_eventRouter;
    connect(switchAllButton, &QToolButton::clicked, m_globalControls, &GlobalCameraControls::onSwitchAllClicked);
    connect(recordAllButton, &QToolButton::clicked, m_globalControls, &GlobalCameraControls::onRecordAllClicked);
    connect(motionAllButton, &QToolButton::clicked, m_globalControls, &GlobalCameraControls::onMotionAllClicked);
    connect(m_globalControls, &GlobalCameraControls::buttonsChanged, this, &MainWindow::showGlobalMode);
    connect(m_globalControls, &GlobalCameraControls::recordingRefused, this, &MainWindow::showDiskLowWarning);
    connect(m_globalControls, &GlobalCameraControls::logRecord, this,
        [this](const QString &title, const QString &text) { m_log.add(title, text); });

    connectViewControls();

    // 9. Event count.
    showEventCount(m_eventStore ? m_eventStore->count() : 0);

    // 10. The free-space check, once now (the cursor returns with waitCursor).
    ignoring(m_log, [this] { freeSpaceCheck(); });
}

// Must run after startUp has created m_globalControls, because every connection below goes to that
// object.
void MainWindow::connectViewControls()
{
    GlobalCameraControls *controls = m_globalControls;
    connect(replayButton, &QToolButton::clicked, controls, &GlobalCameraControls::onReplayClicked);
    connect(replaySlider, &QSlider::valueChanged, controls, &GlobalCameraControls::onReplayMoved);
    // The slider and the title strip are shown in turn, so the title bar keeps the same layout
    // when the slider appears.
    connect(controls, &GlobalCameraControls::replaySliderChanged, this, [this](bool shown) {
        replaySlider->setVisible(shown);
        titleStrip->setVisible(!shown);
    });
    connect(headerSizeButton, &QToolButton::clicked, controls, &GlobalCameraControls::onHeaderSizingClicked);
    connect(controls, &GlobalCameraControls::headerSizeChanged, headerSizeButton, &ImageButton::setActiveLook);

    // The tiling shares m_state as well and receives every page control: both buttons, both menu
    // actions and the Page submenu.
    m_tiling = new ViewTiling(m_state, this);
    m_tiling->viewList = m_viewList.get();
    m_tiling->viewArea = viewArea;
    m_tiling->nextButton = nextPageButton;
    m_tiling->previousButton = previousPageButton;
    m_tiling->nextAction = nextPageAction;
    m_tiling->previousAction = previousPageAction;
    m_tiling->pageMenuAction = pageMenu->menuAction();
    // Preset numbers 0 to 3 in menu order; each menu action calls tile with its preset and false
    // as the second argument.
    const std::pair<QAction *, int> presets[] = {
        {tileDefaultAction, 0}, {tile2x2Action, 1}, {tile4x3Action, 2}, {tile4x4Action, 3}};
    for (const auto &[action, preset] : presets)
        connect(action, &QAction::triggered, m_tiling, [this, preset = preset] { m_tiling->tile(preset, false); });
    connect(nextPageButton, &QToolButton::clicked, m_tiling, &ViewTiling::next);
    connect(nextPageAction, &QAction::triggered, m_tiling, &ViewTiling::next);
    connect(previousPageButton, &QToolButton::clicked, m_tiling, &ViewTiling::previous);
    connect(previousPageAction, &QAction::triggered, m_tiling, &ViewTiling::previous);

    // The monitors write into freeSpaceLabel and cpuGauge directly and log through this window.
    m_monitors = new StationMonitors(m_state, freeSpaceLabel, cpuGauge, this);
    m_monitors->viewList = m_viewList.get();
    connect(m_monitors, &StationMonitors::logRecord, this,
        [this](const QString &title, const QString &text) { m_log.add(title, text); });
    // The age texts and the day display count from today.
    m_monitors->eventsWindowOpen = [this] { return m_eventsWindow != nullptr; };
    // When the day changes, an open events window reloads so that its day display counts from the
    // new day.
    connect(m_monitors, &StationMonitors::eventsDayChanged, this, [this] {
        if (m_eventsWindow)
            m_eventsWindow->reload();
    });
}

// Empty folders default to "video/" and "images/" after the station folder, and both paths are
// given a trailing slash. Example: an empty image folder becomes the station folder followed by
// "images/".
void MainWindow::checkFolders()
{
    if (!m_viewList)
        return;
    StationConfig &config = m_viewList->stationConfig();
    if (config.folderVideoFiles.isEmpty())
        config.folderVideoFiles = m_files.folder + QStringLiteral("video/");
    if (config.folderImageFiles.isEmpty())
        config.folderImageFiles = m_files.folder + QStringLiteral("images/");
    config.folderVideoFiles = paths::withTrailingSlash(config.folderVideoFiles);
    config.folderImageFiles = paths::withTrailingSlash(config.folderImageFiles);
    // One level only: a folder below a missing one stays missing.
    for (const QString &folder : {config.folderVideoFiles, config.folderImageFiles})
        if (!QFileInfo::exists(folder))
            QDir().mkdir(folder);
}

// Only building the catalogue object is inside the try. If that throws, a critical message appears
// and the object is made once more under ignoring, so m_cameraDataList can still be null, which
// runOptionsDialog checks.
void MainWindow::loadCatalogue()
{
    QString path;
    try {
        m_cameraDataList = std::make_unique<CameraCatalog>();
        path = m_files.dataFolder + QString::fromLatin1(CameraCatalog::kFileName);
    } catch (const std::exception &) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(),
            QStringLiteral("Error, could not load configuration lookup data file [%1]").arg(path));
        if (!m_cameraDataList)
            ignoring(m_log, [this] { m_cameraDataList = std::make_unique<CameraCatalog>(); });
        return;
    }
    // A missing or malformed catalogue leaves it empty, without a message.
    ignoring(m_log, [&] { m_cameraDataList->loadFromFile(path); });
}

void MainWindow::createEventStore()
{
    // The event limit comes from the configuration's image file limit, or 2500 when there is no
    // view list; the events are stored in "events.xml" in the station folder.
    const int limit = m_viewList ? m_viewList->stationConfig().folderImageFileLimit : 2500;
    m_eventStore = std::make_unique<EventStore>(limit, m_files.folder + QStringLiteral("events.xml"));
    if (!m_eventStore->loadReport().isEmpty())
        m_log.add(QStringLiteral("Events"), m_eventStore->loadReport());
    if (m_viewList)
        m_eventStore->setImagesFolder(m_viewList->stationConfig().folderImageFiles);
    // The report callback is set after loading: problems found while loading come through
    // loadReport above, and later ones arrive here.
    m_eventStore->onReport = [this](const QString &text) { m_log.add(QStringLiteral("Events"), text); };
    // The saver is built on the store; destroyObjects resets it before the final save and before
    // the store itself goes.
    m_eventSaver = std::make_unique<EventStoreSaver>(*m_eventStore);
    connect(m_eventSaver.get(), &EventStoreSaver::report, this,
        [this](const QString &text) { m_log.add(QStringLiteral("Events"), text); });
}

// Without a view list there is no configuration, and neither thread starts. Both threads hold a
// pointer into the live configuration, which is why destroyObjects stops them before the view list
// goes.
void MainWindow::startNotifyThreads()
{
    if (!m_viewList)
        return;
    StationConfig *config = &m_viewList->stationConfig();
    m_ftpUploader = std::make_unique<FtpUploader>(config);
    m_ftpUploader->onMessage = [this](const QString &text) { m_log.add(QStringLiteral("Ftp"), text); };
    m_ftpUploader->start();
    m_emailNotifier = std::make_unique<EmailNotifier>(config);
    m_emailNotifier->onMessage = [this](const QString &text) { m_log.add(QStringLiteral("Email"), text); };
    m_emailNotifier->start();
}

void MainWindow::showEventCount(int count) { newEventsLink->setText(QStringLiteral("New Events (%1)").arg(count)); }

// The first show only triggers onFirstShow; later shows, for example from bringToFront or after
// restoring a minimized window, skip it.
void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    onFirstShow();
}

// The views are built under the hourglass and the global buttons updated afterwards, so that the
// buttons reflect the built views. The header size is read from the settings (default full) and
// applied, and 2 s later the startup tick opens the events window.
void MainWindow::onFirstShow()
{
    {
        WaitCursor waitCursor;
        if (m_viewList)
            m_viewList->buildViews();
        updateGlobalButtons();
    }
    m_state.smallHeader = WindowSettings::readBool(QStringLiteral("CameraHeaderSmall"), false);
    applySmallHeader();
    startupTimer->start();
    // The demonstration (scripts/run-station) starts its cameras itself.
    if (qEnvironmentVariableIsSet("UOCULANT_DEMO_START") && m_globalControls)
        m_globalControls->demoStart();
}

// The m_closed flag makes any close after the first one accept at once, without asking again or
// preparing twice. A refused close leaves the window open.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!mayClose()) {
        event->ignore();
        return;
    }
    prepareClose();
    m_closed = true;
    event->accept();
    // The main window's close ends the program even while other windows are open.
    QCoreApplication::quit();
}

// During a session end the close always goes ahead after the recordings end. Otherwise it goes
// ahead only with no view list or with every camera off; in any other case the operator is told
// and the close is refused.
bool MainWindow::mayClose()
{
    if (m_state.sessionEnding) {
        // Recordings end before the views stop; cameras the operator had
        // switched off are not switched on only to be closed, which would
        // record events that never happened.
        endRecordings();
        return true;
    }
    if (!m_viewList || m_viewList->allSwitchedOff())
        return true;
    QMessageBox::information(this, QApplication::applicationDisplayName(),
        QStringLiteral("Please switch off all cameras before closing the application!"));
    return false;
}

// Each step is wrapped on its own, so a failure in one step does not skip the steps after it. The
// settings and the placement are written first, then the views are detached and the two threads
// stopped.
void MainWindow::prepareClose()
{
    WaitCursor waitCursor;
    ignoring(m_log, [this] {
        WindowSettings::writeBool(QStringLiteral("CameraHeaderSmall"), m_state.smallHeader);
        WindowSettings::writePlacement(saveGeometry());
    });
    ignoring(m_log, [this] {
        if (m_viewList)
            m_viewList->detachAll();
    });
    // Neither waits for an upload or a mail in progress.
    ignoring(m_log, [this] {
        if (m_ftpUploader)
            m_ftpUploader->stop();
    });
    ignoring(m_log, [this] {
        if (m_emailNotifier)
            m_emailNotifier->stop();
    });
}

// The timers stop first, so no handler runs while members are being destroyed.
void MainWindow::destroyObjects()
{
    cpuLoadTimer->stop();
    freeSpaceTimer->stop();
    startupTimer->stop();
    saveEventsTimer->stop();
    // The workers read the configuration and write to the log: they go
    // before either (stopped here too when the window was never closed).
    for (auto *thread : std::initializer_list<NotifierThread *>{m_ftpUploader.get(), m_emailNotifier.get()})
        ignoring(m_log, [thread] {
            if (thread) {
                thread->stop();
                thread->onMessage = nullptr;
            }
        });
    // With the router detached, an event routed during teardown finds neither a store nor
    // notifiers that are about to go.
    if (m_eventRouter) {
        m_eventRouter->setStore(nullptr, nullptr);
        m_eventRouter->setNotifiers(nullptr, nullptr, nullptr);
    }
    ignoring(m_log, [this] { m_ftpUploader.reset(); });
    ignoring(m_log, [this] { m_emailNotifier.reset(); });
    // Playback window and events window go first (the events window reads
    // the store); then the event store, which writes "events.xml"; the
    // summary window as it joins; the view list last, as it writes the
    // configuration file and stops every view.
    delete m_playbackWindow.data();
    // Deleting a null pointer does nothing, so a window that was never opened is passed over.
    delete m_eventsWindow.data();
    // The writer thread goes first, so the last save below cannot race it.
    ignoring(m_log, [this] { m_eventSaver.reset(); });
    // A failed final save is written to standard error and to the log, and then the store is
    // released.
    ignoring(m_log, [this] {
        if (m_eventStore && !m_eventStore->save()) {
            dataFiles::reportToStandardError(m_eventStore->lastSaveError());
            m_log.add(QStringLiteral("Events"), m_eventStore->lastSaveError());
        }
        m_eventStore.reset();
    });
    // The summary follows the views' mode changes: it goes before they stop.
    ignoring(m_log, [this] { delete m_summaryWindow; });
    ignoring(m_log, [this] { m_viewList.reset(); });
    ignoring(m_log, [this] { m_cameraDataList.reset(); });
}

// The flag makes mayClose end the recordings and allow the close without asking the operator.
void MainWindow::endSession()
{
    m_state.sessionEnding = true;
    close();
}

void MainWindow::bringToFront()
{
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::logException(const QString &message) { m_log.add(QStringLiteral("Exception"), message); }

void MainWindow::freeSpaceCheck()
{
    if (m_monitors)
        m_monitors->checkFreeSpace();
}

void MainWindow::endRecordings()
{
    if (m_globalControls)
        m_globalControls->endRecordings();
}

// Worked example: with mode 2 and cameras present, the switch button looks active with the hint
// "Switch all Off", both record buttons are enabled, and motion looks active while record does
// not. With no camera all three are disabled and their looks stay as they were.
void MainWindow::showGlobalMode(uint8_t mode, bool anyCamera)
{
    switchAllButton->setEnabled(anyCamera);
    if (!anyCamera) {
        recordAllButton->setEnabled(false);
        motionAllButton->setEnabled(false);
        return;
    }
    const bool on = mode != 0;
    switchAllButton->setActiveLook(on);
    switchAllButton->setHint(on ? QStringLiteral("Switch all Off") : QStringLiteral("Switch all On"));
    recordAllButton->setEnabled(on);
    motionAllButton->setEnabled(on);
    recordAllButton->setActiveLook(mode == 3);
    recordAllButton->setHint(mode == 3 ? QStringLiteral("Record all Off") : QStringLiteral("Record all On"));
    motionAllButton->setActiveLook(mode == 2);
    motionAllButton->setHint(
        mode == 2 ? QStringLiteral("Motion Sensing all Off") : QStringLiteral("Motion Sensing all On"));
}

void MainWindow::showDiskLowWarning(const QString &text)
{
    // While a warning box is still visible, further refusals add no second box.
    if (m_diskLowBox && m_diskLowBox->isVisible())
        return;
    // Window-modal without a nested event loop: the cameras keep running.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("uOculant"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("DiskLowWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() makes the box window-modal without a nested event loop; with WA_DeleteOnClose the box
    // deletes itself once it is dismissed.
    box->open();
    m_diskLowBox = box;
}

void MainWindow::showSaveFailure(const QString &reason)
{
    // The settings are in use already; the operator can make room and
    // confirm the options again. Window-modal: the cameras keep running.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Options"),
        QStringLiteral("The settings are in use but could not be saved: %1\nThey are saved again when the options are "
                       "confirmed next and when the program ends.")
            .arg(reason),
        QMessageBox::Ok, this);
    // Unlike the disk-low warning, each failed save opens a box of its own.
    box->setObjectName(QStringLiteral("SaveFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::updateGlobalButtons()
{
    if (m_globalControls)
        m_globalControls->updateButtons();
}

void MainWindow::applySmallHeader()
{
    // Both the button's look and every view follow the shared smallHeader flag; the flag is
    // written to the settings in prepareClose.
    headerSizeButton->setActiveLook(m_state.smallHeader);
    if (m_viewList)
        m_viewList->setCompactHeader(m_state.smallHeader);
}

void MainWindow::onCpuLoadTimer()
{
    // A failed gauge update leaves the replay slider's time-out to run.
    ignoring(m_log, [this] {
        if (m_monitors)
            m_monitors->updateCpuGauge();
    });
    // Called once a second, so the replay slider's 45-second time-out is checked to within about a
    // second.
    if (m_globalControls)
        m_globalControls->checkReplaySlider();
}

void MainWindow::onFreeSpaceTimer() { freeSpaceCheck(); }

void MainWindow::onStartupTimer()
{
    // Stopping the timer in its own handler makes it fire only once after the first show.
    startupTimer->stop();
    onNewEventsClicked();
}

void MainWindow::onSaveEventsTimer()
{
    // Every four minutes the saver is asked to save now; without a saver nothing is saved.
    if (m_eventSaver)
        m_eventSaver->saveNow();
}

void MainWindow::onNewEventsClicked() { showEventsWindow(); }

EventsWindow *MainWindow::eventsWindow() const { return m_eventsWindow; }

PlaybackWindow *MainWindow::playbackWindow() const { return m_playbackWindow; }

void MainWindow::showEventsWindow()
{
    // An existing window is only brought forward. Without an event store no window is created at
    // all.
    if (m_eventsWindow) {
        m_eventsWindow->show();
        m_eventsWindow->raise();
        m_eventsWindow->activateWindow();
        return;
    }
    if (!m_eventStore)
        return;
    auto *window = new EventsWindow(m_eventStore.get(), this);
    m_eventsWindow = window;
    // The window deletes itself once closed; when the operator deletes events, a save is scheduled
    // on the saver.
    connect(window, &EventsWindow::windowClosed, window, &QObject::deleteLater);
    connect(window, &EventsWindow::playbackRequested, this, &MainWindow::showPlaybackWindow);
    connect(window, &EventsWindow::videoFileSelectedForPlay, this,
        [this](const QString &fileName, int, double positionSec) { onVideoFileSelected(fileName, positionSec); });
    connect(window, &EventsWindow::eventsDeleted, this, [this] {
        if (m_eventSaver)
            m_eventSaver->scheduleSave();
    });
    window->show();
}

void MainWindow::showPlaybackWindow()
{
    // The window is created once and forgotten on windowClosed, but it receives the configuration
    // and the camera locations again on every call.
    if (!m_playbackWindow) {
        m_playbackWindow = new PlaybackWindow(this);
        connect(m_playbackWindow, &PlaybackWindow::windowClosed, this, [this] { m_playbackWindow = nullptr; });
    }
    QStringList locations;
    if (m_viewList) {
        m_playbackWindow->setConfiguration(&m_viewList->stationConfig());
        m_viewList->stationConfig().getLocations(&locations);
    }
    m_playbackWindow->setLocations(locations);
    m_playbackWindow->show();
    m_playbackWindow->raise();
    m_playbackWindow->activateWindow();
}

void MainWindow::onVideoFileSelected(const QString &fileName, double positionSec)
{
    // The recording file is renewed before playback opens it. Processing the pending events, user
    // input excluded, lets the window appear first; the pointer is checked again because those
    // events may have closed the window.
    if (m_viewList && !fileName.isEmpty())
        ignoring(m_log, [this, &fileName] { m_viewList->renewRecordingFile(fileName); });
    showPlaybackWindow();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_playbackWindow)
        m_playbackWindow->playEventVideo(fileName, positionSec);
}

void MainWindow::onOptionsClicked()
{
    if (!m_viewList)
        return;
    // The operator edits a copy, so cancelling the dialog leaves the live configuration untouched.
    StationConfig workingCopy;
    {
        WaitCursor waitCursor;
        workingCopy.assignFrom(m_viewList->stationConfig());
    }
    if (runOptionsDialog(workingCopy))
        applyOptions(workingCopy);
}

bool MainWindow::runOptionsDialog(StationConfig &workingCopy)
{
    // Without a catalogue no dialog opens and nothing is applied.
    if (!m_cameraDataList)
        return false;
    OptionsDialog dialog(*m_cameraDataList, workingCopy, this, m_files.folder);
    return dialog.exec() == QDialog::Accepted;
}

void MainWindow::applyOptions(StationConfig &workingCopy)
{
    if (!m_viewList)
        return;
    {
        WaitCursor waitCursor;
        // The cameras are synchronised first, and the global buttons are then updated to the mode
        // that results; the settings, folders, save, event limits, free-space check and header
        // follow in that order.
        m_viewList->synchronize(workingCopy);
    }
    updateGlobalButtons();
    // The file is written once the general settings and the folders are in
    // the live list, so that it holds everything the operator confirmed
    // rather than the old settings until the station ends.
    StationConfig &config = m_viewList->stationConfig();
    config.assignSettings(workingCopy);
    if (m_summaryWindow)
        ignoring(m_log, [this] { m_summaryWindow->refreshList(); });
    ignoring(m_log, [this] { checkFolders(); });
    // A failed save leaves the new settings in use and tells the operator in a window-modal box.
    if (!m_viewList->saveConfiguration())
        showSaveFailure(m_viewList->lastSaveError());
    if (m_eventStore) {
        m_eventStore->setMaxEvents(config.folderImageFileLimit);
        m_eventStore->setImagesFolder(config.folderImageFiles);
    }
    freeSpaceCheck();
    applySmallHeader();
}

// The release notes file carries the program file's name and lies in the data folder.
void MainWindow::onAboutClicked()
{
    // The release notes lie with the catalogue: beside a copied program, in
    // the share folder of an installed one.
    AboutDialog about(m_files.dataFolder + QFileInfo(m_files.programFile).fileName(), this);
    about.exec();
}

void MainWindow::createWindowLayouts()
{
    // The layouts file is looked up in the current folder, which main sets to the station folder
    // when the station does not live beside its program.
    m_windowLayouts = std::make_unique<WindowLayoutList>(
        QDir::current().absoluteFilePath(QString::fromLatin1(WindowLayoutList::kFileName)));
    m_windowLayouts->onReport = [this](const QString &text) { m_log.add(QStringLiteral("Layouts"), text); };
    // Load problems are written to standard error as well as to the log.
    if (const QString report = m_windowLayouts->loadLayouts(); !report.isEmpty()) {
        dataFiles::reportToStandardError(report);
        m_log.add(QStringLiteral("Layouts"), report);
    }
    m_layoutMenu = new WindowLayoutMenu(layoutsMenu, saveLayoutAction, manageLayoutsAction, this);
    m_layoutMenu->setLayouts(m_windowLayouts.get());
    m_layoutMenu->setViewList(m_viewList.get());
    m_layoutMenu->openEventsWindow = [this] { onNewEventsClicked(); };
    m_layoutMenu->rebuildMenu();
}

SummaryWindow *MainWindow::summaryWindow() const { return m_summaryWindow; }

void MainWindow::onInfoClicked()
{
    // The summary window is created once, possibly with a null view list, and later calls only
    // bring it forward.
    if (!m_summaryWindow)
        m_summaryWindow = new SummaryWindow(this, m_viewList.get());
    m_summaryWindow->show();
    m_summaryWindow->raise();
    m_summaryWindow->activateWindow();
}
