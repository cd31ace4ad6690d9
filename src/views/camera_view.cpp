#include "views/camera_view.h"

#include "camera/camera_commands.h"
#include "camera/connection_thread.h"
#include "camera/frame_extractor.h"
#include "camera/replay_store.h"
#include "common/paths.h"
#include "media/jpeg.h"
#include "motion/motion_detector.h"
#include "motion/pre_motion_buffer.h"
#include "net/http_client.h"
#include "recording/avi_recorder.h"
#include "recording/frame_overlay.h"
#include "views/camera_picture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

constexpr int kReplayStoreSize = 100;
constexpr int kMotionGrid = 20; // columns and rows of the detector's grid
constexpr int kMotionGraceMs = 2500;
constexpr int kMotionModeQuietSec = 4;
constexpr int kMotionCheckSec = 15;
constexpr int kReplayTimeoutSec = 45;
constexpr int kMaxNameProbes = 3600; // seconds tried past a taken recording name
constexpr int kShownLocation = 80; // characters of a camera's location in a log record
constexpr int kMaxShownPath = 4096; // PATH_MAX: no longer path can be opened anyway

// At most head characters of text and tail from its end, the rest marked as left out.
QString shortened(const QString &text, qsizetype head, qsizetype tail = 0)
{
    if (text.size() <= head + tail)
        return text;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

// The camera as a log record names it: a location can be any length.
QString loggedLocation(const QString &location) { return shortened(location, kShownLocation); }

// A path in full, unless it is longer than any the system takes: then its
// folder and the start and end (the opening time) of its name.
QString loggedPath(const QString &path)
{
    if (path.size() <= kMaxShownPath)
        return path;
    const qsizetype name = path.lastIndexOf(QLatin1Char('/')) + 1;
    return shortened(path.left(name), 1000, 200) + shortened(path.mid(name), kShownLocation, 20);
}

// Any text that may hold such a path, whole unless it is that long.
QString loggedText(const QString &text) { return text.size() <= kMaxShownPath ? text : shortened(text, 1000, 200); }

// "<path>: <reason> (<recorder's text>)" for a failure of the file, else
// the recorder's text.
QString recorderFailure(const RecorderError &e)
{
    QString text = e.message();
    const QString file = e.fileName();
    if (file.isEmpty())
        return text;
    const QString path = loggedPath(file);
    text.replace(file, path);
    if (e.reason().isEmpty())
        return QStringLiteral("%1 (%2)").arg(path, text);
    return QStringLiteral("%1: %2 (%3)").arg(path, e.reason(), text);
}

// Icons are drawn rather than shipped: one idle (grey) and one active
// (coloured) look per button, at neighbouring indexes as the buttons' tags
// expect.
QIcon drawIcon(int index)
{
    const int kind = index / 2 * 2;
    const bool active = index % 2 == 1;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor idle(128, 128, 128);
    auto colour = [&](QColor on) { return active ? on : idle; };
    switch (kind) {
    case CameraView::kReplayIcon: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour(QColor(40, 110, 220)));
        QPolygonF a{{8, 3}, {8, 13}, {2, 8}}, b{{14, 3}, {14, 13}, {8, 8}};
        p.drawPolygon(a);
        p.drawPolygon(b);
        break;
    }
    case CameraView::kRecordIcon:
        p.setPen(Qt::NoPen);
        p.setBrush(colour(QColor(220, 30, 30)));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case CameraView::kMotionIcon:
        p.setPen(QPen(colour(QColor(240, 150, 0)), 2));
        p.drawArc(QRectF(2, 2, 12, 12), 30 * 16, 120 * 16);
        p.drawArc(QRectF(5, 5, 6, 6), 30 * 16, 120 * 16);
        p.drawPoint(8, 12);
        break;
    case CameraView::kOnOffIcon:
        p.setPen(QPen(colour(QColor(30, 170, 60)), 2));
        p.drawArc(QRectF(3, 3, 10, 10), 120 * 16, 300 * 16);
        p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
        break;
    case 10: // Pan/Tilt: idle 11, active 12
        p.setPen(QPen(index == 11 ? idle : QColor(40, 110, 220), 2));
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        break;
    default: // 8 and 9: information
        p.setPen(QPen(colour(QColor(40, 110, 220)), 2));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        p.drawPoint(QPointF(8, 4.5));
        break;
    }
    return QIcon(pixmap);
}

const char *kIconProperty = "iconIndex";

} // namespace

QIcon CameraView::imageListIcon(int index)
{
    static QList<QIcon> icons;
    if (icons.isEmpty())
        for (int i = 0; i <= 12; ++i)
            icons.append(drawIcon(i));
    return icons.value(index);
}

CameraView::CameraView(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("fraCamera"));
    setFlat(true);
    setStyleSheet(QStringLiteral("CameraView{border:0;margin:0;padding:0;background:white;}"));
    setAutoFillBackground(true);
    createControls();
}

CameraView::~CameraView()
{
    // A view freed without shutdown() (a failed build) still stops its threads
    // before the objects they call into go away.
    if (!m_closing || m_streamThread || m_commandThread)
        shutdown();
}

void CameraView::createControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    headerPanel = new QWidget(this);
    headerPanel->setObjectName(QStringLiteral("pnlPopup"));
    headerPanel->setFixedHeight(10);
    auto *popupLayout = new QHBoxLayout(headerPanel);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    menuButton = new QToolButton(headerPanel);
    menuButton->setObjectName(QStringLiteral("btnPopup"));
    menuButton->setToolTip(QStringLiteral("Menu"));
    menuButton->setAccessibleName(QStringLiteral("Menu"));
    menuButton->setFixedSize(24, 10);
    popupLayout->addWidget(menuButton);
    popupLayout->addStretch();
    outer->addWidget(headerPanel);

    buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("pnlButtons"));
    buttonPanel->setFixedHeight(23);
    buttonPanel->setAutoFillBackground(true);
    auto *bar = new QHBoxLayout(buttonPanel);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(1);
    auto makeButton = [&](const char *name, const QString &hint, int tag) {
        auto *b = new QToolButton(buttonPanel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setAutoRaise(true);
        b->setFixedSize(21, 21);
        b->setIconSize(QSize(16, 16));
        b->setIcon(imageListIcon(tag));
        b->setProperty(kIconProperty, tag);
        b->installEventFilter(this);
        return b;
    };
    onOffButton = makeButton("btnModeOn", QStringLiteral("Switch ON/OFF"), kOnOffIcon);
    statusLabel = new QLabel(buttonPanel);
    statusLabel->setObjectName(QStringLiteral("lblStatus"));
    statusLabel->installEventFilter(this);
    panTiltButton = makeButton("btnModePanTilt", QStringLiteral("Pan / Tilt"), kPanTiltIcon);
    recordedTimeLabel = new QLabel(QStringLiteral("00:00:00"), buttonPanel);
    recordedTimeLabel->setObjectName(QStringLiteral("lblRecTime"));
    recordedTimeLabel->setToolTip(QStringLiteral("Recorded file time"));
    recordedTimeLabel->setAccessibleName(QStringLiteral("Recorded file time"));
    recordedTimeLabel->installEventFilter(this);
    recordedTimeLabel->hide();
    recordButton = makeButton("btnModeRecord", QStringLiteral("Record On/Off"), kRecordIcon);
    motionButton = makeButton("btnModeMotion", QStringLiteral("Motion Detection On/Off"), kMotionIcon);
    replayButton = makeButton("btnModeReplay", QStringLiteral("Quick track back"), kReplayIcon);
    replayButton->hide();
    infoButton = makeButton("btnInfo", QStringLiteral("Information"), 8);
    onOffButton->setToolTip(QStringLiteral("Switch ON/OFF"));
    onOffButton->setAccessibleName(QStringLiteral("On/Off"));
    bar->addWidget(onOffButton);
    bar->addWidget(statusLabel, 1);
    bar->addWidget(recordedTimeLabel);
    bar->addWidget(panTiltButton);
    bar->addWidget(recordButton);
    bar->addWidget(motionButton);
    bar->addWidget(replayButton);
    bar->addWidget(infoButton);
    outer->addWidget(buttonPanel);

    displayPanel = new QWidget(this);
    displayPanel->setObjectName(QStringLiteral("pnlDisplay"));
    displayPanel->installEventFilter(this);
    outer->addWidget(displayPanel, 1);
    pictureArea = new CameraPicture(displayPanel);
    pictureArea->setObjectName(QStringLiteral("Image321"));
    pictureArea->installEventFilter(this);
    recordingMark = new QLabel(displayPanel);
    recordingMark->setObjectName(QStringLiteral("imgRec"));
    recordingMark->setPixmap(imageListIcon(kRecordIcon + 1).pixmap(12, 12));
    recordingMark->setGeometry(8, 8, 12, 12);
    recordingMark->hide();
    infoLabel = new QLabel(displayPanel);
    infoLabel->setObjectName(QStringLiteral("lblInfo"));
    infoLabel->setStyleSheet(QStringLiteral("color:white;font-weight:bold;"));
    infoLabel->move(8, 32);
    infoLabel->hide();
    replaySlider = new QSlider(Qt::Horizontal, displayPanel);
    replaySlider->setObjectName(QStringLiteral("tbPlayBack2"));
    replaySlider->setRange(0, 100);
    replaySlider->setValue(100);
    replaySlider->hide();
    panTiltPanel = new QWidget(displayPanel);
    panTiltPanel->setObjectName(QStringLiteral("pnlPanTilt"));
    panTiltPanel->setGeometry(123, 0, 150, 100);
    panTiltPanel->hide();

    frameRateLabel = new QLabel(this);
    frameRateLabel->setObjectName(QStringLiteral("lblFramerate"));
    frameRateLabel->hide();

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("PopupMenu"));
    auto makeEntry = [&](const char *name, const QString &text, int tag) {
        QAction *a = contextMenu->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (tag >= 0) {
            a->setIcon(imageListIcon(tag));
            a->setProperty(kIconProperty, tag);
        }
        return a;
    };
    onOffAction = makeEntry("mnuOnOff", QStringLiteral("Switch On/Off"), kOnOffIcon);
    contextMenu->addSeparator();
    panTiltAction = makeEntry("mnuPanTilt", QStringLiteral("Pan/Tilt"), kPanTiltIcon);
    recordAction = makeEntry("mnuRecord", QStringLiteral("Record On/Off"), kRecordIcon);
    motionAction = makeEntry("mnuMotion", QStringLiteral("Motion On/Off"), kMotionIcon);
    replayAction = makeEntry("mnuReplay", QStringLiteral("Quick Track Back"), kReplayIcon);
    replayAction->setVisible(false);
    contextMenu->addSeparator();
    infoAction = makeEntry("mnuInfo", QStringLiteral("Information"), -1);
    menuButton->setMenu(contextMenu);
    menuButton->setPopupMode(QToolButton::InstantPopup);

    connect(onOffButton, &QToolButton::clicked, this, [this] { onButtonClick(Button::OnOff); });
    connect(recordButton, &QToolButton::clicked, this, [this] { onButtonClick(Button::Record); });
    connect(motionButton, &QToolButton::clicked, this, [this] { onButtonClick(Button::Motion); });
    connect(replayButton, &QToolButton::clicked, this, [this] { onButtonClick(Button::Replay); });
    connect(panTiltButton, &QToolButton::clicked, this, [this] { onButtonClick(Button::PanTilt); });
    connect(onOffAction, &QAction::triggered, this, [this] { onButtonClick(Button::OnOff); });
    connect(recordAction, &QAction::triggered, this, [this] { onButtonClick(Button::Record); });
    connect(motionAction, &QAction::triggered, this, [this] { onButtonClick(Button::Motion); });
    connect(replayAction, &QAction::triggered, this, [this] { onButtonClick(Button::Replay); });
    connect(panTiltAction, &QAction::triggered, this, [this] { onButtonClick(Button::PanTilt); });

    tickTimer = new QTimer(this);
    tickTimer->setObjectName(QStringLiteral("Timer1"));
    tickTimer->setInterval(1000);
    connect(tickTimer, &QTimer::timeout, this, &CameraView::onTick);

    enableCameraControls(false);
    panTiltButton->hide();
    panTiltAction->setVisible(false);
}

bool CameraView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Selection comes before the button's own click.
        if (watched != infoButton && onSelect && m_config)
            onSelect(this, cameraId());
    } else if (event->type() == QEvent::Resize && watched == displayPanel) {
        pictureArea->setGeometry(displayPanel->rect());
        replaySlider->setGeometry(0, displayPanel->height() - 20, displayPanel->width(), 20);
        pictureArea->lower();
    }
    return QGroupBox::eventFilter(watched, event);
}

void CameraView::mousePressEvent(QMouseEvent *event)
{
    if (onSelect && m_config)
        onSelect(this, cameraId());
    QGroupBox::mousePressEvent(event);
}

void CameraView::contextMenuEvent(QContextMenuEvent *event) { contextMenu->popup(event->globalPos()); }

int64_t CameraView::framesFound() const { return m_extractor ? m_extractor->framesFound() : 0; }

int CameraView::cameraId() const { return m_config ? m_config->cameraId : 0; }

QString CameraView::headerText() const
{
    return m_config ? QStringLiteral("%1 - %2").arg(m_config->cameraId).arg(m_config->cameraLocation) : QString();
}

QImage CameraView::displayedPicture() const { return pictureArea->picture(); }

void CameraView::updateHeader()
{
    const QString header = headerText();
    statusLabel->setText(header);
    setAccessibleName(header);
    // Hint texts carry the camera so that assistive tools tell the views apart.
    setAccessibleDescription(QStringLiteral("Camera view"));
}

void CameraView::log(const QString &title, const QString &text)
{
    if (onLog)
        onLog(title, text);
}

void CameraView::setIcon(QToolButton *button, QAction *entry, int tag, bool active)
{
    const int index = tag + (active ? 1 : 0);
    const QIcon icon = imageListIcon(index);
    if (button) {
        button->setIcon(icon);
        button->setProperty(kIconProperty, index);
    }
    if (entry) {
        entry->setIcon(icon);
        entry->setProperty(kIconProperty, index);
    }
}

int CameraView::iconIndexOf(const QObject *control) const
{
    return control ? control->property(kIconProperty).toInt() : -1;
}

void CameraView::setRecordMotionIdle()
{
    setIcon(recordButton, recordAction, kRecordIcon, false);
    setIcon(motionButton, motionAction, kMotionIcon, false);
}

void CameraView::enableCameraControls(bool on)
{
    for (QToolButton *b : {recordButton, motionButton, replayButton, panTiltButton})
        b->setEnabled(on);
    for (QAction *a : {recordAction, motionAction, replayAction, panTiltAction})
        a->setEnabled(on);
}

void CameraView::showInfoBox(const QString &text, QPointer<QMessageBox> *keep)
{
    // Never a nested event loop: these boxes come from timers and the frame
    // path, and the other cameras' frames must keep flowing meanwhile.
    if (keep && *keep && (*keep)->isVisible())
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("uOculant"), text, QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("CameraMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->open();
    if (keep)
        *keep = box;
}

void CameraView::showFrame(const QImage &frame) { pictureArea->setPicture(frame); }

void CameraView::clearPicture() { pictureArea->clear(); }

void CameraView::applyFont()
{
    if (!m_overlay)
        m_overlay = std::make_unique<FrameOverlay>();
    if (m_config)
        m_overlay->apply(*m_config);
}

// ---------------------------------------------------------------- life cycle

void CameraView::initialize(CameraConfig *configuration, StationConfig *configurationList)
{
    m_switchedOn = m_replay = m_closing = m_busyReconfiguring = m_diskLow = false;
    m_motionActive = m_motionSeen = false;
    m_motionEventArmed = true;
    m_frameCounter = 0;
    m_recordedFrames = 0;
    m_lastFramesFound = 0;
    m_frameRate = 0;
    m_lastMotionCheckMs = 0;
    m_motionModeStartMs = 0;
    m_recorder.reset();
    m_currentFrame = QImage();

    m_config = configuration;
    m_stationConfig = configurationList;
    updateHeader();

    m_replayStore = std::make_unique<ReplayStore>(kReplayStoreSize);
    m_motionFrames = std::make_unique<PreMotionBuffer>(m_config->recBeforeMotion, m_config->recAfterMotion);
    m_jpegCopy.clear();
    applyFont();

    m_extractor = std::make_unique<FrameExtractor>();

    m_streamClient = HttpClient::newStreamClient();
    m_commandClient = HttpClient::newCommandClient();
    const QString name = QStringLiteral("cam%1").arg(cameraId());
    m_streamThread = std::make_unique<ConnectionThread>(m_streamClient, name + QStringLiteral(": stream"));
    m_commandThread = std::make_unique<ConnectionThread>(m_commandClient, name + QStringLiteral(": command"));
    // The worker holds the thread's address: the owning pointer is cleared
    // before the thread's destructor has stopped the worker.
    m_extractor->onFrame = [this, worker = m_streamThread.get()](
                               FrameExtractor &sender, const QImage &, ByteBuffer &jpeg) {
        frameDecoded(sender.takeBitmap(), jpeg.memory(), jpeg.size());
        worker->notifyFrameReady();
    };
    m_streamThread->onFrameReady = [this](ConnectionThread &) { frameArrived(); };
    m_streamThread->onData = [this](ConnectionThread &sender, const uint8_t *bytes, int64_t count) {
        m_extractor->processData(&sender, bytes, count);
    };
    m_streamThread->onStop = [this](ConnectionThread &) {
        // DisconnectStream: the running GET then ends, also one that is
        // still connecting (Disconnect does nothing to an idle client).
        if (m_streamClient)
            m_streamClient->disconnect();
    };
    m_commandThread->onPostDone = [this](ConnectionThread &, const QString &response) { uploadDone(response); };

    m_detector = std::make_unique<MotionDetector>();
    m_detector->setColumns(kMotionGrid);
    m_detector->setRows(kMotionGrid);
    m_detector->highlight = true;
    m_detector->onMotion = [this](MotionDetector *) { motionDetected(); };
    m_detector->onNoMotion = [this](MotionDetector *) { noMotionDetected(); };

    const int64_t now = nowMs();
    m_motionGraceStartMs = now;
    m_lastFrameMs.store(now);
    m_replayTouchMs = now;
    m_day = currentTime().date();
    replaySlider->setRange(0, 100);
    replaySlider->setValue(100);
    replaySlider->hide();

    storeMode(CameraMode::Off);
    displayPanel->show();
    m_streamThread->resume();
    m_commandThread->resume();

    m_replayDecoder = std::make_unique<JpegDecoder>();
    // A camera reached through the proxy needs it from its first switch-on,
    // not only after its settings were edited (the camera is still off here).
    applyProxy(m_config->useProxy);
    pictureArea->setStretch(m_config->stretchPicture);
    const bool panTilt = m_config->panTilt().panTiltActive;
    panTiltButton->setVisible(panTilt);
    panTiltAction->setVisible(panTilt);
    tickTimer->start();
}

void CameraView::clearNotifications()
{
    // Only the notifications that run on this thread: the worker-side ones
    // (onData, the extractor's onFrame) stay until the threads have ended,
    // as the worker may be inside them right now. Closing makes the frame
    // path a no-op meanwhile.
    for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()}) {
        if (!t)
            continue;
        t->onFrameReady = nullptr;
        t->onStop = nullptr;
        t->onPostDone = nullptr;
    }
    if (m_detector) {
        m_detector->onMotion = nullptr;
        m_detector->onNoMotion = nullptr;
    }
}

void CameraView::prepareClose()
{
    m_closing = true;
    tickTimer->stop();
    clearNotifications();
    onSelect = nullptr;
    onModeChanged = nullptr;
    onCameraEvent = nullptr;
    for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()})
        if (t && t->isBusy())
            t->abort();
    if (m_streamClient)
        m_streamClient->disconnect();
    if (m_commandClient)
        m_commandClient->disconnect();
}

void CameraView::shutdown()
{
    m_closing = true;
    tickTimer->stop();
    try {
        clearNotifications();
        if (m_streamClient)
            m_streamClient->setReceiveHook(false);
        for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()})
            if (t)
                t->abort();
        if (m_streamClient)
            m_streamClient->disconnect();
        if (m_commandClient)
            m_commandClient->disconnect();
        // The threads end (and are joined) before the objects they use.
        for (ConnectionThread *t : {m_streamThread.get(), m_commandThread.get()})
            if (t)
                t->terminate();
        m_streamThread.reset();
        m_commandThread.reset();
        m_detector.reset();
        closeRecorder();
        m_extractor.reset();
        m_replayDecoder.reset();
        m_replayStore.reset();
        m_motionFrames.reset();
        m_jpegCopy.clear();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- switching

void CameraView::switchCamera(bool on, bool quiet)
{
    if (!m_config || !m_extractor)
        return;
    m_switchedOn = on;
    m_extractor->setActive(on);
    m_extractor->setSignature(m_config->configPost().configSignature);
    if (on) {
        m_extractor->resetBuffers();
        m_lastFrameMs.store(nowMs());
        if (!quiet)
            setMode(CameraMode::Live);
        if (m_config->cameraCodec.trimmed().isEmpty())
            showInfoBox(QString::fromLatin1(kCodecNotSetText), &m_codecBox);
        applyCredentials();
        m_streamThread->queueGet(
            QStringLiteral("http://") + m_config->httpAddress + m_config->configPost().configStream,
            m_config->configPost().configProcess);
        m_detector->sensitivity = m_config->motionSensitivity();
        if (!quiet)
            raiseEvent(CameraEventType::CameraSwitchedOn);
    } else {
        setMode(CameraMode::Off);
        m_streamThread->queueStop();
        m_commandThread->queueStop();
        clearPicture();
        recordingMark->hide();
        raiseEvent(CameraEventType::CameraSwitchedOff);
    }
    enableCameraControls(on);
    setIcon(panTiltButton, panTiltAction, kPanTiltIcon, false);
    panTiltPanel->hide();
    // Quick track back ends with every switch.
    m_replay = false;
    setIcon(replayButton, replayAction, kReplayIcon, false);
}

void CameraView::setMode(CameraMode mode)
{
    if (m_closing)
        return;
    recordingMark->hide();
    const CameraMode previous = m_mode;
    bool set = false;
    switch (mode) {
    case CameraMode::Off:
        closeRecorder();
        storeMode(CameraMode::Off);
        setIcon(onOffButton, onOffAction, kOnOffIcon, false);
        set = true;
        break;
    case CameraMode::Live:
        closeRecorder();
        storeMode(CameraMode::Live);
        setIcon(onOffButton, onOffAction, kOnOffIcon, true);
        setRecordMotionIdle();
        if (previous == CameraMode::ContinuousRecording)
            raiseEvent(CameraEventType::ContinuousRecordingSwitchedOff);
        else if (previous == CameraMode::MotionRecording)
            raiseEvent(CameraEventType::MotionRecordingSwitchedOff);
        set = true;
        break;
    case CameraMode::MotionRecording:
    case CameraMode::ContinuousRecording: {
        const QString codec = m_config ? m_config->cameraCodec : QString();
        if (codec.left(4).toUpper() == QLatin1String("NO C")) {
            showInfoBox(QString::fromLatin1(kNoCompressionText));
            return;
        }
        if (!recordingAllowed())
            return;
        // Without a codec the operator was told at switch-on that recording
        // is disabled; keep that promise.
        if (codec.trimmed().isEmpty())
            return;
        if (!m_recorder)
            openRecorder(newRecordingFileName(), m_currentFrame);
        storeMode(mode);
        set = true;
        if (mode == CameraMode::MotionRecording) {
            setIcon(recordButton, recordAction, kRecordIcon, false);
            setIcon(motionButton, motionAction, kMotionIcon, true);
            m_motionModeStartMs = nowMs();
            raiseEvent(CameraEventType::MotionRecordingSwitchedOn);
        } else {
            recordingMark->show();
            setIcon(recordButton, recordAction, kRecordIcon, true);
            setIcon(motionButton, motionAction, kMotionIcon, false);
            raiseEvent(CameraEventType::ContinuousRecordingSwitchedOn);
        }
        break;
    }
    default:
        storeMode(mode);
        set = true;
        break;
    }
    if (set && onModeChanged)
        onModeChanged(this, m_mode);
}

void CameraView::stopCamera()
{
    setMode(CameraMode::Off);
    if (m_streamThread)
        m_streamThread->queueStop();
    if (m_commandThread)
        m_commandThread->queueStop();
}

bool CameraView::isBusy() const { return m_streamThread ? m_streamThread->isBusy() : true; }

bool CameraView::setDiskLow(bool diskLow)
{
    m_diskLow = diskLow;
    return recordingAllowed();
}

void CameraView::applyConfiguration(CameraConfig *configuration, bool forceUpload)
{
    if (configuration)
        m_config = configuration;
    if (!m_config || m_closing)
        return;
    pictureArea->setStretch(m_config->stretchPicture);
    applyProxy(m_config->useProxy);
    applyFont();
    if (forceUpload) {
        switchCamera(false, false);
        uploadConfiguration();
    }
    if (m_detector)
        m_detector->sensitivity = m_config->motionSensitivity();
    if (m_motionFrames) {
        m_motionFrames->setMaxFrames(m_config->recBeforeMotion);
        m_motionFrames->afterFrames = m_config->recAfterMotion;
    }
    updateHeader();
    const bool panTilt = m_config->panTilt().panTiltActive;
    panTiltButton->setVisible(panTilt);
    panTiltAction->setVisible(panTilt);
}

void CameraView::applyProxy(bool use)
{
    if (!m_streamClient || !m_stationConfig)
        return;
    const bool anySet =
        !m_proxyServer.isEmpty() || m_proxyPort != 0 || !m_proxyUser.isEmpty() || !m_proxyPassword.isEmpty();
    if (!use) {
        if (!anySet)
            return;
        if (m_switchedOn)
            switchCamera(false, false);
        m_proxyServer.clear();
        m_proxyUser.clear();
        m_proxyPassword.clear();
        m_proxyPort = 0;
    } else {
        const StationConfig &l = *m_stationConfig;
        if (m_proxyServer == l.proxyServer && m_proxyPort == l.proxyPort && m_proxyUser == l.proxyUsername
            && m_proxyPassword == l.proxyPassword)
            return;
        if (m_switchedOn)
            switchCamera(false, false);
        m_proxyServer = l.proxyServer;
        m_proxyPort = l.proxyPort;
        m_proxyUser = l.proxyUsername;
        m_proxyPassword = l.proxyPassword;
    }
    HttpProxy proxy;
    proxy.server = m_proxyServer;
    proxy.port = m_proxyPort;
    proxy.user = m_proxyUser;
    proxy.password = m_proxyPassword;
    m_streamClient->setProxy(proxy);
}

// ---------------------------------------------------------------- buttons

void CameraView::onButtonClick(Button button)
{
    if (m_closing)
        return;
    try {
        if (button == Button::OnOff) {
            if (!m_switchedOn && m_busyReconfiguring) {
                showInfoBox(QString::fromLatin1(kBusyReconfiguringText));
                return;
            }
            switchCamera(!m_switchedOn, false);
        }
        if (button != Button::Replay)
            setRecordMotionIdle();
        if (!m_switchedOn)
            return;
        switch (button) {
        case Button::Record:
            setMode(m_mode == CameraMode::ContinuousRecording ? CameraMode::Live : CameraMode::ContinuousRecording);
            break;
        case Button::Motion:
            setMode(m_mode == CameraMode::MotionRecording ? CameraMode::Live : CameraMode::MotionRecording);
            break;
        default: break;
        }
        // A refused mode leaves the icons of the mode that stands.
        setIcon(recordButton, recordAction, kRecordIcon, m_mode == CameraMode::ContinuousRecording);
        setIcon(motionButton, motionAction, kMotionIcon, m_mode == CameraMode::MotionRecording);
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- frame path

void CameraView::storeMode(CameraMode mode)
{
    m_mode = mode;
    m_sampleFrames = mode == CameraMode::MotionRecording;
}

void CameraView::frameDecoded(QImage frame, const uint8_t *jpeg, int64_t size)
{
    m_lastFrameMs.store(nowMs());
    // The frame is ours alone when the decoder handed it over; a shared one
    // is copied by its first drawing (the overlays).
    std::lock_guard lock(m_frameLock);
    // The detector's sampling reads half the frame: here, just after
    // decoding, the frame is still in this core's cache; on the main thread
    // it would have to come from memory.
    if (m_sampleFrames && frame.format() == QImage::Format_RGB888)
        m_pendingSample.sample(frame, kMotionGrid, kMotionGrid);
    else
        m_pendingSample.invalidate();
    m_pendingFrame = std::move(frame);
    m_jpegCopy.clear();
    if (jpeg && size > 0)
        m_jpegCopy.write(jpeg, size);
    m_framePending = true;
}

void CameraView::frameReceived(const QImage &bitmap, const QByteArray &jpeg)
{
    frameDecoded(bitmap, reinterpret_cast<const uint8_t *>(jpeg.constData()), jpeg.size());
    frameArrived();
}

void CameraView::frameArrived()
{
    if (m_closing)
        return;
    bool jpegFresh = false;
    {
        std::lock_guard lock(m_frameLock);
        if (m_framePending) {
            m_currentFrame = std::move(m_pendingFrame);
            m_pendingFrame = QImage();
            std::swap(m_currentSample, m_pendingSample);
            m_framePending = false;
            jpegFresh = m_jpegCopy.size() > 0;
        }
    }
    if (m_currentFrame.isNull())
        return;
    try {
        if (!infoLabel->isHidden())
            infoLabel->hide();
        const QDateTime now = currentTime();
        bool showTinted = false;
        if (m_mode == CameraMode::MotionRecording) {
            m_detector->processFrame(m_currentFrame, &m_currentSample);
            // While motion lasts the picture shows the detector's working
            // image: the frame as it is now, tinted. The picture tints the
            // part on screen itself and keeps what the overlays will cover;
            // the detector lets go of the frame, whose overlays would
            // otherwise copy it.
            showTinted = m_switchedOn && !m_replay && m_motionActive;
            if (showTinted)
                pictureArea->keepUnderOverlay(
                    m_currentFrame, m_overlay ? m_overlay->area(m_currentFrame, now) : QRect());
            m_detector->dropImage();
        }
        // The stream thread waits while we run, so the JPEG copy holds still.
        if (!m_replay && jpegFresh)
            m_replayStore->addCopy(m_jpegCopy);
        drawOverlay(m_currentFrame, now);
        m_motionFrames->addFrame(m_currentFrame, m_frameCounter);
        ++m_frameCounter;
        if (!m_switchedOn)
            return;
        const int frameRate = m_config->frameRate;
        switch (m_mode) {
        case CameraMode::Live:
            if (!m_replay)
                showFrame(m_currentFrame);
            break;
        case CameraMode::MotionRecording:
            if (showTinted)
                pictureArea->setTintedPicture(m_currentFrame, m_detector->tint());
            else if (!m_replay)
                showFrame(m_currentFrame);
            if (BufferedFrame *frame = m_motionFrames->frameToRecord(); frame && m_recorder) {
                fitEmptyRecording(*frame);
                if (m_recorder->addFrame(*frame, motionFrameDuration(frameRate)))
                    ++m_recordedFrames;
            }
            break;
        case CameraMode::ContinuousRecording:
            if (!m_replay)
                showFrame(m_currentFrame);
            if (m_recorder) {
                fitEmptyRecording(m_currentFrame);
                if (m_recorder->addFrame(m_currentFrame, continuousFrameDuration(frameRate)))
                    ++m_recordedFrames;
            }
            break;
        default: break;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

void CameraView::motionDetected()
{
    if (nowMs() - m_motionGraceStartMs < kMotionGraceMs)
        return;
    recordingMark->show();
    m_motionActive = true;
    m_motionSeen = true;
    m_motionFrames->markMotion(m_frameCounter);
}

void CameraView::noMotionDetected()
{
    m_motionActive = false;
    recordingMark->hide();
}

// ---------------------------------------------------------------- timer

void CameraView::onTick()
{
    if (m_closing || !m_config)
        return;
    checkMotionEvent();
    try {
        checkDayChange();
    } catch (const std::exception &e) {
        log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    reopenLostRecording();
    updateStatus();
    checkConnection();
    if (m_replay && nowMs() - m_replayTouchMs > kReplayTimeoutSec * 1000)
        toggleReplay();
    checkUploadTimeout();
    checkRecordingAllowed();
}

void CameraView::checkMotionEvent()
{
    try {
        const int64_t now = nowMs();
        if ((now - m_motionModeStartMs) / 1000 < kMotionModeQuietSec)
            m_motionSeen = false;
        if (m_mode != CameraMode::MotionRecording || now - m_lastMotionCheckMs <= kMotionCheckSec * 1000)
            return;
        if (m_motionSeen) {
            if (m_motionEventArmed) {
                raiseEvent(CameraEventType::MotionDetected);
                m_motionEventArmed = false;
            }
            m_motionSeen = false;
            m_lastMotionCheckMs = now;
        } else {
            m_motionEventArmed = true;
        }
    } catch (...) {
    }
}

void CameraView::checkDayChange()
{
    const QDate today = currentTime().date();
    if (today == m_day)
        return;
    m_day = today;
    rollRecordingFile();
}

void CameraView::updateStatus()
{
    const int64_t found = m_extractor ? m_extractor->framesFound() : 0;
    m_frameRate = int(found - m_lastFramesFound);
    m_lastFramesFound = found;
    frameRateLabel->setText(QStringLiteral(" fps=%1").arg(m_frameRate));
    const bool recording = m_mode == CameraMode::MotionRecording || m_mode == CameraMode::ContinuousRecording;
    recordedTimeLabel->setVisible(recording);
    if (recording && m_config->frameRate > 0) {
        const double seconds = std::round(double(m_recordedFrames) / m_config->frameRate);
        recordedTimeLabel->setText(QString::asprintf("%.2f hrs", seconds / 3600.0));
    }
    const QString hint =
        m_switchedOn ? QStringLiteral("Switch ON/OFF\r") + frameRateLabel->text() : QStringLiteral("Switch ON/OFF");
    onOffButton->setToolTip(hint);
    if (!m_switchedOn)
        infoLabel->hide();
}

void CameraView::checkConnection()
{
    if (!m_switchedOn || nowMs() - m_lastFrameMs.load() <= int64_t(connectionTimeoutSec) * 1000)
        return;
    ++m_reconnectionAttempts;
    infoLabel->setText(QString::fromLatin1(kCheckConnectionText));
    infoLabel->adjustSize();
    infoLabel->show();
    infoLabel->raise();
    m_lastFrameMs.store(nowMs());
    if (!m_currentFrame.isNull())
        raiseEvent(CameraEventType::CameraReconnectionAttempted);
    clearPicture();
    m_currentFrame = QImage();
    try {
        m_streamThread->abort();
        m_commandThread->abort();
    } catch (...) {
    }
    switchCamera(true, true);
}

void CameraView::checkRecordingAllowed()
{
    if ((m_mode == CameraMode::MotionRecording || m_mode == CameraMode::ContinuousRecording) && m_diskLow)
        setMode(CameraMode::Live);
}

// ---------------------------------------------------------------- events

void CameraView::raiseEvent(CameraEventType type)
{
    if (!onCameraEvent || !m_config)
        return;
    const QString images = m_stationConfig ? m_stationConfig->folderImageFiles : QString();
    std::unique_ptr<CameraEvent> event;
    try {
        event = std::make_unique<CameraEvent>(type, images, m_config->cameraLocation, m_config->cameraId,
            m_recordedFrames, m_config->frameRate, recordingFileName(), m_currentFrame, currentTime());
    } catch (const std::exception &e) {
        // The event counts more than its still. The text names the file;
        // the camera is added, as several may share an images folder.
        log(QStringLiteral("Exception"),
            QStringLiteral("%1: %2").arg(
                loggedLocation(m_config->cameraLocation), loggedText(QString::fromUtf8(e.what()))));
        event = std::make_unique<CameraEvent>(type, images, m_config->cameraLocation, m_config->cameraId,
            m_recordedFrames, m_config->frameRate, recordingFileName(), QImage(), currentTime());
    }
    onCameraEvent(std::move(event));
}

// ---------------------------------------------------------------- recording

void CameraView::openRecorder(const QString &fileName, const QImage &frame)
{
    try {
        startRecorder(fileName, frame);
    } catch (const RecorderError &e) {
        // The recorder's text says what failed; whoever logs it needs which
        // camera, which file and why.
        throw RecorderError(loggedLocation(m_config->cameraLocation) + QStringLiteral(": ") + recorderFailure(e),
            e.fileName(), e.reason());
    }
}

void CameraView::startRecorder(const QString &fileName, const QImage &frame)
{
    auto recorder = std::make_unique<AviRecorder>();
    recorder->width = frame.isNull() ? 320 : frame.width();
    recorder->height = frame.isNull() ? 240 : frame.height();
    recorder->frameTime = recordingFrameTime(m_config->frameRate);
    recorder->stretch = false;
    recorder->pixelFormat = 24;
    recorder->filename = fileName;
    recorder->onFramesDropped = [this](int64_t dropped) {
        log(QStringLiteral("Recording"),
            QStringLiteral("%1: %2 frames dropped, the disk or encoder is too slow")
                .arg(loggedLocation(m_config ? m_config->cameraLocation : QString()))
                .arg(dropped));
    };
    recorder->selectCodec(m_config->cameraCodec.left(4));
    recorder->open();
    m_recorder = std::move(recorder);
    m_recordedFrames = 0;
    m_lostRecordingError.clear(); // a later loss is told again
}

void CameraView::closeRecorder()
{
    m_motionActive = false;
    if (m_recorder) {
        m_recorder->close();
        if (!m_recorder->lastError().isEmpty())
            log(QStringLiteral("Recording"),
                QStringLiteral("%1: %2: %3")
                    .arg(loggedLocation(m_config->cameraLocation), loggedPath(m_recorder->filename),
                        m_recorder->lastError()));
    }
    m_recorder.reset();
}

QString CameraView::newRecordingFileName()
{
    const QString folder = m_stationConfig ? m_stationConfig->folderVideoFiles : QString();
    QDir().mkpath(folder);
    // Opening deletes a file of the same name: two cameras at one location,
    // or Record pressed twice within a second, would lose a recording. The
    // next free second keeps the name's form, from which the playback
    // window reads the start time.
    QDateTime opened = currentTime();
    QString name = buildRecordingFileName(folder, m_config->cameraLocation, opened);
    for (int i = 0; i < kMaxNameProbes && QFileInfo::exists(name); ++i) {
        opened = opened.addSecs(1);
        name = buildRecordingFileName(folder, m_config->cameraLocation, opened);
    }
    return name;
}

void CameraView::rollRecordingFile()
{
    if (!m_recorder)
        return;
    closeRecorder();
    openRecorder(newRecordingFileName(), m_currentFrame);
}

void CameraView::reopenLostRecording()
{
    if ((m_mode != CameraMode::MotionRecording && m_mode != CameraMode::ContinuousRecording) || m_recorder)
        return;
    // A roll whose new file could not be made (a missing drive, a full
    // disk) left the mode recording without a file: try again every tick,
    // and say so once per cause rather than every second (the cause leaves
    // out the file's name, which moves on with the clock).
    const QString camera = loggedLocation(m_config->cameraLocation);
    QString cause, text;
    try {
        const bool said = !m_lostRecordingError.isEmpty();
        startRecorder(newRecordingFileName(), m_currentFrame);
        if (said)
            log(QStringLiteral("Recording"),
                QStringLiteral("%1: recording again into %2").arg(camera, loggedPath(m_recorder->filename)));
        return;
    } catch (const RecorderError &e) {
        cause = e.message().remove(e.fileName()) + QLatin1Char('\n') + e.reason();
        text = recorderFailure(e);
    } catch (const std::exception &e) {
        cause = text = QString::fromUtf8(e.what());
    }
    if (cause != m_lostRecordingError)
        log(QStringLiteral("Recording"), QStringLiteral("%1: not recording, %2").arg(camera, text));
    m_lostRecordingError = cause;
}

void CameraView::fitEmptyRecording(const QImage &frame)
{
    // A file opened before the camera's first frame took a stand-in size
    // and would crop every frame to it for the rest of the day; while
    // nothing is in it, it is made again at the size of the frames.
    if (!m_recorder || m_recordedFrames > 0 || frame.isNull()
        || (frame.width() == m_recorder->width && frame.height() == m_recorder->height))
        return;
    const QString name = m_recorder->filename;
    m_recorder->close();
    m_recorder.reset();
    openRecorder(name, frame);
}

QString CameraView::recordingFileName() const
{
    if (m_recorder && (m_mode == CameraMode::MotionRecording || m_mode == CameraMode::ContinuousRecording))
        return m_recorder->filename;
    return {};
}

void CameraView::drawOverlay(QImage &frame, const QDateTime &now)
{
    if (m_overlay)
        m_overlay->draw(frame, now);
}

// ---------------------------------------------------------------- commands

void CameraView::applyCredentials()
{
    // Taken afresh before every request: the options may have changed them.
    m_streamClient->setCredentials(m_config->cameraUsername, m_config->cameraPassword);
    m_commandClient->setCredentials(m_config->cameraUsername, m_config->cameraPassword);
}

void CameraView::uploadConfiguration()
{
    m_uploadStartMs = nowMs();
    m_busyReconfiguring = true;
    clearPicture();
    infoLabel->setText(QString::fromLatin1(kSendingConfigurationText));
    infoLabel->adjustSize();
    infoLabel->show();
    applyCredentials();
    const ModelProtocol &post = m_config->configPost();
    m_commandThread->queuePost(cameraCommands::commandAddress(m_config->httpAddress, post.configUrl),
        cameraCommands::configUploadLines(post.configResolution, m_config->cameraResolution, post.configCompressionrate,
            post.configFrameRate, m_config->frameRate, post.configSave));
}

void CameraView::sendPanTilt(double horizontalPercent, double verticalPercent)
{
    const int h = cameraCommands::panTiltHorizontalValue(horizontalPercent);
    const int v = cameraCommands::panTiltVerticalValue(verticalPercent);
    applyCredentials();
    m_commandThread->queuePost(cameraCommands::commandAddress(m_config->httpAddress, m_config->panTilt().panTiltUrl),
        cameraCommands::panTiltLines(h, v));
    m_motionGraceStartMs = nowMs();
}

void CameraView::uploadDone(const QString &)
{
    m_busyReconfiguring = false;
    infoLabel->hide();
}

void CameraView::checkUploadTimeout()
{
    if (!m_busyReconfiguring || nowMs() - m_uploadStartMs <= int64_t(uploadTimeoutSec) * 1000)
        return;
    infoLabel->setText(QString::fromLatin1(kUploadFailedText));
    infoLabel->adjustSize();
    m_busyReconfiguring = false;
    if (m_streamThread)
        m_streamThread->abort();
}

// ---------------------------------------------------------------- surface

void CameraView::toggleReplay()
{
    if (!m_switchedOn || m_closing)
        return;
    m_replayTouchMs = nowMs();
    m_replay = !m_replay;
    setIcon(replayButton, replayAction, kReplayIcon, m_replay);
}

void CameraView::showReplayFrame(int index)
{
    if (!m_replay || !m_replayStore || !m_replayDecoder)
        return;
    ByteBuffer *stream = m_replayStore->streams(index);
    if (stream
        && m_replayDecoder->loadFromBytes(reinterpret_cast<const uint8_t *>(stream->memory()), size_t(stream->size())))
        showFrame(m_replayDecoder->bitmap()); // the next decode leaves a shown picture alone
}

void CameraView::setCompactHeader(bool compact)
{
    m_compact = compact;
    headerPanel->setVisible(compact);
    buttonPanel->setVisible(!compact);
}
