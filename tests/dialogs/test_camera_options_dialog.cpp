// One camera's settings: the choices the catalogue offers and how they are
// chosen again from the stored values, the checks shown at the fields, and
// what OK and Cancel leave in the camera.

#include "camera_fixture.h"
#include "modal_driver.h"
#include "qt_environment.h"
#include "test_support.h"

#include "config/camera_catalog.h"
#include "config/camera_config.h"
#include "dialogs/camera_options_dialog.h"
#include "dialogs/options_widgets.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Registered during static initialisation, so the Qt application the environment provides exists
// before any test builds a widget; the pointer is kept only to force that call.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_camera_options_dialog"));

// A model element with resolutions (indexvalues) and frame rates (texts).
QString modelXml(const QString &manufacturer, const QString &model, const QList<int> &resolutions,
    const QStringList &frameRates, const QString &stream = QStringLiteral("/cam.mjpg"))
{
    // Each model gets fixed ConfigPost and PanTilt blocks plus the given stream, then one
    // resolution per indexvalue whose display text is R and the number, so a test can read back
    // which indexvalue was selected; resolutions {40, 41, 99, 42} show as R40, R41, R99, R42.
    QString xml = QStringLiteral("<camera><manufacturer>%1</manufacturer><model>%2</model>"
                                 "<ConfigPost><ConfigUrl>set</ConfigUrl><ConfigStream>%3</ConfigStream>"
                                 "<ConfigSignature>FFD8FFE0</ConfigSignature><ConfigProcess>2</ConfigProcess>"
                                 "</ConfigPost><PanTilt><PanTiltUrl>pt</PanTiltUrl><PanTiltActive>True</PanTiltActive>"
                                 "</PanTilt><resolutionlist>")
                      .arg(manufacturer, model, stream);
    for (int r : resolutions)
        xml += QStringLiteral("<resolution><indexvalue>%1</indexvalue><displayvalue>R%1</displayvalue></resolution>")
                   .arg(r);
    xml += QStringLiteral("</resolutionlist><frameratelist>");
    // Frame rates carry only a display text, so a non-numeric entry such as fast can be offered.
    for (const QString &f : frameRates)
        xml += QStringLiteral("<framerate><displayvalue>%1</displayvalue></framerate>").arg(f);
    return xml + QStringLiteral("</frameratelist></camera>");
}

// Writes the given model elements inside one cameralist root to a file in its own temporary
// directory and loads the catalogue from it; the file lasts as long as the fixture.
struct CatalogFixture {
    QTemporaryDir dir;
    CameraCatalog catalog;

    explicit CatalogFixture(const QStringList &models)
    {
        const QString path = dir.filePath(QStringLiteral("kq_cameraconfigdata.xml"));
        testsupport::writeFile(
            path, (QStringLiteral("<cameralist>") + models.join(QString()) + "</cameralist>").toUtf8());
        catalog.loadFromFile(path);
    }
};

QStringList entries(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Serialises the whole camera record to text, so one comparison before and after a dialog shows
// whether any field changed.
QString recordText(CameraConfig &camera) { return QString::fromStdString(XmlRecord::elementToText(camera.getAsXml())); }

TEST(CameraOptionsDialog, FieldsAreAnnouncedByTheirLabelsInTopToBottomOrder)
{
    CatalogFixture f({modelXml("Brand", "One", {0, 1}, {"7"})});
    CameraConfig camera;
    camera.cameraId = 4;
    camera.cameraPassword = QStringLiteral("s3cret");
    CameraOptionsDialog dialog(f.catalog, camera);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("frmOptionsCamera"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Camera Options"));
    EXPECT_EQ(dialog.size(), QSize(402, 427));
    EXPECT_EQ(dialog.cameraIdLabel->text(), QStringLiteral("4"));
    EXPECT_EQ(dialog.passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.okButton->isDefault());

    // Each pair is a field's object name and the text of the label whose buddy it is; the same
    // text is also expected as the field's accessible name.
    const char *const labels[][2] = {{"edtLocation", "Location:"}, {"edtIp", "IP Adress:"}, {"cmbModel", "Model:"},
        {"cmbResolution", "Resolution:"}, {"cmbFrameRate", "Frame Rate:"}, {"edtUsername", "Username:"},
        {"edtPassword", "Password:"}, {"edtMotionSensitivity", "Motion Sensitivity:"},
        {"chkOverlayLocation", "Use Location Overlay:"}, {"chkOverlayDateTime", "Use Date and Time Overlay:"},
        {"chkStretchImage", "Stretch Image:"}, {"chkConnectThroughProxy", "Connect through proxy:"}};
    // Shown so focus and the focus chain are live; the first focused widget is expected to be the
    // location field.
    dialog.show();
    QWidget *expectedFocus = dialog.locationEdit;
    EXPECT_EQ(dialog.focusWidget(), expectedFocus) << "the focus starts at the location";
    QStringList expectedOrder;
    for (const auto &pair : labels) {
        auto *field = dialog.findChild<QWidget *>(QString::fromLatin1(pair[0]));
        ASSERT_NE(field, nullptr) << pair[0];
        expectedOrder << field->objectName();
        QLabel *label = nullptr;
        // The label is found by buddy, not by position, so the check holds however the form places
        // its labels.
        for (QLabel *candidate : dialog.findChildren<QLabel *>())
            if (candidate->buddy() == field)
                label = candidate;
        ASSERT_NE(label, nullptr) << pair[0];
        EXPECT_EQ(label->text(), QString::fromLatin1(pair[1]));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(pair[1])) << pair[0];
    }
    // The Tab key visits the fields top to bottom, then OK and Cancel.
    expectedOrder << QStringLiteral("btnOk") << QStringLiteral("btnCancel");
    QStringList tabOrder;
    QWidget *widget = dialog.locationEdit;
    // Walks the focus chain from the location field; the 100-step bound ends the walk if the chain
    // cycles without reaching every expected name.
    for (int step = 0; step < 100 && tabOrder.size() < expectedOrder.size();
         ++step, widget = widget->nextInFocusChain()) {
        // Only widgets reachable by Tab count; the rest of the chain is skipped.
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        // A widget without an expected name, for instance an editor inside a composite field, is
        // credited to its nearest named ancestor, and repeats in a row collapse so each field is
        // listed once.
        for (QWidget *named = widget; named && named != &dialog; named = named->parentWidget())
            if (expectedOrder.contains(named->objectName())) {
                if (tabOrder.isEmpty() || tabOrder.last() != named->objectName())
                    tabOrder << named->objectName();
                break;
            }
    }
    EXPECT_EQ(tabOrder, expectedOrder);
    // The field is in Password echo mode, so the stored password must not appear in what it
    // displays.
    EXPECT_EQ(dialog.passwordEdit->displayText().contains(QStringLiteral("s3cret")), false);
}

// A new camera has no model: the lists stay empty until one is chosen; then
// the stored frame rate (7 for a new list) and resolution are selected.
TEST(CameraOptionsDialog, ANewCameraOpensWithoutAModelAndChoosingOneSelectsItsStoredValues)
{
    CameraCatalog catalog;
    // Uses the catalogue shipped with the sources rather than a fixture, so its first entry and
    // its frame-rate list are checked as delivered.
    catalog.loadFromFile(testsupport::sourceDir() + QStringLiteral("/data/kq_cameraconfigdata.xml"));
    ASSERT_GT(catalog.itemCount(), 1);

    CameraConfig camera;
    camera.frameRate = 7;
    CameraOptionsDialog dialog(catalog, camera);
    // Index -1 means no model is selected even though every catalogue model is listed.
    EXPECT_EQ(dialog.modelBox->currentIndex(), -1);
    EXPECT_EQ(dialog.modelBox->count(), catalog.itemCount());
    EXPECT_EQ(dialog.modelBox->itemText(0), QStringLiteral("uOculant Camera Simulator"));
    EXPECT_EQ(dialog.resolutionBox->count(), 0);
    EXPECT_EQ(dialog.frameRateBox->count(), 0);

    dialog.modelBox->setCurrentIndex(dialog.modelBox->findText(QStringLiteral("uOculant Camera Simulator")));
    EXPECT_EQ(entries(dialog.frameRateBox), (QStringList{"1", "2", "5", "7", "10", "15", "25", "30"}));
    EXPECT_EQ(dialog.frameRateBox->currentText(), QStringLiteral("7"));
    // A new camera's stored resolution is indexvalue 0, which this catalogue displays as 320x240.
    EXPECT_EQ(dialog.resolutionBox->currentText(), QStringLiteral("320x240")) << "indexvalue 0 is stored";
}

// The resolution: the stored indexvalue, else the middle entry; the frame
// rate: the stored number, else "7", else the first. A model change chooses
// again from the stored values, not from what the previous model showed.
TEST(CameraOptionsDialog, ResolutionAndFrameRateAreChosenFromTheStoredValues)
{
    // Lists of three, four and five resolutions test the middle pick: the selected index is the
    // count halved and rounded down, so 3 gives index 1 while 4 and 5 give index 2.
    CatalogFixture f({modelXml("Three", "Res", {10, 11, 12}, {"1", "10", "20"}),
        modelXml("Four", "Res", {20, 21, 22, 23}, {"2", "7", "9"}),
        modelXml("Five", "Res", {30, 31, 32, 33, 34}, {"3", "4"}), modelXml("Has", "It", {40, 41, 99, 42}, {"10"}),
        modelXml("No", "Resolutions", {}, {})});
    struct Case {
        const char *model;
        QString resolution; // selected
        QString frameRate; // selected
    };
    const Case cases[] = {
        {"Three Res", "R11", "10"}, // second of three; the stored 10
        {"Four Res", "R22", "7"}, // third of four; "7" for a missing 10
        {"Five Res", "R32", "3"}, // third of five; the first without a 7
        {"Has It", "R99", "10"}, // the stored indexvalue, wherever it stands
        {"No Resolutions", "", ""},
    };
    CameraConfig camera;
    // 99 exists only in the Has It model, and 10 only among the frame rates of Three Res and Has
    // It, so the other models fall back to 7 or to their first entry.
    camera.cameraResolution = 99;
    camera.frameRate = 10;
    camera.cameraModel = QStringLiteral("Three Res");
    CameraOptionsDialog dialog(f.catalog, camera);
    for (const Case &c : cases) {
        // findText matches the display name, which is the manufacturer and the model joined by a
        // space.
        dialog.modelBox->setCurrentIndex(dialog.modelBox->findText(QString::fromLatin1(c.model)));
        EXPECT_EQ(dialog.resolutionBox->currentText(), c.resolution) << c.model;
        EXPECT_EQ(dialog.frameRateBox->currentText(), c.frameRate) << c.model;
        // The operator's own choice does not carry over to the next model.
        if (dialog.resolutionBox->count() > 0)
            dialog.resolutionBox->setCurrentIndex(0);
    }
    // Opening on a stored model chooses the same way.
    camera.cameraModel = QStringLiteral("Four Res");
    CameraOptionsDialog reopened(f.catalog, camera);
    EXPECT_EQ(reopened.modelBox->currentText(), QStringLiteral("Four Res"));
    EXPECT_EQ(reopened.resolutionBox->currentText(), QStringLiteral("R22"));
    // A stored model the catalogue lacks: no model, nothing to choose from.
    camera.cameraModel = QStringLiteral("four res");
    // Matching is case sensitive: four res does not find Four Res, so no model is selected and the
    // resolution list stays empty.
    CameraOptionsDialog unknown(f.catalog, camera);
    EXPECT_EQ(unknown.modelBox->currentIndex(), -1);
    EXPECT_EQ(unknown.resolutionBox->count(), 0);
}

TEST(CameraOptionsDialog, RefusedEntriesShowABalloonAtTheirFieldAndStoreNothing)
{
    CatalogFixture f({modelXml("Brand", "One", {5}, {"7"})});
    struct Case {
        const char *why;
        QString location;
        QString address;
        bool stored;
        const char *locationHint; // null: no balloon
        const char *addressHint;
    };
    const Case cases[] = {
        {"only spaces", "   ", "10.0.0.1", false, CameraOptionsDialog::kNoLocation, nullptr},
        {"any address", "Door", "0.0.0.0", false, nullptr, CameraOptionsDialog::kInvalidAddress},
        {"both at once", "", "0.0.0.0", false, CameraOptionsDialog::kNoLocation, CameraOptionsDialog::kInvalidAddress},
        {"an empty address passes", "Door", "", true, nullptr, nullptr},
        {"a leading space is kept", " Door", "cam.local:8080", true, nullptr, nullptr},
        {"an address with a scheme and a path is stored as typed", "Gate/../x", "http://h/p q", true, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        CameraConfig camera;
        camera.cameraModel = QStringLiteral("Brand One");
        camera.cameraLocation = QStringLiteral("before");
        // Taken before the dialog is built, so any change a refused OK makes to the camera shows
        // up in the comparison.
        const QString before = recordText(camera);
        CameraOptionsDialog dialog(f.catalog, camera);
        dialog.show();
        dialog.locationEdit->setText(c.location);
        dialog.addressEdit->setText(c.address);
        dialog.okButton->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.stored) << c.why;
        // A refused OK keeps the dialog open; an accepted one closes it.
        EXPECT_EQ(dialog.isVisible(), !c.stored) << c.why;
        if (c.stored) {
            EXPECT_EQ(camera.cameraLocation, c.location) << c.why;
            EXPECT_EQ(camera.httpAddress, c.address) << c.why;
        } else {
            EXPECT_EQ(recordText(camera), before) << c.why;
        }
        // FieldBalloon::at gives the balloon attached to a field, or null when none is shown; null
        // maps to an empty string so both hint columns compare the same way.
        const auto hintAt = [](QWidget *field) {
            FieldBalloon *balloon = FieldBalloon::at(field);
            return balloon ? balloon->text() : QString();
        };
        EXPECT_EQ(hintAt(dialog.locationEdit), QString::fromLatin1(c.locationHint ? c.locationHint : "")) << c.why;
        EXPECT_EQ(hintAt(dialog.addressEdit), QString::fromLatin1(c.addressHint ? c.addressHint : "")) << c.why;
    }
}

TEST(CameraOptionsDialog, OkStoresTheEntriesWithTheModelsDescriptions)
{
    // Brand One offers a frame rate that is not a number; the end of the test uses it.
    CatalogFixture f({modelXml("Brand", "One", {5, 6, 7}, {"7", "12", "fast"}, "/one.mjpg"),
        modelXml("Brand", "Two", {8}, {"3"}, "/two.mjpg")});
    CameraConfig camera;
    camera.cameraName = QStringLiteral("old name");
    camera.cameraModel = QStringLiteral("Brand Two");
    camera.setMotionSensitivity(4);
    CameraOptionsDialog dialog(f.catalog, camera);
    dialog.show();
    dialog.locationEdit->setText(QStringLiteral("Yard"));
    dialog.addressEdit->setText(QStringLiteral("127.0.0.1:8080"));
    // Changing the model refills the resolution and frame-rate lists, so the model is set before
    // indexes are picked in them.
    dialog.modelBox->setCurrentIndex(0);
    // Index 2 of resolutions {5, 6, 7} stores indexvalue 7; index 1 of frame rates 7, 12, fast
    // stores 12.
    dialog.resolutionBox->setCurrentIndex(2);
    dialog.frameRateBox->setCurrentIndex(1);
    dialog.usernameEdit->setText(QStringLiteral("admin"));
    dialog.passwordEdit->setText(QStringLiteral("s3cret"));
    dialog.sensitivityBox->setValue(0);
    dialog.locationOverlayCheck->setChecked(true);
    dialog.dateTimeOverlayCheck->setChecked(false);
    dialog.stretchCheck->setChecked(true);
    dialog.proxyCheck->setChecked(true);
    dialog.okButton->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // OK is expected to clear the camera name that was set before the dialog opened.
    EXPECT_TRUE(camera.cameraName.isEmpty());
    EXPECT_EQ(camera.cameraLocation, QStringLiteral("Yard"));
    EXPECT_EQ(camera.httpAddress, QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(camera.cameraModel, QStringLiteral("Brand One"));
    EXPECT_EQ(camera.cameraResolution, 7);
    EXPECT_EQ(camera.frameRate, 12);
    EXPECT_EQ(camera.cameraUsername, QStringLiteral("admin"));
    EXPECT_EQ(camera.cameraPassword, QStringLiteral("s3cret"));
    EXPECT_EQ(camera.motionSensitivity(), 1) << "0 is stored as 1";
    EXPECT_TRUE(camera.cameraLocationOverlay);
    EXPECT_FALSE(camera.cameraDateTimeOverlay);
    EXPECT_TRUE(camera.stretchPicture);
    EXPECT_TRUE(camera.useProxy);
    // The camera's ConfigPost and PanTilt must equal the chosen model's, compared as serialised
    // text, and the stream is Brand One's, not that of the Brand Two the camera held.
    CameraModel *model = f.catalog.modelAt(0);
    EXPECT_EQ(XmlRecord::elementToText(camera.configPost().getAsXml()),
        XmlRecord::elementToText(model->configPost().getAsXml()));
    EXPECT_EQ(
        XmlRecord::elementToText(camera.panTilt().getAsXml()), XmlRecord::elementToText(model->panTilt().getAsXml()));
    EXPECT_EQ(camera.configPost().configStream, QStringLiteral("/one.mjpg"));

    // A frame rate that is no number is stored as 7.
    CameraOptionsDialog again(f.catalog, camera);
    // This dialog is never shown, yet clicking OK still stores, and the non-numeric fast becomes
    // 7.
    again.frameRateBox->setCurrentIndex(again.frameRateBox->findText(QStringLiteral("fast")));
    again.okButton->click();
    EXPECT_EQ(camera.frameRate, 7);
}

TEST(CameraOptionsDialog, CancelOrNoUsableModelLeavesTheCameraAsItWas)
{
    // Bare Model has frame rates but no resolutions, and the empty fixture has no models at all;
    // either way OK has no usable model.
    CatalogFixture f({modelXml("Brand", "One", {5}, {"7"}), modelXml("Bare", "Model", {}, {"7"})});
    CatalogFixture empty({});
    struct Case {
        const char *why;
        CameraCatalog *catalog;
        const char *model; // chosen; null: none
        bool cancel;
    };
    const Case cases[] = {
        {"cancel", &f.catalog, "Brand One", true},
        {"empty catalogue", &empty.catalog, nullptr, false},
        {"no resolution to choose", &f.catalog, "Bare Model", false},
    };
    for (const Case &c : cases) {
        CameraConfig camera;
        camera.cameraName = QStringLiteral("kept");
        const QString before = recordText(camera);
        CameraOptionsDialog dialog(*c.catalog, camera);
        dialog.show();
        if (c.model)
            dialog.modelBox->setCurrentIndex(dialog.modelBox->findText(QString::fromLatin1(c.model)));
        // The fields are edited before the button, so a store would show in the record text.
        dialog.locationEdit->setText(QStringLiteral("Changed"));
        dialog.passwordEdit->setText(QStringLiteral("changed"));
        dialog.sensitivityBox->setValue(8);
        (c.cancel ? dialog.cancelButton : dialog.okButton)->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.why;
        // Cancel hides the dialog while a refused OK keeps it visible; in every case the record
        // text equals the one taken before.
        EXPECT_EQ(dialog.isVisible(), !c.cancel) << c.why << ": without a usable model the dialog stays open";
        EXPECT_EQ(recordText(camera), before) << c.why;
    }
}

} // namespace
