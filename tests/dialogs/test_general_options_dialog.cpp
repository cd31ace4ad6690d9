// The general and default options: what each tab shows for the stored
// settings, what OK stores and pushes to the cameras, the fallbacks of
// unreadable numbers, "Apply settings to all cameras", and the font sample.

#include "modal_driver.h"
#include "qt_environment.h"
#include "test_support.h"

#include "config/station_config.h"
#include "dialogs/general_options_dialog.h"
#include "recording/avi_recorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using testsupport::ModalDriver;

namespace {

// Registers a global environment that supplies the QApplication for every test. The stored pointer
// exists only so that registration runs during static initialisation.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_general_options_dialog"));

// Each camera gets values that differ from the dialog's defaults: frame rate 25, sensitivity 3,
// both overlays off and codec "old codec". Tests can then tell what OK or "Apply settings to all
// cameras" pushed to the cameras and what they left alone.
struct GeneralFixture {
    QTemporaryDir dir;
    StationConfig config;

    explicit GeneralFixture(int cameras = 2)
    {
        for (int i = 0; i < cameras; ++i) {
            CameraConfig *camera = config.newCamera();
            camera->frameRate = 25;
            camera->setMotionSensitivity(3);
            camera->cameraLocationOverlay = false;
            camera->cameraDateTimeOverlay = false;
            camera->cameraCodec = QStringLiteral("old codec");
        }
    }
    // The program folder with a trailing '/'. The dialog uses it as the base for the default video
    // and images folders.
    QString program() const { return dir.path() + QLatin1Char('/'); }
    // Turns the whole configuration into XML text, so one comparison can detect any stored change.
    QString record() { return QString::fromStdString(XmlRecord::elementToText(config.getAsXml())); }
};

// Checks the fixed layout: object name, title, size, the six tab names, the first tab current, OK
// as the default button and no Cancel button. Every listed field must have its label's text as its
// accessible name and must be the buddy of a label with that same text. The three password fields
// must be masked.
TEST(GeneralOptionsDialog, SixTabsWithTheirControlsAnnouncedByTheirLabels)
{
    GeneralFixture f;
    GeneralOptionsDialog dialog(f.config, nullptr, f.program());
    EXPECT_EQ(dialog.objectName(), QStringLiteral("frmOptionsDefault"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("General and Default Options"));
    EXPECT_EQ(dialog.size(), QSize(459, 385));
    QStringList tabs;
    for (int i = 0; i < dialog.pages->count(); ++i)
        tabs << dialog.pages->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"General Options", "Default Camera Options", "Storage", "Proxy", "eMail", "FTP"}));
    EXPECT_EQ(dialog.pages->currentIndex(), 0);
    EXPECT_TRUE(dialog.okButton->isDefault());
    EXPECT_EQ(dialog.findChildren<QPushButton *>(QStringLiteral("btnCancel")).size(), 0) << "no Cancel button";

    const char *const fields[][2] = {{"cmbCodec", "Video Codec:"}, {"pnlSample", "Overlay Font:"},
        {"chkOverlayShadow", "Overlay Shadow:"},
        {"edtFramesBefore", "Number of frames to prepend before motion is sensed:"},
        {"edtFramesAfter", "Number of frames to append after motion was sensed:"}, {"cmbFrameRate", "Frame Rate:"},
        {"edtMotionSensitivity", "Motion Sensitivity:"}, {"chkOverlayLocation", "Location Overlay:"},
        {"chkOverlayDateTime", "Date and Time Overlay:"}, {"deFolderVideoFiles", "Folder for video files storage"},
        {"deFolderImageFiles", "Folder for motion detected still images"},
        {"seMinFreeSpace", "Stop recording if available freespace on disk drops below..."},
        {"seImageLimit", "Limit the maximum number of files for still images to..."},
        {"edtProxyServer", "Proxy Server:"}, {"edtProxyPort", "Proxy Port:"}, {"edtProxyUsername", "Proxy Username:"},
        {"edtProxyPassword", "Proxy Password:"}, {"edtMailRecipients", "Recipients"}, {"edtMailServer", "SMTP Server"},
        {"edtMailPort", "SMTP Port:"}, {"edtMailLogin", "SMTP Login"}, {"edtMailPassword", "SMTP Password:"},
        {"edtMailFrom", "From (email address)"}, {"edtFtpHost", "FTP Host"}, {"edtFtpPort", "FTP Port:"},
        {"edtFtpUsername", "Username"}, {"edtFtpPassword", "Password:"}, {"edtFtpRemoteFolder", "Remote Folder:"},
        {"cbProxyFtpType", "FTP Proxy Type:"}, {"edtProxyFTPPort", "FTP Port on Proxy Server:"},
        {"cbTransferMode", "Transfer Mode"}};
    for (const auto &pair : fields) {
        auto *field = dialog.findChild<QWidget *>(QString::fromLatin1(pair[0]));
        ASSERT_NE(field, nullptr) << pair[0];
        EXPECT_EQ(field->accessibleName(), QString::fromLatin1(pair[1])) << pair[0];
        // A field passes if any label in the dialog has it as buddy with matching text. Once
        // found, the flag stays true for the rest of the loop.
        bool buddy = false;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            buddy = buddy || (label->buddy() == field && label->text() == QString::fromLatin1(pair[1]));
        EXPECT_TRUE(buddy) << pair[0];
    }
    for (const char *masked : {"edtProxyPassword", "edtMailPassword", "edtFtpPassword"})
        EXPECT_EQ(dialog.findChild<QLineEdit *>(QString::fromLatin1(masked))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.mailEnabledCheck->text(), QStringLiteral("Send email when motion is detected"));
    EXPECT_EQ(dialog.ftpEnabledCheck->text(), QStringLiteral("FTP when motion is detected"));
    EXPECT_EQ(dialog.changeFontLink->text(), QStringLiteral("Change Font"));
    EXPECT_EQ(dialog.applyToAllLink->text(), QStringLiteral("Apply settings to all cameras"));
    QStringList kinds;
    for (int i = 0; i < dialog.ftpProxyTypeBox->count(); ++i)
        kinds << dialog.ftpProxyTypeBox->itemText(i);
    EXPECT_EQ(kinds,
        (QStringList{"None", "USER user@remotehost", "SITE remotehost", "OPEN", "USER user@firewalluser@hostname",
            "Transparent", "HTTP Proxy with FTP support"}));
    EXPECT_EQ(
        dialog.findChild<QToolButton *>(QStringLiteral("btnFolderVideoFiles"))->accessibleName().isEmpty(), false);
}

// The codec list is exactly what listCodecs(640, 480) returns, with "No Compression" first. A
// stored codec the list does not contain, or an empty one, selects "No Compression". OK writes the
// selection back and pushes it to the cameras; the first camera is checked. At least two codecs
// are needed so that index 1 is a real installed codec.
TEST(GeneralOptionsDialog, CodecsComeFromTheRecorderWithNoCompressionFirst)
{
    struct Case {
        QString stored;
        QString selected;
    };
    const QStringList installed = listCodecs(640, 480);
    ASSERT_GT(installed.size(), 1);
    const Case cases[] = {
        {installed.at(1), installed.at(1)},
        {QStringLiteral("XXXX Gone"), QStringLiteral("No Compression")},
        {QString(), QStringLiteral("No Compression")},
    };
    for (const Case &c : cases) {
        GeneralFixture f;
        f.config.defaultCodec = c.stored;
        GeneralOptionsDialog dialog(f.config, nullptr, f.program());
        EXPECT_EQ(dialog.codecBox->itemText(0), QStringLiteral("No Compression"));
        EXPECT_EQ(dialog.codecBox->count(), installed.size());
        EXPECT_EQ(dialog.codecBox->currentText(), c.selected) << c.stored.toStdString();
        dialog.okButton->click();
        EXPECT_EQ(f.config.defaultCodec, c.selected) << "replaced on OK";
        EXPECT_EQ(f.config.cameraAt(0)->cameraCodec, c.selected) << "pushed to the cameras";
    }
}

// Each stored value as the dialog shows it, and what confirming unchanged
// stores back: out-of-list and out-of-range values are replaced.
TEST(GeneralOptionsDialog, StoredValuesAreShownAndConfirmedAsTheFieldsRead)
{
    // Each case stores one value, reads what the dialog shows for it, clicks OK unchanged, and
    // reads back what was stored. "why" labels any failure.
    struct Case {
        const char *why;
        std::function<void(StationConfig &)> set;
        std::function<QString(GeneralOptionsDialog &)> shown;
        QString expectedShown;
        std::function<QString(StationConfig &)> stored;
        QString expectedStored;
    };
    const auto rateShown = [](GeneralOptionsDialog &d) { return d.frameRateBox->currentText(); };
    const auto rateStored = [](StationConfig &c) { return QString::number(c.defaultFrameRate); };
    // Worked cases: frame rate 10 is not in the list, so the box shows 7 and OK stores 7. Proxy
    // port 0 or -5 shows an empty field and stores 0. Any transfer mode other than 1 shows Active
    // and stores 0. FTP proxy kind 9 selects no item (index -1) and stores -1. ProxyIgnore has no
    // field and is emptied on OK. An image limit of 90000 is held to 50000.
    const Case cases[] = {
        {"frame rate 0 is Auto", [](StationConfig &c) { c.defaultFrameRate = 0; }, rateShown, "Auto", rateStored, "0"},
        {"frame rate 10 is not offered", [](StationConfig &c) { c.defaultFrameRate = 10; }, rateShown, "7", rateStored,
            "7"},
        {"frame rate 15", [](StationConfig &c) { c.defaultFrameRate = 15; }, rateShown, "15", rateStored, "15"},
        {"proxy port 0 shows empty", [](StationConfig &c) { c.proxyPort = 0; },
            [](GeneralOptionsDialog &d) { return d.proxyPortEdit->text(); }, "",
            [](StationConfig &c) { return QString::number(c.proxyPort); }, "0"},
        {"a negative proxy port too", [](StationConfig &c) { c.proxyPort = -5; },
            [](GeneralOptionsDialog &d) { return d.proxyPortEdit->text(); }, "",
            [](StationConfig &c) { return QString::number(c.proxyPort); }, "0"},
        {"proxy port 8080", [](StationConfig &c) { c.proxyPort = 8080; },
            [](GeneralOptionsDialog &d) { return d.proxyPortEdit->text(); }, "8080",
            [](StationConfig &c) { return QString::number(c.proxyPort); }, "8080"},
        {"transfer mode 5 is Active", [](StationConfig &c) { c.ftpTransferMode = 5; },
            [](GeneralOptionsDialog &d) { return d.transferModeBox->currentText(); }, "Active",
            [](StationConfig &c) { return QString::number(c.ftpTransferMode); }, "0"},
        {"transfer mode 1 is Passive", [](StationConfig &c) { c.ftpTransferMode = 1; },
            [](GeneralOptionsDialog &d) { return d.transferModeBox->currentText(); }, "Passive",
            [](StationConfig &c) { return QString::number(c.ftpTransferMode); }, "1"},
        {"an FTP proxy kind out of range selects none", [](StationConfig &c) { c.proxyFtpType = 9; },
            [](GeneralOptionsDialog &d) { return QString::number(d.ftpProxyTypeBox->currentIndex()); }, "-1",
            [](StationConfig &c) { return QString::number(c.proxyFtpType); }, "-1"},
        {"FTP proxy kind 6", [](StationConfig &c) { c.proxyFtpType = 6; },
            [](GeneralOptionsDialog &d) { return d.ftpProxyTypeBox->currentText(); }, "HTTP Proxy with FTP support",
            [](StationConfig &c) { return QString::number(c.proxyFtpType); }, "6"},
        {"ProxyIgnore is emptied", [](StationConfig &c) { c.proxyIgnore = QStringLiteral("localhost"); },
            [](GeneralOptionsDialog &) { return QString(); }, "", [](StationConfig &c) { return c.proxyIgnore; }, ""},
        {"sensitivity 0 shows 0 and is stored as 1", [](StationConfig &c) { c.setDefaultMotionSensitivity(0); },
            [](GeneralOptionsDialog &d) {
                // The spin box accepts and shows 0, yet the sensitivity stored after OK reads back
                // as 1.
                d.sensitivityBox->setValue(0);
                return d.sensitivityBox->text();
            },
            "0", [](StationConfig &c) { return QString::number(c.defaultMotionSensitivity()); }, "1"},
        {"an image limit above the range", [](StationConfig &c) { c.folderImageFileLimit = 90000; },
            [](GeneralOptionsDialog &d) { return d.imageLimitBox->text(); }, "50000",
            [](StationConfig &c) { return QString::number(c.folderImageFileLimit); }, "50000"},
        {"frames before motion", [](StationConfig &c) { c.defaultRecBeforeMotion = 33; },
            [](GeneralOptionsDialog &d) { return d.framesBeforeBox->text(); }, "33",
            [](StationConfig &c) { return QString::number(c.defaultRecBeforeMotion); }, "33"},
    };
    for (const Case &c : cases) {
        GeneralFixture f;
        c.set(f.config);
        GeneralOptionsDialog dialog(f.config, nullptr, f.program());
        EXPECT_EQ(c.shown(dialog), c.expectedShown) << c.why;
        dialog.okButton->click();
        EXPECT_EQ(c.stored(f.config), c.expectedStored) << c.why;
    }
}

// On OK the four port fields are read as numbers. Empty text, letters or a number too large for an
// int fall back to 25 for SMTP, 21 for FTP, 0 for the proxy and 21 for FTP on the proxy. The
// readable "2121" is stored in all four.
TEST(GeneralOptionsDialog, UnreadablePortsFallBack)
{
    struct Case {
        QString text;
        int smtp, ftp, proxy, ftpProxy;
    };
    const Case cases[] = {
        {QStringLiteral(""), 25, 21, 0, 21},
        {QStringLiteral("abc"), 25, 21, 0, 21},
        {QStringLiteral("99999999999"), 25, 21, 0, 21},
        {QStringLiteral("2121"), 2121, 2121, 2121, 2121},
    };
    for (const Case &c : cases) {
        GeneralFixture f;
        GeneralOptionsDialog dialog(f.config, nullptr, f.program());
        // The same text goes into all four fields, so one case checks every fallback at once.
        for (QLineEdit *edit : {dialog.mailPortEdit, dialog.ftpPortEdit, dialog.proxyPortEdit, dialog.ftpProxyPortEdit})
            edit->setText(c.text);
        dialog.okButton->click();
        EXPECT_EQ(f.config.emailSmtpPort, c.smtp) << c.text.toStdString();
        EXPECT_EQ(f.config.ftpPort, c.ftp) << c.text.toStdString();
        EXPECT_EQ(f.config.proxyPort, c.proxy) << c.text.toStdString();
        EXPECT_EQ(f.config.proxyFtpPort, c.ftpProxy) << c.text.toStdString();
    }
}

// A folder gets the "/" it lacks and the field shows it; an empty field
// stays empty; nothing is created on disk before the options are applied.
TEST(GeneralOptionsDialog, FoldersGetTheirDelimiter)
{
    // Empty stored folders show the program folder plus "video" or "images". On OK, a typed folder
    // gets its '/' both in the configuration and in the field. A cleared image field is stored
    // empty, and no folder is created on disk.
    GeneralFixture f;
    GeneralOptionsDialog dialog(f.config, nullptr, f.program());
    EXPECT_EQ(dialog.videoFolderEdit->text(), f.program() + QStringLiteral("video")) << "empty: beside the program";
    EXPECT_EQ(dialog.imageFolderEdit->text(), f.program() + QStringLiteral("images"));
    const QString rec = f.dir.filePath(QStringLiteral("rec"));
    dialog.videoFolderEdit->setText(rec);
    dialog.imageFolderEdit->clear();
    dialog.okButton->click();
    EXPECT_EQ(f.config.folderVideoFiles, rec + QLatin1Char('/'));
    EXPECT_EQ(dialog.videoFolderEdit->text(), rec + QLatin1Char('/'));
    EXPECT_EQ(f.config.folderImageFiles, QString());
    EXPECT_FALSE(QFileInfo::exists(rec));
}

// OK pushes codec, font, shadow and frame counts to every camera, never the
// frame rate, sensitivity or overlay flags.
TEST(GeneralOptionsDialog, OkPushesTheGeneralOptionsButNotTheDefaults)
{
    GeneralFixture f;
    GeneralOptionsDialog dialog(f.config, nullptr, f.program());
    // The colour 0x0000FF is stored as "clRed" in the font text written below.
    dialog.setOverlayFont({QStringLiteral("Courier"), 12, 0x0000FF});
    dialog.shadowCheck->setChecked(false);
    dialog.framesBeforeBox->setValue(20);
    dialog.framesAfterBox->setValue(30);
    // Only the defaults change here; each camera's frame rate, sensitivity and overlay flags must
    // keep the fixture values.
    dialog.frameRateBox->setCurrentText(QStringLiteral("1"));
    dialog.sensitivityBox->setValue(9);
    dialog.locationOverlayCheck->setChecked(true);
    dialog.dateTimeOverlayCheck->setChecked(true);
    dialog.okButton->click();
    EXPECT_EQ(f.config.defaultOverlayFont, QStringLiteral("Courier:12:clRed"));
    EXPECT_EQ(f.config.defaultFrameRate, 1);
    for (int i = 0; i < f.config.itemCount(); ++i) {
        const CameraConfig *camera = f.config.cameraAt(i);
        EXPECT_EQ(camera->cameraOverlayFont, QStringLiteral("Courier:12:clRed"));
        // The fixture sets no default codec, so the dialog selects "No Compression" and OK pushes
        // it.
        EXPECT_EQ(camera->cameraCodec, QStringLiteral("No Compression"));
        EXPECT_FALSE(camera->cameraShadowOverlay);
        EXPECT_EQ(camera->recBeforeMotion, 20);
        EXPECT_EQ(camera->recAfterMotion, 30);
        EXPECT_EQ(camera->frameRate, 25);
        EXPECT_EQ(camera->motionSensitivity(), 3);
        EXPECT_FALSE(camera->cameraLocationOverlay);
        EXPECT_FALSE(camera->cameraDateTimeOverlay);
    }
}

// Answering No shows the four defaults as chosen, and the configuration's XML stays identical.
// Answering Yes stores the defaults and every tab except the proxy tab, and sets each camera's
// frame rate, sensitivity and overlays. Closing with reject() keeps what was stored. The codec is
// left alone because only OK pushes it.
TEST(GeneralOptionsDialog, ApplyToAllCamerasAsksAndKeepsWhatItStoredWhenClosed)
{
    GeneralFixture f;
    f.config.proxyServer = QStringLiteral("old.proxy");
    const QString before = f.record();
    GeneralOptionsDialog dialog(f.config, nullptr, f.program());
    dialog.frameRateBox->setCurrentText(QStringLiteral("Auto"));
    dialog.sensitivityBox->setValue(8);
    dialog.locationOverlayCheck->setChecked(true);
    dialog.dateTimeOverlayCheck->setChecked(false);
    dialog.mailRecipientsEdit->setText(QStringLiteral("ops@example.org"));
    dialog.proxyServerEdit->setText(QStringLiteral("new.proxy"));
    ModalDriver driver;
    // Presets the button that will answer the confirmation raised by the next click.
    driver.answer(QMessageBox::No);
    dialog.applyToAllLink->click();
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(driver.texts.last(),
        QStringLiteral("Are you sure you wan to apply the following to all cameras?\n\n"
                       "Frame Rate: Auto\nMotion Sensitivity: 8\nLocation Overlay: On\n"
                       "Date Time Overlay: Off"));
    EXPECT_EQ(f.record(), before) << "No changes nothing";

    driver.answer(QMessageBox::Yes);
    dialog.applyToAllLink->click();
    // Closing without OK must not undo what Apply stored.
    dialog.reject(); // the window's close button
    EXPECT_EQ(f.config.defaultFrameRate, 0);
    EXPECT_EQ(f.config.emailRecipients, QStringLiteral("ops@example.org")) << "every tab but the proxy";
    EXPECT_EQ(f.config.proxyServer, QStringLiteral("old.proxy"));
    for (int i = 0; i < f.config.itemCount(); ++i) {
        const CameraConfig *camera = f.config.cameraAt(i);
        EXPECT_EQ(camera->frameRate, 0);
        EXPECT_EQ(camera->motionSensitivity(), 8);
        EXPECT_TRUE(camera->cameraLocationOverlay);
        EXPECT_FALSE(camera->cameraDateTimeOverlay);
        EXPECT_EQ(camera->cameraCodec, QStringLiteral("old codec")) << "pushed on OK only";
    }
}

// The sample's background turns black behind the bright named colours (white, aqua, silver) and
// stays white behind the others, yellow included. Numeric "$" colours are judged the same way. The
// sample text is the font name and size, as in "Arial 10pt".
TEST(GeneralOptionsDialog, TheSampleIsDarkBehindABrightFontColour)
{
    struct Case {
        const char *colour;
        bool black;
    };
    // The two "$" cases show that numeric colours land on either side of the cut.
    const Case cases[] = {{"clWhite", true}, {"clAqua", true}, {"clSilver", true}, {"clYellow", false},
        {"clRed", false}, {"clNavy", false}, {"clGray", false}, {"$00808081", true}, {"$80000005", false}};
    for (const Case &c : cases) {
        GeneralFixture f;
        f.config.defaultOverlayFont = QStringLiteral("Arial:10:") + QString::fromLatin1(c.colour);
        GeneralOptionsDialog dialog(f.config, nullptr, f.program());
        EXPECT_EQ(dialog.sample->text(), QStringLiteral("Arial 10pt"));
        EXPECT_EQ(dialog.sample->palette().color(QPalette::Window), c.black ? QColor(Qt::black) : QColor(Qt::white))
            << c.colour;
    }
}

// "Change Font": the chosen size and colour reach the sample and, on OK,
// the stored font; the style is not kept.
TEST(GeneralOptionsDialog, TheFontPickerChoosesNameSizeAndColour)
{
    GeneralFixture f;
    f.config.defaultOverlayFont = QStringLiteral("Arial:8:clYellow");
    GeneralOptionsDialog dialog(f.config, nullptr, f.program());
    ModalDriver driver;
    // Raises the size to 14, sets bold, and picks Aqua before accepting. The sample then ends in "
    // 14pt" and turns black because Aqua is bright. On OK the stored text keeps the stored name
    // and drops the bold style.
    driver.then<OverlayFontDialog>([](OverlayFontDialog *picker) {
        QFont font = picker->fontPicker->currentFont();
        font.setPointSize(14);
        font.setBold(true);
        picker->fontPicker->setCurrentFont(font);
        picker->colorBox->setCurrentIndex(picker->colorBox->findText(QStringLiteral("Aqua")));
        picker->accept();
    });
    dialog.changeFontLink->click();
    ASSERT_TRUE(driver.done());
    EXPECT_TRUE(dialog.sample->text().endsWith(QStringLiteral(" 14pt"))) << dialog.sample->text().toStdString();
    EXPECT_EQ(dialog.sample->palette().color(QPalette::Window), QColor(Qt::black));
    dialog.okButton->click();
    // The family was not changed: the stored name stays, even where this
    // machine shows a substitute for it.
    EXPECT_EQ(f.config.defaultOverlayFont, QStringLiteral("Arial:14:clAqua"));

    // Cancelled, the font stays; a colour without a name is offered as stored.
    f.config.defaultOverlayFont = QStringLiteral("Arial:9:$00123456");
    GeneralOptionsDialog again(f.config, nullptr, f.program());
    // A numeric colour with no name appears in the colour box as its stored text. Rejecting leaves
    // the font exactly as it was parsed from the configuration.
    driver.then<OverlayFontDialog>([](OverlayFontDialog *picker) {
        EXPECT_EQ(picker->colorBox->currentText(), QStringLiteral("$00123456"));
        picker->reject();
    });
    again.changeFontLink->click();
    EXPECT_EQ(again.overlayFont(), (FontSpec{QStringLiteral("Arial"), 9, 0x123456}));
}

} // namespace
