#include "app/vs_uTitleBarControls.h"

#include "app/vs_uArtwork.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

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
    ShowLook(false);
}

void TImageButton::SetHint(const QString &hint)
{
    setToolTip(hint);
    setAccessibleName(hint);
}

void TImageButton::SetActiveLook(bool active)
{
    m_activeLook = active;
    ShowLook(underMouse() || active);
}

void TImageButton::ShowLook(bool active)
{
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
    ShowLook(m_activeLook);
    emit MouseLeft();
}

void TImageButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TLinkLabel::keyPressEvent(QKeyEvent *event)
{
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
    if (m_cache.size() != size() * ratio)
        m_cache = vs::artwork::Picture(m_picture, size(), ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}
