// The options round trip through the real main window: the Options button
// opens the dialogs on a copy of the live configuration, OK applies it to
// the running cameras and the file, Cancel leaves both alone. The cameras
// are the simulator's, over 127.0.0.1.

#include "camera_fixture.h"
#include "camsim.h"
#include "modal_driver.h"
#include "small_file_system.h"
#include "test_support.h"

#include "app/main_window.h"
#include "config/station_config.h"
#include "dialogs/camera_options_dialog.h"
#include "dialogs/general_options_dialog.h"
#include "dialogs/options_dialog.h"
#include "events/event_store.h"
#include "station_application.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using cameratest::setSimulatorModel;
using cameratest::waitUntil;
using testsupport::ModalDriver;
using testsupport::readFile;

namespace {

class OptionsRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object, so each test makes sure one exists before anything
        // else; the catalogue is then copied into the fresh temporary folder beside the path that
        // program() returns.
        testsupport::stationApplication();
        // The catalogue travels beside the program.
        ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + QStringLiteral("/data/kq_cameraconfigdata.xml"),
            m_dir.filePath(QStringLiteral("kq_cameraconfigdata.xml"))));
    }
    // program() is only a path inside the temporary folder, and configuration() is the same path
    // with ".xml" added; tests read that file to see what OK wrote or what Cancel left.
    QString program() const { return m_dir.filePath(QStringLiteral("uoculant")); }
    QString configuration() const { return m_dir.filePath(QStringLiteral("uoculant.xml")); }

    // A configuration file of cameras at these addresses.
    void writeCameras(const QStringList &addresses)
    {
        // Camera i is written with location "Cam(i+1)", so two addresses give Cam1 and Cam2, both
        // at frame rate 5.
        StationConfig config;
        for (int i = 0; i < addresses.size(); ++i) {
            CameraConfig *camera = config.newCamera();
            setSimulatorModel(*camera);
            camera->httpAddress = addresses.at(i);
            camera->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
            // The first test expects the camera dialog to show this 5 before it changes the rate
            // to 10.
            camera->frameRate = 5;
            camera->cameraCodec = QStringLiteral("MJPG Motion JPEG");
            // Each password starts with the same prefix and ends with the camera's number, so the
            // final log check in the first test catches either camera's password.
            camera->cameraPassword = QStringLiteral("s3cret-cam%1").arg(i + 1);
        }
        config.saveConfiguration(configuration());
    }

    // Counts matching lines, not matches: a bool adds 0 or 1 per line. With the lines "GET
    // /video.mjpg camera=1" and "POST /config camera=2", the text "camera=1" counts 1.
    static int linesWith(testsupport::CamSim &sim, const QString &text)
    {
        int count = 0;
        for (const QString &line : sim.lines())
            count += line.contains(text);
        return count;
    }

    // The folder goes with the fixture, so a test starts with no configuration file unless
    // writeCameras or the test itself writes one.
    QTemporaryDir m_dir;
};

// False for a null view as well as for one with no picture yet, so it can be polled before the
// first frame arrives.
bool showsPicture(CameraView *view) { return view && !view->displayedPicture().isNull(); }

// The operator changes one camera's frame rate: only that camera is
// rebuilt and sent its new configuration; the other keeps its connection
// and its frames; the file holds the change.
TEST_F(OptionsRoundTrip, AFrameRateChangeRestartsOnlyThatCamera)
{
    testsupport::CamSim sim;
    // The same size and rate are given twice, and the test then uses sim.address(1) and
    // sim.address(2) as Cam1 and Cam2.
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10", "--camera", "--size", "160x120", "--fps", "10"}));
    writeCameras({sim.address(1), sim.address(2)});
    MainWindow form(program());
    form.show();
    CameraViewList *views = form.viewList();
    ASSERT_EQ(views->count(), 2);
    // Both cameras run before the options open, so the test can tell a rebuilt view from one that
    // kept streaming.
    views->switchCameras(true, true);
    ASSERT_TRUE(
        waitUntil([&] { return showsPicture(views->items(0)->view()) && showsPicture(views->items(1)->view()); }));
    // A QPointer turns null when its view is destroyed, and that is how the test tells replaced
    // from kept.
    QPointer<CameraView> kept = views->items(0)->view();
    QPointer<CameraView> changed = views->items(1)->view();
    // There has been one stream request for camera 1 so far; a larger count later would mean it
    // reconnected during the round trip.
    const int getsBefore = linesWith(sim, QStringLiteral("GET /video.mjpg camera=1"));
    ASSERT_EQ(getsBefore, 1);

    // The steps are queued in the order the dialogs are expected to open: first the options list,
    // then the camera dialog that configureAction opens from inside it.
    ModalDriver driver;
    driver.then<OptionsDialog>([](OptionsDialog *options) {
        // Row 1 is the second camera, Cam2.
        options->selectRow(1);
        options->configureAction->trigger(); // the camera dialog's step runs meanwhile
        options->okButton->click();
    });
    driver.then<CameraOptionsDialog>([](CameraOptionsDialog *camera) {
        // The dialog works on a copy of the live configuration, so it starts from the 5 written by
        // writeCameras.
        EXPECT_EQ(camera->frameRateBox->currentText(), QStringLiteral("5"));
        camera->frameRateBox->setCurrentText(QStringLiteral("10"));
        camera->okButton->click();
    });
    // All dialog work happens inside this click; afterwards done() must report that every queued
    // step ran, and any entries in unexpected are printed.
    form.optionsButton->click();
    ASSERT_TRUE(driver.done());
    ASSERT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(' ').toStdString();

    // The changed camera: a new view, switched off while its configuration goes to it.
    EXPECT_TRUE(changed.isNull());
    // The old view of camera 2 is gone, and the new view at index 1 stays off while its
    // configuration is posted to it.
    ASSERT_EQ(views->count(), 2);
    EXPECT_FALSE(views->items(1)->view()->switchedOn());
    // This waits for the simulator's POST for camera 2, and the posted text must carry the new
    // rate 10.
    const QString post = cameratest::waitForSimLine(sim, QStringLiteral("POST /config camera=2"));
    EXPECT_TRUE(post.contains(QStringLiteral("framerate=10"))) << post.toStdString();
    // The other camera: the same view on the same connection, still receiving.
    ASSERT_FALSE(kept.isNull());
    // Camera 1 must keep the same view object and stay switched on.
    EXPECT_EQ(views->items(0)->view(), kept.data());
    EXPECT_TRUE(kept->switchedOn());
    // More than three new frames after this point show that camera 1 is still receiving on its old
    // connection.
    const int64_t frames = kept->pipeline()->frameCounter();
    EXPECT_TRUE(waitUntil([&] { return kept->pipeline()->frameCounter() > frames + 3; }));
    EXPECT_EQ(linesWith(sim, QStringLiteral("GET /video.mjpg camera=1")), getsBefore) << "camera 1 reconnected";
    EXPECT_EQ(linesWith(sim, QStringLiteral("POST /config camera=1")), 0);

    // Reading the file back: camera 0 still has 5, camera 1 has 10, and its location is unchanged.
    StationConfig written;
    written.loadConfiguration(configuration());
    ASSERT_EQ(written.itemCount(), 2);
    EXPECT_EQ(written.cameraAt(0)->frameRate, 5);
    EXPECT_EQ(written.cameraAt(1)->frameRate, 10);
    EXPECT_EQ(written.cameraAt(1)->cameraLocation, QStringLiteral("Cam2"));

    // Cameras are switched off before closing, and the log is read only after close, so it is
    // complete.
    views->switchCameras(false, true);
    EXPECT_TRUE(form.close());
    const QByteArray log = readFile(form.logFileName());
    // Neither camera's password may appear anywhere in the log.
    EXPECT_FALSE(log.contains("s3cret-cam")) << log.toStdString();
}

// A newcomer's path: an empty station, a camera added from the catalogue
// with its address and location, confirmed, switched on: its picture shows.
TEST_F(OptionsRoundTrip, AnEmptyStationGetsACameraFromTheCatalogueAndSeesItsPicture)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    MainWindow form(program());
    form.show();
    // No configuration file exists in the fresh folder, so the window starts with no cameras.
    ASSERT_EQ(form.viewList()->count(), 0);

    ModalDriver driver;
    driver.then<OptionsDialog>([](OptionsDialog *options) {
        // The click on addNewCameraLink opens the camera dialog, and okButton is clicked once that
        // dialog is done.
        options->addNewCameraLink->click();
        options->okButton->click();
    });
    driver.then<CameraOptionsDialog>([&sim](CameraOptionsDialog *camera) {
        camera->locationEdit->setText(QStringLiteral("Front Door"));
        camera->addressEdit->setText(sim.address());
        // The model is picked by its catalogue text; findText gives -1 when the text is absent,
        // which would leave no model chosen.
        camera->modelBox->setCurrentIndex(camera->modelBox->findText(QStringLiteral("uOculant Camera Simulator")));
        camera->okButton->click();
    });
    form.optionsButton->click();
    ASSERT_TRUE(driver.done());

    ASSERT_EQ(form.viewList()->count(), 1);
    CameraView *view = form.viewList()->items(0)->view();
    // The header joins the camera's number and location: the first camera at "Front Door" reads "1
    // - Front Door".
    EXPECT_EQ(view->headerText(), QStringLiteral("1 - Front Door"));
    auto *onOff = view->findChild<QToolButton *>(QStringLiteral("btnModeOn"));
    ASSERT_NE(onOff, nullptr);
    onOff->click();
    EXPECT_TRUE(waitUntil([&] { return showsPicture(view); }));
    // A camera that has just been added is only streamed from, so the simulator must have seen no
    // POST of any kind.
    EXPECT_EQ(linesWith(sim, QStringLiteral("POST")), 0) << "a new camera is not reconfigured";

    // Besides the typed location and address, the file must hold the model and the stream path
    // "/video.mjpg" taken from the catalogue.
    const QByteArray file = readFile(configuration());
    EXPECT_TRUE(file.contains("<CameraLocation>Front Door</CameraLocation>")) << file.toStdString();
    EXPECT_TRUE(file.contains("<CameraModel>uOculant Camera Simulator</CameraModel>"));
    EXPECT_TRUE(file.contains("<ConfigStream>/video.mjpg</ConfigStream>"));
    EXPECT_TRUE(file.contains("<HTTPAddress>" + sim.address().toUtf8() + "</HTTPAddress>"));
    // The second click switches the camera off before the window is destroyed.
    onOff->click();
}

// Cancel after adding, removing and changing the general options leaves
// the running cameras, the live settings and the disk as they were.
TEST_F(OptionsRoundTrip, CancelChangesNothing)
{
    writeCameras({QStringLiteral("127.0.0.1:1")});
    MainWindow form(program());
    form.show();
    // These are the file's bytes before any dialog; after Cancel the file must match them byte for
    // byte.
    const QByteArray before = readFile(configuration());
    ASSERT_FALSE(before.isEmpty());
    // Seeing the same guid afterwards shows the original entry survived, not a new entry in its
    // place.
    const QString guid = form.viewList()->items(0)->configuration->guid;
    const QString newFolder = m_dir.filePath(QStringLiteral("elsewhere"));

    ModalDriver driver;
    driver.then<OptionsDialog>([](OptionsDialog *options) {
        options->addNewCameraLink->click();
        options->selectRow(0);
        options->deleteAction->trigger();
        options->generalOptionsLink->click();
        // One camera was added and one deleted, so the working list shows one row before Cancel.
        EXPECT_EQ(options->cameraList->topLevelItemCount(), 1);
        options->cancelButton->click();
    });
    driver.then<CameraOptionsDialog>([](CameraOptionsDialog *camera) {
        camera->locationEdit->setText(QStringLiteral("Added"));
        camera->modelBox->setCurrentIndex(0);
        camera->okButton->click();
    });
    // A message box is expected between the camera dialog and the general options, which is where
    // deleteAction runs; it is answered with Yes.
    driver.answer(QMessageBox::Yes);
    driver.then<GeneralOptionsDialog>([&newFolder](GeneralOptionsDialog *general) {
        general->mailPortEdit->setText(QStringLiteral("2525"));
        // This folder does not exist yet; after Cancel it must still not exist.
        general->videoFolderEdit->setText(newFolder);
        general->okButton->click();
    });
    form.optionsButton->click();
    ASSERT_TRUE(driver.done());

    // After Cancel the file bytes are unchanged, and the live SMTP port is still 25 rather than
    // the 2525 typed in.
    EXPECT_EQ(readFile(configuration()), before);
    EXPECT_FALSE(QFileInfo::exists(newFolder));
    ASSERT_EQ(form.viewList()->count(), 1);
    EXPECT_EQ(form.viewList()->items(0)->configuration->guid, guid);
    EXPECT_EQ(form.viewList()->stationConfig().emailSmtpPort, 25);
}

// Confirmed general options reach the live settings, the event store and
// the file in the file's own text forms; a new folder is created then.
TEST_F(OptionsRoundTrip, ConfirmedGeneralOptionsReachTheFile)
{
    writeCameras({QStringLiteral("127.0.0.1:1")});
    MainWindow form(program());
    form.show();
    const QString newFolder = m_dir.filePath(QStringLiteral("recordings"));

    ModalDriver driver;
    driver.then<OptionsDialog>([](OptionsDialog *options) {
        options->generalOptionsLink->click();
        options->okButton->click();
    });
    driver.then<GeneralOptionsDialog>([&newFolder](GeneralOptionsDialog *general) {
        // "Auto" is written as 0 in DefFrameRate.
        general->frameRateBox->setCurrentText(QStringLiteral("Auto"));
        // A checked box is written as -1 in EmailActive, not 1.
        general->mailEnabledCheck->setChecked(true);
        general->mailPortEdit->setText(QStringLiteral("2525"));
        general->mailPasswordEdit->setText(QStringLiteral("s3cret-mail"));
        // Text that is not a number ends up as ProxyPort 0 rather than blocking OK.
        general->proxyPortEdit->setText(QStringLiteral("not a port"));
        general->transferModeBox->setCurrentIndex(1);
        general->imageLimitBox->setValue(300);
        // The folder is typed without a trailing slash and is written with one: ".../recordings"
        // becomes ".../recordings/".
        general->videoFolderEdit->setText(newFolder);
        general->okButton->click();
    });
    form.optionsButton->click();
    ASSERT_TRUE(driver.done());

    const QByteArray file = readFile(configuration());
    // Each element matches one field set above, and ProxyIgnore is still empty.
    for (const QByteArray &element : {QByteArray("<DefFrameRate>0</DefFrameRate>"),
             QByteArray("<EmailActive>-1</EmailActive>"), QByteArray("<SmtpPort>2525</SmtpPort>"),
             QByteArray("<ProxyPort>0</ProxyPort>"), QByteArray("<ProxyIgnore></ProxyIgnore>"),
             QByteArray("<FtpTransferMode>1</FtpTransferMode>"), QByteArray("<FolderImageLimit>300</FolderImageLimit>"),
             "<FolderVideo>" + newFolder.toUtf8() + "/</FolderVideo>"})
        EXPECT_TRUE(file.contains(element)) << element.toStdString();
    // The new video folder exists on disk once OK is confirmed.
    EXPECT_TRUE(QFileInfo(newFolder).isDir());
    // The image limit of 300 reaches the event store as its maximum number of events.
    EXPECT_EQ(form.eventStore()->maxEvents(), 300);
    EXPECT_TRUE(form.viewList()->stationConfig().emailEnabled);
    // The mail password must not appear in the log.
    EXPECT_FALSE(readFile(form.logFileName()).contains("s3cret-mail"));
}

// Options confirmed while the disk is full: they are in use, the file is
// left whole, and the operator is told why in plain words.
TEST_F(OptionsRoundTrip, OptionsThatCannotBeSavedAreToldAndStayInUse)
{
    testsupport::SmallFileSystem disk("4m");
    // Where the small file system cannot be mounted, the test is skipped and the reason is
    // printed.
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString file = disk.filePath(QStringLiteral("uoculant.xml"));
    {
        StationConfig config;
        config.newCamera()->cameraLocation = QStringLiteral("Door");
        config.saveConfiguration(file);
    }
    MainWindow form(disk.filePath(QStringLiteral("uoculant")));
    form.show();
    // The file is read after the window has started, so any write made during start-up is already
    // part of the bytes compared later.
    const QByteArray before = readFile(file);
    // After fill() the next save has no room and fails.
    ASSERT_TRUE(disk.fill());

    ModalDriver driver;
    driver.then<OptionsDialog>([](OptionsDialog *options) {
        options->generalOptionsLink->click();
        options->okButton->click();
    });
    driver.then<GeneralOptionsDialog>([](GeneralOptionsDialog *general) {
        general->mailPortEdit->setText(QStringLiteral("2525"));
        general->okButton->click();
    });
    // Stderr is captured and thrown away around the click, so output from the failed save stays
    // out of the test output.
    testing::internal::CaptureStderr();
    form.optionsButton->click();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(driver.done());

    // The new port is in use even though it could not be saved.
    EXPECT_EQ(form.viewList()->stationConfig().emailSmtpPort, 2525);
    EXPECT_EQ(readFile(file), before);
    // The message box is found by its object name among the window's children, and it is still
    // open after the dialogs have ended; its text must name the file.
    auto *told = form.findChild<QMessageBox *>(QStringLiteral("SaveFailure"));
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->isVisible());
    EXPECT_TRUE(told->text().contains(file)) << told->text().toStdString();
    told->close();
    // The message is closed and the space freed before the disk goes away.
    disk.release();
}

} // namespace
