// Window layouts as the operator meets them in the main window: saved under a
// name from the Window menu, restored from it by name, renamed and deleted in
// the layouts dialog; the events window's place; layouts that follow camera
// IDs; the file in the current directory. Also the summary window's route and
// the About box.

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "app/title_bar.h"
#include "app/window_layout_menu.h"
#include "config/station_config.h"
#include "config/window_layouts.h"
#include "dialogs/events_window.h"
#include "dialogs/layout_name_dialog.h"
#include "dialogs/layouts_dialog.h"
#include "dialogs/summary_window.h"
#include "modal_driver.h"
#include "qt_environment.h"
#include "test_support.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

using testsupport::ModalDriver;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Registers the global environment at static initialisation, before main runs any test; Google
// Test takes ownership of the object.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_window_layout_menu"));

// A station of three cameras in a temporary folder, started from another
// temporary folder (its current directory).
class LayoutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept so that TearDown can return to it after the test has run in m_run.
        m_previousDirectory = QDir::currentPath();
        // The layouts file is written to the current directory, so each test gets its own empty
        // m_run as the place where layoutsFile() looks.
        ASSERT_TRUE(QDir::setCurrent(m_run.path()));
        StationConfig config;
        // Three cameras at left edges 8, 208 and 408, top 8, so each view starts at a known place.
        for (int i = 0; i < 3; ++i) {
            CameraConfig *camera = config.newCamera();
            camera->httpAddress = QStringLiteral("127.0.0.1:1");
            camera->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
            camera->windowLeft = 8 + 200 * i;
            camera->windowTop = 8;
        }
        // The configuration goes into m_station, beside the path program() returns, not into the
        // current directory.
        config.saveConfiguration(m_station.filePath(QStringLiteral("uoculant.xml")));
    }
    void TearDown() override
    {
        // Restoring the directory before the temporary folders are removed keeps later tests out
        // of a deleted folder.
        QDir::setCurrent(m_previousDirectory);
        // Message boxes left open by one test would otherwise be met by the next test's
        // ModalDriver.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w))
                w->close();
    }
    QString program() const { return m_station.filePath(QStringLiteral("uoculant")); }
    QString layoutsFile() const { return m_run.filePath(QStringLiteral("WindowLayouts.xml")); }

    QTemporaryDir m_station;
    QTemporaryDir m_run;
    QString m_previousDirectory;
};

// Separators come back as "-", so the whole menu, commands included, can be compared with one
// list.
QStringList menuTexts(const MainWindow &form)
{
    QStringList texts;
    for (QAction *action : form.layoutsMenu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

void saveFromTheMenu(MainWindow &form, const QString &typed)
{
    // The handler is queued before the trigger, since the action opens the name dialog as a modal
    // window and the trigger only returns after it closes.
    ModalDriver driver;
    driver.then<LayoutNameDialog>([typed](LayoutNameDialog *dialog) {
        dialog->nameBox->lineEdit()->setText(typed);
        dialog->okButton->click();
    });
    form.saveLayoutAction->trigger();
}

// Exact, case-sensitive match on the item text; null when no layout item has that text.
QAction *layoutItem(const MainWindow &form, const QString &name)
{
    for (QAction *action : form.layoutMenu()->layoutActions())
        if (action->text() == name)
            return action;
    return nullptr;
}

QRect place(const MainWindow &form, int index) { return form.viewList()->items(index)->host->geometry(); }

// View i gets places[i], in list order.
void placeAll(MainWindow &form, const std::vector<QRect> &places)
{
    for (size_t i = 0; i < places.size(); ++i)
        form.viewList()->items(int(i))->host->setGeometry(places[i]);
}

} // namespace

TEST_F(LayoutsTest, SavedRestoredByNameRenamedAndDeleted)
{
    MainWindow form(program());
    form.show();
    ASSERT_EQ(form.viewList()->count(), 3);
    // With no saved layouts the menu holds only the two commands, with no separator.
    EXPECT_EQ(menuTexts(form), (QStringList{"Save current layout...", "Manage Layouts..."}));

    const std::vector<QRect> morning{{8, 8, 200, 150}, {216, 8, 200, 150}, {424, 8, 200, 150}};
    const std::vector<QRect> evening{{0, 0, 320, 240}, {320, 0, 320, 240}, {0, 240, 640, 480}};
    placeAll(form, morning);
    saveFromTheMenu(form, QStringLiteral("Morning"));
    // The file is written at once on saving, with the first layout named as typed.
    EXPECT_TRUE(readFile(layoutsFile()).startsWith("<WindowLayouts><WindowLayout><LayoutName>Morning<"));
    placeAll(form, evening);
    saveFromTheMenu(form, QStringLiteral("Evening"));
    EXPECT_EQ(menuTexts(form), (QStringList{"Evening", "Morning", "-", "Save current layout...", "Manage Layouts..."}))
        << "the last saved on top";

    // The same name in other capitals replaces that layout, which moves to the top.
    placeAll(form, morning);
    // Surrounding blanks are trimmed and the name matches "Morning" regardless of case, so that
    // layout is replaced, takes the new spelling and moves to the top; the count stays 2.
    saveFromTheMenu(form, QStringLiteral(" MORNING "));
    EXPECT_EQ(menuTexts(form), (QStringList{"MORNING", "Evening", "-", "Save current layout...", "Manage Layouts..."}));
    EXPECT_EQ(form.windowLayouts()->itemCount(), 2);

    // A blank name saves nothing.
    const QByteArray before = readFile(layoutsFile());
    saveFromTheMenu(form, QStringLiteral("   "));
    EXPECT_EQ(form.windowLayouts()->itemCount(), 2);
    EXPECT_EQ(readFile(layoutsFile()), before);

    // Restored by name from the menu.
    placeAll(form, {{40, 40, 150, 120}, {60, 60, 150, 120}, {80, 80, 150, 120}});
    ASSERT_NE(layoutItem(form, QStringLiteral("Evening")), nullptr);
    layoutItem(form, QStringLiteral("Evening"))->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(place(form, i), evening[size_t(i)]) << i;
    layoutItem(form, QStringLiteral("MORNING"))->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(place(form, i), morning[size_t(i)]) << i;

    // Renamed in the layouts dialog (the menu follows when it closes)...
    ModalDriver driver;
    // Handlers run in the order the dialogs appear: the rename button opens the name dialog, which
    // the second handler answers before OK closes the layouts dialog.
    driver.then<LayoutsDialog>([](LayoutsDialog *dialog) {
        const QList<QTreeWidgetItem *> rows =
            dialog->layoutList->findItems(QStringLiteral("Evening"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        dialog->layoutList->setCurrentItem(rows.first());
        rows.first()->setSelected(true);
        dialog->renameButton->click();
        dialog->okButton->click();
    });
    driver.then<LayoutNameDialog>([](LayoutNameDialog *name) {
        name->nameBox->lineEdit()->setText(QStringLiteral("Night"));
        name->okButton->click();
    });
    form.manageLayoutsAction->trigger();
    EXPECT_EQ(menuTexts(form), (QStringList{"MORNING", "Night", "-", "Save current layout...", "Manage Layouts..."}));

    // ...and deleted.
    driver.then<LayoutsDialog>([](LayoutsDialog *dialog) {
        const QList<QTreeWidgetItem *> rows =
            dialog->layoutList->findItems(QStringLiteral("MORNING"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        dialog->layoutList->setCurrentItem(rows.first());
        rows.first()->setSelected(true);
        dialog->deleteButton->click();
        dialog->okButton->click();
    });
    // Yes answers the confirmation the delete button raises.
    driver.answer(QMessageBox::Yes);
    form.manageLayoutsAction->trigger();
    EXPECT_EQ(menuTexts(form), (QStringList{"Night", "-", "Save current layout...", "Manage Layouts..."}));
    // A fresh list read from the file shows that both the rename and the delete were written to
    // disk.
    WindowLayoutList onDisk(layoutsFile());
    onDisk.loadLayouts();
    ASSERT_EQ(onDisk.itemCount(), 1);
    EXPECT_EQ(onDisk.layouts(0)->layoutName, QStringLiteral("Night"));
    // Positions are keyed by camera number from 1, so camera 3 holds the third rectangle of the
    // evening layout.
    EXPECT_EQ(onDisk.layouts(0)->findPosition(3)->rect(), evening[2]);
}

TEST_F(LayoutsTest, EventsWindowAndCameraIdsFollowed)
{
    MainWindow form(program());
    form.show();
    WindowLayoutMenu &menu = *form.layoutMenu();
    form.showEventsWindow();
    // QPointer becomes null once the window is freed, which the checks below rely on.
    QPointer<EventsWindow> events = form.eventsWindow();
    ASSERT_NE(events, nullptr);
    events->move(100, 120);
    events->resize(400, 300);
    const std::vector<QRect> saved{{0, 0, 200, 150}, {200, 0, 200, 150}, {400, 0, 200, 150}};
    placeAll(form, saved);
    // The events window's place is stored with the layout, here 100,120 and 400 by 300.
    menu.saveLayout(QStringLiteral("With events"));
    events->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a closed events window is freed
    ASSERT_TRUE(events.isNull());
    menu.saveLayout(QStringLiteral("Without events"));

    // Reopened at its place; closed by a layout saved without it.
    menu.applyLayout(0);
    events = form.eventsWindow();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->isVisible());
    EXPECT_EQ(events->pos(), QPoint(100, 120));
    EXPECT_EQ(events->size(), QSize(400, 300));
    menu.applyLayout(1);
    EXPECT_TRUE(events.isNull() || !events->isVisible());

    // Camera 3 moved to the top in the options dialog becomes camera 1:
    // the layout follows the numbers, not the cameras.
    StationConfig copy;
    copy.assignFrom(form.viewList()->stationConfig());
    // Index 2 up, then index 1 up: Cam1,Cam2,Cam3 becomes Cam1,Cam3,Cam2 and then Cam3,Cam1,Cam2,
    // as the next line checks.
    copy.moveCamera(MoveDirection::Up, 2);
    copy.moveCamera(MoveDirection::Up, 1);
    form.applyOptions(copy);
    ASSERT_EQ(form.viewList()->items(0)->configuration->cameraLocation, QStringLiteral("Cam3"));
    placeAll(form, {{9, 9, 150, 120}, {19, 19, 150, 120}, {29, 29, 150, 120}});
    // The places go by number: Cam3, now camera 1, gets saved[0], the place camera 1 had when the
    // layout was saved.
    menu.applyLayout(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(place(form, i), saved[size_t(i)]) << "camera " << i + 1;

    // Places of cameras that are gone are passed over, cameras without one stay.
    WindowLayout *partial = form.windowLayouts()->addLayout(QStringLiteral("Partial"));
    // There is no camera 9, so this entry is passed over.
    partial->addPosition(9, QRect(500, 500, 150, 120));
    partial->addPosition(2, QRect(50, 60, 170, 130));
    form.viewList()->items(1)->host->hide(); // a view on another page
    menu.applyLayout(2);
    // Cameras 1 and 3 have no entry in "Partial" and keep the places applied just before.
    EXPECT_EQ(place(form, 0), saved[0]);
    EXPECT_EQ(place(form, 1), QRect(50, 60, 170, 130));
    EXPECT_FALSE(form.viewList()->items(1)->host->isVisible()) << "hidden views stay hidden";
    EXPECT_EQ(place(form, 2), saved[2]);
    // With three layouts, -1 and 3 both lie out of range and are ignored.
    for (int index : {-1, 3})
        menu.applyLayout(index); // nothing happens
    EXPECT_EQ(place(form, 1), QRect(50, 60, 170, 130));
}

TEST_F(LayoutsTest, TheFileLivesInTheCurrentDirectory)
{
    {
        // The window is scoped so that it is gone before the current directory changes.
        MainWindow form(program());
        form.layoutMenu()->saveLayout(QStringLiteral("Here"));
    }
    // The file went to the current directory m_run, not beside the program in m_station.
    EXPECT_TRUE(QFileInfo::exists(layoutsFile()));

    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    {
        MainWindow form(program());
        EXPECT_TRUE(form.layoutMenu()->layoutActions().isEmpty()) << "no layouts from another directory";
        form.layoutMenu()->saveLayout(QStringLiteral("There"));
    }
    EXPECT_TRUE(readFile(elsewhere.filePath(QStringLiteral("WindowLayouts.xml"))).contains("There"));
    EXPECT_FALSE(readFile(layoutsFile()).contains("There"));

    // An unreadable file is kept aside and told in the log; the menu starts empty.
    writeFile(elsewhere.filePath(QStringLiteral("WindowLayouts.xml")), "<WindowLayouts><Window");
    MainWindow form(program());
    EXPECT_TRUE(form.layoutMenu()->layoutActions().isEmpty());
    ASSERT_GE(form.log().count(), 1);
    EXPECT_EQ(form.log().records().back().title, QStringLiteral("Layouts"));
    // The unreadable file is renamed with a suffix after ".unreadable-", leaving exactly one such
    // file and no WindowLayouts.xml in its way.
    EXPECT_EQ(QDir(elsewhere.path()).entryList({QStringLiteral("WindowLayouts.xml.unreadable-*")}).size(), 1);
}

TEST_F(LayoutsTest, SummaryFromTheInformationButtonAndTheAboutBox)
{
    MainWindow form(program());
    form.show();
    // The summary window is created only on the first click.
    EXPECT_EQ(form.summaryWindow(), nullptr);
    form.infoButton->click();
    QPointer<SummaryWindow> summary = form.summaryWindow();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->cameraList->topLevelItemCount(), 3);
    summary->close();
    EXPECT_FALSE(summary->isVisible()) << "hidden, not freed";
    form.infoButton->click();
    // The second click shows the same object again instead of creating a new one.
    EXPECT_EQ(form.summaryWindow(), summary.data());
    EXPECT_TRUE(summary->isVisible());

    // The release notes travel with the program; a program without them says so.
    EXPECT_TRUE(QFileInfo(AboutDialog::releaseNotesFile(testsupport::binDir() + QStringLiteral("/uoculant"))).isFile());
    // The path is the program path with "_ReleaseNotes.html" appended; m_station holds no such
    // file.
    EXPECT_EQ(
        AboutDialog::releaseNotesFile(program()), m_station.filePath(QStringLiteral("uoculant_ReleaseNotes.html")));
    AboutDialog about(program(), &form);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.releaseNotesLink->accessibleName(), QStringLiteral("Release notes"));
    ModalDriver driver;
    // The missing notes raise a message box, whose text the driver records as it answers Ok.
    driver.answer(QMessageBox::Ok);
    emit about.releaseNotesLink->linkActivated(QStringLiteral("notes"));
    EXPECT_EQ(driver.texts, QStringList{QStringLiteral("Release notes could not be found.")});
}
