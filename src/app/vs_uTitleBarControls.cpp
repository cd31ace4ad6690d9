/*
 * Implements the title bar's own widgets and a single application-wide balloon hint. TImageButton
 * switches between three icons built once from its artwork name, choosing by enabled state, hover
 * and the look its owner asked for. A balloon button suppresses Qt's delayed tooltip and instead
 * shows TBalloonHint on a mouse move, hiding it on leave. TBalloonHint keeps at most one label,
 * reuses it while it shows and forgets it on Hide. TLinkLabel turns a left click released inside
 * it, or an activation key, into clicked; TTitlePanel paints its picture from a pixmap cached for
 * the current size.
 */
#include "app/vs_uTitleBarControls.h"

#include "app/vs_uArtwork.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

using vs::artwork::ButtonIcon;
using vs::artwork::TLook;

TImageButton::TImageButton(const QString &objectName, const QString &picture, const QString &hint, QWidget *parent)
    : QToolButton(parent),
      m_inactive(ButtonIcon(picture, TLook::Inactive)),
      m_active(ButtonIcon(picture, TLook::Active)),
      m_disabled(ButtonIcon(picture, TLook::Disabled))
{
    setObjectName(objectName);
    setAutoRaise(true);
    setIconSize(QSize(28, 28));
    setFocusPolicy(Qt::TabFocus);
    SetHint(hint);
    // Starts with the inactive look, or with the disabled one when the button is not enabled.
    ShowLook(false);
}

void TImageButton::SetHint(const QString &hint)
{
    setToolTip(hint);
    setAccessibleName(hint);
}

namespace {

// Made for each showing and gone when it closes, as Qt's own tooltips are:
// nothing of it outlives the application.
class TBalloonLabel : public QLabel {
public:
    TBalloonLabel() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("BalloonHint"));
        // A tool-tip window shown without activating, so it does not take focus away.
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Deleted once closed, which also clears g_balloon through QPointer.
        setAttribute(Qt::WA_DeleteOnClose);
        setStyleSheet(QStringLiteral("QLabel#BalloonHint { background: #ffffe1; color: black;"
                                     " border: 1px solid #767676; border-radius: 6px; padding: 4px 8px; }"));
        m_timer.setSingleShot(true);
        // The timeout goes through Hide, so g_balloon is cleared before the label closes.
        QObject::connect(&m_timer, &QTimer::timeout, this, [] { TBalloonHint::Hide(); });
    }
    QTimer m_timer;
};

// The balloon showing, if any; a closing one is already forgotten, since
// its deletion is only pending.
QPointer<TBalloonLabel> g_balloon; // main thread

} // namespace

void TBalloonHint::Show(QWidget *owner, const QString &text, int ms)
{
    // An open balloon is reused: its text, size and position change, and its timer restarts with
    // ms.
    if (!g_balloon)
        g_balloon = new TBalloonLabel;
    g_balloon->setText(text);
    g_balloon->adjustSize();
    // Centred 2 px below the owner's bottom edge. An owner 40 wide and 30 high at global (100, 50)
    // gives (120, 80), and a balloon 60 wide lands at (90, 82).
    const QPoint below = owner->mapToGlobal(QPoint(owner->width() / 2, owner->height()));
    g_balloon->move(below.x() - g_balloon->width() / 2, below.y() + 2);
    g_balloon->show();
    g_balloon->raise();
    g_balloon->m_timer.start(ms);
}

void TBalloonHint::Hide()
{
    if (TBalloonLabel *balloon = g_balloon) {
        // The pointer is cleared before close, so Showing and Text report no balloon while its
        // deletion is still pending, and the next Show makes a new label.
        g_balloon = nullptr;
        balloon->close();
    }
}

bool TBalloonHint::Showing() { return g_balloon && g_balloon->isVisible(); }

QString TBalloonHint::Text() { return g_balloon ? g_balloon->text() : QString(); }

void TImageButton::SetBalloonHint(bool balloon)
{
    m_balloon = balloon;
    if (balloon)
        setMouseTracking(true); // moves without a button pressed show the balloon
}

void TImageButton::mouseMoveEvent(QMouseEvent *event)
{
    QToolButton::mouseMoveEvent(event);
    // Acts only when no balloon shows, so further moves neither restart its timer nor move it; a
    // button with an empty tooltip shows nothing.
    if (m_balloon && !TBalloonHint::Showing() && !toolTip().isEmpty())
        TBalloonHint::Show(this, toolTip(), BalloonMs);
}

bool TImageButton::event(QEvent *event)
{
    // The balloon replaces the delayed tooltip, which would show it twice. A
    // disabled button gets no mouse moves, so it keeps the tooltip.
    if (m_balloon && isEnabled() && event->type() == QEvent::ToolTip)
        return true;
    return QToolButton::event(event);
}

void TImageButton::SetActiveLook(bool active)
{
    m_activeLook = active;
    // While the mouse is over the button the active look stays, whatever active says.
    ShowLook(underMouse() || active);
}

void TImageButton::ShowLook(bool active)
{
    // The disabled look wins over both other looks.
    setIcon(!isEnabled() ? m_disabled : active ? m_active : m_inactive);
}

void TImageButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    ShowLook(true);
    emit MouseEntered();
}

void TImageButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    // Returns to the look that was asked for, not simply to the inactive one.
    ShowLook(m_activeLook);
    TBalloonHint::Hide(); // leaving any image button closes a balloon
    emit MouseLeft();
}

void TImageButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // Hover is not consulted here; a change of enabled state applies the look that was asked for.
    if (event->type() == QEvent::EnabledChange)
        ShowLook(m_activeLook);
}

TLinkLabel::TLinkLabel(const QString &objectName, const QString &text, const QString &hint, QWidget *parent)
    : QLabel(text, parent)
{
    setObjectName(objectName);
    setToolTip(hint);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // As with a push button, releasing outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TLinkLabel::keyPressEvent(QKeyEvent *event)
{
    // The activation keys are consumed; other keys go on to QLabel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

TTitlePanel::TTitlePanel(const QString &objectName, const QString &picture, QWidget *parent)
    : QWidget(parent), m_picture(picture)
{
    setObjectName(objectName);
}

void TTitlePanel::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // Compared in device pixels and rebuilt whenever the cached pixmap's size differs from size
    // times ratio; a 200×40 panel at ratio 1.5 compares against 300×60.
    if (m_cache.size() != size() * ratio)
        m_cache = vs::artwork::Picture(m_picture, size(), ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}
