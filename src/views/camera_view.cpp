/*
 * A camera view: a header strip, a button bar, a picture area with overlay widgets and a context
 * menu, wired to a CameraPipeline that initialize creates and the view owns. Buttons and menu
 * entries both lead to onButtonClick with the same Button value, and the pipeline's signals drive
 * the icons, the status text, the recorded time and the picture. Icons come from a drawn list by
 * index, and each control keeps its present index in the "iconIndex" property so iconIndexOf can
 * read which look it shows. An event filter installed on the panels, labels and buttons handles
 * selection, dragging the host window by the header, hover looks and the layout of the picture
 * area.
 */
#include "views/camera_view.h"

#include "dialogs/camera_info_window.h"
#include "views/camera_picture.h"
#include "views/camera_window.h"
#include "views/pan_tilt_panel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Icons are drawn rather than shipped: one idle (grey) and one active
// (coloured) look per button, at neighbouring indexes as the buttons' tags
// expect.
QIcon drawIcon(int index)
{
    // The even index names the shape and the odd one above it its coloured look: index 5 gives
    // kind 4, active.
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
        // Qt angles are in sixteenths of a degree: an arc from 30° spanning 120°.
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
    // Built on the first call for indexes 0..12; value() gives a null icon for any index outside.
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
    // The pipeline stops while the view is still whole, and tells it nothing
    // more: a view freed without shutdown() (a failed build) included.
    if (m_pipeline) {
        m_pipeline->disconnect(this);
        m_pipeline->shutdown();
    }
}

void CameraView::createControls()
{
    // Every widget below is parented to the view or its panels, so Qt deletes them with it.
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
    headerPanel->installEventFilter(this);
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
        // Icon and stored index are set together so iconIndexOf matches the look shown.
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
    // Shown only while recording, by onTicked.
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
    // Its geometry follows the display panel's resize in eventFilter.
    pictureArea = new CameraPicture(displayPanel);
    pictureArea->setObjectName(QStringLiteral("Image321"));
    pictureArea->installEventFilter(this);
    recordingMark = new QLabel(displayPanel);
    recordingMark->setObjectName(QStringLiteral("imgRec"));
    // The mark uses the active (coloured) record look.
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
    connect(replaySlider, &QSlider::valueChanged, this, &CameraView::showReplayFrame);
    // Releasing the slider counts as a touch and restarts the replay timeout that onTicked checks.
    connect(replaySlider, &QSlider::sliderReleased, this, [this] {
        if (m_pipeline)
            m_replayTouchMs = m_pipeline->nowMs();
    });
    panTiltPanel = new PanTiltPanel(displayPanel);
    panTiltPanel->move(123, 0);
    panTiltPanel->hide();
    connect(panTiltPanel, &PanTiltPanel::markerMoved, this, &CameraView::onPanTiltMoved);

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
    // With no tag the entry gets no icon and no property, so iconIndexOf reads 0 for it.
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
    connect(infoButton, &QToolButton::clicked, this, &CameraView::showInfoWindow);
    connect(infoAction, &QAction::triggered, this, &CameraView::showInfoWindow);

    // Camera controls stay disabled until the pipeline reports the camera on; pan/tilt stays
    // hidden until showPanTiltControls finds it active.
    enableCameraControls(false);
    panTiltButton->hide();
    panTiltAction->setVisible(false);
}

bool CameraView::eventFilter(QObject *watched, QEvent *event)
{
    // Dragging by the header comes first: a consumed move or release goes no further.
    if ((watched == statusLabel || watched == headerPanel) && dragByHeader(event))
        return true;
    if (event->type() == QEvent::MouseButtonPress) {
        // Selection comes before the button's own click.
        if (watched != infoButton && onSelect && m_config)
            onSelect(this, cameraId());
    } else if (event->type() == QEvent::MouseButtonRelease && watched == pictureArea) {
        // A click on the picture ends quick track back.
        if (m_pipeline && m_pipeline->replayOn()) {
            toggleReplay();
            hidePanTiltPanel();
        }
    } else if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        hoverLook(watched, event->type() == QEvent::Enter);
    } else if (event->type() == QEvent::Resize && watched == displayPanel) {
        // Lowering keeps the picture behind the labels, slider and pan/tilt panel that share the
        // display panel.
        pictureArea->setGeometry(displayPanel->rect());
        replaySlider->setGeometry(0, displayPanel->height() - 20, displayPanel->width(), 20);
        pictureArea->lower();
    }
    // Events other than consumed drags still reach their widgets.
    return QGroupBox::eventFilter(watched, event);
}

void CameraView::mousePressEvent(QMouseEvent *event)
{
    // A press on the view's own frame selects it too, but only once it has a configuration.
    if (onSelect && m_config)
        onSelect(this, cameraId());
    QGroupBox::mousePressEvent(event);
}

void CameraView::contextMenuEvent(QContextMenuEvent *event) { contextMenu->popup(event->globalPos()); }

// 0 while no configuration is set.
int CameraView::cameraId() const { return m_config ? m_config->cameraId : 0; }

QString CameraView::headerText() const
{
    return m_config ? QStringLiteral("%1 - %2").arg(m_config->cameraId).arg(m_config->cameraLocation) : QString();
}

QImage CameraView::displayedPicture() const { return pictureArea->picture(); }

void CameraView::updateHeader()
{
    const QString header = headerText();
    // While the camera is dark its status says why.
    const QString outage = m_pipeline ? m_pipeline->outage() : QString();
    // For example "3 - Hall" or, during an outage, "3 - Hall: " followed by the pipeline's reason.
    statusLabel->setText(outage.isEmpty() ? header : header + QStringLiteral(": ") + outage);
    statusLabel->setToolTip(outage);
    setAccessibleName(header);
    // Hint texts carry the camera so that assistive tools tell the views apart.
    setAccessibleDescription(QStringLiteral("Camera view"));
}

void CameraView::setIcon(QToolButton *button, QAction *entry, int tag, bool active)
{
    // The active look sits one index above the tag.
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
    // -1 for no control.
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
    // open() shows the box without blocking, and WA_DeleteOnClose frees it on close.
    box->open();
    if (keep)
        *keep = box;
}

void CameraView::showFrame(const QImage &frame) { pictureArea->setPicture(frame); }

// ---------------------------------------------------------------- life cycle

void CameraView::initialize(CameraConfig *configuration, StationConfig *station, CameraPipeline::Clock clock)
{
    // The configuration is set before the header is built from it, and the pipeline is connected
    // before anything it emits can matter.
    m_config = configuration;
    updateHeader();
    m_pipeline = std::make_unique<CameraPipeline>(configuration, station, std::move(clock));
    connectPipeline();
    // Replay's timeout counts from now.
    m_replayTouchMs = m_pipeline->nowMs();
    replaySlider->setRange(0, 100);
    replaySlider->setValue(100);
    replaySlider->hide();
    displayPanel->show();
    pictureArea->setStretch(m_config->stretchPicture);
    showPanTiltControls();
}

bool CameraView::dragByHeader(QEvent *event)
{
    // Dragging only applies when the view sits in a CameraWindow; the mouse cast is used only in
    // the mouse cases below.
    auto *host = qobject_cast<CameraWindow *>(parentWidget());
    if (!host)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The press point stays fixed under the cursor: pressing at (40,5) and moving to (52,9)
        // moves the window by (12,4).
        m_headerPress = mouse->position().toPoint();
        host->raise();
        return false; // selection follows, as for every press on the view
    case QEvent::MouseMove:
        if (!(mouse->buttons() & Qt::LeftButton))
            return false;
        host->move(host->pos() + mouse->position().toPoint() - m_headerPress);
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Release snaps the window into place, closes the pan/tilt panel, and is consumed.
        host->snapPosition();
        hidePanTiltPanel();
        return true;
    default: return false;
    }
}

void CameraView::hoverLook(QObject *button, bool entered)
{
    struct Look {
        QToolButton *button;
        QAction *entry;
        int tag;
        bool standing; // the button stands for the present state
    };
    // Entering shows the active look on the on/off button always and on the others only while the
    // camera is on; leaving restores the look of the present state, and pan/tilt always goes back
    // to idle.
    const bool on = switchedOn();
    const Look looks[] = {
        {onOffButton, onOffAction, kOnOffIcon, on},
        {recordButton, recordAction, kRecordIcon, mode() == CameraMode::ContinuousRecording},
        {motionButton, motionAction, kMotionIcon, mode() == CameraMode::MotionRecording},
        {replayButton, replayAction, kReplayIcon, m_pipeline && m_pipeline->replayOn()},
        {panTiltButton, panTiltAction, kPanTiltIcon, false},
    };
    for (const Look &look : looks) {
        // Objects that are not one of these buttons leave every look unchanged.
        if (look.button != button)
            continue;
        if (entered) {
            if (look.button == onOffButton || on)
                setIcon(look.button, nullptr, look.tag, true);
        } else if (look.button == panTiltButton) {
            setIcon(look.button, nullptr, look.tag, false);
        } else {
            setIcon(look.button, nullptr, look.tag, look.standing);
        }
    }
}

void CameraView::connectPipeline()
{
    CameraPipeline *p = m_pipeline.get();
    connect(p, &CameraPipeline::frameShown, this, &CameraView::showFrame);
    connect(p, &CameraPipeline::overlayAreaKept, pictureArea, &CameraPicture::keepUnderOverlay);
    connect(p, &CameraPipeline::tintedFrameShown, pictureArea, &CameraPicture::setTintedPicture);
    connect(p, &CameraPipeline::pictureCleared, pictureArea, &CameraPicture::clear);
    // Frames that only reach the screen are decoded no larger than shown.
    connect(pictureArea, &CameraPicture::shownAreaChanged, p, &CameraPipeline::setShownArea);
    // The signal only reports later changes, so the present size is passed once here.
    p->setShownArea(pictureArea->size(), pictureArea->stretch());
    connect(p, &CameraPipeline::switched, this, &CameraView::onSwitched);
    connect(p, &CameraPipeline::modeChanged, this, &CameraView::onModeChanged);
    connect(p, &CameraPipeline::recordingMarkChanged, recordingMark, &QWidget::setVisible);
    connect(p, &CameraPipeline::noticeChanged, this, &CameraView::onNoticeChanged);
    connect(p, &CameraPipeline::warning, this, [this](const QString &text) {
        // Only the codec warning keeps its box, so it never stacks; other warnings open a box each
        // time.
        showInfoBox(text, text == QLatin1String(CameraPipeline::kCodecNotSetText) ? &m_codecBox : nullptr);
    });
    connect(p, &CameraPipeline::ticked, this, &CameraView::onTicked);
    connect(p, &CameraPipeline::outageChanged, this, &CameraView::updateHeader);
}

void CameraView::applyConfiguration(CameraConfig *configuration, bool forceUpload)
{
    // A null configuration keeps the present one; nothing is applied while the pipeline closes.
    if (configuration)
        m_config = configuration;
    if (!m_config || !m_pipeline || m_pipeline->closing())
        return;
    pictureArea->setStretch(m_config->stretchPicture);
    m_pipeline->applyConfiguration(m_config, forceUpload);
    updateHeader();
    showPanTiltControls();
}

void CameraView::showPanTiltControls()
{
    // Showing pan/tilt places the marker at the stored position; hiding it also closes the panel.
    const bool panTilt = m_config->panTilt().panTiltActive;
    panTiltButton->setVisible(panTilt);
    panTiltAction->setVisible(panTilt);
    if (panTilt)
        panTiltPanel->placeMarker(m_config->panTiltX, m_config->panTiltY);
    else
        hidePanTiltPanel();
}

void CameraView::togglePanTiltPanel()
{
    // An off camera or an open panel closes it, so the button toggles.
    if (!switchedOn() || panTiltPanel->isVisibleTo(displayPanel)) {
        hidePanTiltPanel();
        return;
    }
    panTiltPanel->show();
    panTiltPanel->raise();
    panTiltPanel->setFocus(); // the arrow keys steer at once
    setIcon(panTiltButton, panTiltAction, kPanTiltIcon, true);
}

void CameraView::hidePanTiltPanel()
{
    panTiltPanel->hide();
    setIcon(panTiltButton, panTiltAction, kPanTiltIcon, false);
}

void CameraView::onPanTiltMoved(bool final)
{
    if (!m_pipeline || !m_config || m_pipeline->closing() || !switchedOn())
        return;
    // The head is told at most twice a second while the marker moves; a
    // command also holds motion detection off while the picture swings.
    if (!final && m_pipeline->nowMs() - m_pipeline->motionGraceStartMs() <= kPanTiltIntervalMs)
        return;
    const QPoint marker = panTiltPanel->markerPosition();
    m_config->panTiltX = marker.x() + 2;
    m_config->panTiltY = marker.y() + 2;
    // Percentages of the grid, vertical counted from the bottom: a 100x80 grid with X 50 and Y 20
    // sends 50 and 75.
    const double horizontal = double(m_config->panTiltX) / panTiltPanel->grid()->width() * 100.0;
    const double vertical = 100.0 - double(m_config->panTiltY) / panTiltPanel->grid()->height() * 100.0;
    m_pipeline->sendPanTilt(horizontal, vertical);
}

void CameraView::prepareClose()
{
    // Clearing the callback stops selection being reported during close.
    onSelect = nullptr;
    if (m_pipeline)
        m_pipeline->prepareClose();
}

void CameraView::shutdown()
{
    delete m_infoWindow;
    if (m_pipeline)
        m_pipeline->shutdown();
}

// ---------------------------------------------------------------- what the pipeline tells

void CameraView::onSwitched(bool on)
{
    // Any switch, on or off, closes the pan/tilt panel and shows replay idle.
    enableCameraControls(on);
    setIcon(panTiltButton, panTiltAction, kPanTiltIcon, false);
    panTiltPanel->hide();
    setIcon(replayButton, replayAction, kReplayIcon, false);
}

void CameraView::onModeChanged(CameraMode mode)
{
    switch (mode) {
    case CameraMode::Off: setIcon(onOffButton, onOffAction, kOnOffIcon, false); break;
    case CameraMode::Live:
        setIcon(onOffButton, onOffAction, kOnOffIcon, true);
        setRecordMotionIdle();
        break;
    case CameraMode::MotionRecording:
        setIcon(recordButton, recordAction, kRecordIcon, false);
        setIcon(motionButton, motionAction, kMotionIcon, true);
        break;
    case CameraMode::ContinuousRecording:
        setIcon(recordButton, recordAction, kRecordIcon, true);
        setIcon(motionButton, motionAction, kMotionIcon, false);
        break;
    }
}

void CameraView::onNoticeChanged(const QString &text, bool visible)
{
    infoLabel->setText(text);
    // The label is resized to its new text and raised above the picture when shown.
    infoLabel->adjustSize();
    infoLabel->setVisible(visible);
    if (visible)
        infoLabel->raise();
}

void CameraView::onTicked()
{
    const int frameRate = m_pipeline->frameRate();
    frameRateLabel->setText(QStringLiteral(" fps=%1").arg(frameRate));
    const CameraMode mode = m_pipeline->mode();
    const bool recording = mode == CameraMode::MotionRecording || mode == CameraMode::ContinuousRecording;
    recordedTimeLabel->setVisible(recording);
    if (recording) {
        // Whole seconds shown as hours: 5400 s reads "1.50 hrs".
        const double seconds = std::round(m_pipeline->recordedSeconds());
        recordedTimeLabel->setText(QString::asprintf("%.2f hrs", seconds / 3600.0));
    }
    const QString hint = m_pipeline->switchedOn() ? QStringLiteral("Switch ON/OFF\r") + frameRateLabel->text()
                                                  : QStringLiteral("Switch ON/OFF");
    onOffButton->setToolTip(hint);
    // Replay ends by itself once untouched for kReplayTimeoutSec.
    if (m_pipeline->replayOn() && m_pipeline->nowMs() - m_replayTouchMs > kReplayTimeoutSec * 1000)
        toggleReplay();
    if (m_infoWindow) {
        // A failing info refresh must not stop the rest of the tick.
        try {
            m_infoWindow->showCameraInfo(frameRate, {});
        } catch (const std::exception &) {
        }
    }
}

CameraInfoWindow *CameraView::infoWindow() const { return m_infoWindow; }

void CameraView::showInfoWindow()
{
    if (!m_pipeline || m_pipeline->closing())
        return;
    // Created once and reused on each later call.
    if (!m_infoWindow) {
        m_infoWindow = new CameraInfoWindow(this);
        m_infoWindow->showCameraInfo(m_pipeline->frameRate(), {});
    }
    m_infoWindow->show();
    m_infoWindow->raise();
}

// ---------------------------------------------------------------- buttons

void CameraView::onButtonClick(Button button)
{
    if (!m_pipeline || m_pipeline->closing())
        return;
    CameraPipeline &p = *m_pipeline;
    try {
        if (button == Button::OnOff) {
            // Switching on is refused while the pipeline reconfigures; switching off is not.
            if (!p.switchedOn() && p.busyReconfiguring()) {
                showInfoBox(QString::fromLatin1(kBusyReconfiguringText));
                return;
            }
            p.switchCamera(!p.switchedOn(), false);
        }
        // Every button but replay first resets the record and motion icons to idle, and an off
        // camera stops here.
        if (button != Button::Replay)
            setRecordMotionIdle();
        if (!p.switchedOn())
            return;
        switch (button) {
        case Button::PanTilt: togglePanTiltPanel(); break;
        case Button::Replay: toggleReplay(); break;
        case Button::Record:
            // Record and motion each toggle between their mode and Live; pressing Record during
            // motion recording goes straight to continuous recording.
            p.setMode(p.mode() == CameraMode::ContinuousRecording ? CameraMode::Live : CameraMode::ContinuousRecording);
            break;
        case Button::Motion:
            p.setMode(p.mode() == CameraMode::MotionRecording ? CameraMode::Live : CameraMode::MotionRecording);
            break;
        default: break;
        }
        // A refused mode leaves the icons of the mode that stands.
        setIcon(recordButton, recordAction, kRecordIcon, p.mode() == CameraMode::ContinuousRecording);
        setIcon(motionButton, motionAction, kMotionIcon, p.mode() == CameraMode::MotionRecording);
    } catch (const std::exception &e) {
        // Any failure is reported through the pipeline rather than leaving the slot.
        p.report(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- surface

void CameraView::toggleReplay()
{
    if (!m_pipeline || !m_pipeline->switchedOn() || m_pipeline->closing())
        return;
    // Toggling counts as a touch for the replay timeout.
    m_replayTouchMs = m_pipeline->nowMs();
    // -1 switches without showing a replay frame.
    setReplay(!m_pipeline->replayOn(), -1);
}

void CameraView::setReplay(bool on, int index)
{
    if (!m_pipeline || m_pipeline->closing())
        return;
    m_pipeline->setReplay(on);
    const bool replaying = m_pipeline->replayOn();
    // The view's own slider is never shown: the main window's drives replay.
    replaySlider->hide();
    replaySlider->setEnabled(replaying);
    setIcon(replayButton, replayAction, kReplayIcon, replaying);
    if (replaying && index >= 0)
        showReplayFrame(index);
}

void CameraView::showReplayFrame(int index)
{
    if (!m_pipeline || !m_pipeline->replayOn())
        return;
    // A null frame leaves the picture as it is.
    if (const QImage frame = m_pipeline->replayFrame(index); !frame.isNull())
        showFrame(frame);
}

void CameraView::setCompactHeader(bool compact)
{
    // The compact header replaces the button bar.
    headerPanel->setVisible(compact);
    buttonPanel->setVisible(!compact);
}
