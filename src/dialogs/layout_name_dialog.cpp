/*
 * Builds the prompt for a layout name: an editable combo box listing the name of each saved
 * layout, pre-filled with the given name, under a header and above an OK button. OK accepts the
 * dialog, and the base class handles the close box. A plain Escape sets a flag before the base
 * class closes the dialog, and that flag makes enteredName return an empty string. In every other
 * case enteredName returns the trimmed combo text. The caller must read enteredName after exec
 * returns, while the dialog object still exists.
 */
#include "dialogs/layout_name_dialog.h"

#include "config/window_layouts.h"
#include "dialogs/dialog_header.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LayoutNameDialog::LayoutNameDialog(QWidget *owner, const QString &initialName, const WindowLayoutList &layouts)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmName"));
    setWindowTitle(QStringLiteral("Layout Name"));

    hintLabel = new QLabel(QStringLiteral("Enter a name for this layout or select a name from the list to overwrite "
                                          "an existing layout."),
        this);
    hintLabel->setObjectName(QStringLiteral("lblHint"));
    hintLabel->setWordWrap(true);
    nameBox = new QComboBox(this);
    nameBox->setObjectName(QStringLiteral("cmbName"));
    nameBox->setEditable(true);
    // The list offers names to overwrite; what is typed stays out of it.
    nameBox->setInsertPolicy(QComboBox::NoInsert);
    // A name keeps the capitals typed: "day" must not turn into the listed "Day".
    nameBox->completer()->setCaseSensitivity(Qt::CaseSensitive);
    nameBox->setAccessibleName(QStringLiteral("Layout name"));
    hintLabel->setBuddy(nameBox);
    for (int i = 0; i < layouts.itemCount(); ++i)
        nameBox->addItem(layouts.layouts(i)->layoutName);
    // Adding the first item makes it current. Clearing the index leaves no listed layout chosen,
    // so the edit text shows only initialName, which is empty for a new layout.
    nameBox->setCurrentIndex(-1);
    nameBox->setEditText(initialName);
    okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setObjectName(QStringLiteral("btnOk"));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 12);
    body->addWidget(hintLabel);
    body->addWidget(nameBox);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    body->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DialogHeader(windowTitle(), this));
    layout->addLayout(body);
    // With a fixed-size dialog, the word-wrapped hint needs a fixed width of its own so that its
    // height can be worked out from that width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    hintLabel->setFixedWidth(340);
    nameBox->setFocus();
}

// The flag is checked because Escape leaves whatever was typed in the combo box. Trimming turns "
// Day " into "Day" and turns blanks alone into empty.
QString LayoutNameDialog::enteredName() const { return m_cancelled ? QString() : nameBox->currentText().trimmed(); }

void LayoutNameDialog::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Escape marks the dialog as cancelled. The base handler still runs afterwards,
    // so the dialog closes as usual.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        m_cancelled = true;
    QDialog::keyPressEvent(event);
}
