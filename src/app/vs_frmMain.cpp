/*
 * Builds the main station window and runs its life cycle. The constructor lays out the title bar,
 * the window menu, a white scroll area for the camera views and four timers; FormCreate then loads
 * the configuration, catalogue and event store and starts the FTP and e-mail workers. The views
 * themselves are built on the first show. Closing goes through a query that refuses while any
 * camera is on, unless the session is ending. Destruction stops the timers and workers, detaches
 * them from the global controls, then tears down the saver, event store, view list and catalogue
 * in that order, each step wrapped so that one failure does not stop the rest.
 */
#include "app/vs_frmMain.h"

#include "app/vs_frmAbout.h"
#include "app/vs_uArtwork.h"
#include "app/vs_uStoredValues.h"
#include "app/vs_uTitleBarControls.h"
#include "app/vs_uUtils.h"
#include "config/vs_uCameraConfigData.h"
#include "common/atomic_file.h"
#include "events/event_store_saver.h"
#include "events/vs_uCameraEvent.h"
#include "app/vs_uGlobalCameraControls.h"
#include "events/vs_uEmailThread.h"
#include "events/vs_uFtpThread.h"
#include "views/vs_uCameraFormList.h"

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

// Fixed height of pnlTop in pixels; the button row shares it with the playback slider and the 3 px
// strip.
constexpr int TitleBarHeight = 65;

// Holds the hourglass for the length of a step, also when it throws.
class TWaitCursor {
public:
    // Pushes the wait cursor and the destructor pops it, so nested guards stack and balance even
    // when a step throws.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// Runs a step whose failure the sequence ignores.
template <typename Step>
void Ignoring(Step &&step)
{
    // Swallows every exception, so callers must cope with whatever state the step leaves, e.g. a
    // null pointer when a make_unique inside throws.
    try {
        step();
    } catch (...) {
    }
}

// Text-only tool buttons styled as links; the title bar's style sheet gives them their colour and
// hover colour.
QToolButton *LinkButton(const QString &objectName, const QString &caption, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QAction *MenuItem(QMenu *menu, const QString &objectName, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(objectName);
    return action;
}

} // namespace

// An empty program file falls back to the running executable; the folder keeps a trailing
// delimiter so later code can append "video/" or "events.xml" directly.
TfrmMain::TfrmMain(const QString &programFile, QWidget *parent)
    : QWidget(parent),
      m_programFile(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile),
      m_programFolder(vs::IncludePathDelimiter(QFileInfo(m_programFile).absolutePath()))
{
    // Runs first, before the window icon and the title bar buttons take their artwork.
    vs::artwork::Initialize();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(Caption));
    setWindowIcon(vs::artwork::ApplicationIcon());
    resize(1100, 740);

    // The title bar must exist before the window menu, which attaches itself to btnWindow, and
    // both before the layout adds pnlTop.
    CreateTitleBar();
    CreateWindowMenu();
    scbMain = new QScrollArea(this);
    scbMain->setObjectName(QStringLiteral("scbMain"));
    scbMain->setFrameShape(QFrame::NoFrame);
    scbMain->setBackgroundRole(QPalette::Base);
    QPalette white = scbMain->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    scbMain->setPalette(white);
    scbMain->setAutoFillBackground(true);
    // Tracking makes the area scroll while a bar is dragged, not only when it is released.
    scbMain->horizontalScrollBar()->setTracking(true);
    scbMain->verticalScrollBar()->setTracking(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(scbMain, 1);
    // Three timers start at once; the startup timer waits for the first show.
    CreateTimers();

    // The stored placement is restored after this, so saved geometry overrides the 1100x740
    // default.
    FormCreate();

    const QByteArray placement = TStoredValues::ReadPlacement();
    if (!placement.isEmpty())
        restoreGeometry(placement);
}

TfrmMain::~TfrmMain() { FormDestroy(); }

QString TfrmMain::ConfigurationFileName() const { return vs::ChangeFileExt(m_programFile, QStringLiteral(".xml")); }

QString TfrmMain::LogFileName() const { return vs::ChangeFileExt(m_programFile, QStringLiteral(".log")); }

void TfrmMain::CreateTitleBar()
{
    pnlTop = new TTitlePanel(QStringLiteral("pnlTop"), QStringLiteral("titlebar"), this);
    pnlTop->setFixedHeight(TitleBarHeight);
    pnlTop->setStyleSheet(QStringLiteral(
        "QLabel { color: #e8f1fa; }"
        "QLabel#lblTitle { font-size: 15pt; font-weight: bold; color: #ffffff; }"
        "QLabel#lblNewEvents { color: #9fd4ff; text-decoration: underline; }"
        "QToolButton { color: #9fd4ff; }"
        "QToolButton:hover { color: #ffd24a; }"
        "QProgressBar { border: 1px solid #7a90a6; border-radius: 2px; background: #0f2236; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #3fbf5f, stop:0.6 #e8d84a, stop:1 #e0503a); }"));

    lblTitle = new QLabel(QString::fromLatin1(Title), pnlTop);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));

    btnOnOff = new TImageButton(QStringLiteral("btnOnOff"), QStringLiteral("onoff"), QStringLiteral("Switch all On"), pnlTop);
    btnRecordAll = new TImageButton(QStringLiteral("btnRecordAll"), QStringLiteral("recordall"),
                                    QStringLiteral("Record all On"), pnlTop);
    btnMotionAll = new TImageButton(QStringLiteral("btnMotionAll"), QStringLiteral("motionall"),
                                    QStringLiteral("Motion Sensing all On"), pnlTop);
    // Global mode 0: recording needs the cameras switched on first.
    btnRecordAll->setEnabled(false);
    btnMotionAll->setEnabled(false);
    btnModeReplay = new TImageButton(QStringLiteral("btnModeReplay"), QStringLiteral("modereplay"),
                                     QStringLiteral("Freeze frame and quick track back"), pnlTop);
    // Only the four global-mode buttons use balloon hints; the rest keep the delayed tooltip.
    for (TImageButton *button : {btnOnOff, btnRecordAll, btnMotionAll, btnModeReplay})
        button->SetBalloonHint(true);
    btnPlayback = new TImageButton(QStringLiteral("btnPlayback"), QStringLiteral("playback"),
                                   QStringLiteral("Playback Recorded Video"), pnlTop);
    btnHeaderSizing = new TImageButton(QStringLiteral("btnHeaderSizing"), QStringLiteral("headersizing"),
                                       QStringLiteral("Change Camera Header View"), pnlTop);
    btnPrevious = new TImageButton(QStringLiteral("btnPrevious"), QStringLiteral("previous"),
                                   QStringLiteral("Previous Set of Cameras"), pnlTop);
    btnNext = new TImageButton(QStringLiteral("btnNext"), QStringLiteral("next"), QStringLiteral("Next Set of Cameras"), pnlTop);
    btnPrevious->setVisible(false);
    btnNext->setVisible(false);

    lblNewEvents = new TLinkLabel(QStringLiteral("lblNewEvents"), QStringLiteral("New Events (0)"),
                                  QStringLiteral("Display the events window"), pnlTop);
    connect(lblNewEvents, &TLinkLabel::clicked, this, &TfrmMain::lblNewEventsClick);

    lblFreeSpace = new QLabel(QStringLiteral("- - - -"), pnlTop);
    lblFreeSpace->setObjectName(QStringLiteral("lblFreeSpace"));
    lblFreeSpace->setToolTip(QStringLiteral("Free disk space"));
    lblFreeSpace->setMinimumWidth(130);

    lblCPU = new QLabel(QStringLiteral("CPU"), pnlTop);
    lblCPU->setObjectName(QStringLiteral("lblCPU"));
    lblCPU->setToolTip(QStringLiteral("CPU Usage"));
    prbCPU = new QProgressBar(pnlTop);
    prbCPU->setObjectName(QStringLiteral("prbCPU"));
    prbCPU->setToolTip(QStringLiteral("CPU Usage"));
    prbCPU->setAccessibleName(QStringLiteral("CPU Usage"));
    prbCPU->setRange(0, 100);
    prbCPU->setValue(0);
    prbCPU->setTextVisible(false);
    prbCPU->setFixedSize(70, 12);

    btnInfo = new TImageButton(QStringLiteral("btnInfo"), QStringLiteral("info"), QStringLiteral("Information"), pnlTop);
    btnOptions = LinkButton(QStringLiteral("btnOptions"), QStringLiteral("Options"), pnlTop);
    btnAbout = LinkButton(QStringLiteral("btnAbout"), QStringLiteral("About"), pnlTop);
    btnWindow = LinkButton(QStringLiteral("btnWindow"), QStringLiteral("Window"), pnlTop);
    connect(btnAbout, &QToolButton::clicked, this, &TfrmMain::btnAboutClick);
    connect(btnOptions, &QToolButton::clicked, this, &TfrmMain::btnOptionsClick);

    tbPlayBack2 = new QSlider(Qt::Horizontal, pnlTop);
    tbPlayBack2->setObjectName(QStringLiteral("tbPlayBack2"));
    tbPlayBack2->setRange(0, 100);
    tbPlayBack2->setValue(0);
    tbPlayBack2->setFixedHeight(14);
    tbPlayBack2->setVisible(false);
    imgTitleStrip = new TTitlePanel(QStringLiteral("imgTitleStrip"), QStringLiteral("titlestrip"), pnlTop);
    imgTitleStrip->setFixedHeight(3);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 4, 8, 0);
    row->setSpacing(2);
    row->addWidget(lblTitle);
    // The stretch pushes every control after the title to the right.
    row->addStretch(1);
    for (QWidget *control : std::initializer_list<QWidget *>{btnOnOff, btnRecordAll, btnMotionAll, btnModeReplay,
                                                             btnPlayback, btnHeaderSizing, btnPrevious, btnNext})
        row->addWidget(control);
    row->addSpacing(12);
    row->addWidget(lblNewEvents);
    row->addSpacing(12);
    row->addWidget(lblFreeSpace);
    row->addWidget(lblCPU);
    row->addWidget(prbCPU);
    row->addSpacing(8);
    for (QWidget *control : std::initializer_list<QWidget *>{btnInfo, btnOptions, btnAbout, btnWindow})
        row->addWidget(control);

    auto *column = new QVBoxLayout(pnlTop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row takes all spare height; the hidden slider and the strip keep their fixed heights
    // below it.
    column->addLayout(row, 1);
    column->addWidget(tbPlayBack2);
    column->addWidget(imgTitleStrip);
}

void TfrmMain::CreateWindowMenu()
{
    pmnuWindow = new QMenu(this);
    pmnuWindow->setObjectName(QStringLiteral("pmnuWindow"));

    mnuWindowLayouts = pmnuWindow->addMenu(QStringLiteral("Layouts"));
    mnuWindowLayouts->setObjectName(QStringLiteral("mnuWindowLayouts"));
    mnuWindowLayoutsSave = MenuItem(mnuWindowLayouts, QStringLiteral("mnuWindowLayoutsSave"), QStringLiteral("Save current layout..."));
    mnuManageLayouts = MenuItem(mnuWindowLayouts, QStringLiteral("mnuManageLayouts"), QStringLiteral("Manage Layouts..."));
    pmnuWindow->addSeparator();

    mnuTile = pmnuWindow->addMenu(QStringLiteral("Tile "));
    mnuTile->setObjectName(QStringLiteral("mnuTile"));
    mnuTileDefault = MenuItem(mnuTile, QStringLiteral("mnuTileDefault"), QStringLiteral("Default"));
    mnuTile2x2 = MenuItem(mnuTile, QStringLiteral("mnuTile2x2"), QStringLiteral("2x2"));
    mnuTile3x4 = MenuItem(mnuTile, QStringLiteral("mnuTile3x4"), QStringLiteral("4x3"));
    mnuTile4x4 = MenuItem(mnuTile, QStringLiteral("mnuTile4x4"), QStringLiteral("4x4"));
    pmnuWindow->addSeparator();

    mnuPage = pmnuWindow->addMenu(QStringLiteral("Page"));
    mnuPage->setObjectName(QStringLiteral("mnuPage"));
    mnuNext = MenuItem(mnuPage, QStringLiteral("mnuNext"), QStringLiteral("Next"));
    mnuPrevious = MenuItem(mnuPage, QStringLiteral("mnuPrevious"), QStringLiteral("Previous"));
    // The Page submenu starts hidden, like the paging buttons.
    mnuPage->menuAction()->setVisible(false);

    btnWindow->setMenu(pmnuWindow);
    // InstantPopup opens the menu on any click, and the style sheet drops the arrow so the button
    // still reads as a link.
    btnWindow->setPopupMode(QToolButton::InstantPopup);
    btnWindow->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
}

void TfrmMain::CreateTimers()
{
    // Each timer is parented to the window; FormDestroy still stops them before any teardown.
    auto make = [this](const char *name, int interval, bool running, void (TfrmMain::*handler)()) {
        auto *timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, handler);
        if (running)
            timer->start();
        return timer;
    };
    tmrCPULoad = make("tmrCPULoad", 1000, true, &TfrmMain::tmrCPULoadTimer);
    tmrFreeSpace = make("tmrFreeSpace", 30000, true, &TfrmMain::tmrFreeSpaceTimer);
    // Started by FormShow; its handler stops it, so it fires once.
    tmrStartup = make("tmrStartup", 2000, false, &TfrmMain::tmrStartupTimer);
    // 240000 ms: the event store is saved through the saver every four minutes.
    tmrSaveEvents = make("tmrSaveEvents", 240000, true, &TfrmMain::tmrSaveEventsTimer);
}

void TfrmMain::FormCreate()
{
    // The guard spans all of FormCreate, so the wait cursor also covers the final free-space
    // check.
    TWaitCursor waitCursor;

    // 1. State; the events window was last reloaded today.
    m_state = TfrmMainState{};
    // Kept as a Julian day number, a plain integer count of days.
    m_state.EventsDay = QDate::currentDate().toJulianDay();

    // 2. The log, read back from its file.
    m_log.SetSizeLimit(TLog::DefaultSizeLimit);
    m_log.SetFileName(LogFileName());

    // 3. The view list loads the configuration; no view exists before the show.
    Ignoring([this] {
        m_cameraFormList = std::make_unique<TCameraFormList>(
            scbMain, ConfigurationFileName(),
            [this](const QString &title, const QString &description) { m_log.Add(title, description); });
    });

    // 4. Folders.
    Ignoring([this] { CheckFolders(); });

    // 5. Catalogue.
    LoadCatalogue();

    // 6. Event store.
    Ignoring([this] { CreateEventStore(); });

    // 7. Window layouts and the layouts menu: join with the layouts.

    // 8. FTP thread, then e-mail thread.
    Ignoring([this] { StartNotifyThreads(); });

    // New camera events reach the store and the notifications.
    m_globalControls = new TGlobalCameraControls(*this);
    m_globalControls->EventList = m_cameraEventList.get();
    m_globalControls->EventSaver = m_eventSaver.get();
    m_globalControls->FtpThread = m_ftpThread.get();
    m_globalControls->EmailThread = m_emailThread.get();
    if (m_cameraFormList)
        m_cameraFormList->OnCameraEvent = [this](std::unique_ptr<TCameraEvent> event) {
            m_globalControls->NewEvent(std::move(event));
        };

    // 9. Event count.
    ShowEventCount(m_cameraEventList ? m_cameraEventList->Count() : 0);

    // 10. The free-space check, once now (the cursor returns with waitCursor).
    Ignoring([this] { FreeSpaceCheck(); });
}

void TfrmMain::CheckFolders()
{
    if (!m_cameraFormList)
        return;
    TCameraConfigList &config = m_cameraFormList->CameraConfigList();
    // Empty folder settings default beside the program, as "<program folder>video/" and "<program
    // folder>images/".
    if (config.FolderVideoFiles.isEmpty())
        config.FolderVideoFiles = m_programFolder + QStringLiteral("video/");
    if (config.FolderImageFiles.isEmpty())
        config.FolderImageFiles = m_programFolder + QStringLiteral("images/");
    // Configured and defaulted paths alike are normalized to end in a delimiter.
    config.FolderVideoFiles = vs::IncludePathDelimiter(config.FolderVideoFiles);
    config.FolderImageFiles = vs::IncludePathDelimiter(config.FolderImageFiles);
    // One level only: a folder below a missing one stays missing.
    for (const QString &folder : {config.FolderVideoFiles, config.FolderImageFiles})
        if (!QFileInfo::exists(folder))
            QDir().mkdir(folder);
}

void TfrmMain::LoadCatalogue()
{
    QString path;
    // Only creating the list and composing the path raise the message; a failed load of the file
    // below is ignored.
    try {
        m_cameraDataList = std::make_unique<TCDCameraList>();
        path = m_programFolder + QString::fromLatin1(TCDCameraList::FileName);
    } catch (...) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(),
                              QStringLiteral("Error, could not load configuration lookup data file [%1]").arg(path));
        if (!m_cameraDataList)
            Ignoring([this] { m_cameraDataList = std::make_unique<TCDCameraList>(); });
        return;
    }
    // A missing or malformed catalogue leaves it empty, without a message.
    Ignoring([&] { m_cameraDataList->LoadFromFile(path); });
}

void TfrmMain::CreateEventStore()
{
    // 2500 is the event limit when there is no configuration.
    const int limit = m_cameraFormList ? m_cameraFormList->CameraConfigList().FolderImageFileLimit : 2500;
    m_cameraEventList = std::make_unique<TCameraEventList>(limit, m_programFolder + QStringLiteral("events.xml"));
    // A non-empty report from loading the stored events goes to the log under "Events".
    if (!m_cameraEventList->LoadReport().isEmpty())
        m_log.Add(QStringLiteral("Events"), m_cameraEventList->LoadReport());
    if (m_cameraFormList)
        m_cameraEventList->SetImagesFolder(m_cameraFormList->CameraConfigList().FolderImageFiles);
    m_cameraEventList->OnReport = [this](const QString &text) { m_log.Add(QStringLiteral("Events"), text); };
    // The saver is built on the finished store, and its reports share the "Events" log title.
    m_eventSaver = std::make_unique<EventStoreSaver>(*m_cameraEventList);
    connect(m_eventSaver.get(), &EventStoreSaver::report, this,
            [this](const QString &text) { m_log.Add(QStringLiteral("Events"), text); });
}

void TfrmMain::StartNotifyThreads()
{
    // Without the configuration neither worker is created, and both pointers stay null.
    if (!m_cameraFormList)
        return;
    // Both workers get a pointer to the live configuration, which is why FormDestroy removes them
    // before the view list.
    TCameraConfigList *config = &m_cameraFormList->CameraConfigList();
    m_ftpThread = std::make_unique<TFTPThread>(config);
    m_ftpThread->OnMessage = [this](const QString &text) { m_log.Add(QStringLiteral("Ftp"), text); };
    m_ftpThread->Start();
    m_emailThread = std::make_unique<TEmailThread>(config);
    m_emailThread->OnMessage = [this](const QString &text) { m_log.Add(QStringLiteral("Email"), text); };
    m_emailThread->Start();
}

void TfrmMain::ShowEventCount(int count) { lblNewEvents->setText(QStringLiteral("New Events (%1)").arg(count)); }

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show builds the views; later shows, after a hide or minimize, skip it.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TfrmMain::FormShow()
{
    {
        TWaitCursor waitCursor;
        // BuildViews and the button update run under the wait cursor, which is restored before the
        // header setting is read.
        if (m_cameraFormList)
            m_cameraFormList->BuildViews();
        UpdateGlobalButtons();
    }
    m_state.SmallHeader = TStoredValues::ReadBool(QStringLiteral("CameraHeaderSmall"), false);
    ApplySmallHeader();
    // Two seconds after the first show, the startup timer runs lblNewEventsClick once.
    tmrStartup->start();
    // The demonstration (scripts/run-station) starts its cameras itself.
    if (qEnvironmentVariableIsSet("UOCULANT_DEMO_START") && m_globalControls)
        m_globalControls->DemoStart();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A further close after a successful one, e.g. from quit(), is accepted without asking again.
    if (m_closed) {
        event->accept();
        return;
    }
    // A refused close keeps the window open and the program running.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    m_closed = true;
    event->accept();
    // The main window's close ends the program even while other windows are open.
    QCoreApplication::quit();
}

bool TfrmMain::FormCloseQuery()
{
    if (m_state.SessionEnding) {
        // Recordings end before the views stop; cameras the operator had
        // switched off are not switched on only to be closed, which would
        // record events that never happened.
        EndRecordings();
        return true;
    }
    // With no view list, or with every camera off, closing goes ahead; otherwise the operator is
    // told and the close is cancelled.
    if (!m_cameraFormList || m_cameraFormList->AllSwitchedOff())
        return true;
    QMessageBox::information(this, QApplication::applicationDisplayName(),
                             QStringLiteral("Please switch off all cameras before closing the application!"));
    return false;
}

void TfrmMain::FormClose()
{
    TWaitCursor waitCursor;
    // Each step has its own Ignoring, so a failed settings write still lets the views detach and
    // the workers stop.
    Ignoring([this] {
        TStoredValues::WriteBool(QStringLiteral("CameraHeaderSmall"), m_state.SmallHeader);
        TStoredValues::WritePlacement(saveGeometry());
    });
    Ignoring([this] {
        if (m_cameraFormList)
            m_cameraFormList->DetachAll();
    });
    // Neither waits for an upload or a mail in progress.
    Ignoring([this] {
        if (m_ftpThread)
            m_ftpThread->Stop();
    });
    Ignoring([this] {
        if (m_emailThread)
            m_emailThread->Stop();
    });
}

void TfrmMain::FormDestroy()
{
    // Timers stop first so no handler runs against objects being torn down.
    tmrCPULoad->stop();
    tmrFreeSpace->stop();
    tmrStartup->stop();
    tmrSaveEvents->stop();
    // The workers read the configuration and write to the log: they go
    // before either (stopped here too when the window was never closed).
    for (auto *thread : std::initializer_list<TNotifyThread *>{m_ftpThread.get(), m_emailThread.get()})
        Ignoring([thread] {
            if (thread) {
                thread->Stop();
                // Cleared so the worker no longer holds a callback into this window's log.
                thread->OnMessage = nullptr;
            }
        });
    // The global controls drop their pointers before the objects are destroyed below, so they hold
    // none that dangle.
    if (m_globalControls) {
        m_globalControls->EventSaver = nullptr;
        m_globalControls->EventList = nullptr;
        m_globalControls->FtpThread = nullptr;
        m_globalControls->EmailThread = nullptr;
    }
    Ignoring([this] { m_ftpThread.reset(); });
    Ignoring([this] { m_emailThread.reset(); });
    // Playback window and events window go first as they join; then the
    // event store, which writes "events.xml"; the summary window as it
    // joins; the view list last, as it writes the configuration file and
    // stops every view.
    // The writer thread goes first, so the last save below cannot race it.
    Ignoring([this] { m_eventSaver.reset(); });
    Ignoring([this] {
        // A failed final save goes both to standard error and to the log, since the window is
        // going away.
        if (m_cameraEventList && !m_cameraEventList->Save()) {
            vs::reportToStandardError(m_cameraEventList->LastSaveError());
            m_log.Add(QStringLiteral("Events"), m_cameraEventList->LastSaveError());
        }
        m_cameraEventList.reset();
    });
    // The view list goes after the event store, and the catalogue goes last.
    Ignoring([this] { m_cameraFormList.reset(); });
    Ignoring([this] { m_cameraDataList.reset(); });
}

void TfrmMain::EndSession()
{
    // The flag makes FormCloseQuery end recordings and allow the close without asking about
    // cameras that are on.
    m_state.SessionEnding = true;
    close();
}

void TfrmMain::BringToFront()
{
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmMain::LogException(const QString &message) { m_log.Add(QStringLiteral("Exception"), message); }

void TfrmMain::FreeSpaceCheck() {}

void TfrmMain::EndRecordings()
{
    if (m_globalControls)
        m_globalControls->EndRecordings();
}

void TfrmMain::UpdateGlobalButtons()
{
    if (m_globalControls)
        m_globalControls->UpdateButtons();
}

void TfrmMain::ApplySmallHeader()
{
    if (m_cameraFormList)
        m_cameraFormList->SetCompactHeader(m_state.SmallHeader);
}

void TfrmMain::tmrCPULoadTimer() {}

void TfrmMain::tmrFreeSpaceTimer() { FreeSpaceCheck(); }

void TfrmMain::tmrStartupTimer()
{
    // Stopped before the handler runs, so the handler runs once.
    tmrStartup->stop();
    lblNewEventsClick();
}

void TfrmMain::tmrSaveEventsTimer()
{
    // Skipped when the event store step failed and no saver exists.
    if (m_eventSaver)
        m_eventSaver->saveNow();
}

void TfrmMain::lblNewEventsClick() {}

void TfrmMain::btnOptionsClick()
{
    if (!m_cameraFormList)
        return;
    // Options edit a copy; the live configuration changes only when the dialog is confirmed.
    TCameraConfigList workingCopy;
    {
        TWaitCursor waitCursor;
        // Copying the live configuration runs under the wait cursor.
        workingCopy.AssignFrom(m_cameraFormList->CameraConfigList());
    }
    if (RunOptionsDialog(workingCopy))
        ApplyOptions(workingCopy);
}

bool TfrmMain::RunOptionsDialog(TCameraConfigList &) { return false; }

void TfrmMain::ApplyOptions(TCameraConfigList &workingCopy)
{
    if (!m_cameraFormList)
        return;
    {
        TWaitCursor waitCursor;
        // The working copy is merged into the live list under the wait cursor; the global buttons
        // are then updated from the result.
        m_cameraFormList->Synchronize(workingCopy);
    }
    UpdateGlobalButtons();
    // The file is written once the general settings and the folders are in
    // the live list, so that it holds everything the operator confirmed
    // rather than the old settings until the station ends.
    TCameraConfigList &config = m_cameraFormList->CameraConfigList();
    config.AssignSettings(workingCopy);
    // The summary window, when open, is refreshed here as it joins.
    Ignoring([this] { CheckFolders(); });
    // Saved after CheckFolders, so folder paths defaulted or normalized there are in the file.
    m_cameraFormList->SaveConfiguration();
    if (m_cameraEventList) {
        // The store adopts the new event limit and images folder at once.
        m_cameraEventList->SetMaxEvents(config.FolderImageFileLimit);
        m_cameraEventList->SetImagesFolder(config.FolderImageFiles);
    }
    FreeSpaceCheck();
    ApplySmallHeader();
}

void TfrmMain::btnAboutClick()
{
    // Modal: the dialog lives on the stack until exec() returns.
    TfrmAbout about(m_programFile, this);
    about.exec();
}
