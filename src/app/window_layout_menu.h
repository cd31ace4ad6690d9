#pragma once
// The Window menu's layouts: saving where the camera windows and the events
// window stand under a name, putting them back from a menu item per layout
// (the last saved at the top), and the layouts dialog. Main thread only.

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QWidget;
class CameraViewList;
class WindowLayoutList;

class WindowLayoutMenu : public QObject {
    Q_OBJECT
public:
    // menu ends with saveAction and manageAction; dialogs open over dialogOwner.
    WindowLayoutMenu(QMenu *menu, QAction *saveAction, QAction *manageAction, QWidget *dialogOwner);

    void setLayouts(WindowLayoutList *layouts) { m_layouts = layouts; }
    void setViewList(CameraViewList *viewList) { m_viewList = viewList; }
    // Opens the events window as a click on the event counter does.
    std::function<void()> openEventsWindow;
    // The events window when it exists (open or hidden), else none.
    static QWidget *findEventsWindow();

    // Asks for a name, then saves the current layout under it.
    void saveCurrentLayout();
    // Saves the current layout under the name (trimmed; a layout of that
    // name in any case is replaced); a blank name does nothing.
    void saveLayout(const QString &name);
    // Puts the camera windows (matched by camera ID) and the events window
    // where the layout at that index has them; a bad index does nothing.
    void applyLayout(int index);
    void manageLayouts();
    // One item per layout above the two fixed ones, the last saved on top.
    void rebuildMenu();
    // The layout items, top to bottom.
    QList<QAction *> layoutActions() const;

private:
    QMenu *m_menu;
    QAction *m_saveAction;
    QAction *m_manageAction;
    QWidget *m_dialogOwner;
    WindowLayoutList *m_layouts = nullptr;
    CameraViewList *m_viewList = nullptr;
};
