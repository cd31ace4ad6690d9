/*
 * Lists the saved window layouts, one row each, and lets the operator rename or delete the
 * selected one. Each row keeps a raw pointer to its WindowLayout. selectedLayout turns that
 * pointer back into a layout and checks it against the list, so a pointer the list no longer holds
 * gives null. Rename and delete both change the list, save it at once and rebuild the rows through
 * fillList, which also refreshes the buttons. Rename and Delete are enabled only while a row is
 * selected.
 */
#include "dialogs/layouts_dialog.h"

#include "config/window_layouts.h"
#include "dialogs/dialog_header.h"
#include "dialogs/layout_name_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// This is the role under which fillList stores each row's layout pointer and from which
// selectedLayout reads it back.
const int kLayoutRole = Qt::UserRole;

// A small picture of windows side by side.
QIcon layoutIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(40, 80, 140));
    p.setBrush(QColor(200, 220, 245));
    // The two 6-by-5 boxes sit on the top row and one 13-by-5 box spans the bottom of the 16-pixel
    // square.
    p.drawRect(1, 2, 6, 5);
    p.drawRect(8, 2, 6, 5);
    p.drawRect(1, 9, 13, 5);
    return QIcon(pixmap);
}

} // namespace

LayoutsDialog::LayoutsDialog(QWidget *mainWindow, WindowLayoutList &layouts) : QDialog(mainWindow), m_layouts(layouts)
{
    setObjectName(QStringLiteral("frmLayouts"));
    setWindowTitle(QStringLiteral("Layouts"));

    layoutList = new QTreeWidget(this);
    layoutList->setObjectName(QStringLiteral("lvLayouts"));
    layoutList->setAccessibleName(QStringLiteral("Layouts"));
    layoutList->setColumnCount(1);
    layoutList->setHeaderHidden(true);
    layoutList->header()->setStretchLastSection(true);
    layoutList->setRootIsDecorated(false);
    layoutList->setSelectionMode(QAbstractItemView::SingleSelection);
    layoutList->setFixedSize(320, 200);
    renameButton = new QPushButton(QStringLiteral("Rename"), this);
    renameButton->setObjectName(QStringLiteral("btnRename"));
    deleteButton = new QPushButton(QStringLiteral("Delete this layout"), this);
    deleteButton->setObjectName(QStringLiteral("btnDelete"));
    okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setObjectName(QStringLiteral("btnOk"));
    okButton->setDefault(true);
    // Rename and Delete start disabled until a row is selected. They are not auto-default, so
    // Enter always reaches OK, even when one of them has focus.
    for (QPushButton *button : {renameButton, deleteButton}) {
        button->setEnabled(false);
        button->setAutoDefault(false);
    }
    connect(layoutList, &QTreeWidget::itemSelectionChanged, this, &LayoutsDialog::updateButtons);
    connect(renameButton, &QPushButton::clicked, this, &LayoutsDialog::renameSelected);
    connect(deleteButton, &QPushButton::clicked, this, &LayoutsDialog::deleteSelected);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(renameButton);
    buttons->addWidget(deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 12);
    body->addWidget(layoutList);
    body->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DialogHeader(windowTitle(), this));
    layout->addLayout(body);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    fillList();
    layoutList->setFocus();
}

void LayoutsDialog::fillList()
{
    // Clearing drops the old rows with their pointers. The rows are rebuilt in list order, so row
    // i shows layouts(i).
    layoutList->clear();
    const QIcon icon = layoutIcon();
    for (int i = 0; i < m_layouts.itemCount(); ++i) {
        WindowLayout *layout = m_layouts.layouts(i);
        auto *row = new QTreeWidgetItem(layoutList, QStringList{layout->layoutName});
        row->setIcon(0, icon);
        // The row only points at the layout, which the list keeps. The pointer is stored as void*
        // inside a QVariant.
        row->setData(0, kLayoutRole, QVariant::fromValue(static_cast<void *>(layout)));
    }
    // A keyboard user starts on the first row without selecting it.
    if (layoutList->topLevelItemCount() > 0)
        layoutList->setCurrentItem(layoutList->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    // After clear() nothing is selected, and making a row current with NoUpdate selects nothing,
    // so this call disables both buttons.
    updateButtons();
}

void LayoutsDialog::updateButtons()
{
    const bool selected = selectedLayout() != nullptr;
    renameButton->setEnabled(selected);
    deleteButton->setEnabled(selected);
}

WindowLayout *LayoutsDialog::selectedLayout() const
{
    const QList<QTreeWidgetItem *> rows = layoutList->selectedItems();
    if (rows.isEmpty())
        return nullptr;
    // The stored pointer may refer to a layout that has since been removed from the list.
    auto *layout = static_cast<WindowLayout *>(rows.first()->data(0, kLayoutRole).value<void *>());
    // Only a layout the list still holds.
    return m_layouts.indexOfLayout(layout) >= 0 ? layout : nullptr;
}

void LayoutsDialog::renameSelected()
{
    WindowLayout *layout = selectedLayout();
    if (!layout)
        return;
    QString name;
    {
        // The dialog offers the names of all saved layouts. Its scope ends before the list is
        // changed and the rows are rebuilt, and the name is copied out first.
        LayoutNameDialog dialog(this, layout->layoutName, m_layouts);
        dialog.exec();
        name = dialog.enteredName();
    }
    // A blank name is how the operator leaves the name as it was.
    if (!m_layouts.renameLayout(layout, name))
        return;
    // The list is saved only when renameLayout reports a change.
    m_layouts.saveLayouts();
    fillList();
}

void LayoutsDialog::deleteSelected()
{
    WindowLayout *layout = selectedLayout();
    if (!layout)
        return;
    QMessageBox question(QMessageBox::Question, windowTitle(), QString::fromLatin1(kDeleteQuestion),
        QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("DeleteLayoutQuestion"));
    // With No as the default, pressing Enter at the question does not delete anything.
    question.setDefaultButton(QMessageBox::No);
    // The pointer is checked against the list again before removal, so a layout the list no longer
    // holds is left alone.
    if (question.exec() != QMessageBox::Yes || m_layouts.indexOfLayout(layout) < 0)
        return;
    // The rows still hold the removed pointer until fillList rebuilds them just below.
    m_layouts.removeLayout(layout);
    m_layouts.saveLayouts();
    fillList();
}
