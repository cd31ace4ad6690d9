// The layout name dialog and the layouts dialog on a real layouts file.

#include "config/window_layouts.h"
#include "dialogs/layout_name_dialog.h"
#include "dialogs/layouts_dialog.h"
#include "modal_driver.h"
#include "qt_environment.h"
#include "test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using testsupport::ModalDriver;
using testsupport::readFile;

namespace {

// Registered during static initialization, so gtest sets the environment up before the first test
// runs; gtest owns the object, and the pointer is kept only so the call has somewhere to go.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_layout_dialogs"));

// Gives each test a real layouts file in its own temporary folder. The constructor adds the named
// layouts in order and saves them, so the dialogs under test start from what a saved file holds.
struct SavedLayouts {
    QTemporaryDir dir;
    // Declared after dir: members are built in declaration order, so the folder exists before its
    // path is handed to the list.
    WindowLayoutList list{dir.filePath(QStringLiteral("WindowLayouts.xml"))};

    explicit SavedLayouts(const QStringList &names)
    {
        // Every layout gets the same single position, so the tests tell layouts apart only by
        // name.
        for (const QString &name : names)
            list.addLayout(name)->addPosition(1, QRect(0, 0, 200, 150));
        // A failed save is recorded as a test failure here, before any dialog reads the list.
        EXPECT_TRUE(list.saveLayouts());
    }
    QStringList names() const
    {
        QStringList result;
        // This is the in-memory order, which is the order the dialogs show and change.
        for (int i = 0; i < list.itemCount(); ++i)
            result << list.layouts(i)->layoutName;
        return result;
    }
    QByteArray file() const { return readFile(list.filePath()); }
    // What a new start of the station would read.
    QStringList namesOnDisk() const
    {
        // A second list on the same path, loaded from scratch, sees only what was written to the
        // file and nothing still held in memory by the first list.
        WindowLayoutList reread(list.filePath());
        reread.loadLayouts();
        QStringList result;
        for (int i = 0; i < reread.itemCount(); ++i)
            result << reread.layouts(i)->layoutName;
        return result;
    }
};

// Makes the named row both current and selected, since the Rename and Delete buttons follow the
// selection. The ASSERT only leaves this helper; the calling test goes on, and its next check
// reports the result.
void selectRow(LayoutsDialog &dialog, const QString &name)
{
    const QList<QTreeWidgetItem *> rows = dialog.layoutList->findItems(name, Qt::MatchExactly);
    // Exactly one row must match, or the test would act on the wrong layout.
    ASSERT_EQ(rows.size(), 1) << name.toStdString();
    dialog.layoutList->setCurrentItem(rows.first());
    rows.first()->setSelected(true);
}

} // namespace

TEST(LayoutNameDialog, OffersTheSavedNamesAndReadsTheNameHoweverItCloses)
{
    SavedLayouts saved({QStringLiteral("Day"), QStringLiteral("Night")});
    {
        // Built in its own scope, so this dialog is gone before the closing cases run.
        LayoutNameDialog dialog(nullptr, QStringLiteral("Night"), saved.list);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Layout Name"));
        EXPECT_EQ(dialog.hintLabel->text(),
            QStringLiteral("Enter a name for this layout or select a name from the list to overwrite an existing "
                           "layout."));
        EXPECT_EQ(dialog.hintLabel->buddy(), dialog.nameBox);
        ASSERT_EQ(dialog.nameBox->count(), 2);
        EXPECT_EQ(dialog.nameBox->itemText(0), QStringLiteral("Day"));
        EXPECT_EQ(dialog.nameBox->itemText(1), QStringLiteral("Night"));
        EXPECT_EQ(dialog.nameBox->currentText(), QStringLiteral("Night"));
        EXPECT_EQ(dialog.okButton->text(), QStringLiteral("&OK"));
        EXPECT_TRUE(dialog.okButton->isDefault());
    }

    // One way of closing the dialog: a label for the failure message, the action that closes it,
    // and the name expected afterwards.
    struct Close {
        const char *how;
        std::function<void(LayoutNameDialog &)> close;
        const char *name;
    };
    // The typed text is "  Lobby ". The three cases that keep it expect it trimmed to "Lobby";
    // Escape throws the text away and leaves an empty name.
    const Close cases[] = {
        {"OK button", [](LayoutNameDialog &d) { d.okButton->click(); }, "Lobby"},
        {"Enter in the name", [](LayoutNameDialog &d) { QTest::keyClick(d.nameBox->lineEdit(), Qt::Key_Return); },
            "Lobby"},
        {"close box", [](LayoutNameDialog &d) { d.close(); }, "Lobby"},
        {"Escape", [](LayoutNameDialog &d) { QTest::keyClick(d.nameBox->lineEdit(), Qt::Key_Escape); }, ""},
    };
    for (const Close &c : cases) {
        // A fresh driver per case, so a step queued for one case cannot run in the next.
        ModalDriver driver;
        LayoutNameDialog dialog(nullptr, {}, saved.list);
        // exec() runs its own event loop and blocks, so the typing and the close are queued on the
        // driver before it starts.
        driver.then<LayoutNameDialog>([&](LayoutNameDialog *d) {
            d->nameBox->lineEdit()->setText(QStringLiteral("  Lobby "));
            c.close(*d);
        });
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible()) << c.how;
        EXPECT_EQ(dialog.enteredName(), QString::fromLatin1(c.name)) << c.how;
    }
}

TEST(LayoutsDialog, RenamesByTheCaseRulesAndWritesTheFile)
{
    SavedLayouts saved({QStringLiteral("Day"), QStringLiteral("Night"), QStringLiteral("Lobby")});
    // Shown without exec, so the name dialog that Rename opens is the only modal one, and the
    // driver answers it.
    LayoutsDialog dialog(nullptr, saved.list);
    dialog.show();
    ModalDriver driver;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Layouts"));
    ASSERT_EQ(dialog.layoutList->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.layoutList->topLevelItem(0)->text(0), QStringLiteral("Day"));
    // Nothing is selected yet, so both buttons start disabled.
    EXPECT_FALSE(dialog.renameButton->isEnabled());
    EXPECT_FALSE(dialog.deleteButton->isEnabled());
    EXPECT_EQ(dialog.deleteButton->text(), QStringLiteral("Delete this layout"));

    struct Rename {
        const char *row;
        const char *typed;
        QStringList after;
    };
    // The cases run in order on the same list, and each starts from the previous result. After the
    // first case the layouts are Day and LOBBY. The third case picks the row "day" because the
    // second renamed it.
    const Rename cases[] = {
        // Another layout's name in other capitals: that layout goes, the name stays as typed.
        {"Night", "LOBBY", {QStringLiteral("Day"), QStringLiteral("LOBBY")}},
        // Its own name in other capitals: only the capitals change.
        {"Day", "day", {QStringLiteral("day"), QStringLiteral("LOBBY")}},
        // A blank name leaves the layout as it was.
        {"day", "   ", {QStringLiteral("day"), QStringLiteral("LOBBY")}},
    };
    for (const Rename &c : cases) {
        selectRow(dialog, QString::fromLatin1(c.row));
        ASSERT_TRUE(dialog.renameButton->isEnabled()) << c.row;
        // The name dialog must open showing the row's current name; the typed text then replaces
        // it.
        driver.then<LayoutNameDialog>([&](LayoutNameDialog *name) {
            EXPECT_EQ(name->nameBox->currentText(), QString::fromLatin1(c.row)) << "the old name to start from";
            name->nameBox->lineEdit()->setText(QString::fromLatin1(c.typed));
            name->close(); // the close box keeps what was typed
        });
        dialog.renameButton->click();
        // The same names must show in memory, in a fresh read of the file and in the tree's rows,
        // so the rename both saved the file and refreshed the list.
        EXPECT_EQ(saved.names(), c.after) << c.typed;
        EXPECT_EQ(saved.namesOnDisk(), c.after) << c.typed;
        QStringList rows;
        for (int i = 0; i < dialog.layoutList->topLevelItemCount(); ++i)
            rows << dialog.layoutList->topLevelItem(i)->text(0);
        EXPECT_EQ(rows, c.after) << c.typed;
    }
}

TEST(LayoutsDialog, DeleteAsksFirst)
{
    SavedLayouts saved({QStringLiteral("Day"), QStringLiteral("Night")});
    LayoutsDialog dialog(nullptr, saved.list);
    dialog.show();
    ModalDriver driver;
    // A byte snapshot of the file, so answering No must leave it untouched, not merely keep the
    // same names.
    const QByteArray before = saved.file();

    selectRow(dialog, QStringLiteral("Night"));
    driver.then<QMessageBox>([](QMessageBox *box) {
        EXPECT_EQ(box->text(), QStringLiteral("Are you sure you want to delete the selected layout?"));
        box->button(QMessageBox::No)->click();
    });
    dialog.deleteButton->click();
    EXPECT_EQ(saved.names(), (QStringList{QStringLiteral("Day"), QStringLiteral("Night")}));
    EXPECT_EQ(saved.file(), before) << "No leaves the file as it was";

    // The second press asks again, and this time the answer is Yes.
    driver.then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    dialog.deleteButton->click();
    EXPECT_EQ(saved.names(), QStringList{QStringLiteral("Day")});
    // A fresh read of the file shows the delete was saved.
    EXPECT_EQ(saved.namesOnDisk(), QStringList{QStringLiteral("Day")});
    EXPECT_EQ(dialog.layoutList->topLevelItemCount(), 1);
    EXPECT_FALSE(dialog.deleteButton->isEnabled()) << "no row is selected after the delete";
}
