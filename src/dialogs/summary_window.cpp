/*
 * Lists each camera of the view list as a row of ID, location and state, and rebuilds all the rows
 * whenever a mode changes. Each row keeps its camera's GUID, so the selection and the state menu
 * find the camera again after the rows are replaced. A mouse release at or right of the State
 * column, or the menu key, pops up a checkable menu set to the camera's current mode. Choosing an
 * entry looks the remembered GUID up again, switches or sets that camera's pipeline, then rebuilds
 * the rows.
 */
#include "dialogs/summary_window.h"

#include "app/artwork.h"
#include "app/window_settings.h"
#include "dialogs/camera_legend.h"
#include "dialogs/dialog_header.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Rows carry the camera GUID under this role in the ID column, and cameras are found by it rather
// than by row index, since refreshList replaces every row.
const int kGuidRole = Qt::UserRole;

} // namespace

SummaryWindow::SummaryWindow(QWidget *mainWindow, CameraViewList *viewList)
    : RememberedWindow(QString::fromLatin1(kName), mainWindow, Qt::Tool | Qt::WindowStaysOnTopHint),
      m_viewList(viewList)
{
    setWindowTitle(QStringLiteral("Summary"));
    // Closing hides rather than deletes, so the owner can show this same window again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    infoLabel = new QLabel(QStringLiteral("The list below provides a summary of all cameras. To quickly change the "
                                          "state of a camera, click on its current state and select a new state "
                                          "from the list that appears."),
        this);
    infoLabel->setObjectName(QStringLiteral("lblInfo"));
    infoLabel->setWordWrap(true);

    cameraList = new QTreeWidget(this);
    cameraList->setObjectName(QStringLiteral("lvCameras"));
    cameraList->setAccessibleName(QStringLiteral("Cameras"));
    cameraList->setAccessibleDescription(infoLabel->text());
    cameraList->setColumnCount(3);
    cameraList->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Location"), QStringLiteral("State")});
    cameraList->setRootIsDecorated(false);
    cameraList->setSelectionBehavior(QAbstractItemView::SelectRows);
    cameraList->setSelectionMode(QAbstractItemView::SingleSelection);
    cameraList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *header = cameraList->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(IdColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(LocationColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(StateColumn, QHeaderView::Fixed);
    header->resizeSection(IdColumn, 50);
    header->resizeSection(StateColumn, kStateColumnWidth);
    // Clicks and the menu key are caught on the viewport, whose coordinates itemAt and
    // sectionViewportPosition use; eventFilter handles them.
    cameraList->viewport()->installEventFilter(this);

    stateMenu = new QMenu(this);
    stateMenu->setObjectName(QStringLiteral("mnuState"));
    // The group makes the four actions exclusive, so checking the current mode in popUpFor
    // unchecks the other three.
    auto *group = new QActionGroup(stateMenu);
    auto addState = [&](const char *name, CameraMode mode) {
        QAction *action = stateMenu->addAction(cameraModeText(mode));
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        action->setActionGroup(group);
        // The mode is captured by value; which camera it applies to is read from m_menuCamera only
        // when the action fires.
        connect(action, &QAction::triggered, this, [this, mode] { chooseState(mode); });
        return action;
    };
    offAction = addState("mnuOff", CameraMode::Off);
    liveAction = addState("mnuLiveView", CameraMode::Live);
    recordAction = addState("mnuRecord", CameraMode::ContinuousRecording);
    motionAction = addState("mnuMotionRecord", CameraMode::MotionRecording);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 12);
    body->addWidget(infoLabel);
    body->addWidget(cameraList, 1);
    body->addWidget(new CameraLegend(true, this));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DialogHeader(windowTitle(), this));
    layout->addLayout(body, 1);
    resize(520, 460);

    // modeChanged names no camera here, so every change rebuilds all rows.
    if (m_viewList)
        connect(m_viewList, &CameraViewList::modeChanged, this, [this] { refreshList(); });
    refreshList();
}

void SummaryWindow::showEvent(QShowEvent *event)
{
    // Centred on the main window the first time, unless it has a place of its own.
    if (!m_placed) {
        // Set before the check, so only the first show ever centres, even when the window is
        // hidden and shown again.
        m_placed = true;
        if (parentWidget() && WindowSettings::readWindowPlacement(objectName()).isEmpty())
            move(parentWidget()->window()->geometry().center() - rect().center());
    }
    // The base class restores a saved placement on this same first show, which is why centring is
    // skipped when one exists.
    RememberedWindow::showEvent(event);
}

void SummaryWindow::refreshList()
{
    try {
        QString selected;
        // Only a row that is both current and selected counts, and its GUID, not its index, is
        // what survives the clear below.
        if (QTreeWidgetItem *row = cameraList->currentItem(); row && row->isSelected())
            selected = row->data(IdColumn, kGuidRole).toString();
        // Updates are held off so the list does not repaint once per added row; the catch turns
        // them back on when building throws, or the list would stay frozen.
        cameraList->setUpdatesEnabled(false);
        cameraList->clear();
        const QIcon cameraIcon = artwork::applicationIcon();
        for (int i = 0; m_viewList && i < m_viewList->count(); ++i) {
            const CameraSlot *slot = m_viewList->items(i);
            // Slots without a configuration have nothing to show and are left out, so row indexes
            // need not match view-list indexes.
            if (!slot || !slot->configuration)
                continue;
            const CameraConfig &camera = *slot->configuration;
            auto *row = new QTreeWidgetItem(cameraList,
                QStringList{QString::number(camera.cameraId), camera.cameraLocation, cameraModeText(slot->mode())});
            row->setIcon(IdColumn, cameraIcon);
            row->setIcon(StateColumn, cameraStateIcon(slot->mode()));
            row->setData(IdColumn, kGuidRole, camera.guid);
            if (!selected.isEmpty() && camera.guid == selected) {
                cameraList->setCurrentItem(row);
                row->setSelected(true);
            }
        }
        cameraList->setUpdatesEnabled(true);
    } catch (const std::exception &) {
        cameraList->setUpdatesEnabled(true);
    }
}

bool SummaryWindow::openStateMenu(const QPoint &viewportPoint)
{
    // The State column's left edge in viewport coordinates, the same space as the point: with ID
    // 50 wide and Location stretched to 250, State starts at 300, so a click at x 120 gives false.
    if (viewportPoint.x() < cameraList->header()->sectionViewportPosition(StateColumn))
        return false;
    QTreeWidgetItem *row = cameraList->itemAt(viewportPoint);
    if (!row)
        return false;
    popUpFor(cameraList->indexOfTopLevelItem(row), cameraList->viewport()->mapToGlobal(viewportPoint));
    return true;
}

void SummaryWindow::popUpFor(int row, const QPoint &globalPoint)
{
    QTreeWidgetItem *item = cameraList->topLevelItem(row);
    // A missing item, or a camera no longer in the view list, leaves the menu closed and the
    // selection unchanged.
    CameraSlot *slot =
        m_viewList ? m_viewList->findByGuid(item ? item->data(IdColumn, kGuidRole).toString() : QString()) : nullptr;
    if (!slot)
        return;
    cameraList->setCurrentItem(item);
    item->setSelected(true);
    // Kept for chooseState, which runs only when an action fires, after refreshList may have
    // replaced every row.
    m_menuCamera = slot->configuration->guid;
    switch (slot->mode()) {
    case CameraMode::Off: offAction->setChecked(true); break;
    case CameraMode::Live: liveAction->setChecked(true); break;
    case CameraMode::ContinuousRecording: recordAction->setChecked(true); break;
    case CameraMode::MotionRecording: motionAction->setChecked(true); break;
    }
    // popup does not wait, so the choice arrives later through the action's triggered signal.
    stateMenu->popup(globalPoint);
}

bool SummaryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cameraList->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            // The release then goes on to the base filter, so the tree still handles it as an
            // ordinary click.
            openStateMenu(static_cast<QMouseEvent *>(event)->position().toPoint());
        } else if (event->type() == QEvent::ContextMenu) {
            // The menu key: the state menu of the current row, at its state.
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            if (menuEvent->reason() == QContextMenuEvent::Keyboard && cameraList->currentItem()) {
                const QRect cell = cameraList->visualItemRect(cameraList->currentItem());
                // Opens at the State column's left edge along the row's bottom, just under the
                // current camera's state cell.
                const QPoint at(cameraList->header()->sectionViewportPosition(StateColumn), cell.bottom());
                popUpFor(cameraList->indexOfTopLevelItem(cameraList->currentItem()),
                    cameraList->viewport()->mapToGlobal(at));
            }
            // Every context-menu event on the viewport is consumed, a mouse one too, so no other
            // context menu appears over the list.
            return true;
        }
    }
    return RememberedWindow::eventFilter(watched, event);
}

void SummaryWindow::chooseState(CameraMode mode)
{
    // Looked up again by GUID because the camera may have left the view list while the menu was
    // open; with no pipeline nothing is switched, but the rows are still rebuilt.
    CameraSlot *slot = m_viewList ? m_viewList->findByGuid(m_menuCamera) : nullptr;
    CameraPipeline *pipeline = slot ? slot->pipeline() : nullptr;
    if (pipeline) {
        try {
            if (mode == CameraMode::Off) {
                pipeline->switchCamera(false, false);
            } else {
                // Quietly, keeping the mode; a camera already on is not
                // reconnected only to change its mode.
                if (!pipeline->switchedOn())
                    pipeline->switchCamera(true, true);
                pipeline->setMode(mode);
            }
        } catch (const std::exception &e) {
            // The failure is reported through the camera's own pipeline rather than passed on out
            // of the menu's handler.
            pipeline->report(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        }
    }
    // Rebuilt here as well, so the rows show the camera's state after the attempt, whether it
    // succeeded, threw or found no pipeline.
    refreshList();
}
