/*
 * Keeps the scroll box's content widget large enough for the host windows placed on it, and lets
 * each host window be resized by dragging its border. ScrollContent sizes itself to the larger of
 * the viewport and the union of its visible children. It refits whenever the viewport is resized
 * and whenever a host window finishes a drag or is snapped. CameraWindow is a bordered frame
 * holding one view in a vertical layout. A press inside the border strip picks the edges to move,
 * later moves stretch the geometry saved at the press without going below the minimum size, and
 * the release refits the content.
 */
#include "views/camera_window.h"

#include "views/camera_view.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

ScrollContent::ScrollContent(QScrollArea *box) : QWidget(box), m_box(box)
{
    setObjectName(QStringLiteral("scbMainContent"));
    setAutoFillBackground(false);
    // The filter watches the viewport rather than the content, so resizing the scroll box itself
    // grows the content to the new visible area.
    box->viewport()->installEventFilter(this);
}

void ScrollContent::fit()
{
    // An empty QRect united with a geometry gives that geometry. With no visible child, used keeps
    // right() and bottom() at -1, so the viewport size wins.
    QRect used;
    for (QObject *child : children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isHidden())
            used |= w->geometry();
    const QSize viewport = m_box->viewport()->size();
    // Example: viewport 800 x 600 and windows reaching right() 1199 and bottom() 400 give 1200 x
    // 600, so a scroll bar appears only across.
    resize(std::max(viewport.width(), used.right() + 1), std::max(viewport.height(), used.bottom() + 1));
}

bool ScrollContent::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        fit();
    // The base result is returned, so the filter never swallows the viewport's resize.
    return QWidget::eventFilter(watched, event);
}

CameraWindow::CameraWindow(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CForm"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(kBorder);
    setMinimumSize(kMinWidth, kMinHeight);
    setMouseTracking(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSpacing(0);
    // Kept from the window's design; the view is placed on the host itself.
    hostPanel = new QWidget(this);
    hostPanel->setObjectName(QStringLiteral("pnlMain"));
    hostPanel->hide();
    setSelected(false);
}

CameraWindow::~CameraWindow() = default;

void CameraWindow::setView(CameraView *view)
{
    m_view = view;
    // Added to the frame's layout, the view fills the area inside the kBorder margins.
    layout()->addWidget(view);
}

void CameraWindow::closeView()
{
    if (!m_view)
        return;
    // The view is shut down before it is deleted. Nulling m_view makes a second closeView return
    // early.
    m_view->shutdown();
    delete m_view;
    m_view = nullptr;
}

void CameraWindow::setSelected(bool selected)
{
    m_selected = selected;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, selected ? QColor(40, 110, 220) : QColor(160, 160, 160));
    setPalette(p);
}

int CameraWindow::snapToGrid(int value)
{
    // Worked example, -5: the quotient is 0 and the rest -5, so the rest becomes 3 and the
    // quotient -1. The result is -8, the nearest multiple.
    int quotient = value / 8;
    int rest = value % 8;
    if (rest < 0) { // floor division for negative positions
        rest += 8;
        --quotient;
    }
    if (rest > 4 || (rest == 4 && quotient % 2 != 0))
        ++quotient;
    return quotient * 8;
}

void CameraWindow::snapPosition()
{
    // Clamping to 0 keeps a snapped window from landing at a negative content position. fit then
    // grows the content if the window now reaches past its edge.
    move(std::max(snapToGrid(x()), 0), std::max(snapToGrid(y()), 0));
    if (auto *content = dynamic_cast<ScrollContent *>(parentWidget()))
        content->fit();
}

void CameraWindow::closeEvent(QCloseEvent *event)
{
    // A host window never closes by itself; the list removes it.
    event->ignore();
}

void CameraWindow::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_dragEdges = {};
    // The sensitive strip is kBorder + 2 = 5 pixels on each side. A press near a corner sets two
    // edges. A press in the middle sets none, so later moves pass to the base class and size
    // nothing.
    if (pos.x() < kBorder + 2)
        m_dragEdges |= Qt::LeftEdge;
    if (pos.x() >= width() - kBorder - 2)
        m_dragEdges |= Qt::RightEdge;
    if (pos.y() < kBorder + 2)
        m_dragEdges |= Qt::TopEdge;
    if (pos.y() >= height() - kBorder - 2)
        m_dragEdges |= Qt::BottomEdge;
    m_dragStart = event->globalPosition().toPoint();
    // The press point and geometry are kept, and each move is applied to them rather than to the
    // previous move, so small steps do not add up errors.
    m_dragGeometry = geometry();
    raise();
    QFrame::mousePressEvent(event);
}

void CameraWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_dragEdges) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPoint d = event->globalPosition().toPoint() - m_dragStart;
    QRect g = m_dragGeometry;
    if (m_dragEdges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + d.x(), g.right() - kMinWidth + 1));
    if (m_dragEdges & Qt::RightEdge)
        g.setRight(std::max(g.right() + d.x(), g.left() + kMinWidth - 1));
    if (m_dragEdges & Qt::TopEdge)
        g.setTop(std::min(g.top() + d.y(), g.bottom() - kMinHeight + 1));
    if (m_dragEdges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + d.y(), g.top() + kMinHeight - 1));
    setGeometry(g);
}

void CameraWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Clearing the edges ends the sizing, so a later move with the button held but started
    // elsewhere changes nothing.
    m_dragEdges = {};
    if (auto *content = dynamic_cast<ScrollContent *>(parentWidget()))
        content->fit();
    QFrame::mouseReleaseEvent(event);
}

void CameraWindow::resizeEvent(QResizeEvent *event) { QFrame::resizeEvent(event); }
