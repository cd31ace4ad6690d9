/*
 * Implements one camera's view: a header bar of buttons with a matching popup menu, a picture
 * widget, and the workers behind them. Initialize builds the stream and command threads with their
 * HTTP clients, the stream extractor, the motion detector, the replay store and the motion frame
 * list, and wires their callbacks. Bytes from the stream thread go to the extractor. Its decoded
 * frames are parked under m_frameLock by FrameDecoded and taken by FrameArrived, which draws
 * overlays, feeds the replay and motion lists, and shows and records the frame according to the
 * mode. A one-second timer checks motion events, the day, lost recordings, the connection, replay
 * and upload timeouts, and disk space. Shutdown stops and joins the threads before the objects
 * they call are freed, and the destructor runs it if needed.
 */
#include "views/vs_fraCamera.h"

#include "app/vs_uUtils.h"
#include "camera/uJpegImage.h"
#include "camera/uMemoryStreamList.h"
#include "camera/vs_uCameraCommands.h"
#include "camera/vs_uCameraStreamProcessing.h"
#include "camera/vs_uCameraThread.h"
#include "camera/vs_uHttpClient.h"
#include "motion/vs_uMotionDetection.h"
#include "motion/vs_uMotionDetectionFrames.h"
#include "recording/vs_uOverlays.h"
#include "recording/vs_uVideoRecorder.h"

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
#include <QPaintEngine>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kReplayStoreSize = 100;
constexpr int kMotionGrid = 20; // columns and rows of the detector's grid
// Detected motion is ignored for this many milliseconds after m_motionGraceStartMs, which
// Initialize and every pan/tilt command set.
constexpr int kMotionGraceMs = 2500;
// CheckMotionEvent discards motion seen during the first four whole seconds after motion recording
// is switched on.
constexpr int kMotionModeQuietSec = 4;
// In motion recording, CheckMotionEvent looks at the motion seen at most once per more than 15
// seconds.
constexpr int kMotionCheckSec = 15;
constexpr int kReplayTimeoutSec = 45;
// 3600 probes one second apart cover an hour of taken names. Past that, the last name tried is
// returned even though it exists.
constexpr int kMaxNameProbes = 3600; // seconds tried past a taken recording name
constexpr int kShownLocation = 80;   // characters of a camera's location in a log record
constexpr int kMaxShownPath = 4096;  // PATH_MAX: no longer path can be opened anyway

// At most head characters of text and tail from its end, the rest marked as left out.
QString Shortened(const QString &text, qsizetype head, qsizetype tail = 0)
{
    // Example: a 100-character text with head 80 and no tail gives its first 80 characters and an
    // ellipsis. A text of at most head + tail characters is returned whole.
    if (text.size() <= head + tail)
        return text;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

// The camera as a log record names it: a location can be any length.
QString LoggedLocation(const QString &location) { return Shortened(location, kShownLocation); }

// A path in full, unless it is longer than any the system takes: then its
// folder and the start and end (the opening time) of its name.
QString LoggedPath(const QString &path)
{
    if (path.size() <= kMaxShownPath)
        return path;
    // Without a slash, lastIndexOf gives -1, so name is 0 and the whole path is treated as the
    // file name.
    const qsizetype name = path.lastIndexOf(QLatin1Char('/')) + 1;
    // The folder keeps 1000 leading and 200 trailing characters and the name 80 and 20, so a
    // shortened path has at most 1302 characters.
    return Shortened(path.left(name), 1000, 200) + Shortened(path.mid(name), kShownLocation, 20);
}

// Any text that may hold such a path, whole unless it is that long.
QString LoggedText(const QString &text)
{
    return text.size() <= kMaxShownPath ? text : Shortened(text, 1000, 200);
}

// "<path>: <reason> (<recorder's text>)" for a failure of the file, else
// the recorder's text.
QString RecorderFailure(const ERecorderError &e)
{
    QString text = e.Message();
    const QString file = e.FileName();
    if (file.isEmpty())
        return text;
    const QString path = LoggedPath(file);
    // The recorder's message may quote the full path. Putting the shortened form in its place
    // keeps the whole record short.
    text.replace(file, path);
    if (e.Reason().isEmpty())
        return QStringLiteral("%1 (%2)").arg(path, text);
    return QStringLiteral("%1: %2 (%3)").arg(path, e.Reason(), text);
}

// Icons are drawn rather than shipped: one idle (grey) and one active
// (coloured) look per button, at neighbouring indexes as the buttons' tags
// expect.
QIcon DrawIcon(int index)
{
    // Neighbouring indexes share one drawing. For example, 6 and 7 both give kind 6, and the odd
    // index, 7, is the coloured look.
    const int kind = index / 2 * 2;
    const bool active = index % 2 == 1;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor idle(128, 128, 128);
    auto colour = [&](QColor on) { return active ? on : idle; };
    switch (kind) {
    case TfraCamera::iiReplay: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour(QColor(40, 110, 220)));
        QPolygonF a{{8, 3}, {8, 13}, {2, 8}}, b{{14, 3}, {14, 13}, {8, 8}};
        p.drawPolygon(a);
        p.drawPolygon(b);
        break;
    }
    case TfraCamera::iiRecord:
        p.setPen(Qt::NoPen);
        p.setBrush(colour(QColor(220, 30, 30)));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case TfraCamera::iiMotion:
        p.setPen(QPen(colour(QColor(240, 150, 0)), 2));
        p.drawArc(QRectF(2, 2, 12, 12), 30 * 16, 120 * 16);
        p.drawArc(QRectF(5, 5, 6, 6), 30 * 16, 120 * 16);
        p.drawPoint(8, 12);
        break;
    case TfraCamera::iiOnOff:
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

// ---------------------------------------------------------------- picture

TCameraPicture::TCameraPicture(QWidget *parent) : QWidget(parent)
{
    // Qt does not clear the widget before paintEvent, so paintEvent covers every pixel itself: the
    // picture, and white for the rest.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCameraPicture::SetPicture(const QImage &picture)
{
    m_picture = picture;
    // A plain picture drops any tint, so paintEvent shows the frame's rows unchanged.
    m_tinted = false;
    update();
}

void TCameraPicture::KeepUnderOverlay(const QImage &frame, const QRect &area)
{
    // The area the overlays will cover is clipped to the frame. Its pixels are copied before the
    // overlays are drawn, and ShownRow later puts them back under the tint, so the tinted picture
    // shows the frame without its overlays.
    m_pendingUnderArea = area & frame.rect();
    if (m_pendingUnderArea.isEmpty() || frame.format() != QImage::Format_RGB888)
        return;
    // Our own buffer, shared with nobody: written in place while its size stays.
    if (m_pendingUnder.size() != m_pendingUnderArea.size())
        m_pendingUnder = QImage(m_pendingUnderArea.size(), QImage::Format_RGB888);
    // RGB888 has three bytes per pixel, so a row of the area is width * 3 bytes taken from column
    // left onward.
    const size_t bytes = size_t(m_pendingUnderArea.width()) * 3;
    for (int y = 0; y < m_pendingUnderArea.height(); ++y)
        std::memcpy(m_pendingUnder.scanLine(y),
                    frame.constScanLine(m_pendingUnderArea.top() + y) + 3 * m_pendingUnderArea.left(), bytes);
}

void TCameraPicture::SetTintedPicture(const QImage &frame, const TMotionTint &tint)
{
    if (frame.format() != QImage::Format_RGB888) {
        SetPicture(frame); // only camera frames come tinted
        return;
    }
    m_picture = frame;
    m_tint = tint; // keeps its capacity: no allocation per frame
    // Swapping rather than copying makes the pending buffer the shown one. The old shown buffer is
    // then reused by the next KeepUnderOverlay when its size matches.
    std::swap(m_under, m_pendingUnder);
    m_underArea = m_pendingUnderArea;
    // Clearing the pending area means a later tinted frame that had no KeepUnderOverlay of its own
    // restores nothing.
    m_pendingUnderArea = QRect();
    m_tinted = true;
    update();
}

void TCameraPicture::Clear()
{
    m_picture = QImage();
    m_tinted = false;
    update();
}

const uchar *TCameraPicture::ShownRow(int y, int x, int count) const
{
    // The result points either into the frame or into the m_row scratch buffer, which the next
    // call overwrites, so each caller copies a row before asking for the next.
    const uchar *frameRow = m_picture.constScanLine(y) + 3 * x;
    if (!m_tinted)
        return frameRow;
    // from and to bound where the requested span x to x + count meets the saved area. Example: x
    // 0, count 640, area left 500 and right 599 give 500 and 600.
    const int from = std::max(x, m_underArea.left()), to = std::min(x + count, m_underArea.right() + 1);
    const bool under = y >= m_underArea.top() && y <= m_underArea.bottom() && from < to;
    // Rows with neither saved pixels nor tint are returned straight from the frame, with no copy.
    if (!under && !m_tint.TouchesRow(y))
        return frameRow;
    m_row.resize(size_t(count) * 3);
    std::memcpy(m_row.data(), frameRow, m_row.size());
    if (under)
        std::memcpy(m_row.data() + 3 * (from - x),
                    m_under.constScanLine(y - m_underArea.top()) + 3 * (from - m_underArea.left()),
                    size_t(to - from) * 3);
    m_tint.TintRow(m_row.data(), y, x, count);
    return m_row.data();
}

QImage TCameraPicture::Picture() const
{
    // A stretched draw needs a whole image, so a tinted picture is built row by row through
    // ShownRow. An untinted one is the frame itself.
    if (!m_tinted || m_picture.isNull())
        return m_picture;
    QImage shown(m_picture.size(), QImage::Format_RGB888);
    for (int y = 0; y < shown.height(); ++y)
        std::memcpy(shown.scanLine(y), ShownRow(y, 0, shown.width()), size_t(shown.width()) * 3);
    return shown;
}

void TCameraPicture::SetStretch(bool stretch)
{
    m_stretch = stretch;
    update();
}

void TCameraPicture::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    QRect picture;
    if (!m_picture.isNull()) {
        QSize size = m_picture.size();
        if (m_stretch) {
            // The smaller ratio keeps the aspect. Example: a 640 x 480 frame in a 400 x 400 view
            // gives scale 0.625 and a 400 x 300 picture.
            const double scale = std::min(double(width()) / m_picture.width(),
                                          double(height()) / m_picture.height());
            size = QSize(qRound(m_picture.width() * scale), qRound(m_picture.height() * scale));
        }
        picture = QRect(QPoint(0, 0), size);
        if (m_stretch) {
            p.drawImage(picture, Picture());
        } else if (m_picture.format() != QImage::Format_RGB888) {
            p.drawImage(QPoint(0, 0), m_picture);
        } else if (const QRect shown = picture & event->rect() & rect();
                   !shown.isEmpty() && !PaintIntoBackingStore(p, shown)) {
            // Painting the RGB888 frame itself has Qt convert it on its thread
            // pool, though a view mostly shows a corner of it: convert just the
            // part on screen here, and the painter only copies rows.
            QImage part;
            if (m_tinted) {
                part = QImage(shown.size(), QImage::Format_RGB888);
                for (int y = 0; y < shown.height(); ++y)
                    std::memcpy(part.scanLine(y), ShownRow(shown.y() + y, shown.x(), shown.width()),
                                size_t(shown.width()) * 3);
            } else {
                // The image is a view onto the frame's own memory, with no copy: it starts y rows
                // and 3x bytes in and keeps the frame's row stride.
                part = QImage(m_picture.constBits() + shown.y() * m_picture.bytesPerLine() + shown.x() * 3,
                              shown.width(), shown.height(), m_picture.bytesPerLine(), QImage::Format_RGB888);
            }
            p.drawImage(shown.topLeft(), part.convertToFormat(QImage::Format_RGB32));
        }
    }
    // White only where the picture leaves room: filling under it would
    // cost as much as the picture itself.
    const QRegion rest = QRegion(rect()).subtracted(QRegion(picture));
    for (const QRect &r : rest)
        p.fillRect(r, Qt::white);
}

namespace {

#if defined(__GNUC__) && defined(__x86_64__)
#define UOC_VIEW_SSSE3 1
// RGB888 to 0xffRRGGBB, four pixels a step.
__attribute__((target("ssse3"))) void ToRgb32Ssse3(QRgb *dst, const uchar *src, int n)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000));
    int x = 0;
    // Worked example with n = 10: SIMD steps run at x = 0 and x = 4, since 4 + 6 <= 10. At x = 8,
    // 8 + 6 > 10, so pixels 8 and 9 go through the scalar loop.
    for (; x + 6 <= n; x += 4) // a 16-byte load reads 4 bytes beyond the 4 pixels
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                         _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x)),
                                                       order),
                                      alpha));
    for (; x < n; ++x)
        dst[x] = qRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
}
#endif

} // namespace

// Converts the part on screen straight into the window's raster backing
// store: no picture in between and no second copy of every pixel. Anything
// unusual (another engine, scaling, a shared or differently laid out store)
// takes the painter's way.
bool TCameraPicture::PaintIntoBackingStore(QPainter &painter, const QRect &shown) const
{
#ifndef UOC_VIEW_SSSE3
    return false;
#else
    // The processor check runs once, on the first call, and its result is kept.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    QPaintEngine *engine = painter.paintEngine();
    // Writing pixels directly works only when a raster engine paints into a QImage. Any other
    // device makes the caller use QPainter.
    if (!ssse3 || !engine || engine->type() != QPaintEngine::Raster || engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto *store = static_cast<QImage *>(engine->paintDevice());
    const QImage::Format format = store->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
         && format != QImage::Format_ARGB32_Premultiplied)
        || store->devicePixelRatio() != 1.0 || !store->isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() != QTransform::TxNone && transform.type() != QTransform::TxTranslate)
        return false;
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    // Only whole-pixel translations are taken. For example, an offset of 12.0 passes, but 12.5
    // falls back to the painter.
    if (QPointF(offset) != QPointF(transform.dx(), transform.dy()))
        return false;
    // The region is in store coordinates: shown moved by the offset, cut to the store and to the
    // engine's system clip, so nothing outside the widget's visible part is written.
    QRegion region = QRegion(shown.translated(offset)) & store->rect();
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty())
        region &= clip;
    uchar *bits = store->bits();
    for (const QRect &r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            ToRgb32Ssse3(reinterpret_cast<QRgb *>(bits + qsizetype(y) * store->bytesPerLine()) + r.left(),
                         ShownRow(y - offset.y(), r.left() - offset.x(), r.width()), r.width());
    return true;
#endif
}

// ---------------------------------------------------------------- view

QIcon TfraCamera::ImageListIcon(int index)
{
    // The list is filled once, on the first call, with icons 0 to 12. value() gives an empty icon
    // for any other index.
    static QList<QIcon> icons;
    if (icons.isEmpty())
        for (int i = 0; i <= 12; ++i)
            icons.append(DrawIcon(i));
    return icons.value(index);
}

TfraCamera::TfraCamera(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("fraCamera"));
    setFlat(true);
    setStyleSheet(QStringLiteral("TfraCamera{border:0;margin:0;padding:0;background:white;}"));
    setAutoFillBackground(true);
    // The controls are built once, at construction. Initialize later connects them to a camera.
    CreateControls();
}

TfraCamera::~TfraCamera()
{
    // A view freed without Shutdown (a failed build) still stops its threads
    // before the objects they call into go away.
    if (!m_closing || m_streamThread || m_commandThread)
        Shutdown();
}

void TfraCamera::CreateControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The 10-pixel menu strip is the compact header. SetCompactHeader shows either it or the
    // button bar, never both.
    pnlPopup = new QWidget(this);
    pnlPopup->setObjectName(QStringLiteral("pnlPopup"));
    pnlPopup->setFixedHeight(10);
    auto *popupLayout = new QHBoxLayout(pnlPopup);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    btnPopup = new QToolButton(pnlPopup);
    btnPopup->setObjectName(QStringLiteral("btnPopup"));
    btnPopup->setToolTip(QStringLiteral("Menu"));
    btnPopup->setAccessibleName(QStringLiteral("Menu"));
    btnPopup->setFixedSize(24, 10);
    popupLayout->addWidget(btnPopup);
    popupLayout->addStretch();
    outer->addWidget(pnlPopup);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(23);
    pnlButtons->setAutoFillBackground(true);
    auto *bar = new QHBoxLayout(pnlButtons);
    bar->setContentsMargins(1, 1, 1, 1);
    bar->setSpacing(1);
    auto makeButton = [&](const char *name, const QString &hint, int tag) {
        auto *b = new QToolButton(pnlButtons);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setAutoRaise(true);
        b->setFixedSize(21, 21);
        b->setIconSize(QSize(16, 16));
        // A button starts with the idle icon of its tag. SetIcon later stores tag or tag + 1 in
        // the same property.
        b->setIcon(ImageListIcon(tag));
        b->setProperty(kIconProperty, tag);
        // The view filters each button's mouse presses, so pressing any of them selects the view
        // before the button acts (see eventFilter).
        b->installEventFilter(this);
        return b;
    };
    btnModeOn = makeButton("btnModeOn", QStringLiteral("Switch ON/OFF"), iiOnOff);
    lblStatus = new QLabel(pnlButtons);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->installEventFilter(this);
    btnModePanTilt = makeButton("btnModePanTilt", QStringLiteral("Pan / Tilt"), iiPanTilt);
    lblRecTime = new QLabel(QStringLiteral("00:00:00"), pnlButtons);
    lblRecTime->setObjectName(QStringLiteral("lblRecTime"));
    lblRecTime->setToolTip(QStringLiteral("Recorded file time"));
    lblRecTime->setAccessibleName(QStringLiteral("Recorded file time"));
    lblRecTime->installEventFilter(this);
    lblRecTime->hide();
    btnModeRecord = makeButton("btnModeRecord", QStringLiteral("Record On/Off"), iiRecord);
    btnModeMotion = makeButton("btnModeMotion", QStringLiteral("Motion Detection On/Off"), iiMotion);
    btnModeReplay = makeButton("btnModeReplay", QStringLiteral("Quick track back"), iiReplay);
    btnModeReplay->hide();
    btnInfo = makeButton("btnInfo", QStringLiteral("Information"), 8);
    btnModeOn->setToolTip(QStringLiteral("Switch ON/OFF"));
    btnModeOn->setAccessibleName(QStringLiteral("On/Off"));
    bar->addWidget(btnModeOn);
    bar->addWidget(lblStatus, 1);
    bar->addWidget(lblRecTime);
    bar->addWidget(btnModePanTilt);
    bar->addWidget(btnModeRecord);
    bar->addWidget(btnModeMotion);
    bar->addWidget(btnModeReplay);
    bar->addWidget(btnInfo);
    outer->addWidget(pnlButtons);

    pnlDisplay = new QWidget(this);
    pnlDisplay->setObjectName(QStringLiteral("pnlDisplay"));
    // pnlDisplay has no layout. Its resizes, seen in eventFilter, place the picture and the replay
    // slider by hand.
    pnlDisplay->installEventFilter(this);
    outer->addWidget(pnlDisplay, 1);
    Image321 = new TCameraPicture(pnlDisplay);
    Image321->setObjectName(QStringLiteral("Image321"));
    Image321->installEventFilter(this);
    imgRec = new QLabel(pnlDisplay);
    imgRec->setObjectName(QStringLiteral("imgRec"));
    imgRec->setPixmap(ImageListIcon(iiRecord + 1).pixmap(12, 12));
    // The rec marker sits at a fixed spot in the picture's top left. Continuous recording and
    // detected motion show it.
    imgRec->setGeometry(8, 8, 12, 12);
    imgRec->hide();
    lblInfo = new QLabel(pnlDisplay);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setStyleSheet(QStringLiteral("color:white;font-weight:bold;"));
    lblInfo->move(8, 32);
    lblInfo->hide();
    tbPlayBack2 = new QSlider(Qt::Horizontal, pnlDisplay);
    tbPlayBack2->setObjectName(QStringLiteral("tbPlayBack2"));
    tbPlayBack2->setRange(0, 100);
    tbPlayBack2->setValue(100);
    tbPlayBack2->hide();
    pnlPanTilt = new QWidget(pnlDisplay);
    pnlPanTilt->setObjectName(QStringLiteral("pnlPanTilt"));
    // The pan/tilt panel is placed 123 pixels in, at the 150 x 100 size of the grid, and stays
    // hidden until the mode is used.
    pnlPanTilt->setGeometry(123, 0, 150, 100);
    pnlPanTilt->hide();

    // The label stays hidden. UpdateStatus writes the rate into it and copies its text into the
    // On/Off button's tooltip.
    lblFramerate = new QLabel(this);
    lblFramerate->setObjectName(QStringLiteral("lblFramerate"));
    lblFramerate->hide();

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    auto makeEntry = [&](const char *name, const QString &text, int tag) {
        QAction *a = PopupMenu->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (tag >= 0) {
            a->setIcon(ImageListIcon(tag));
            a->setProperty(kIconProperty, tag);
        }
        return a;
    };
    mnuOnOff = makeEntry("mnuOnOff", QStringLiteral("Switch On/Off"), iiOnOff);
    PopupMenu->addSeparator();
    mnuPanTilt = makeEntry("mnuPanTilt", QStringLiteral("Pan/Tilt"), iiPanTilt);
    mnuRecord = makeEntry("mnuRecord", QStringLiteral("Record On/Off"), iiRecord);
    mnuMotion = makeEntry("mnuMotion", QStringLiteral("Motion On/Off"), iiMotion);
    mnuReplay = makeEntry("mnuReplay", QStringLiteral("Quick Track Back"), iiReplay);
    mnuReplay->setVisible(false);
    PopupMenu->addSeparator();
    mnuInfo = makeEntry("mnuInfo", QStringLiteral("Information"), -1);
    // InstantPopup opens the menu on any click of the small button, because the button has no
    // action of its own.
    btnPopup->setMenu(PopupMenu);
    btnPopup->setPopupMode(QToolButton::InstantPopup);

    // Each button and its menu entry go to the same OnButtonClick, so both ways behave alike.
    connect(btnModeOn, &QToolButton::clicked, this, [this] { OnButtonClick(bOnOff); });
    connect(btnModeRecord, &QToolButton::clicked, this, [this] { OnButtonClick(bRecord); });
    connect(btnModeMotion, &QToolButton::clicked, this, [this] { OnButtonClick(bMotion); });
    connect(btnModeReplay, &QToolButton::clicked, this, [this] { OnButtonClick(bReplay); });
    connect(btnModePanTilt, &QToolButton::clicked, this, [this] { OnButtonClick(bPanTilt); });
    connect(mnuOnOff, &QAction::triggered, this, [this] { OnButtonClick(bOnOff); });
    connect(mnuRecord, &QAction::triggered, this, [this] { OnButtonClick(bRecord); });
    connect(mnuMotion, &QAction::triggered, this, [this] { OnButtonClick(bMotion); });
    connect(mnuReplay, &QAction::triggered, this, [this] { OnButtonClick(bReplay); });
    connect(mnuPanTilt, &QAction::triggered, this, [this] { OnButtonClick(bPanTilt); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfraCamera::Timer1Timer);

    // The mode controls stay disabled until the camera is switched on. Pan/tilt stays hidden until
    // Initialize or ApplyConfiguration finds it active.
    EnableCameraControls(false);
    btnModePanTilt->hide();
    mnuPanTilt->setVisible(false);
}

bool TfraCamera::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Selection comes before the button's own click.
        if (watched != btnInfo && OnSelect && m_config)
            OnSelect(this, CameraID());
    } else if (event->type() == QEvent::Resize && watched == pnlDisplay) {
        // The picture fills the display area and the replay slider runs along its bottom 20
        // pixels. Lowering the picture keeps the labels and slider drawn above it.
        Image321->setGeometry(pnlDisplay->rect());
        tbPlayBack2->setGeometry(0, pnlDisplay->height() - 20, pnlDisplay->width(), 20);
        Image321->lower();
    }
    return QGroupBox::eventFilter(watched, event);
}

void TfraCamera::mousePressEvent(QMouseEvent *event)
{
    if (OnSelect && m_config)
        OnSelect(this, CameraID());
    QGroupBox::mousePressEvent(event);
}

void TfraCamera::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu->popup(event->globalPos());
}

// Gives 0 before Initialize and after Shutdown has freed the extractor.
int64_t TfraCamera::FramesFound() const { return m_extractor ? m_extractor->FramesFound() : 0; }

int TfraCamera::CameraID() const { return m_config ? m_config->CameraID : 0; }

QString TfraCamera::HeaderText() const
{
    // Example: camera 3 at location Gate gives "3 - Gate". Without a configuration the text is
    // empty.
    return m_config ? QStringLiteral("%1 - %2").arg(m_config->CameraID).arg(m_config->CameraLocation)
                    : QString();
}

QImage TfraCamera::DisplayedPicture() const { return Image321->Picture(); }

void TfraCamera::UpdateHeader()
{
    const QString header = HeaderText();
    lblStatus->setText(header);
    setAccessibleName(header);
    // Hint texts carry the camera so that assistive tools tell the views apart.
    setAccessibleDescription(QStringLiteral("Camera view"));
}

void TfraCamera::Log(const QString &title, const QString &text)
{
    if (OnLog)
        OnLog(title, text);
}

void TfraCamera::SetIcon(QToolButton *button, QAction *entry, int tag, bool active)
{
    // The icon index is tag for idle and tag + 1 for active. Either control may be null, and only
    // the other is then updated.
    const int index = tag + (active ? 1 : 0);
    const QIcon icon = ImageListIcon(index);
    if (button) {
        button->setIcon(icon);
        button->setProperty(kIconProperty, index);
    }
    if (entry) {
        entry->setIcon(icon);
        entry->setProperty(kIconProperty, index);
    }
}

int TfraCamera::IconIndexOf(const QObject *control) const
{
    // A null control gives -1. A control that never had the property gives 0, because an invalid
    // QVariant converts to 0.
    return control ? control->property(kIconProperty).toInt() : -1;
}

void TfraCamera::SetRecordMotionIdle()
{
    SetIcon(btnModeRecord, mnuRecord, iiRecord, false);
    SetIcon(btnModeMotion, mnuMotion, iiMotion, false);
}

void TfraCamera::EnableCameraControls(bool on)
{
    // Only the mode controls change. On/Off and Information always stay usable.
    for (QToolButton *b : {btnModeRecord, btnModeMotion, btnModeReplay, btnModePanTilt})
        b->setEnabled(on);
    for (QAction *a : {mnuRecord, mnuMotion, mnuReplay, mnuPanTilt})
        a->setEnabled(on);
}

void TfraCamera::ShowInfoBox(const QString &text, QPointer<QMessageBox> *keep)
{
    // Never a nested event loop: these boxes come from timers and the frame
    // path, and the other cameras' frames must keep flowing meanwhile.
    if (keep && *keep && (*keep)->isVisible())
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("uOculant"), text,
                                QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("CameraMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // open() returns at once, so the caller continues while the box is shown.
    box->open();
    if (keep)
        *keep = box;
}

void TfraCamera::ShowFrame(const QImage &frame) { Image321->SetPicture(frame); }

void TfraCamera::ClearPicture() { Image321->Clear(); }

void TfraCamera::ApplyFont()
{
    if (!m_overlay)
        m_overlay = std::make_unique<TOverlay>();
    if (m_config)
        m_overlay->Apply(*m_config);
}

// ---------------------------------------------------------------- life cycle

void TfraCamera::Initialize(TCameraConfig *configuration, TCameraConfigList *configurationList)
{
    // Flags and counters start from a fixed state before any worker exists, because the callbacks
    // wired below read them.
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
    m_configList = configurationList;
    UpdateHeader();

    m_replayStore = std::make_unique<TMemoryStreamList>(kReplayStoreSize);
    // The motion frame list is sized by the frames to record before and after motion.
    // ApplyConfiguration updates both values later.
    m_motionFrames = std::make_unique<TMotionFrameList>(m_config->RecBeforeMotion, m_config->RecAfterMotion);
    m_jpegCopy.Clear();
    ApplyFont();

    m_extractor = std::make_unique<TCameraStreamProcessing>();

    // There are two clients. m_http1a carries the long-running stream GET on the stream thread.
    // m_http2 carries the configuration and pan/tilt POSTs on the command thread.
    m_http1a = THttpClient::NewStreamClient();
    m_http2 = THttpClient::NewCommandClient();
    const QString name = QStringLiteral("cam%1").arg(CameraID());
    m_streamThread = std::make_unique<TCameraThread>(m_http1a, name + QStringLiteral(": stream"));
    m_commandThread = std::make_unique<TCameraThread>(m_http2, name + QStringLiteral(": command"));
    // The worker holds the thread's address: the owning pointer is cleared
    // before the thread's destructor has stopped the worker.
    m_extractor->OnFrame = [this, worker = m_streamThread.get()](TCameraStreamProcessing &sender, const QImage &,
                                                                TMemoryStream &jpeg) {
        // The image argument is ignored and the bitmap is taken from the extractor.
        // NotifyFrameReady then leads to OnFrameReady, which runs FrameArrived.
        FrameDecoded(sender.TakeBitmap(), jpeg.Memory(), jpeg.Size());
        worker->NotifyFrameReady();
    };
    m_streamThread->OnFrameReady = [this](TCameraThread &) { FrameArrived(); };
    // Bytes received by the stream thread go straight to the extractor, together with the thread
    // that delivered them.
    m_streamThread->OnData = [this](TCameraThread &sender, const uint8_t *bytes, int64_t count) {
        m_extractor->ProcessData(&sender, bytes, count);
    };
    m_streamThread->OnStop = [this](TCameraThread &) {
        // DisconnectStream: the running GET then ends, also one that is
        // still connecting (Disconnect does nothing to an idle client).
        if (m_http1a)
            m_http1a->Disconnect();
    };
    // The reply to a POST ends the busy state that UploadConfiguration started.
    m_commandThread->OnPostDone = [this](TCameraThread &, const QString &response) { UploadDone(response); };

    m_detector = std::make_unique<TMED>();
    m_detector->SetColumns(kMotionGrid);
    m_detector->SetRows(kMotionGrid);
    m_detector->Highlight = true;
    // The detector's callbacks set and clear m_motionActive, which decides whether FrameArrived
    // shows the tinted picture.
    m_detector->OnMotion = [this](TMED *) { MotionDetected(); };
    m_detector->OnNoMotion = [this](TMED *) { NoMotionDetected(); };

    // The grace period, the connection check and the replay timeout all count from this same
    // moment.
    const int64_t now = NowMs();
    m_motionGraceStartMs = now;
    m_lastFrameMs.store(now);
    m_replayTouchMs = now;
    // m_day holds the date that CheckDayChange compares with to roll the recording at midnight.
    m_day = CurrentTime().date();
    tbPlayBack2->setRange(0, 100);
    tbPlayBack2->setValue(100);
    tbPlayBack2->hide();

    // StoreMode is used rather than SetMode, so nothing is announced and no recorder is touched.
    StoreMode(cmOff);
    pnlDisplay->show();
    // The threads are resumed only after every callback they use has been set.
    m_streamThread->Resume();
    m_commandThread->Resume();

    m_replayDecoder = std::make_unique<TKqJpegImage>();
    // A camera reached through the proxy needs it from its first switch-on,
    // not only after its settings were edited (the camera is still off here).
    ApplyProxy(m_config->UseProxy);
    Image321->SetStretch(m_config->ImgStretch);
    const bool panTilt = m_config->PanTilt().PanTiltActive;
    btnModePanTilt->setVisible(panTilt);
    mnuPanTilt->setVisible(panTilt);
    // The one-second timer starts last, once every object its checks use exists.
    Timer1->start();
}

void TfraCamera::ClearNotifications()
{
    // Only the notifications that run on this thread: the worker-side ones
    // (OnData, the extractor's OnFrame) stay until the threads have ended,
    // as the worker may be inside them right now. Closing makes the frame
    // path a no-op meanwhile.
    for (TCameraThread *t : {m_streamThread.get(), m_commandThread.get()}) {
        if (!t)
            continue;
        // Every notification that runs on the main thread is cleared here. The worker-side ones
        // are left, as the existing comment explains.
        t->OnFrameReady = nullptr;
        t->OnStop = nullptr;
        t->OnPostDone = nullptr;
    }
    if (m_detector) {
        m_detector->OnMotion = nullptr;
        m_detector->OnNoMotion = nullptr;
    }
}

void TfraCamera::PrepareClose()
{
    // m_closing is set first, so FrameArrived, SetMode, OnButtonClick and the timer all return
    // early from here on.
    m_closing = true;
    Timer1->stop();
    ClearNotifications();
    // The owner's callbacks are cleared, so the list hears nothing more from this view.
    OnSelect = nullptr;
    OnModeChanged = nullptr;
    OnCameraEvent = nullptr;
    // Only busy threads are aborted here. Nothing is freed, and the threads still exist, so the
    // destructor still runs Shutdown.
    for (TCameraThread *t : {m_streamThread.get(), m_commandThread.get()})
        if (t && t->IsBusy())
            t->Abort();
    if (m_http1a)
        m_http1a->Disconnect();
    if (m_http2)
        m_http2->Disconnect();
}

void TfraCamera::Shutdown()
{
    m_closing = true;
    Timer1->stop();
    try {
        ClearNotifications();
        if (m_http1a)
            m_http1a->SetReceiveHook(false);
        for (TCameraThread *t : {m_streamThread.get(), m_commandThread.get()})
            if (t)
                t->Abort();
        if (m_http1a)
            m_http1a->Disconnect();
        if (m_http2)
            m_http2->Disconnect();
        // The threads end (and are joined) before the objects they use.
        for (TCameraThread *t : {m_streamThread.get(), m_commandThread.get()})
            if (t)
                t->Terminate();
        // The threads are freed first, then everything they call into. The extractor is freed
        // after the stream thread, whose OnData calls it. CloseRecorder logs any error from
        // closing the file.
        m_streamThread.reset();
        m_commandThread.reset();
        m_detector.reset();
        CloseRecorder();
        m_extractor.reset();
        m_replayDecoder.reset();
        m_replayStore.reset();
        m_motionFrames.reset();
        m_jpegCopy.Clear();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- switching

void TfraCamera::SwitchCamera(bool on, bool quiet)
{
    // Switching needs Initialize to have run, since the extractor and threads come from it.
    if (!m_config || !m_extractor)
        return;
    m_switchedOn = on;
    // The extractor is switched and given the camera's signature before any stream is requested.
    m_extractor->SetActive(on);
    m_extractor->SetSignature(m_config->ConfigPost().ConfigSignature);
    if (on) {
        m_extractor->ResetBuffers();
        m_lastFrameMs.store(NowMs());
        // quiet comes from CheckConnection's reconnect. The mode and its recorder stay, and no
        // switched-on event is raised.
        if (!quiet)
            SetMode(cmLiveView);
        // A camera without a codec still shows its picture. The box is shown at most once at a
        // time through m_codecBox, and SetMode refuses to record.
        if (m_config->CameraCodec.trimmed().isEmpty())
            ShowInfoBox(QString::fromLatin1(CodecNotSetText), &m_codecBox);
        m_http1a->SetCredentials(m_config->CameraUsername, m_config->CameraPassword);
        m_http2->SetCredentials(m_config->CameraUsername, m_config->CameraPassword);
        m_streamThread->QueueGet(QStringLiteral("http://") + m_config->HTTPAddress + m_config->ConfigPost().ConfigStream,
                                 m_config->ConfigPost().ConfigProcess);
        m_detector->Sensitivity = m_config->MotionSensitivity();
        if (!quiet)
            RaiseEvent(TCameraEventType::CameraSwitchedOn);
    } else {
        // SetMode(cmOff) closes the recorder before the threads are asked to stop.
        SetMode(cmOff);
        m_streamThread->QueueStop();
        m_commandThread->QueueStop();
        ClearPicture();
        imgRec->hide();
        RaiseEvent(TCameraEventType::CameraSwitchedOff);
    }
    // The controls follow the new state. The pan/tilt panel is closed and its icon set idle either
    // way.
    EnableCameraControls(on);
    SetIcon(btnModePanTilt, mnuPanTilt, iiPanTilt, false);
    pnlPanTilt->hide();
    // Quick track back ends with every switch.
    m_replay = false;
    SetIcon(btnModeReplay, mnuReplay, iiReplay, false);
}

void TfraCamera::SetMode(TCameraMode mode)
{
    // While closing, no mode changes and no callback runs.
    if (m_closing)
        return;
    // Every mode hides the rec marker. Only continuous recording shows it again below, and motion
    // recording shows it when motion is detected.
    imgRec->hide();
    const TCameraMode previous = m_mode;
    bool set = false;
    switch (mode) {
    case cmOff:
        CloseRecorder();
        StoreMode(cmOff);
        SetIcon(btnModeOn, mnuOnOff, iiOnOff, false);
        set = true;
        break;
    case cmLiveView:
        CloseRecorder();
        StoreMode(cmLiveView);
        SetIcon(btnModeOn, mnuOnOff, iiOnOff, true);
        SetRecordMotionIdle();
        // Going live from a recording mode announces the end of that recording.
        if (previous == cmContinuousRecording)
            RaiseEvent(TCameraEventType::ContinuousRecordingSwitchedOff);
        else if (previous == cmMotionRecording)
            RaiseEvent(TCameraEventType::MotionRecordingSwitchedOff);
        set = true;
        break;
    case cmMotionRecording:
    case cmContinuousRecording: {
        const QString codec = m_config ? m_config->CameraCodec : QString();
        // A codec starting with "NO C", in any case, refuses recording with a box. The mode stays,
        // and OnModeChanged is not called.
        if (codec.left(4).toUpper() == QLatin1String("NO C")) {
            ShowInfoBox(QString::fromLatin1(NoCompressionText));
            return;
        }
        // Each refusal returns before set is true, so the owner is told nothing.
        if (!RecordingAllowed())
            return;
        // Without a codec the operator was told at switch-on that recording
        // is disabled; keep that promise.
        if (codec.trimmed().isEmpty())
            return;
        // A recorder is opened only when none exists, so moving between motion and continuous
        // recording keeps the same file. An exception from OpenRecorder leaves the mode unchanged
        // and goes to the caller.
        if (!m_recorder)
            OpenRecorder(NewRecordingFileName(), m_currentFrame);
        StoreMode(mode);
        set = true;
        if (mode == cmMotionRecording) {
            SetIcon(btnModeRecord, mnuRecord, iiRecord, false);
            SetIcon(btnModeMotion, mnuMotion, iiMotion, true);
            // The start of motion recording begins CheckMotionEvent's quiet seconds.
            m_motionModeStartMs = NowMs();
            RaiseEvent(TCameraEventType::MotionRecordingSwitchedOn);
        } else {
            imgRec->show();
            SetIcon(btnModeRecord, mnuRecord, iiRecord, true);
            SetIcon(btnModeMotion, mnuMotion, iiMotion, false);
            RaiseEvent(TCameraEventType::ContinuousRecordingSwitchedOn);
        }
        break;
    }
    // Any other mode is stored as it is, with no recorder change or event.
    default:
        StoreMode(mode);
        set = true;
        break;
    }
    if (set && OnModeChanged)
        OnModeChanged(this, m_mode);
}

void TfraCamera::StopCamera()
{
    // The mode goes to off first, which closes the recorder, and then the threads are asked to
    // stop. Unlike SwitchCamera(false), no event is raised and the controls stay as they are.
    SetMode(cmOff);
    if (m_streamThread)
        m_streamThread->QueueStop();
    if (m_commandThread)
        m_commandThread->QueueStop();
}

// A view without a stream thread, never initialized or already shut down, counts as busy.
bool TfraCamera::IsBusy() const { return m_streamThread ? m_streamThread->IsBusy() : true; }

bool TfraCamera::SetDiskLow(bool diskLow)
{
    // Only the flag changes here. The result tells the caller whether recording may go on, and
    // CheckRecordingAllowed drops a recording to live view at the next tick.
    m_diskLow = diskLow;
    return RecordingAllowed();
}

void TfraCamera::ApplyConfiguration(TCameraConfig *configuration, bool forceUpload)
{
    // A null configuration keeps the current one and reapplies its settings.
    if (configuration)
        m_config = configuration;
    if (!m_config || m_closing)
        return;
    Image321->SetStretch(m_config->ImgStretch);
    ApplyProxy(m_config->UseProxy);
    ApplyFont();
    // A forced upload first switches the camera off, so the stream stops while the command thread
    // posts the settings. m_busyReconfiguring then refuses switch-on until the reply arrives or
    // the upload times out.
    if (forceUpload) {
        SwitchCamera(false, false);
        UploadConfiguration();
    }
    if (m_detector)
        m_detector->Sensitivity = m_config->MotionSensitivity();
    if (m_motionFrames) {
        m_motionFrames->SetMaxFrames(m_config->RecBeforeMotion);
        m_motionFrames->AfterFrames = m_config->RecAfterMotion;
    }
    UpdateHeader();
    const bool panTilt = m_config->PanTilt().PanTiltActive;
    btnModePanTilt->setVisible(panTilt);
    mnuPanTilt->setVisible(panTilt);
}

void TfraCamera::ApplyProxy(bool use)
{
    if (!m_http1a || !m_configList)
        return;
    // anySet tells whether a proxy is now applied to the stream client.
    const bool anySet = !m_proxyServer.isEmpty() || m_proxyPort != 0 || !m_proxyUser.isEmpty()
                        || !m_proxyPassword.isEmpty();
    if (!use) {
        if (!anySet)
            return;
        // A running stream is switched off before its proxy changes. It stays off until switched
        // on again.
        if (m_switchedOn)
            SwitchCamera(false, false);
        m_proxyServer.clear();
        m_proxyUser.clear();
        m_proxyPassword.clear();
        m_proxyPort = 0;
    } else {
        const TCameraConfigList &l = *m_configList;
        // Identical values change nothing: the camera stays on and the client is left alone.
        if (m_proxyServer == l.ProxyServer && m_proxyPort == l.ProxyPort && m_proxyUser == l.ProxyUsername
            && m_proxyPassword == l.ProxyPassword)
            return;
        if (m_switchedOn)
            SwitchCamera(false, false);
        m_proxyServer = l.ProxyServer;
        m_proxyPort = l.ProxyPort;
        m_proxyUser = l.ProxyUsername;
        m_proxyPassword = l.ProxyPassword;
    }
    THttpProxy proxy;
    proxy.server = m_proxyServer;
    proxy.port = m_proxyPort;
    proxy.user = m_proxyUser;
    proxy.password = m_proxyPassword;
    // Only the stream client is given the proxy here.
    m_http1a->SetProxy(proxy);
}

// ---------------------------------------------------------------- buttons

void TfraCamera::OnButtonClick(TButton button)
{
    if (m_closing)
        return;
    try {
        if (button == bOnOff) {
            // While an upload is pending, switching on is refused. Switching off is always
            // allowed.
            if (!m_switchedOn && m_busyReconfiguring) {
                ShowInfoBox(QString::fromLatin1(BusyReconfiguringText));
                return;
            }
            SwitchCamera(!m_switchedOn, false);
        }
        // Every button except replay first sets both record icons idle. The lines at the end then
        // set them to the mode that holds.
        if (button != bReplay)
            SetRecordMotionIdle();
        // A camera that is off, or was just switched off, takes no mode button.
        if (!m_switchedOn)
            return;
        switch (button) {
        case bRecord:
            // Record toggles: pressed during continuous recording it goes live. Pressed from live
            // or motion recording it goes to continuous.
            SetMode(m_mode == cmContinuousRecording ? cmLiveView : cmContinuousRecording);
            break;
        case bMotion:
            SetMode(m_mode == cmMotionRecording ? cmLiveView : cmMotionRecording);
            break;
        default:
            break;
        }
        // A refused mode leaves the icons of the mode that stands.
        SetIcon(btnModeRecord, mnuRecord, iiRecord, m_mode == cmContinuousRecording);
        SetIcon(btnModeMotion, mnuMotion, iiMotion, m_mode == cmMotionRecording);
    } catch (const std::exception &e) {
        // Exceptions are logged rather than passed on, so a failed recorder open ends at the
        // click.
        Log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- frame path

void TfraCamera::StoreMode(TCameraMode mode)
{
    m_mode = mode;
    // The stream side samples frames for the detector only while the mode is motion recording.
    m_sampleFrames = mode == cmMotionRecording;
}

void TfraCamera::FrameDecoded(QImage frame, const uint8_t *jpeg, int64_t size)
{
    // CheckConnection compares this stamp with the clock. It is atomic because the worker writes
    // it.
    m_lastFrameMs.store(NowMs());
    // The frame is ours alone when the decoder handed it over; a shared one
    // is copied by its first drawing (the overlays).
    std::lock_guard lock(m_frameLock);
    // The detector's sampling reads half the frame: here, just after
    // decoding, the frame is still in this core's cache; on the main thread
    // it would have to come from memory.
    if (m_sampleFrames && frame.format() == QImage::Format_RGB888)
        m_pendingSample.Sample(frame, kMotionGrid, kMotionGrid);
    else
        m_pendingSample.Invalidate();
    // A frame not yet taken is replaced, so FrameArrived always gets the latest one.
    m_pendingFrame = std::move(frame);
    // The JPEG bytes are copied for the replay store. Clearing first means a frame without JPEG
    // leaves none behind.
    m_jpegCopy.Clear();
    if (jpeg && size > 0)
        m_jpegCopy.Write(jpeg, size);
    m_framePending = true;
}

void TfraCamera::FrameReceived(const QImage &bitmap, const QByteArray &jpeg)
{
    // Frames that do not come from the stream thread are parked and taken at once, on the same
    // path.
    FrameDecoded(bitmap, reinterpret_cast<const uint8_t *>(jpeg.constData()), jpeg.size());
    FrameArrived();
}

void TfraCamera::FrameArrived()
{
    if (m_closing)
        return;
    bool jpegFresh = false;
    {
        std::lock_guard lock(m_frameLock);
        if (m_framePending) {
            // The pending frame, its sample and its JPEG flag move together under the lock, so
            // they always belong to one frame.
            m_currentFrame = std::move(m_pendingFrame);
            m_pendingFrame = QImage();
            std::swap(m_currentSample, m_pendingSample);
            m_framePending = false;
            // jpegFresh is true only for a newly taken frame that came with JPEG bytes.
            jpegFresh = m_jpegCopy.Size() > 0;
        }
    }
    // Nothing happens until the first frame has arrived.
    if (m_currentFrame.isNull())
        return;
    try {
        // Any frame hides the info label, clearing a connection or upload message.
        if (!lblInfo->isHidden())
            lblInfo->hide();
        const QDateTime now = CurrentTime();
        bool showTinted = false;
        if (m_mode == cmMotionRecording) {
            // The detector works from the sample taken on the stream side, not by reading the
            // frame again.
            m_detector->ProcessFrame(m_currentFrame, &m_currentSample);
            // While motion lasts the picture shows the detector's working
            // image: the frame as it is now, tinted. The picture tints the
            // part on screen itself and keeps what the overlays will cover;
            // the detector lets go of the frame, whose overlays would
            // otherwise copy it.
            showTinted = m_switchedOn && !m_replay && m_motionActive;
            if (showTinted)
                Image321->KeepUnderOverlay(m_currentFrame, m_overlay ? m_overlay->Area(m_currentFrame, now) : QRect());
            m_detector->DropImage();
        }
        // The stream thread waits while we run, so the JPEG copy holds still.
        if (!m_replay && jpegFresh)
            m_replayStore->AddCopy(m_jpegCopy);
        DrawOverlay(m_currentFrame, now);
        // Every frame goes to the motion frame list with its counter, so frames from before a
        // motion can still be recorded.
        m_motionFrames->AddFrame(m_currentFrame, m_frameCounter);
        ++m_frameCounter;
        // A camera that is off still fills its buffers but shows and records nothing.
        if (!m_switchedOn)
            return;
        const int frameRate = m_config->FrameRate;
        switch (m_mode) {
        case cmLiveView:
            if (!m_replay)
                ShowFrame(m_currentFrame);
            break;
        case cmMotionRecording:
            if (showTinted)
                Image321->SetTintedPicture(m_currentFrame, m_detector->Tint());
            else if (!m_replay)
                ShowFrame(m_currentFrame);
            // In motion mode the recorder gets only the frames FrameToRecord hands out around the
            // marked motion.
            if (TMotionFrame *frame = m_motionFrames->FrameToRecord(); frame && m_recorder) {
                FitEmptyRecording(*frame);
                // The frame time is in milliseconds. Example: FrameRate 10 gives 1000 / 10 + 1 =
                // 101. A rate below 1 gives 125.
                if (m_recorder->AddFrame(*frame, frameRate < 1 ? 125 : 1000 / frameRate + 1))
                    ++m_recordedFrames;
            }
            break;
        case cmContinuousRecording:
            if (!m_replay)
                ShowFrame(m_currentFrame);
            if (m_recorder) {
                FitEmptyRecording(m_currentFrame);
                // Example: FrameRate 10 gives 1000 / (10 + 1) = 90. A rate below 1 gives 125.
                if (m_recorder->AddFrame(m_currentFrame, frameRate < 1 ? 125 : 1000 / (frameRate + 1)))
                    ++m_recordedFrames;
            }
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
}

void TfraCamera::MotionDetected()
{
    // Motion inside the grace period is ignored entirely, with no marker and no mark.
    if (NowMs() - m_motionGraceStartMs < kMotionGraceMs)
        return;
    imgRec->show();
    m_motionActive = true;
    m_motionSeen = true;
    // The mark at the current counter tells the motion frame list which frames around it to
    // record.
    m_motionFrames->MarkMotion(m_frameCounter);
}

void TfraCamera::NoMotionDetected()
{
    m_motionActive = false;
    imgRec->hide();
}

// ---------------------------------------------------------------- timer

void TfraCamera::Timer1Timer()
{
    if (m_closing || !m_config)
        return;
    // The checks run in this order each second. A day change that fails to open the new file
    // leaves no recorder, so ReopenLostRecording retries at once.
    CheckMotionEvent();
    try {
        CheckDayChange();
    } catch (const std::exception &e) {
        Log(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    ReopenLostRecording();
    UpdateStatus();
    CheckConnection();
    // Quick track back ends by itself 45 seconds after it was switched on.
    if (m_replay && NowMs() - m_replayTouchMs > kReplayTimeoutSec * 1000)
        ToggleReplay();
    CheckUploadTimeout();
    CheckRecordingAllowed();
}

void TfraCamera::CheckMotionEvent()
{
    try {
        const int64_t now = NowMs();
        // Example: 3900 ms after motion recording started, 3900 / 1000 = 3 < 4, so motion seen so
        // far is dropped.
        if ((now - m_motionModeStartMs) / 1000 < kMotionModeQuietSec)
            m_motionSeen = false;
        // Outside motion recording, or within 15 seconds of the last check that saw motion,
        // nothing is decided.
        if (m_mode != cmMotionRecording || now - m_lastMotionCheckMs <= kMotionCheckSec * 1000)
            return;
        if (m_motionSeen) {
            // One event per spell of motion. The flag is then disarmed until a check finds no
            // motion, which re-arms it for the next spell.
            if (m_motionEventArmed) {
                RaiseEvent(TCameraEventType::MotionDetected);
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

void TfraCamera::CheckDayChange()
{
    const QDate today = CurrentTime().date();
    if (today == m_day)
        return;
    m_day = today;
    // A new file at midnight takes its name from the new date and time.
    RollRecordingFile();
}

void TfraCamera::UpdateStatus()
{
    const int64_t found = m_extractor ? m_extractor->FramesFound() : 0;
    // The timer ticks each second, so the difference is frames per second. Example: 1250 found
    // after 1225 gives 25.
    m_frameRate = int(found - m_lastFramesFound);
    m_lastFramesFound = found;
    lblFramerate->setText(QStringLiteral(" fps=%1").arg(m_frameRate));
    const bool recording = m_mode == cmMotionRecording || m_mode == cmContinuousRecording;
    lblRecTime->setVisible(recording);
    if (recording && m_config->FrameRate > 0) {
        // Example: 36000 recorded frames at FrameRate 10 give 3600 seconds and the text "1.00
        // hrs".
        const double seconds = std::round(double(m_recordedFrames) / m_config->FrameRate);
        lblRecTime->setText(QString::asprintf("%.2f hrs", seconds / 3600.0));
    }
    const QString hint = m_switchedOn ? QStringLiteral("Switch ON/OFF\r") + lblFramerate->text()
                                      : QStringLiteral("Switch ON/OFF");
    btnModeOn->setToolTip(hint);
    if (!m_switchedOn)
        lblInfo->hide();
}

void TfraCamera::CheckConnection()
{
    // Nothing happens while the camera is off or while a frame arrived within
    // ConnectionTimeoutSec.
    if (!m_switchedOn || NowMs() - m_lastFrameMs.load() <= int64_t(ConnectionTimeoutSec) * 1000)
        return;
    ++m_reconnectionAttempts;
    lblInfo->setText(QString::fromLatin1(CheckConnectionText));
    lblInfo->adjustSize();
    lblInfo->show();
    lblInfo->raise();
    // The clock is restamped, so the next attempt waits a full timeout again.
    m_lastFrameMs.store(NowMs());
    // The event needs a frame, and m_currentFrame is cleared just below, so failed attempts in a
    // row raise one event until a frame arrives again.
    if (!m_currentFrame.isNull())
        RaiseEvent(TCameraEventType::CameraReconnectionAttempted);
    ClearPicture();
    m_currentFrame = QImage();
    try {
        m_streamThread->Abort();
        m_commandThread->Abort();
    } catch (...) {
    }
    // A quiet switch-on restarts the stream but keeps the mode and recorder.
    SwitchCamera(true, true);
}

void TfraCamera::CheckRecordingAllowed()
{
    // A low disk drops any recording mode to live view, which closes its file.
    if ((m_mode == cmMotionRecording || m_mode == cmContinuousRecording) && m_diskLow)
        SetMode(cmLiveView);
}

// ---------------------------------------------------------------- events

void TfraCamera::RaiseEvent(TCameraEventType type)
{
    if (!OnCameraEvent || !m_config)
        return;
    const QString images = m_configList ? m_configList->FolderImageFiles : QString();
    std::unique_ptr<TCameraEvent> event;
    try {
        // The event carries the current frame as its still. If building it throws, the error is
        // logged and the event is built again with no picture.
        event = std::make_unique<TCameraEvent>(type, images, m_config->CameraLocation, m_config->CameraID,
                                               m_recordedFrames, m_config->FrameRate, RecordingFileName(),
                                               m_currentFrame, CurrentTime());
    } catch (const std::exception &e) {
        // The event counts more than its still. The text names the file;
        // the camera is added, as several may share an images folder.
        Log(QStringLiteral("Exception"), QStringLiteral("%1: %2").arg(LoggedLocation(m_config->CameraLocation),
                                                                      LoggedText(QString::fromUtf8(e.what()))));
        event = std::make_unique<TCameraEvent>(type, images, m_config->CameraLocation, m_config->CameraID,
                                               m_recordedFrames, m_config->FrameRate, RecordingFileName(),
                                               QImage(), CurrentTime());
    }
    // Ownership of the event passes to the handler.
    OnCameraEvent(std::move(event));
}

// ---------------------------------------------------------------- recording

void TfraCamera::OpenRecorder(const QString &fileName, const QImage &frame)
{
    try {
        StartRecorder(fileName, frame);
    } catch (const ERecorderError &e) {
        // The recorder's text says what failed; whoever logs it needs which
        // camera, which file and why.
        throw ERecorderError(LoggedLocation(m_config->CameraLocation) + QStringLiteral(": ") + RecorderFailure(e),
                             e.FileName(), e.Reason());
    }
}

void TfraCamera::StartRecorder(const QString &fileName, const QImage &frame)
{
    auto recorder = std::make_unique<TVideoRecorder>();
    // Before any frame arrives the file is 320 x 240. FitEmptyRecording makes it again at the real
    // size.
    recorder->Width = frame.isNull() ? 320 : frame.width();
    recorder->Height = frame.isNull() ? 240 : frame.height();
    const int frameRate = m_config->FrameRate;
    // Example: 25 frames per second give 1000 / 25 = 40 ms a frame.
    recorder->FrameTime = frameRate < 1 ? 125 : 1000 / frameRate;
    recorder->Stretch = false;
    recorder->PixelFormat = 24;
    recorder->filename = fileName;
    recorder->OnFramesDropped = [this](int64_t dropped) {
        Log(QStringLiteral("Recording"),
            QStringLiteral("%1: %2 frames dropped, the disk or encoder is too slow")
                .arg(LoggedLocation(m_config ? m_config->CameraLocation : QString()))
                .arg(dropped));
    };
    // Only the codec's first four characters select the codec.
    recorder->SelectCodec(m_config->CameraCodec.left(4));
    recorder->Open();
    // The recorder is stored only after Open succeeded. A failed open throws, leaving m_recorder
    // and the frame count as they were.
    m_recorder = std::move(recorder);
    m_recordedFrames = 0;
    m_lostRecordingError.clear(); // a later loss is told again
}

void TfraCamera::CloseRecorder()
{
    // The motion flag is cleared on every close, even when there is no recorder.
    m_motionActive = false;
    if (m_recorder) {
        m_recorder->Close();
        // Close errors are logged, not thrown, so switching modes always finishes.
        if (!m_recorder->LastError().isEmpty())
            Log(QStringLiteral("Recording"), QStringLiteral("%1: %2: %3")
                                                 .arg(LoggedLocation(m_config->CameraLocation),
                                                      LoggedPath(m_recorder->filename), m_recorder->LastError()));
    }
    m_recorder.reset();
}

QString TfraCamera::NewRecordingFileName()
{
    const QString folder = m_configList ? m_configList->FolderVideoFiles : QString();
    // The folder is created if missing. A failure to create it shows later, when the recorder
    // opens.
    QDir().mkpath(folder);
    // Opening deletes a file of the same name: two cameras at one location,
    // or Record pressed twice within a second, would lose a recording. The
    // next free second keeps the name's form, from which the playback
    // window reads the start time.
    QDateTime opened = CurrentTime();
    QString name = BuildRecordingFileName(folder, m_config->CameraLocation, opened);
    // Example: when the 10:15:07 name exists, 10:15:08 is tried, and so on, up to kMaxNameProbes
    // seconds later.
    for (int i = 0; i < kMaxNameProbes && QFileInfo::exists(name); ++i) {
        opened = opened.addSecs(1);
        name = BuildRecordingFileName(folder, m_config->CameraLocation, opened);
    }
    return name;
}

void TfraCamera::RollRecordingFile()
{
    // Only a running recording rolls. If the new file cannot be opened, the mode stays recording
    // without a recorder, and ReopenLostRecording takes over.
    if (!m_recorder)
        return;
    CloseRecorder();
    OpenRecorder(NewRecordingFileName(), m_currentFrame);
}

void TfraCamera::ReopenLostRecording()
{
    if ((m_mode != cmMotionRecording && m_mode != cmContinuousRecording) || m_recorder)
        return;
    // A roll whose new file could not be made (a missing drive, a full
    // disk) left the mode recording without a file: try again every tick,
    // and say so once per cause rather than every second (the cause leaves
    // out the file's name, which moves on with the clock).
    const QString camera = LoggedLocation(m_config->CameraLocation);
    QString cause, text;
    try {
        // said means an earlier failure was logged, so the recovery is logged too.
        const bool said = !m_lostRecordingError.isEmpty();
        StartRecorder(NewRecordingFileName(), m_currentFrame);
        if (said)
            Log(QStringLiteral("Recording"), QStringLiteral("%1: recording again into %2")
                                                 .arg(camera, LoggedPath(m_recorder->filename)));
        return;
    } catch (const ERecorderError &e) {
        // The cause leaves out the file name, so a name that moves on each second does not count
        // as a new cause.
        cause = e.Message().remove(e.FileName()) + QLatin1Char('\n') + e.Reason();
        text = RecorderFailure(e);
    } catch (const std::exception &e) {
        cause = text = QString::fromUtf8(e.what());
    }
    if (cause != m_lostRecordingError)
        Log(QStringLiteral("Recording"), QStringLiteral("%1: not recording, %2").arg(camera, text));
    // The failing cause is kept. StartRecorder clears it once a file opens.
    m_lostRecordingError = cause;
}

void TfraCamera::FitEmptyRecording(const QImage &frame)
{
    // A file opened before the camera's first frame took a stand-in size
    // and would crop every frame to it for the rest of the day; while
    // nothing is in it, it is made again at the size of the frames.
    if (!m_recorder || m_recordedFrames > 0 || frame.isNull()
        || (frame.width() == m_recorder->Width && frame.height() == m_recorder->Height))
        return;
    // Example: a file opened at 320 x 240 that meets a 640 x 480 frame with no frames written yet
    // is closed and opened again under the same name at 640 x 480.
    const QString name = m_recorder->filename;
    m_recorder->Close();
    m_recorder.reset();
    OpenRecorder(name, frame);
}

QString TfraCamera::RecordingFileName() const
{
    // Outside the recording modes the name is empty, even while a recorder object exists.
    if (m_recorder && (m_mode == cmMotionRecording || m_mode == cmContinuousRecording))
        return m_recorder->filename;
    return {};
}

void TfraCamera::DrawOverlay(QImage &frame, const QDateTime &now)
{
    if (m_overlay)
        m_overlay->Draw(frame, now);
}

// ---------------------------------------------------------------- commands

void TfraCamera::UploadConfiguration()
{
    // The start time is kept for CheckUploadTimeout. The busy flag refuses switch-on until
    // UploadDone or the timeout.
    m_uploadStartMs = NowMs();
    m_busyReconfiguring = true;
    ClearPicture();
    lblInfo->setText(QString::fromLatin1(SendingConfigurationText));
    lblInfo->adjustSize();
    lblInfo->show();
    m_http1a->SetCredentials(m_config->CameraUsername, m_config->CameraPassword);
    m_http2->SetCredentials(m_config->CameraUsername, m_config->CameraPassword);
    const TCDConfigPost &post = m_config->ConfigPost();
    // The post is queued on the command thread, and its reply comes back through OnPostDone to
    // UploadDone.
    m_commandThread->QueuePost(vs::CommandAddress(m_config->HTTPAddress, post.ConfigUrl),
                               vs::ConfigUploadLines(post.ConfigResolution, m_config->CameraResolution,
                                                     post.ConfigCompressionrate, post.ConfigFrameRate,
                                                     m_config->FrameRate, post.ConfigSave));
}

void TfraCamera::SendPanTilt(double horizontalPercent, double verticalPercent)
{
    const int h = vs::PanTiltHorizontalValue(horizontalPercent);
    const int v = vs::PanTiltVerticalValue(verticalPercent);
    m_http1a->SetCredentials(m_config->CameraUsername, m_config->CameraPassword);
    m_http2->SetCredentials(m_config->CameraUsername, m_config->CameraPassword);
    m_commandThread->QueuePost(vs::CommandAddress(m_config->HTTPAddress, m_config->PanTilt().PanTiltUrl),
                               vs::PanTiltLines(h, v));
    // Restarting the grace period keeps the head's movement from being taken as motion.
    m_motionGraceStartMs = NowMs();
}

void TfraCamera::UploadDone(const QString &)
{
    m_busyReconfiguring = false;
    lblInfo->hide();
}

void TfraCamera::CheckUploadTimeout()
{
    if (!m_busyReconfiguring || NowMs() - m_uploadStartMs <= int64_t(UploadTimeoutSec) * 1000)
        return;
    // On timeout the label shows the failure and stays visible. Clearing busy lets the camera be
    // switched on again.
    lblInfo->setText(QString::fromLatin1(UploadFailedText));
    lblInfo->adjustSize();
    m_busyReconfiguring = false;
    if (m_streamThread)
        m_streamThread->Abort();
}

// ---------------------------------------------------------------- surface

void TfraCamera::ToggleReplay()
{
    // Replay works only while the camera is on. Every switch turns it off again.
    if (!m_switchedOn || m_closing)
        return;
    m_replayTouchMs = NowMs();
    m_replay = !m_replay;
    SetIcon(btnModeReplay, mnuReplay, iiReplay, m_replay);
}

void TfraCamera::ShowReplayFrame(int index)
{
    if (!m_replay || !m_replayStore || !m_replayDecoder)
        return;
    // Streams may give null for an index it does not hold. During replay FrameArrived shows no
    // live frames, so the decoded one stays on screen.
    TMemoryStream *stream = m_replayStore->Streams(index);
    if (stream && m_replayDecoder->LoadFromBytes(reinterpret_cast<const uint8_t *>(stream->Memory()),
                                                 size_t(stream->Size())))
        ShowFrame(m_replayDecoder->Bitmap()); // the next decode leaves a shown picture alone
}

void TfraCamera::SetCompactHeader(bool compact)
{
    m_compact = compact;
    // The compact header swaps the button bar for the small menu strip. The same actions stay
    // reachable through the popup menu.
    pnlPopup->setVisible(compact);
    pnlButtons->setVisible(!compact);
}
