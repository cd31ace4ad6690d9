// The view list: building, synchronising with an edited copy of the
// configuration (additions, removals, changes, order), selection, stopping a
// hanging camera, and the window places written at the end.

#include "camsim.h"
#include "viewfixture.h"

#include "views/vs_fraCamera.h"
#include "views/vs_uCameraFormList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "qtenvironment.h"

using namespace viewtest;

namespace {

// Registered during static initialisation, so gtest sets up the Qt application environment before
// any test in this file runs.
const auto *const kQt = ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_views_list"));

// The pixels don't matter here: the image only has to be a non-null frame that FrameReceived can
// show or record.
QImage Frame()
{
    QImage image(160, 120, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    return image;
}

// Writes a configuration file first, then loads the list from that file, so every test starts from
// what was read back from disk and not from objects it built itself.
struct ListFixture {
    QTemporaryDir dir;
    QScrollArea box;
    std::unique_ptr<TCameraFormList> list;
    EventSink sink;

    QString FileName() const { return dir.path() + QStringLiteral("/uoculant.xml"); }

    // A configuration file of n cameras whose addresses nobody listens on.
    explicit ListFixture(int cameras, const QString &address = QStringLiteral("127.0.0.1:1"))
    {
        box.resize(1000, 800);
        {
            // Scoped so this list is gone once the file is saved; only the file carries the
            // cameras on to TCameraFormList.
            TCameraConfigList config;
            config.FolderVideoFiles = dir.path() + QStringLiteral("/video/");
            config.FolderImageFiles = dir.path() + QStringLiteral("/images/");
            for (int i = 0; i < cameras; ++i) {
                TCameraConfig *c = config.NewCamera();
                SetSimulatorModel(*c);
                c->HTTPAddress = address;
                c->CameraLocation = QStringLiteral("Cam%1").arg(i + 1);
                c->CameraCodec = QStringLiteral("MJPG Motion JPEG");
                c->FrameRate = 10;
                // Each camera is placed 20 pixels further down and right. Camera 3 (i = 2) starts
                // at (50, 50), which the build test checks.
                c->WindowLeft = 10 + 20 * i;
                c->WindowTop = 10 + 20 * i;
            }
            config.SaveConfiguration(FileName());
        }
        list = std::make_unique<TCameraFormList>(&box, FileName());
        // Set before BuildViews, so any camera event raised while building also reaches the sink.
        list->OnCameraEvent = sink.Handler();
        list->BuildViews();
    }
    ~ListFixture()
    {
        // The list goes first because its destructor writes the window places to the file. Message
        // boxes it left open are then closed so they don't show up in later tests.
        list.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *mb = qobject_cast<QMessageBox *>(w))
                mb->close();
    }

    // The options dialog's working copy.
    std::unique_ptr<TCameraConfigList> Copy()
    {
        auto copy = std::make_unique<TCameraConfigList>();
        // The copy is detached: edits to it reach the list only through Synchronize.
        copy->AssignFrom(list->CameraConfigList());
        return copy;
    }

    // Views and configurations stand in the same order.
    void ExpectInOrder()
    {
        TCameraConfigList &config = list->CameraConfigList();
        ASSERT_EQ(list->Count(), config.ItemCount());
        for (int i = 0; i < list->Count(); ++i) {
            // Both the form's configuration and its view's configuration must be the very object
            // at that index in the list. IDs must run 1, 2, 3… in the same order.
            EXPECT_EQ(list->Items(i)->Configuration, config.CameraAt(i));
            EXPECT_EQ(list->Items(i)->View()->Configuration(), config.CameraAt(i));
            EXPECT_EQ(config.CameraAt(i)->CameraID, i + 1);
        }
    }
};

TEST(CameraFormList, BuildsOneViewPerCameraInFileOrder)
{
    ListFixture f(3);
    ASSERT_EQ(f.list->Count(), 3);
    f.ExpectInOrder();
    for (int i = 0; i < 3; ++i) {
        TCameraForm *form = f.list->Items(i);
        // The header reads "ID - location", so index 0 shows "1 - Cam1".
        EXPECT_EQ(form->View()->HeaderText(), QStringLiteral("%1 - Cam%1").arg(i + 1));
        EXPECT_EQ(form->Host->geometry().topLeft(), QPoint(10 + 20 * i, 10 + 20 * i));
        // The fixture sets no window size, so 340x260 with a minimum of 120x100 is what the list
        // uses by default.
        EXPECT_EQ(form->Host->size(), QSize(340, 260));
        EXPECT_EQ(form->Host->minimumSize(), QSize(120, 100));
        EXPECT_FALSE(form->View()->SwitchedOn()) << "every camera starts switched off";
    }
    // Indices outside 0..Count()-1 give nullptr rather than failing.
    EXPECT_EQ(f.list->Items(3), nullptr);
    EXPECT_EQ(f.list->Items(-1), nullptr);
    EXPECT_TRUE(f.list->AllSwitchedOff());

    // Selection follows the camera ID; the last flagged view is the selected one.
    int notified = -1;
    f.list->OnViewSelected = [&](TCameraFormList *, int index) { notified = index; };
    // Camera ID 2 maps to index 1, because IDs are index + 1.
    f.list->SelectCamera(f.list->Items(1)->View(), 2);
    EXPECT_EQ(f.list->SelectedIndex(), 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(f.list->SelectedHost(), f.list->Items(1)->Host);
    // Only the selected view switches on; view 0 stays off.
    f.list->SwitchCameras(true, false);
    EXPECT_TRUE(f.list->Items(1)->View()->SwitchedOn());
    EXPECT_FALSE(f.list->Items(0)->View()->SwitchedOn());
    EXPECT_FALSE(f.list->AllSwitchedOff());
}

TEST(CameraFormList, SynchronizeAddsAndRemoves)
{
    ListFixture f(3);
    auto copy = f.Copy();
    const QString removed = copy->CameraAt(1)->GUID;
    // Removing the middle camera moves the former Cam3 to index 1. Its ID is then set to 2 by
    // hand.
    copy->RemoveItem(copy->CameraAt(1));
    copy->CameraAt(1)->CameraID = 2; // the dialog renumbers
    TCameraConfig *added = copy->NewCamera();
    SetSimulatorModel(*added);
    added->CameraLocation = QStringLiteral("Added");
    added->WindowLeft = 400;
    added->WindowTop = 300;
    added->WindowWidth = 250;
    added->WindowHeight = 200;

    f.list->Synchronize(*copy);
    f.ExpectInOrder();
    EXPECT_EQ(f.list->Count(), 3);
    EXPECT_EQ(f.list->FindByGUID(removed), nullptr);
    TCameraForm *form = f.list->FindByGUID(added->GUID);
    ASSERT_NE(form, nullptr);
    // A new camera's window takes the place and size stored in its configuration.
    EXPECT_EQ(form->Host->geometry(), QRect(400, 300, 250, 200));
    EXPECT_EQ(form->View()->HeaderText(), "3 - Added");
    EXPECT_EQ(f.list->Items(1)->View()->HeaderText(), "2 - Cam3");
}

TEST(CameraFormList, MovingTheLastCameraToTheTopKeepsPlacesWithTheirCameras)
{
    ListFixture f(4);
    std::map<QString, QRect> places;
    for (int i = 0; i < 4; ++i) {
        // Every camera gets a different rectangle (i = 3 gives 95, 127, 203x153), so places
        // swapped between cameras would show up.
        const QRect place(30 * i + 5, 40 * i + 7, 200 + i, 150 + i);
        f.list->Items(i)->Host->setGeometry(place);
        places[f.list->Items(i)->Configuration->GUID] = place;
    }
    std::vector<TfraCamera *> viewsBefore;
    for (int i = 0; i < 4; ++i)
        viewsBefore.push_back(f.list->Items(i)->View());

    auto copy = f.Copy();
    // MoveCamera returns the camera's new index: 3, then 2, 1 and 0. At 0 the loop ends, with Cam4
    // on top and the others one place down.
    for (int index = 3; index > 0;)
        index = copy->MoveCamera(mdUp, index);
    const QString top = copy->CameraAt(0)->GUID;
    f.list->Synchronize(*copy);
    f.ExpectInOrder();
    EXPECT_EQ(f.list->Items(0)->Configuration->GUID, top);
    EXPECT_EQ(f.list->Items(0)->View()->HeaderText(), "1 - Cam4");
    // Only IDs changed: no view was rebuilt.
    EXPECT_EQ(f.list->Items(0)->View(), viewsBefore[3]);

    // Destroying the list saves the configuration. Reading it back checks that each place followed
    // its camera's GUID, not its index.
    f.list.reset(); // writes every host window's place into its camera
    TCameraConfigList written;
    written.LoadConfiguration(f.FileName());
    ASSERT_EQ(written.ItemCount(), 4);
    EXPECT_EQ(written.CameraAt(0)->GUID, top);
    for (int i = 0; i < 4; ++i) {
        const TCameraConfig *c = written.CameraAt(i);
        const QRect place = places[c->GUID];
        EXPECT_EQ(QRect(c->WindowLeft, c->WindowTop, c->WindowWidth, c->WindowHeight), place) << i;
    }
}

TEST(CameraFormList, LocationChangeEndsARecordingButNotALiveView)
{
    ListFixture f(2);
    for (int i = 0; i < 2; ++i) {
        f.list->Items(i)->View()->SwitchCamera(true, false);
        f.list->Items(i)->View()->FrameReceived(Frame(), {});
    }
    // Camera 1 records continuously; camera 2 stays in Live View.
    f.list->SelectCamera(nullptr, 1);
    f.list->SetCameraMode(cmContinuousRecording, false);
    TfraCamera *recording = f.list->Items(0)->View();
    TfraCamera *live = f.list->Items(1)->View();
    ASSERT_EQ(recording->Mode(), cmContinuousRecording);
    const QString file = recording->RecordingFileName();
    // Cleared here so only the events raised by Synchronize are counted below.
    f.sink.events.clear();

    auto copy = f.Copy();
    copy->CameraAt(0)->CameraLocation = QStringLiteral("North Gate");
    copy->CameraAt(1)->CameraLocation = QStringLiteral("South Gate");
    f.list->Synchronize(*copy);

    EXPECT_EQ(f.list->Items(0)->View(), recording) << "not rebuilt";
    EXPECT_EQ(recording->Mode(), cmLiveView);
    EXPECT_TRUE(recording->SwitchedOn());
    EXPECT_EQ(f.list->Items(0)->Mode, cmLiveView);
    EXPECT_TRUE(recording->RecordingFileName().isEmpty());
    EXPECT_EQ(recording->HeaderText(), "1 - North Gate");
    EXPECT_EQ(f.list->FindByRecordingFile(file), nullptr);

    EXPECT_EQ(f.list->Items(1)->View(), live);
    EXPECT_TRUE(live->SwitchedOn());
    EXPECT_EQ(live->Mode(), cmLiveView);
    EXPECT_EQ(live->HeaderText(), "2 - South Gate");
    // Type 3 is the end of a recording. The live view raised nothing even though its location
    // changed too.
    EXPECT_EQ(f.sink.Types(), (std::vector<int>{3})) << "only the recording ended";
}

TEST(CameraFormList, FrameRateChangeRebuildsAtTheSamePlaceAndUploads)
{
    testsupport::CamSim sim;
    // The rebuilt view sends the new rate to this simulator, which logs it as "framerate=3".
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "5"}));
    ListFixture f(2, sim.address());
    f.list->Items(1)->Host->setGeometry(50, 60, 300, 200);
    // QPointer turns null when the old view is deleted, so the test can see the rebuild without
    // touching freed memory.
    QPointer<TfraCamera> before = f.list->Items(1)->View();
    before->SwitchCamera(true, false);

    auto copy = f.Copy();
    copy->CameraAt(1)->FrameRate = 3;
    f.list->Synchronize(*copy);
    f.ExpectInOrder();
    TCameraForm *form = f.list->Items(1);
    EXPECT_TRUE(before.isNull()) << "rebuilt";
    // The rebuilt view keeps the host's current geometry, not the place stored in the
    // configuration.
    EXPECT_EQ(form->Host->geometry(), QRect(50, 60, 300, 200));
    // Switched off while the new configuration goes to the camera.
    EXPECT_FALSE(form->View()->SwitchedOn());
    EXPECT_EQ(form->Mode, cmOff);
    EXPECT_TRUE(form->View()->BusyReconfiguring());
    EXPECT_FALSE(WaitForSimLine(sim, "framerate=3").isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return !form->View()->BusyReconfiguring(); }));
}

TEST(CameraFormList, RemovingAHangingCameraTakesAboutFiveSeconds)
{
    testsupport::CamSim sim;
    // The "silent" fault makes the simulator send nothing in reply, so the view's request hangs.
    ASSERT_TRUE(sim.start({"--fault", "silent"}));
    ListFixture f(1, sim.address());
    f.list->Items(0)->View()->SwitchCamera(true, false);
    // Waits until the view reports a request under way before it is removed.
    ASSERT_TRUE(WaitUntil([&] { return f.list->Items(0)->View()->IsBusy(); }));
    ProcessFor(300); // the GET is under way and the camera sends nothing
    QElapsedTimer timer;
    timer.start();
    f.list->DeleteView(0);
    EXPECT_EQ(f.list->Count(), 0);
    // 8000 ms leaves a margin above the roughly five seconds named in the test.
    EXPECT_LT(timer.elapsed(), 8000);
}

TEST(CameraFormList, RenewRecordingFileFindsTheViewWhateverTheCase)
{
    ListFixture f(1);
    TfraCamera *view = f.list->Items(0)->View();
    view->SwitchCamera(true, false);
    view->FrameReceived(Frame(), {});
    f.list->SetCameraMode(cmContinuousRecording, true);
    const QString file = view->RecordingFileName();
    ASSERT_FALSE(file.isEmpty());
    // Lookup ignores letter case, and an empty name matches no view.
    EXPECT_EQ(f.list->FindByRecordingFile(file.toUpper()), f.list->Items(0));
    EXPECT_EQ(f.list->FindByRecordingFile(QString()), nullptr);
    // The clock moves 5 s ahead so the renewed file gets a later time in its name than the old
    // one.
    view->Now = [] { return QDateTime::currentDateTime().addSecs(5); };
    f.list->RenewRecordingFile(file.toUpper());
    EXPECT_NE(view->RecordingFileName(), file);
    EXPECT_EQ(view->Mode(), cmContinuousRecording);
}

} // namespace
