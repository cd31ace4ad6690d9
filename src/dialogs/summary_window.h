#pragma once
// Every camera's ID, location and state in one stay-on-top tool window. A
// click on a camera's state (or the menu key) offers the four states; the
// choice switches the camera on quietly when needed and sets its mode. The
// rows follow every mode change of the view list.

#include "config/camera_config.h"
#include "dialogs/remembered_window.h"

#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class CameraViewList;

class SummaryWindow : public RememberedWindow {
    Q_OBJECT
public:
    static constexpr const char *kName = "frmMainInfo";
    enum Column { IdColumn, LocationColumn, StateColumn };
    static constexpr int kStateColumnWidth = 200;

    SummaryWindow(QWidget *mainWindow, CameraViewList *viewList);

    // Rebuilds the rows in the view list's order; the selected camera stays selected.
    void refreshList();

    // At a point of the list's viewport: at or right of the State column's
    // left edge, selects the row there and pops the state menu up at it.
    // Gives whether the menu opened.
    bool openStateMenu(const QPoint &viewportPoint);
    // The camera whose state menu was opened last (its GUID), or empty.
    const QString &menuCamera() const { return m_menuCamera; }

    QLabel *infoLabel = nullptr;
    QTreeWidget *cameraList = nullptr;
    QMenu *stateMenu = nullptr;
    QAction *offAction = nullptr;
    QAction *liveAction = nullptr;
    QAction *recordAction = nullptr;
    QAction *motionAction = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void popUpFor(int row, const QPoint &globalPoint);
    void chooseState(CameraMode mode);

    QPointer<CameraViewList> m_viewList;
    QString m_menuCamera;
    bool m_placed = false;
};
