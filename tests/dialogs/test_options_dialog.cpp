// The camera list of the options: its columns, the menu's enabling, adding
// with the general defaults, removing with renumbering, moving, and the
// location check that keeps OK disabled while two cameras share a location.

#include "modal_driver.h"
#include "qt_environment.h"
#include "test_support.h"

#include "config/camera_catalog.h"
#include "config/station_config.h"
#include "dialogs/camera_options_dialog.h"
#include "dialogs/general_options_dialog.h"
#include "dialogs/options_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

using testsupport::ModalDriver;

namespace {

// Registered at static initialization like any global gtest environment, so the Qt application
// exists before the first test.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_options_dialog"));

struct OptionsFixture {
    CameraCatalog catalog;
    StationConfig config;

    explicit OptionsFixture(int cameras)
    {
        catalog.loadFromFile(testsupport::sourceDir() + QStringLiteral("/data/kq_cameraconfigdata.xml"));
        for (int i = 0; i < cameras; ++i) {
            CameraConfig *camera = config.newCamera();
            camera->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
            camera->httpAddress = QStringLiteral("10.0.0.%1").arg(i + 1);
            camera->cameraModel = QStringLiteral("uOculant Camera Simulator");
            camera->setMotionSensitivity(i + 2);
        }
    }

    // Locations in list order, filled through the config's output parameter.
    QStringList locations() const
    {
        QStringList list;
        config.getLocations(&list);
        return list;
    }
    // IDs in list order; after a remove or a move they show whether IDs follow the position or the
    // camera.
    QList<int> ids() const
    {
        QList<int> list;
        for (int i = 0; i < config.itemCount(); ++i)
            list << config.cameraAt(i)->cameraId;
        return list;
    }
};

// Collects the text of every column, including the hidden Name column and the icon column, which
// is why those appear as empty strings.
QStringList row(QTreeWidget *list, int index)
{
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << list->topLevelItem(index)->text(column);
    return texts;
}

// The camera dialog's step: a location typed in, then OK or Cancel.
std::function<void(CameraOptionsDialog *)> cameraStep(const QString &location, bool ok = true)
{
    // Captures by value, since the step runs later, after the caller's arguments are gone. A null
    // location leaves the field as the dialog filled it, while an empty but non-null one would
    // clear it.
    return [location, ok](CameraOptionsDialog *dialog) {
        if (!location.isNull())
            dialog->locationEdit->setText(location);
        // If no model is chosen, the first one in the box is taken, so the step never leaves the
        // model empty.
        if (dialog->modelBox->currentIndex() < 0)
            dialog->modelBox->setCurrentIndex(0);
        (ok ? dialog->okButton : dialog->cancelButton)->click();
    };
}

TEST(OptionsDialog, ListsTheCamerasInItsColumns)
{
    OptionsFixture f(2);
    OptionsDialog dialog(f.catalog, f.config);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("frmOptions"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(dialog.size(), QSize(540, 358));
    QTreeWidget *list = dialog.cameraList;
    EXPECT_EQ(list->objectName(), QStringLiteral("lvCamera"));
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerItem()->text(column);
    // Six headers; the first is empty and belongs to the icon column.
    EXPECT_EQ(headers, (QStringList{"", "ID", "Name", "Location", "Http Address", "Sensitivity"}));
    // Hidden, yet still counted by row(), so its text appears as the empty third entry.
    EXPECT_TRUE(list->isColumnHidden(OptionsDialog::NameColumn));
    EXPECT_FALSE(list->header()->sectionsClickable());
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(row(list, 1), (QStringList{"", "2", "", "Cam2", "10.0.0.2", "3"}));
    EXPECT_FALSE(list->topLevelItem(0)->icon(OptionsDialog::IconColumn).isNull());
    EXPECT_EQ(dialog.addNewCameraLink->text(), QStringLiteral("Add New Camera"));
    EXPECT_EQ(
        dialog.generalOptionsLink->text(), QStringLiteral("Configure General Options and Default Camera Settings"));
    EXPECT_TRUE(dialog.okButton->isDefault());

    QStringList menu;
    // Separators are written as "-", so the whole menu compares as one list, including the
    // trailing spaces of the Configure entry.
    for (QAction *action : dialog.cameraMenu->actions())
        menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(menu,
        (QStringList{"Add new camera...", "-", "Configure Selected Camera...              ", "Remove Selected Camera",
            "-", "Move Camera"}));
}

TEST(OptionsDialog, MenuEntriesFollowTheSelection)
{
    // One selection state. camera stands for Configure, Remove and the Move submenu together; up
    // and down are checked only when a camera is selected.
    struct Case {
        const char *why;
        int cameras;
        int selected; // -1: none
        bool camera; // configure, remove, move
        bool up;
        bool down;
    };
    // Up needs a camera above and down needs one below, so the first of three can only go down,
    // the last only up, and a lone camera neither.
    const Case cases[] = {
        {"nothing selected", 2, -1, false, false, false},
        {"the only camera", 1, 0, true, false, false},
        {"the first of three", 3, 0, true, false, true},
        {"the middle of three", 3, 1, true, true, true},
        {"the last of three", 3, 2, true, true, false},
    };
    for (const Case &c : cases) {
        OptionsFixture f(c.cameras);
        OptionsDialog dialog(f.catalog, f.config);
        // selectRow(-1) leaves nothing selected. The menu is updated by an explicit call, so the
        // case does not rely on the menu being opened.
        dialog.selectRow(c.selected);
        dialog.updateCameraMenu();
        // Adding never depends on the selection.
        EXPECT_TRUE(dialog.addNewAction->isEnabled()) << c.why;
        EXPECT_EQ(dialog.configureAction->isEnabled(), c.camera) << c.why;
        EXPECT_EQ(dialog.deleteAction->isEnabled(), c.camera) << c.why;
        EXPECT_EQ(dialog.moveMenu->menuAction()->isEnabled(), c.camera) << c.why;
        if (c.camera) {
            EXPECT_EQ(dialog.moveUpAction->isEnabled(), c.up) << c.why;
            EXPECT_EQ(dialog.moveDownAction->isEnabled(), c.down) << c.why;
        }
    }
}

// The menu opens where the right click was, and from the menu key too.
TEST(OptionsDialog, TheCameraMenuOpensFromTheMouseAndTheKeyboard)
{
    OptionsFixture f(2);
    OptionsDialog dialog(f.catalog, f.config);
    dialog.show();
    // Row 1 of two is the last camera, so the menu should have Remove on and Move Down off.
    dialog.selectRow(1);
    // The mouse reason and the keyboard reason must both open the same menu with the same
    // enabling.
    for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
        const QPoint at(10, 10);
        // The position is given in viewport coordinates and also mapped to the screen, as a real
        // right click carries both.
        QContextMenuEvent event(reason, at, dialog.cameraList->viewport()->mapToGlobal(at));
        QApplication::sendEvent(dialog.cameraList->viewport(), &event);
        ASSERT_TRUE(dialog.cameraMenu->isVisible()) << reason;
        EXPECT_TRUE(dialog.deleteAction->isEnabled());
        EXPECT_FALSE(dialog.moveDownAction->isEnabled());
        // Hidden again, so the next event has to open it anew.
        dialog.cameraMenu->hide();
    }
}

TEST(OptionsDialog, RemovingACameraRenumbersTheOnesAfterIt)
{
    OptionsFixture f(4);
    OptionsDialog dialog(f.catalog, f.config);
    ModalDriver driver;
    dialog.selectRow(1);
    // The first confirmation is answered No and must change nothing.
    driver.answer(QMessageBox::No);
    dialog.deleteAction->trigger();
    EXPECT_EQ(f.locations(), (QStringList{"Cam1", "Cam2", "Cam3", "Cam4"})) << "answered No";

    // The second is answered Yes, so camera 2 of four (Cam2) is removed.
    driver.answer(QMessageBox::Yes);
    dialog.deleteAction->trigger();
    ASSERT_TRUE(driver.done());
    // The question names the camera by ID and location, each on its own line.
    EXPECT_EQ(driver.texts.last(),
        QStringLiteral("Are you sure you want to remove the following camera?\nID: 2\nLocation: Cam2"));
    EXPECT_EQ(f.locations(), (QStringList{"Cam1", "Cam3", "Cam4"}));
    // IDs are renumbered by position: Cam3 and Cam4 move from 3 and 4 down to 2 and 3.
    EXPECT_EQ(f.ids(), (QList<int>{1, 2, 3}));
    // Columns 1 to 4 skip the icon. The new second row is ID 2, no name, Cam3, 10.0.0.3.
    EXPECT_EQ(row(dialog.cameraList, 1).mid(1, 4), (QStringList{"2", "", "Cam3", "10.0.0.3"}));
}

TEST(OptionsDialog, MovingKeepsTheSelectionOnTheMovedCamera)
{
    OptionsFixture f(3);
    OptionsDialog dialog(f.catalog, f.config);
    // Starting from Cam1, Cam2, Cam3 with the last one selected, two moves up bring Cam3 to the
    // top.
    dialog.selectRow(2);
    dialog.moveUpAction->trigger();
    dialog.moveUpAction->trigger();
    EXPECT_EQ(f.locations(), (QStringList{"Cam3", "Cam1", "Cam2"}));
    // IDs stay 1, 2, 3: they belong to the position, not to the camera that moved.
    EXPECT_EQ(f.ids(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(dialog.selectedRow(), 0);
    // One move down puts Cam3 between Cam1 and Cam2, and the selection goes with it to row 1.
    dialog.moveDownAction->trigger();
    EXPECT_EQ(f.locations(), (QStringList{"Cam1", "Cam3", "Cam2"}));
    EXPECT_EQ(dialog.selectedRow(), 1);
    EXPECT_EQ(row(dialog.cameraList, 1).at(OptionsDialog::LocationColumn), QStringLiteral("Cam3"));
}

// A new camera gets the general defaults (the two overlay flags not
// crossed), and a cancelled one leaves the list, its IDs and OK as they were.
TEST(OptionsDialog, AddingGivesTheDefaultsAndCancellingLeavesNoTrace)
{
    OptionsFixture f(2);
    // These defaults differ from the fixture's cameras, so each field of the new camera shows
    // where it came from; for example, sensitivity 8 is neither the 2 nor the 3 the fixture gives.
    f.config.defaultCodec = QStringLiteral("MJPG Motion JPEG");
    f.config.defaultRecBeforeMotion = 4;
    f.config.defaultRecAfterMotion = 6;
    f.config.defaultFrameRate = 15;
    f.config.defaultOverlayFont = QStringLiteral("Courier:10:clRed");
    f.config.setDefaultMotionSensitivity(8);
    f.config.defaultDateTimeOverlay = true;
    f.config.defaultLocationOverlay = false;
    f.config.defaultShadowOverlay = false;
    OptionsDialog dialog(f.catalog, f.config);
    ModalDriver driver;

    // The first add is cancelled, so the list, its rows and the OK button must stay as they were.
    driver.then<CameraOptionsDialog>(cameraStep(QStringLiteral("New"), false));
    dialog.addNewCameraLink->click();
    EXPECT_EQ(f.config.itemCount(), 2);
    EXPECT_EQ(dialog.cameraList->topLevelItemCount(), 2);
    EXPECT_TRUE(dialog.okButton->isEnabled());

    QString newGuid;
    // The second add first checks what the dialog offers, the next ID 3 and the default
    // sensitivity, before accepting.
    driver.then<CameraOptionsDialog>([&](CameraOptionsDialog *camera) {
        EXPECT_EQ(camera->cameraIdLabel->text(), QStringLiteral("3"));
        EXPECT_EQ(camera->sensitivityBox->value(), 8);
        // Then the shared step types the location and presses OK.
        cameraStep(QStringLiteral("New"))(camera);
    });
    dialog.addNewAction->trigger();
    ASSERT_TRUE(driver.done());
    // Any dialog the driver did not expect is listed here.
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(' ').toStdString();
    ASSERT_EQ(f.config.itemCount(), 3);
    // The new camera is appended at the end of the list.
    const CameraConfig *added = f.config.cameraAt(2);
    EXPECT_EQ(added->cameraId, 3);
    EXPECT_EQ(added->windowLeft, 30);
    EXPECT_EQ(added->cameraCodec, QStringLiteral("MJPG Motion JPEG"));
    EXPECT_EQ(added->recBeforeMotion, 4);
    EXPECT_EQ(added->recAfterMotion, 6);
    EXPECT_EQ(added->frameRate, 15);
    EXPECT_EQ(added->cameraOverlayFont, QStringLiteral("Courier:10:clRed"));
    EXPECT_EQ(added->motionSensitivity(), 8);
    EXPECT_TRUE(added->cameraDateTimeOverlay);
    EXPECT_FALSE(added->cameraLocationOverlay);
    EXPECT_FALSE(added->cameraShadowOverlay);
    EXPECT_EQ(added->cameraLocation, QStringLiteral("New"));
    EXPECT_EQ(dialog.cameraList->topLevelItemCount(), 3);
    // The new row becomes the selection.
    EXPECT_EQ(dialog.selectedRow(), 2);
}

// Sixteen is the most, also for a file written elsewhere with more.
TEST(OptionsDialog, SixteenCamerasAreTheMost)
{
    // 16 is the limit itself. 17 stands for a file that already holds more, built by adding a
    // camera to the config directly, bypassing the dialog.
    for (int cameras : {16, 17}) {
        OptionsFixture f(16);
        if (cameras > 16)
            f.config.addCamera(new CameraConfig);
        OptionsDialog dialog(f.catalog, f.config);
        ModalDriver driver;
        // Dismisses the refusal message.
        driver.answer(QMessageBox::Ok);
        dialog.addNewCameraLink->click();
        ASSERT_TRUE(driver.done()) << cameras;
        EXPECT_EQ(driver.texts.last(), QString::fromLatin1(OptionsDialog::kTooManyCameras));
        EXPECT_TRUE(driver.texts.last().contains(QStringLiteral("at most 16 cameras")));
        // The count is unchanged in both cases, so nothing was added.
        EXPECT_EQ(f.config.itemCount(), cameras);
    }
}

// OK stays disabled while two cameras share a location: removing one of the
// two does not enable it, configuring any camera with a unique location
// does, even when that dialog is cancelled. Letter case counts.
TEST(OptionsDialog, ADuplicateLocationDisablesOkUntilACameraIsConfiguredUniquely)
{
    // Three cameras, Cam1 to Cam3; the steps below run in order on the same list.
    OptionsFixture f(3);
    OptionsDialog dialog(f.catalog, f.config);
    ModalDriver driver;

    // Row 1 is Cam2. Renaming it cam1 differs from Cam1 only in case, which counts as different.
    dialog.selectRow(1);
    driver.then<CameraOptionsDialog>(cameraStep(QStringLiteral("cam1")));
    dialog.configureAction->trigger();
    EXPECT_TRUE(dialog.okButton->isEnabled()) << "Cam1 and cam1 differ";

    // Now Cam2 becomes exactly Cam1, so the warning is shown and OK is disabled.
    driver.then<CameraOptionsDialog>(cameraStep(QStringLiteral("Cam1")));
    driver.answer(QMessageBox::Ok);
    dialog.configureAction->trigger();
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(driver.texts.last(), QString::fromLatin1(OptionsDialog::kLocationInUse));
    EXPECT_FALSE(dialog.okButton->isEnabled());

    // Removing the first Cam1 leaves Cam1 and Cam3, which are already unique, but removal runs no
    // check, so OK stays off.
    driver.answer(QMessageBox::Yes);
    dialog.selectRow(0);
    dialog.deleteAction->trigger();
    EXPECT_FALSE(dialog.okButton->isEnabled()) << "removing does not check";

    // The camera with the unique location Cam3, configured and cancelled.
    dialog.selectRow(1);
    // Nothing is typed and Cancel is pressed; the check still runs on closing and finds every
    // location unique.
    driver.then<CameraOptionsDialog>(cameraStep(QString(), false));
    dialog.configureAction->trigger();
    ASSERT_TRUE(driver.done());
    EXPECT_TRUE(dialog.okButton->isEnabled());

    // And the other way: cancelling on a camera whose location is in use disables OK.
    f.config.cameraAt(1)->cameraLocation = QStringLiteral("Cam1");
    // Row 1 is given the location Cam1 directly in the config, so the same cancel finds the
    // duplicate, shows the warning and disables OK.
    driver.then<CameraOptionsDialog>(cameraStep(QString(), false));
    driver.answer(QMessageBox::Ok);
    dialog.configureAction->trigger();
    ASSERT_TRUE(driver.done());
    EXPECT_FALSE(dialog.okButton->isEnabled());
}

// The keyboard alone: Enter is OK, Escape is Cancel, in both dialogs.
TEST(OptionsDialog, EnterConfirmsAndEscapeCancels)
{
    // Only the press is sent, straight to a child widget; no release is needed for the dialogs to
    // react.
    const auto press = [](QWidget *target, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
    };
    OptionsFixture f(1);
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        // Return should accept and Escape should reject, read back through result().
        const int expected = key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected;
        // A new options dialog per key, since the first key closes it.
        OptionsDialog options(f.catalog, f.config);
        options.show();
        // The key goes to the camera list rather than the dialog, so it must reach the dialog from
        // a child as a real key press would.
        press(options.cameraList, key);
        EXPECT_EQ(options.result(), expected) << key;

        // The camera dialog for the fixture's only camera gets the same key in its location field.
        CameraOptionsDialog camera(f.catalog, *f.config.cameraAt(0));
        camera.show();
        press(camera.locationEdit, key);
        EXPECT_EQ(camera.result(), expected) << key;
    }
}

TEST(OptionsDialog, TheSecondLinkOpensTheGeneralOptionsOnTheSameList)
{
    OptionsFixture f(1);
    OptionsDialog dialog(f.catalog, f.config);
    ModalDriver driver;
    // The port is entered as text and the sensitivity as a number; after OK the config holds the
    // port 2525 as an integer and the new default sensitivity.
    driver.then<GeneralOptionsDialog>([](GeneralOptionsDialog *general) {
        general->sensitivityBox->setValue(9);
        general->mailPortEdit->setText(QStringLiteral("2525"));
        general->okButton->click();
    });
    dialog.generalOptionsLink->click();
    ASSERT_TRUE(driver.done());
    // This is the same StationConfig the options dialog was given, so the general options write
    // through to it.
    EXPECT_EQ(f.config.emailSmtpPort, 2525);
    EXPECT_EQ(f.config.defaultMotionSensitivity(), 9);
}

} // namespace
