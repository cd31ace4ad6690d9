// The view list: building, synchronising with an edited copy of the
// configuration (additions, removals, changes, order), selection, stopping a
// hanging camera, and the window places written at the end.

#include "camera_fixture.h"
#include "camsim.h"

#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "qt_environment.h"

using namespace cameratest;

namespace {

// Tests the camera view list against a configuration file written into a temporary folder.
// ListFixture saves a station of n cameras, builds the list on a scroll area and records the
// list's events. Most tests then edit a copy of the configuration, as the options dialog would,
// and hand it to synchronize. expectInOrder checks afterwards that slot i holds the i-th camera,
// that its view shows that configuration and that IDs run on from 1. Tests that need a real stream
// use the camera simulator; the others use an address nobody listens on and hand frames in
// directly.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_views_list"));

// A plain 160 by 120 frame, handed to a switched-on pipeline in place of a camera's picture before
// a recording mode is asked for.
QImage frame()
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    return image;
}

// dir is declared first and so destroyed last: the folder must outlive the list, whose destruction
// writes the configuration file back into it.
struct ListFixture {
    QTemporaryDir dir;
    QScrollArea box;
    std::unique_ptr<CameraViewList> list;
    EventSink sink;

    // The same path serves the fixture's save, the list's load and the read-back after the list is
    // gone.
    QString fileName() const { return dir.path() + QStringLiteral("/uoculant.xml"); }

    // A configuration file of n cameras whose addresses nobody listens on.
    explicit ListFixture(int cameras, const QString &address = QStringLiteral("127.0.0.1:1"))
    {
        box.resize(1000, 800);
        {
            // The configuration is scoped so that it is saved and destroyed before the list is
            // made; the list then works only on what it loads from the file.
            StationConfig config;
            config.folderVideoFiles = dir.path() + QStringLiteral("/video/");
            config.folderImageFiles = dir.path() + QStringLiteral("/images/");
            for (int i = 0; i < cameras; ++i) {
                CameraConfig *c = config.newCamera();
                setSimulatorModel(*c);
                c->httpAddress = address;
                c->cameraLocation = QStringLiteral("Cam%1").arg(i + 1);
                // A real codec name, since a blank one or "No Compression" would refuse the
                // recording modes some tests enter.
                c->cameraCodec = QStringLiteral("MJPG Motion JPEG");
                c->frameRate = 10;
                // Places step by 20 pixels per camera, so the third camera's host should open at
                // (50, 50).
                c->windowLeft = 10 + 20 * i;
                c->windowTop = 10 + 20 * i;
            }
            config.saveConfiguration(fileName());
        }
        list = std::make_unique<CameraViewList>(&box, fileName());
        sink.listen(list.get());
        list->buildViews();
    }
    ~ListFixture()
    {
        // The list goes first, since its destruction writes window places into the file; message
        // boxes a view raised are closed afterwards so none is left for the next test.
        list.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *mb = qobject_cast<QMessageBox *>(w))
                mb->close();
    }

    // The options dialog's working copy.
    std::unique_ptr<StationConfig> copy()
    {
        // The list's live configuration stays untouched until synchronize is given this copy.
        auto copy = std::make_unique<StationConfig>();
        copy->assignFrom(list->stationConfig());
        return copy;
    }

    // Views and configurations stand in the same order.
    void expectInOrder()
    {
        StationConfig &config = list->stationConfig();
        // Being an ASSERT inside a helper, a count mismatch leaves only this helper, not the
        // calling test.
        ASSERT_EQ(list->count(), config.itemCount());
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_EQ(list->items(i)->configuration, config.cameraAt(i));
            EXPECT_EQ(list->items(i)->view()->configuration(), config.cameraAt(i));
            // IDs are one-based and follow the order, so index 2 must carry ID 3.
            EXPECT_EQ(config.cameraAt(i)->cameraId, i + 1);
        }
    }
};

TEST(CameraViewList, BuildsOneViewPerCameraInFileOrder)
{
    ListFixture f(3);
    ASSERT_EQ(f.list->count(), 3);
    f.expectInOrder();
    for (int i = 0; i < 3; ++i) {
        CameraSlot *form = f.list->items(i);
        EXPECT_EQ(form->view()->headerText(), QStringLiteral("%1 - Cam%1").arg(i + 1));
        EXPECT_EQ(form->host->geometry().topLeft(), QPoint(10 + 20 * i, 10 + 20 * i));
        EXPECT_EQ(form->host->size(), QSize(340, 260));
        EXPECT_EQ(form->host->minimumSize(), QSize(120, 100));
        EXPECT_FALSE(form->view()->switchedOn()) << "every camera starts switched off";
    }
    // Indexes past either end give nullptr rather than failing.
    EXPECT_EQ(f.list->items(3), nullptr);
    EXPECT_EQ(f.list->items(-1), nullptr);
    EXPECT_TRUE(f.list->allSwitchedOff());

    // Selection follows the camera ID; the last flagged view is the selected one.
    int notified = -1;
    QObject::connect(f.list.get(), &CameraViewList::viewSelected, [&](int index) { notified = index; });
    // Selecting with ID 2 makes index 1 selected; the following switchCameras then switches on
    // only that view, leaving index 0 off.
    f.list->selectCamera(f.list->items(1)->view(), 2);
    EXPECT_EQ(f.list->selectedIndex(), 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(f.list->selectedHost(), f.list->items(1)->host);
    f.list->switchCameras(true, false);
    EXPECT_TRUE(f.list->items(1)->view()->switchedOn());
    EXPECT_FALSE(f.list->items(0)->view()->switchedOn());
    EXPECT_FALSE(f.list->allSwitchedOff());
}

TEST(CameraViewList, SynchronizeAddsAndRemoves)
{
    ListFixture f(3);
    auto copy = f.copy();
    const QString removed = copy->cameraAt(1)->guid;
    // Removing the second camera moves Cam3 to index 1; the copy is renumbered by hand, so its
    // header is expected as "2 - Cam3".
    copy->removeItem(copy->cameraAt(1));
    copy->cameraAt(1)->cameraId = 2; // the dialog renumbers
    // The new camera lands third, gets ID 3, and its window fields set the geometry its host
    // window must open with.
    CameraConfig *added = copy->newCamera();
    setSimulatorModel(*added);
    added->cameraLocation = QStringLiteral("Added");
    added->windowLeft = 400;
    added->windowTop = 300;
    added->windowWidth = 250;
    added->windowHeight = 200;

    f.list->synchronize(*copy);
    f.expectInOrder();
    EXPECT_EQ(f.list->count(), 3);
    EXPECT_EQ(f.list->findByGuid(removed), nullptr);
    CameraSlot *form = f.list->findByGuid(added->guid);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->host->geometry(), QRect(400, 300, 250, 200));
    EXPECT_EQ(form->view()->headerText(), "3 - Added");
    EXPECT_EQ(f.list->items(1)->view()->headerText(), "2 - Cam3");
}

// A file written elsewhere with more cameras than the station runs: a
// change to one without a view still reaches the configuration and the file.
TEST(CameraViewList, AChangeToACameraWithoutAViewIsKept)
{
    // Enough cameras to fill every view; the one added straight to the live configuration sits
    // past the last view, so it has none.
    ListFixture f(StationConfig::kMaxCameras);
    StationConfig &live = f.list->stationConfig();
    auto *extra = new CameraConfig;
    extra->cameraId = live.itemCount() + 1;
    extra->cameraLocation = QStringLiteral("Extra");
    live.addCamera(extra);
    auto copy = f.copy();
    // Index itemCount() - 1 is that extra camera: its changes can reach the configuration only
    // through the copy, not through a view.
    copy->cameraAt(live.itemCount() - 1)->cameraLocation = QStringLiteral("Renamed");
    copy->cameraAt(live.itemCount() - 1)->frameRate = 3;
    f.list->synchronize(*copy);
    EXPECT_EQ(f.list->count(), CameraViewList::kMaxViews);
    ASSERT_EQ(live.itemCount(), StationConfig::kMaxCameras + 1);
    EXPECT_EQ(live.cameraAt(live.itemCount() - 1)->cameraLocation, QStringLiteral("Renamed"));
    EXPECT_EQ(live.cameraAt(live.itemCount() - 1)->frameRate, 3);
}

TEST(CameraViewList, MovingTheLastCameraToTheTopKeepsPlacesWithTheirCameras)
{
    ListFixture f(4);
    std::map<QString, QRect> places;
    for (int i = 0; i < 4; ++i) {
        const QRect place(30 * i + 5, 40 * i + 7, 200 + i, 150 + i);
        f.list->items(i)->host->setGeometry(place);
        places[f.list->items(i)->configuration->guid] = place;
    }
    std::vector<CameraView *> viewsBefore;
    viewsBefore.reserve(4);
    for (int i = 0; i < 4; ++i)
        viewsBefore.push_back(f.list->items(i)->view());

    auto copy = f.copy();
    // moveCamera returns the camera's new index, so the loop steps 3, 2, 1 and stops at 0 with
    // Cam4 on top.
    for (int index = 3; index > 0;)
        index = copy->moveCamera(MoveDirection::Up, index);
    const QString top = copy->cameraAt(0)->guid;
    f.list->synchronize(*copy);
    f.expectInOrder();
    EXPECT_EQ(f.list->items(0)->configuration->guid, top);
    EXPECT_EQ(f.list->items(0)->view()->headerText(), "1 - Cam4");
    // Only IDs changed: no view was rebuilt.
    EXPECT_EQ(f.list->items(0)->view(), viewsBefore[3]);

    // The places are keyed by guid, so after the reorder each camera's written window fields must
    // still match the place its own host had.
    f.list.reset(); // writes every host window's place into its camera
    StationConfig written;
    written.loadConfiguration(f.fileName());
    ASSERT_EQ(written.itemCount(), 4);
    EXPECT_EQ(written.cameraAt(0)->guid, top);
    for (int i = 0; i < 4; ++i) {
        const CameraConfig *c = written.cameraAt(i);
        const QRect place = places[c->guid];
        EXPECT_EQ(QRect(c->windowLeft, c->windowTop, c->windowWidth, c->windowHeight), place) << i;
    }
}

TEST(CameraViewList, LocationChangeEndsARecordingButNotALiveView)
{
    ListFixture f(2);
    for (int i = 0; i < 2; ++i) {
        f.list->items(i)->pipeline()->switchCamera(true, false);
        f.list->items(i)->pipeline()->frameReceived(frame(), {});
    }
    // Camera 1 records continuously; camera 2 stays in Live View.
    f.list->selectCamera(nullptr, 1);
    // Selection is by camera ID alone here; the mode then applies to that selected camera, leaving
    // camera 2 in Live View.
    f.list->setCameraMode(CameraMode::ContinuousRecording, false);
    CameraView *recording = f.list->items(0)->view();
    CameraView *live = f.list->items(1)->view();
    ASSERT_EQ(recording->mode(), CameraMode::ContinuousRecording);
    const QString file = recording->recordingFileName();
    // Events are cleared so that only those raised by synchronize are compared at the end.
    f.sink.events.clear();

    auto copy = f.copy();
    copy->cameraAt(0)->cameraLocation = QStringLiteral("North Gate");
    copy->cameraAt(1)->cameraLocation = QStringLiteral("South Gate");
    f.list->synchronize(*copy);

    EXPECT_EQ(f.list->items(0)->view(), recording) << "not rebuilt";
    EXPECT_EQ(recording->mode(), CameraMode::Live);
    EXPECT_TRUE(recording->switchedOn());
    EXPECT_EQ(f.list->items(0)->mode(), CameraMode::Live);
    EXPECT_TRUE(recording->recordingFileName().isEmpty());
    EXPECT_EQ(recording->headerText(), "1 - North Gate");
    EXPECT_EQ(f.list->findByRecordingFile(file), nullptr);

    EXPECT_EQ(f.list->items(1)->view(), live);
    EXPECT_TRUE(live->switchedOn());
    EXPECT_EQ(live->mode(), CameraMode::Live);
    EXPECT_EQ(live->headerText(), "2 - South Gate");
    // A single event of type 3, raised when the first camera leaves continuous recording for Live
    // View; the live camera raises nothing.
    EXPECT_EQ(f.sink.types(), (std::vector<int>{3})) << "only the recording ended";
}

TEST(CameraViewList, FrameRateChangeRebuildsAtTheSamePlaceAndUploads)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "5"}));
    ListFixture f(2, sim.address());
    // The second host is moved so the rebuilt view can be checked for keeping the same place;
    // QPointer turns null once the old view is deleted.
    f.list->items(1)->host->setGeometry(50, 60, 300, 200);
    QPointer<CameraView> before = f.list->items(1)->view();
    before->pipeline()->switchCamera(true, false);

    auto copy = f.copy();
    copy->cameraAt(1)->frameRate = 3;
    f.list->synchronize(*copy);
    f.expectInOrder();
    CameraSlot *form = f.list->items(1);
    EXPECT_TRUE(before.isNull()) << "rebuilt";
    EXPECT_EQ(form->host->geometry(), QRect(50, 60, 300, 200));
    // Switched off while the new configuration goes to the camera.
    EXPECT_FALSE(form->view()->switchedOn());
    EXPECT_EQ(form->mode(), CameraMode::Off);
    EXPECT_TRUE(form->pipeline()->busyReconfiguring());
    // The simulator logs each request it serves; a line carrying the new rate shows the
    // reconfiguration reached the camera.
    EXPECT_FALSE(waitForSimLine(sim, "framerate=3").isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !form->pipeline()->busyReconfiguring(); }));
}

// A camera that answers nothing holds its view's removal up for no longer
// than the five seconds the operator may be kept waiting.
TEST(CameraViewList, RemovingAHangingCameraStaysWithinFiveSeconds)
{
    testsupport::CamSim sim;
    // The silent fault has the simulator take the connection and send nothing, so the request
    // stays open while deleteView runs.
    ASSERT_TRUE(sim.start({"--fault", "silent"}));
    ListFixture f(1, sim.address());
    f.list->items(0)->view()->pipeline()->switchCamera(true, false);
    ASSERT_TRUE(waitUntil([&] { return f.list->items(0)->view()->pipeline()->isBusy(); }));
    processFor(300); // the GET is under way and the camera sends nothing
    // Only deleteView is timed, after the request has been left hanging for a while.
    QElapsedTimer timer;
    timer.start();
    f.list->deleteView(0);
    EXPECT_EQ(f.list->count(), 0);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(CameraViewList, RenewRecordingFileFindsTheViewWhateverTheCase)
{
    ListFixture f(1);
    CameraView *view = f.list->items(0)->view();
    view->pipeline()->switchCamera(true, false);
    view->pipeline()->frameReceived(frame(), {});
    f.list->setCameraMode(CameraMode::ContinuousRecording, true);
    const QString file = view->recordingFileName();
    ASSERT_FALSE(file.isEmpty());
    // The lookup ignores letter case: the upper-case name finds the view, and an empty name finds
    // none.
    EXPECT_EQ(f.list->findByRecordingFile(file.toUpper()), f.list->items(0));
    EXPECT_EQ(f.list->findByRecordingFile(QString()), nullptr);
    // The clock is moved five seconds ahead so the renewed file gets a different time in its name
    // than the one it replaces.
    view->pipeline()->now = [] { return QDateTime::currentDateTime().addSecs(5); };
    f.list->renewRecordingFile(file.toUpper());
    EXPECT_NE(view->recordingFileName(), file);
    EXPECT_EQ(view->mode(), CameraMode::ContinuousRecording);
}

} // namespace
