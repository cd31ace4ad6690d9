/*
 * Saves and restores a window's geometry in the settings store, keyed by its objectName: the first
 * show not caused by the window system restores it once, and each such hide saves it.
 */
#include "dialogs/remembered_window.h"

#include "app/window_settings.h"

#include <QShowEvent>

RememberedWindow::RememberedWindow(const QString &name, QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setObjectName(name);
}

void RememberedWindow::savePlacement() { WindowSettings::writeWindowPlacement(objectName(), saveGeometry()); }

void RememberedWindow::showEvent(QShowEvent *event)
{
    // Only the first show restores: later shows keep where the window is now.
    if (!m_restored && !event->spontaneous()) {
        m_restored = true;
        const QByteArray placement = WindowSettings::readWindowPlacement(objectName());
        // Nothing saved yet leaves the window where its caller put it.
        if (!placement.isEmpty())
            restoreGeometry(placement);
    }
    QWidget::showEvent(event);
}

void RememberedWindow::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        savePlacement();
    QWidget::hideEvent(event);
}
