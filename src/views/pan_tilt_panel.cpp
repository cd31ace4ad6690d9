/*
 * Builds the pan/tilt panel from two children: a painted grid covering the whole panel and a
 * smaller disc marker raised above it. One event filter on both children turns mouse drags into
 * marker moves, and keyPressEvent does the same for the arrow keys. Every move goes through
 * moveMarkerTo, which clamps the marker's top left to the grid. Each move is then announced by
 * markerMoved, whose flag tells the owner whether the move is final.
 */
#include "views/pan_tilt_panel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The grid picture, drawn to the panel's size.
class PanTiltGrid : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 32, 44, 200));
        p.setPen(QColor(120, 150, 180));
        // Five vertical lines split the width into six columns and three horizontal lines split
        // the height into four rows. On the 150 x 100 panel that is a line every 25 pixels.
        for (int i = 1; i < 6; ++i)
            p.drawLine(width() * i / 6, 0, width() * i / 6, height());
        for (int i = 1; i < 4; ++i)
            p.drawLine(0, height() * i / 4, width(), height() * i / 4);
        p.setPen(QColor(200, 220, 240));
        // The outline is pulled in by one pixel, so its right and bottom lines fall inside the
        // widget rather than just outside it.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// The marker: a disc filled with red FF, green 80, blue 40, no outline.
class PanTiltMarker : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x80, 0x40));
        p.drawEllipse(rect());
    }
};

} // namespace

PanTiltPanel::PanTiltPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlPanTilt"));
    setAccessibleName(QStringLiteral("Pan / Tilt"));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    m_grid = new PanTiltGrid(this);
    m_grid->setObjectName(QStringLiteral("imgPanTiltGrid"));
    m_grid->setGeometry(rect());
    // Both children get the same filter, so presses and drags reach eventFilter whichever of them
    // is under the mouse.
    m_grid->installEventFilter(this);
    m_marker = new PanTiltMarker(this);
    m_marker->setObjectName(QStringLiteral("shpPanTiltPoint"));
    m_marker->resize(kMarkerSize, kMarkerSize);
    m_marker->installEventFilter(this);
    // Raised last, the marker paints over the grid and receives the mouse first where they
    // overlap.
    m_marker->raise();
}

// The top left is put two pixels up and left of the given point, the same offset a click on the
// grid uses, so a stored position and a dragged one land alike.
void PanTiltPanel::placeMarker(int panTiltX, int panTiltY) { m_marker->move(panTiltX - 2, panTiltY - 2); }

void PanTiltPanel::moveMarkerTo(QPoint topLeft)
{
    // The marker may reach one pixel past the left and top edges and stops
    // four pixels before the right and bottom ones.
    int left = topLeft.x(), top = topLeft.y();
    if (left < -2)
        left = -1;
    if (top < -2)
        top = -1;
    // On the 150 x 100 grid the top left stops at 146, 96, so part of the eight-pixel marker stays
    // visible at the far edges.
    left = std::min(left, m_grid->width() - 4);
    top = std::min(top, m_grid->height() - 4);
    m_marker->move(left, top);
}

bool PanTiltPanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched != m_grid && watched != m_marker)
        || (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress))
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // A press is consumed without moving anything. A plain click is placed by its release, which
    // does go on below.
    if (type == QEvent::MouseButtonPress)
        return true; // a press does nothing else
    const bool release = type == QEvent::MouseButtonRelease;
    // Moves without the left button held are eaten, so merely hovering over the panel never moves
    // the marker.
    if (!release && !(mouse->buttons() & Qt::LeftButton))
        return true;
    const QPoint at = mouse->position().toPoint();
    // The grid sits at 0, 0 and covers the panel, so its coordinates are the marker's parent
    // coordinates.
    if (watched == m_grid)
        moveMarkerTo(at - QPoint(2, 2));
    else // the marker's centre follows the mouse
        moveMarkerTo(m_marker->pos() + at - QPoint(m_marker->width() / 2, m_marker->height() / 2));
    // A drag sends a non-final signal for every move, so the owner can wait for the release.
    // Holding Alt makes each move final.
    emit markerMoved(release || (mouse->modifiers() & Qt::AltModifier));
    return true;
}

void PanTiltPanel::keyPressEvent(QKeyEvent *event)
{
    // Shift makes one key press worth ten pixels.
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPoint by;
    switch (event->key()) {
    case Qt::Key_Left: by = {-step, 0}; break;
    case Qt::Key_Right: by = {step, 0}; break;
    case Qt::Key_Up: by = {0, -step}; break;
    case Qt::Key_Down: by = {0, step}; break;
    // Other keys go to the base class, so they reach the parent as usual.
    default: QWidget::keyPressEvent(event); return;
    }
    moveMarkerTo(m_marker->pos() + by);
    // A key move is always final: there is no release to wait for.
    emit markerMoved(true);
}
