/*
 * Builds the camera options dialog around a StationConfig held by reference. It has an info panel
 * with two links, a single-selection camera tree and a right-click camera menu. The tree is
 * rebuilt by refreshCameraList after every change, and row i always shows cameraAt(i), so
 * selectedRow serves both as the tree row and as the config index. Adding and configuring run
 * CameraOptionsDialog modally on the camera object itself, and a new camera that is not accepted
 * is removed again. After either, checkLocation enables or disables OK depending on whether the
 * camera's location is already in use.
 */
#include "dialogs/options_dialog.h"

#include "config/camera_catalog.h"
#include "config/station_config.h"
#include "dialogs/camera_options_dialog.h"
#include "dialogs/general_options_dialog.h"
#include "dialogs/options_widgets.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The camera pictogram of the list's first column.
QIcon cameraIcon()
{
    // A 16 by 16 transparent pixmap, so only the drawn shapes show: a dark rounded body, a
    // quadrilateral on its right side and a lighter circle on the body.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x3a, 0x56));
    painter.drawRoundedRect(QRectF(1, 4, 11, 8), 1.5, 1.5);
    painter.drawPolygon(QPolygonF({QPointF(12, 7), QPointF(15, 5), QPointF(15, 11), QPointF(12, 9)}));
    painter.setBrush(QColor(0x2a, 0x8b, 0xd8));
    painter.drawEllipse(QPointF(6.5, 8), 2.2, 2.2);
    // The painter has to finish before the pixmap is handed to QIcon, because a pixmap should not
    // be used while an active painter still holds it.
    painter.end();
    return QIcon(pixmap);
}

// Adds an entry with the caption and sets its objectName from the Latin-1 name, so the entry can
// be looked up by name like the other controls.
QAction *menuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

// Builds every control, wires it to its handler and finally fills the tree once, so the dialog
// opens showing the config's cameras.
OptionsDialog::OptionsDialog(
    CameraCatalog &catalog, StationConfig &config, QWidget *parent, const QString &programFolder)
    : QDialog(parent), m_catalog(catalog), m_config(config),
      m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    // The fixed size means everything laid out below has to fit into 540 by 358.
    optionsWidgets::makeFixedWhiteDialog(this, 540, 358);

    infoPanel = new QWidget(this);
    infoPanel->setObjectName(QStringLiteral("lblInfo"));
    auto *info = new QLabel(QStringLiteral("To remove, configure or move an existing camera, right-click the camera in "
                                           "the list below. You can also add a new camera or configure general "
                                           "options and default camera settings by clicking the links below:"),
        infoPanel);
    info->setObjectName(QStringLiteral("lblInfoText"));
    info->setWordWrap(true);
    // The links are push buttons, so they react to clicked like the OK button and take part in the
    // tab chain.
    addNewCameraLink =
        optionsWidgets::linkButton(QStringLiteral("lnkAddNewCamera"), QStringLiteral("Add New Camera"), infoPanel);
    generalOptionsLink = optionsWidgets::linkButton(QStringLiteral("lnkGeneralOptions"),
        QStringLiteral("Configure General Options and Default Camera Settings"), infoPanel);
    auto *infoLayout = new QVBoxLayout(infoPanel);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(2);
    infoLayout->addWidget(info);
    infoLayout->addSpacing(8);
    infoLayout->addWidget(addNewCameraLink, 0, Qt::AlignLeft);
    infoLayout->addWidget(generalOptionsLink, 0, Qt::AlignLeft);
    connect(addNewCameraLink, &QPushButton::clicked, this, &OptionsDialog::addNewCamera);
    connect(generalOptionsLink, &QPushButton::clicked, this, &OptionsDialog::openGeneralOptions);

    cameraList = new QTreeWidget(this);
    cameraList->setObjectName(QStringLiteral("lvCamera"));
    cameraList->setAccessibleName(QStringLiteral("Cameras"));
    cameraList->setRootIsDecorated(false);
    cameraList->setItemsExpandable(false);
    cameraList->setUniformRowHeights(true);
    cameraList->setSelectionMode(QAbstractItemView::SingleSelection);
    cameraList->setSelectionBehavior(QAbstractItemView::SelectRows);
    cameraList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cameraList->setAllColumnsShowFocus(true);
    cameraList->setHeaderLabels({QString(), QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Location"),
        QStringLiteral("Http Address"), QStringLiteral("Sensitivity")});
    // Centres the ID and Sensitivity captions to match the row text, which refreshCameraList
    // centres in the same two columns.
    cameraList->headerItem()->setTextAlignment(IdColumn, Qt::AlignCenter);
    cameraList->headerItem()->setTextAlignment(SensitivityColumn, Qt::AlignCenter);
    QHeaderView *header = cameraList->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Last-section stretch is off, so Location is the only column that takes the width left over
    // by the fixed-width columns.
    header->setSectionResizeMode(LocationColumn, QHeaderView::Stretch);
    header->resizeSection(IconColumn, 20);
    header->resizeSection(IdColumn, 40);
    header->resizeSection(AddressColumn, 94);
    // At least wide enough for its caption in this font.
    header->resizeSection(SensitivityColumn, std::max(60, header->sectionSizeHint(SensitivityColumn)));
    // The Name column is still filled for each row but stays hidden, and it keeps its place so the
    // Column enum indices match the header labels.
    cameraList->setColumnHidden(NameColumn, true);
    // The selection stays as visible when the list loses the focus.
    QPalette palette = cameraList->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(
        QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::HighlightedText));
    cameraList->setPalette(palette);
    // With CustomContextMenu the tree shows no menu of its own and emits
    // customContextMenuRequested with a viewport position, which showCameraMenu uses.
    cameraList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cameraList, &QWidget::customContextMenuRequested, this, &OptionsDialog::showCameraMenu);
    // itemDoubleClicked passes an item, but the handler goes by the selection instead; the guard
    // skips configuring when no row is selected.
    connect(cameraList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (selectedRow() >= 0)
            configureSelectedCamera();
    });

    cameraMenu = new QMenu(this);
    cameraMenu->setObjectName(QStringLiteral("mnuCamera"));
    addNewAction = menuItem(cameraMenu, "mnuAddNew", QStringLiteral("Add new camera..."));
    cameraMenu->addSeparator();
    // The fourteen trailing spaces widen this caption and with it the whole menu.
    configureAction = menuItem(
        cameraMenu, "mnuConfigure", QStringLiteral("Configure Selected Camera...") + QString(14, QLatin1Char(' ')));
    deleteAction = menuItem(cameraMenu, "mnuDelete", QStringLiteral("Remove Selected Camera"));
    cameraMenu->addSeparator();
    moveMenu = cameraMenu->addMenu(QStringLiteral("Move Camera"));
    moveMenu->setObjectName(QStringLiteral("mnuMove"));
    moveUpAction = menuItem(moveMenu, "mnuMoveUp", QStringLiteral("Move Up"));
    moveDownAction = menuItem(moveMenu, "mnuMoveDown", QStringLiteral("Move Down"));
    // The enabled states are recomputed each time the menu opens, so they reflect the selection at
    // that moment and not the state at construction.
    connect(cameraMenu, &QMenu::aboutToShow, this, &OptionsDialog::updateCameraMenu);
    connect(addNewAction, &QAction::triggered, this, &OptionsDialog::addNewCamera);
    connect(configureAction, &QAction::triggered, this, &OptionsDialog::configureSelectedCamera);
    connect(deleteAction, &QAction::triggered, this, &OptionsDialog::removeSelectedCamera);
    // Both move entries share moveSelectedCamera, and the bool picks the direction.
    connect(moveUpAction, &QAction::triggered, this, [this] { moveSelectedCamera(true); });
    connect(moveDownAction, &QAction::triggered, this, [this] { moveSelectedCamera(false); });

    okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setObjectName(QStringLiteral("btnOK"));
    // As the default button, OK is pressed by Enter unless the focused widget uses the key itself.
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("btnCancel"));
    // OK and Cancel only close the dialog with its result; nothing here applies or discards the
    // config.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    // The outer layout has no side or top margins, so the header strip spans the full width; the
    // body layout adds its own 10-pixel side margins.
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(optionsWidgets::headerStrip(windowTitle(), this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    body->addWidget(infoPanel);
    body->addWidget(cameraList, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    // Tab order runs top to bottom: the two links, the list, then OK and Cancel.
    optionsWidgets::setTabChain({addNewCameraLink, generalOptionsLink, cameraList, okButton, cancelButton});

    // Fills the tree from the config before the dialog is first shown.
    refreshCameraList();
}

void OptionsDialog::refreshCameraList()
{
    // Repainting is off while the tree is rebuilt row by row. The catch sits inside, so updates
    // are switched back on even if the loop throws.
    cameraList->setUpdatesEnabled(false);
    cameraList->clear();
    // The function-local static builds the icon on the first call only and reuses it for every row
    // of every later refresh.
    static const QIcon kIcon = cameraIcon();
    try {
        // Rows are appended in config order, so tree row i is cameraAt(i). selectedRow, selectRow
        // and the move and remove handlers all depend on this.
        for (int i = 0; i < m_config.itemCount(); ++i) {
            const CameraConfig *camera = m_config.cameraAt(i);
            auto *row = new QTreeWidgetItem(cameraList);
            row->setIcon(IconColumn, kIcon);
            // The ID column shows the stored cameraId, not the row number; removeSelectedCamera
            // renumbers the cameras after a removed one.
            row->setText(IdColumn, QString::number(camera->cameraId));
            row->setText(NameColumn, camera->cameraName);
            row->setText(LocationColumn, camera->cameraLocation);
            row->setText(AddressColumn, camera->httpAddress);
            row->setText(SensitivityColumn, QString::number(camera->motionSensitivity()));
            row->setTextAlignment(IdColumn, Qt::AlignCenter);
            row->setTextAlignment(SensitivityColumn, Qt::AlignCenter);
        }
    } catch (const std::exception &) {
        // The rows added so far stay.
    }
    cameraList->setUpdatesEnabled(true);
}

// Returns -1 when nothing is selected. In single selection at most one item is selected, and its
// top-level index is the config index.
int OptionsDialog::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = cameraList->selectedItems();
    return selected.isEmpty() ? -1 : cameraList->indexOfTopLevelItem(selected.first());
}

// topLevelItem returns null for an out-of-range row such as -1, and then the selection is cleared.
// Making the item current as well lets showCameraMenu place a keyboard-opened menu at this row.
void OptionsDialog::selectRow(int row)
{
    if (QTreeWidgetItem *item = cameraList->topLevelItem(row)) {
        cameraList->setCurrentItem(item);
        item->setSelected(true);
    } else {
        cameraList->clearSelection();
    }
}

// Passes selectedRow, which is -1 with no selection, straight to cameraAt; every caller tests the
// returned pointer for null.
CameraConfig *OptionsDialog::selectedCamera() const { return m_config.cameraAt(selectedRow()); }

// Example: with three rows and row 2 selected, Move Up is enabled (2 > 0) and Move Down is
// disabled (2 < 2 fails). With one row both are disabled.
void OptionsDialog::updateCameraMenu()
{
    const int row = selectedRow();
    const bool selected = row >= 0;
    addNewAction->setEnabled(true);
    configureAction->setEnabled(selected);
    deleteAction->setEnabled(selected);
    // Disabling the submenu's own action greys out the whole Move Camera entry.
    moveMenu->menuAction()->setEnabled(selected);
    moveUpAction->setEnabled(selected && row > 0);
    moveDownAction->setEnabled(selected && row < cameraList->topLevelItemCount() - 1);
}

// position comes in viewport coordinates and is mapped to global coordinates for popup.
void OptionsDialog::showCameraMenu(const QPoint &position)
{
    // The menu key gives no mouse position: the menu opens at the selected row.
    QPoint at = position;
    // When the mouse is not over the viewport, the request came from the keyboard, so the centre
    // of the current row is used instead.
    if (QTreeWidgetItem *item = cameraList->currentItem(); item && !cameraList->viewport()->underMouse())
        at = cameraList->visualItemRect(item).center();
    cameraMenu->popup(cameraList->viewport()->mapToGlobal(at));
}

// Runs the camera dialog modally on the given camera by reference and reports true only when it
// was accepted.
bool OptionsDialog::runCameraOptions(CameraConfig &camera)
{
    CameraOptionsDialog dialog(m_catalog, camera, this);
    return dialog.exec() == QDialog::Accepted;
}

// Asks the config whether this camera's location is in use, passing the camera itself along. On a
// clash OK is disabled and a message shown; otherwise OK is enabled again. OK therefore follows
// only the camera checked last.
void OptionsDialog::checkLocation(const CameraConfig *camera)
{
    if (m_config.locationInUse(camera, camera->cameraLocation)) {
        okButton->setEnabled(false);
        QMessageBox::information(this, windowTitle(), QString::fromLatin1(kLocationInUse));
    } else {
        okButton->setEnabled(true);
    }
}

void OptionsDialog::configureSelectedCamera()
{
    CameraConfig *camera = selectedCamera();
    if (!camera)
        return;
    // The row is taken before the sub-dialog runs, because refreshCameraList clears the selection
    // and the same row is selected again afterwards.
    const int row = selectedRow();
    try {
        // The list is rebuilt only on accept, since only then are the shown values expected to
        // change.
        if (runCameraOptions(*camera)) {
            refreshCameraList();
            selectRow(row);
        }
    } catch (const std::exception &) {
        // A failing sub-dialog leaves this one open.
    }
    // Cancelled or not: the location may have been in use before.
    checkLocation(camera);
}

// Checks the camera limit, creates the camera, fills it with the config's defaults and runs the
// camera dialog. A camera that is not accepted is removed again.
void OptionsDialog::addNewCamera()
{
    // A file written elsewhere may hold more: the operator is told the same.
    if (m_config.itemCount() >= StationConfig::kMaxCameras) {
        QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kTooManyCameras));
        return;
    }
    // If newCamera gives no camera, the handler stops without any message.
    CameraConfig *camera = m_config.newCamera();
    if (!camera)
        return;
    // Copies the configured defaults onto the new camera, so the camera dialog opens with them
    // already filled in.
    camera->cameraCodec = m_config.defaultCodec;
    camera->recBeforeMotion = m_config.defaultRecBeforeMotion;
    camera->recAfterMotion = m_config.defaultRecAfterMotion;
    camera->frameRate = m_config.defaultFrameRate;
    camera->cameraOverlayFont = m_config.defaultOverlayFont;
    camera->setMotionSensitivity(m_config.defaultMotionSensitivity());
    camera->cameraDateTimeOverlay = m_config.defaultDateTimeOverlay;
    camera->cameraLocationOverlay = m_config.defaultLocationOverlay;
    camera->cameraShadowOverlay = m_config.defaultShadowOverlay;
    // An exception from the sub-dialog leaves accepted false, so the new camera is removed just as
    // on Cancel.
    bool accepted = false;
    try {
        accepted = runCameraOptions(*camera);
    } catch (const std::exception &) {
    }
    if (!accepted) {
        m_config.removeItem(camera);
        return;
    }
    refreshCameraList();
    // Selects the last row of the rebuilt list and then checks the new camera's location.
    selectRow(m_config.itemCount() - 1);
    checkLocation(camera);
}

void OptionsDialog::removeSelectedCamera()
{
    CameraConfig *camera = selectedCamera();
    if (!camera)
        return;
    // The question names the camera by ID and location, so the operator can tell which one goes.
    const QString question =
        QStringLiteral("Are you sure you want to remove the following camera?\nID: %1\nLocation: %2")
            .arg(camera->cameraId)
            .arg(camera->cameraLocation);
    // No is the default button, so Enter declines; only an explicit Yes removes the camera.
    if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // From the position removeItem returns (raised to 0 if negative), every later camera's
    // cameraId drops by one. Example: removing ID 2 at position 1 from IDs 1 to 4 leaves 1, 2, 3.
    const int position = m_config.removeItem(camera);
    for (int i = std::max(position, 0); i < m_config.itemCount(); ++i)
        m_config.cameraAt(i)->cameraId -= 1;
    // After the rebuild no row is selected.
    refreshCameraList();
}

// moveCamera returns the camera's new index, which is selected after the rebuild, so repeated
// moves keep acting on the same camera.
void OptionsDialog::moveSelectedCamera(bool up)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const int moved = m_config.moveCamera(up ? MoveDirection::Up : MoveDirection::Down, row);
    refreshCameraList();
    selectRow(moved);
}

// The general options dialog works on the same config, and the list is rebuilt afterwards whether
// it was accepted, cancelled or threw.
void OptionsDialog::openGeneralOptions()
{
    try {
        GeneralOptionsDialog dialog(m_config, this, m_programFolder);
        dialog.exec(); // it writes into the list itself
    } catch (const std::exception &) {
    }
    refreshCameraList();
}
