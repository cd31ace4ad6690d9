/*
 * Connects the Window menu's save and manage actions to the layout store and the camera view list,
 * and keeps one menu item per stored layout. Saving records each camera window's geometry by
 * camera ID, plus the events window if visible, then stores the list and rebuilds the menu.
 * Applying does the reverse, opening or closing the events window as needed through
 * openEventsWindow. The store and view list are set after construction, and every entry point
 * returns early while the store is unset. Rebuilding removes everything above the save action, so
 * the menu has to end with the save and manage actions.
 */
#include "app/window_layout_menu.h"

#include "config/window_layouts.h"
#include "dialogs/events_window.h"
#include "dialogs/layout_name_dialog.h"
#include "dialogs/layouts_dialog.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

// Dynamic property that holds a layout's index; its presence marks an action as a layout item.
const char *kLayoutIndexProperty = "layoutIndex";

} // namespace

WindowLayoutMenu::WindowLayoutMenu(QMenu *menu, QAction *saveAction, QAction *manageAction, QWidget *dialogOwner)
    : QObject(menu), m_menu(menu), m_saveAction(saveAction), m_manageAction(manageAction), m_dialogOwner(dialogOwner)
{
    connect(m_saveAction, &QAction::triggered, this, &WindowLayoutMenu::saveCurrentLayout);
    connect(m_manageAction, &QAction::triggered, this, &WindowLayoutMenu::manageLayouts);
}

QWidget *WindowLayoutMenu::findEventsWindow()
{
    // A closed events window may linger hidden until it is freed: an open
    // one comes first.
    QWidget *hidden = nullptr;
    // Matched by object name among the top-level widgets, so no pointer to the events window is
    // kept here.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(EventsWindow::kName)) {
            if (window->isVisible())
                return window;
            hidden = window;
        }
    return hidden;
}

void WindowLayoutMenu::saveCurrentLayout()
{
    if (!m_layouts)
        return;
    QString name;
    {
        // The dialog lives in its own scope and is destroyed before the layout is saved and the
        // menu rebuilt.
        LayoutNameDialog dialog(m_dialogOwner, {}, *m_layouts);
        dialog.exec();
        name = dialog.enteredName();
    }
    saveLayout(name);
}

void WindowLayoutMenu::saveLayout(const QString &name)
{
    if (!m_layouts)
        return;
    // A null result ends the save with nothing written.
    WindowLayout *layout = m_layouts->addLayout(name);
    if (!layout)
        return;
    // Only a visible events window is recorded; otherwise eventsWindow keeps whatever the new
    // layout holds.
    if (QWidget *events = findEventsWindow(); events && events->isVisible()) {
        layout->eventsWindow().visible = true;
        layout->eventsWindow().setRect(QRect(events->pos(), events->size()));
    }
    // Slots that lack a configuration or a host window are skipped.
    for (int i = 0; m_viewList && i < m_viewList->count(); ++i)
        if (const CameraSlot *slot = m_viewList->items(i); slot && slot->configuration && slot->host)
            layout->addPosition(slot->configuration->cameraId, slot->host->geometry());
    m_layouts->saveLayouts();
    rebuildMenu();
}

void WindowLayoutMenu::applyLayout(int index)
{
    const WindowLayout *layout = m_layouts ? m_layouts->layouts(index) : nullptr;
    if (!layout)
        return;
    // Cameras the layout does not know stay where they are; places of
    // cameras that are gone are passed over.
    for (int i = 0; m_viewList && i < m_viewList->count(); ++i) {
        const CameraSlot *slot = m_viewList->items(i);
        if (!slot || !slot->configuration || !slot->host)
            continue;
        if (const WindowPosition *position = layout->findPosition(slot->configuration->cameraId))
            slot->host->setGeometry(position->rect());
    }
    const WindowPosition &events = layout->eventsWindow();
    if (events.visible) {
        QWidget *window = findEventsWindow();
        // Opened first when absent or hidden, then looked up again, because opening may create a
        // new window.
        if ((!window || !window->isVisible()) && openEventsWindow)
            openEventsWindow();
        if ((window = findEventsWindow())) {
            window->show();
            window->move(events.left, events.top);
            window->resize(events.width, events.height);
        }
    } else if (QWidget *window = findEventsWindow(); window && window->isVisible()) {
        window->close();
    }
}

void WindowLayoutMenu::manageLayouts()
{
    if (!m_layouts)
        return;
    {
        LayoutsDialog dialog(m_dialogOwner, *m_layouts);
        dialog.exec();
    }
    // Rebuilt once the dialog closes, since the list was passed to it by reference.
    rebuildMenu();
}

QList<QAction *> WindowLayoutMenu::layoutActions() const
{
    QList<QAction *> actions;
    for (QAction *action : m_menu->actions())
        if (action->property(kLayoutIndexProperty).isValid())
            actions << action;
    return actions;
}

void WindowLayoutMenu::rebuildMenu()
{
    // Everything above the save action goes, the old separator included. deleteLater defers each
    // deletion to the event loop, so an action whose triggered signal is still being handled is
    // not freed under it.
    for (QAction *action : m_menu->actions()) {
        if (action == m_saveAction)
            break;
        m_menu->removeAction(action);
        action->deleteLater();
    }
    if (!m_layouts || m_layouts->itemCount() == 0)
        return;
    // Each item is inserted above the previous one, so item 0 sits just above the separator and
    // the highest index is on top: layouts A, B, C read C, B, A, separator, save, manage.
    QAction *top = m_menu->insertSeparator(m_saveAction);
    for (int i = 0; i < m_layouts->itemCount(); ++i) {
        // An ampersand in a name is shown, not taken for a shortcut.
        QString caption = m_layouts->layouts(i)->layoutName;
        // "R&D" becomes "R&&D".
        auto *action = new QAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")), m_menu);
        action->setProperty(kLayoutIndexProperty, i);
        connect(action, &QAction::triggered, this, [this, i] { applyLayout(i); });
        m_menu->insertAction(top, action);
        top = action;
    }
}
