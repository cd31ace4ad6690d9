/*
 * Implements the title bar's controls: an image button that swaps between two icons, one
 * application-wide balloon hint, a label that acts as a link, and a panel that paints a scaled
 * picture. The balloon lives in a single file-level guarded pointer. The static BalloonHint
 * functions, the application event filter and every balloon button all share it, so a new hint
 * reuses or replaces whatever balloon is up. A balloon button swallows its own delayed tooltip, so
 * its hint appears only once, as a balloon shown on mouse move.
 */
#include "app/title_bar.h"

#include "app/artwork.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

using artwork::buttonIcon;
using artwork::ButtonLook;

// Both icons are built once here from the same artwork name; showLook(false) then sets the
// inactive one before the button is ever hovered.
ImageButton::ImageButton(const QString &objectName, const QString &picture, const QString &hint, QWidget *parent)
    : QToolButton(parent), m_inactive(buttonIcon(picture, ButtonLook::Inactive)),
      m_active(buttonIcon(picture, ButtonLook::Active))
{
    setObjectName(objectName);
    setAutoRaise(true);
    setIconSize(QSize(28, 28));
    setFocusPolicy(Qt::TabFocus);
    setHint(hint);
    showLook(false);
}

void ImageButton::setHint(const QString &hint)
{
    setToolTip(hint);
    setAccessibleName(hint);
}

namespace {

// Made for each showing and gone when it closes, as Qt's own tooltips are:
// nothing of it outlives the application.
class BalloonLabel : public QLabel {
public:
    BalloonLabel() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("BalloonHint"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Closing only schedules deletion, which is why hide() clears gBalloon before close(), so
        // a balloon on its way out is never reused.
        setAttribute(Qt::WA_DeleteOnClose);
        setStyleSheet(QStringLiteral("QLabel#BalloonHint { background: #ffffe1; color: black;"
                                     " border: 1px solid #767676; border-radius: 6px; padding: 4px 8px; }"));
        mTimer.setSingleShot(true);
        QObject::connect(&mTimer, &QTimer::timeout, this, [] { BalloonHint::hide(); });
    }
    QTimer mTimer;
};

// The balloon showing, if any; a closing one is already forgotten, since
// its deletion is only pending.
QPointer<BalloonLabel> gBalloon; // main thread

} // namespace

void BalloonHint::show(QWidget *owner, const QString &text, int ms)
{
    // Reuses a balloon that is already up: a second show() re-texts it, moves it and restarts its
    // timer instead of opening another window.
    if (!gBalloon)
        gBalloon = new BalloonLabel;
    gBalloon->setText(text);
    gBalloon->adjustSize();
    // adjustSize above must come first so the width is right. The balloon is centred 2 px below
    // the owner: an owner 28 px wide at global x=500 gives below.x=514, and a balloon 80 px wide
    // lands at 514-40=474.
    const QPoint below = owner->mapToGlobal(QPoint(owner->width() / 2, owner->height()));
    gBalloon->move(below.x() - gBalloon->width() / 2, below.y() + 2);
    gBalloon->show();
    gBalloon->raise();
    gBalloon->mTimer.start(ms);
}

void BalloonHint::hide()
{
    // The global is cleared before close(), so showing() and text() report nothing while deletion
    // is pending, and the next show() builds a fresh balloon.
    if (BalloonLabel *balloon = gBalloon) {
        gBalloon = nullptr;
        balloon->close();
    }
}

bool BalloonHint::showing() { return gBalloon && gBalloon->isVisible(); }

QString BalloonHint::text() { return gBalloon ? gBalloon->text() : QString(); }

namespace {

// Turns the application's delayed tooltips into balloons.
class HintsAsBalloons : public QObject {
public:
    using QObject::QObject;

protected:
    // Turns any widget's delayed ToolTip event into a balloon and returns true, so Qt's own
    // tooltip does not also appear. The owner is remembered so that only leaving that same widget
    // closes the balloon.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        if (event->type() == QEvent::ToolTip && !widget->toolTip().isEmpty()) {
            BalloonHint::show(widget, widget->toolTip(), BalloonHint::kHintMs);
            m_owner = widget;
            return true;
        }
        if (event->type() == QEvent::Leave && widget == m_owner) {
            BalloonHint::hide();
            m_owner = nullptr;
        }
        return false;
    }

private:
    QPointer<QWidget> m_owner;
};

} // namespace

void BalloonHint::useForAllHints()
{
    // The guarded static keeps this to one filter per process. Without an application object
    // nothing is installed, so a later call can still install it.
    static QPointer<HintsAsBalloons> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new HintsAsBalloons(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void ImageButton::setBalloonHint(bool balloon)
{
    m_balloon = balloon;
    if (balloon)
        setMouseTracking(true); // moves without a button pressed show the balloon
}

void ImageButton::mouseMoveEvent(QMouseEvent *event)
{
    QToolButton::mouseMoveEvent(event);
    // Shows only while no balloon is up, so moves inside the button don't restart the timer. Once
    // kBalloonMs closes it, the next move shows it again.
    if (m_balloon && !BalloonHint::showing() && !toolTip().isEmpty())
        BalloonHint::show(this, toolTip(), kBalloonMs);
}

bool ImageButton::event(QEvent *event)
{
    // The balloon replaces the delayed tooltip, which would show it twice. A
    // disabled button gets no mouse moves, so it keeps the tooltip.
    if (m_balloon && isEnabled() && event->type() == QEvent::ToolTip)
        return true;
    return QToolButton::event(event);
}

void ImageButton::setActiveLook(bool active)
{
    m_activeLook = active;
    // Hover wins over state: while the mouse is over the button the active icon stays even when
    // active is false.
    showLook(underMouse() || active);
}

// A disabled button always gets the inactive icon, whatever the hover or state.
void ImageButton::showLook(bool active) { setIcon(isEnabled() && active ? m_active : m_inactive); }

void ImageButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    showLook(true);
    emit mouseEntered();
}

void ImageButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    showLook(m_activeLook);
    BalloonHint::hide(); // leaving any image button closes a balloon
    emit mouseLeft();
}

void ImageButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        showLook(m_activeLook);
}

LinkLabel::LinkLabel(const QString &objectName, const QString &text, const QString &hint, QWidget *parent)
    : QLabel(text, parent)
{
    setObjectName(objectName);
    setToolTip(hint);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

TitleBar::TitleBar(const QString &objectName, const QString &picture, QWidget *parent)
    : QWidget(parent), m_picture(picture)
{
    setObjectName(objectName);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The cache is compared in device pixels: a 400x65 bar at ratio 1.5 is checked against 600x98,
    // since QSize scaling rounds 97.5, and any other size rebuilds the picture.
    if (m_cache.size() != size() * ratio)
        m_cache = artwork::picture(m_picture, size(), ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}
