// The summary window driving real camera views, and the camera information
// window that a view opens, refreshes and frees.

#include "camera_fixture.h"
#include "camsim.h"
#include "qt_environment.h"

#include "dialogs/camera_info_window.h"
#include "dialogs/summary_window.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

using namespace cameratest;

namespace {

// Registers an environment that gtest owns and sets up before any test, so one QApplication serves
// the whole file; the pointer is kept only so the call runs during static initialisation.
const auto *const kQt =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_summary_window"));

// Two cameras: the first streams from the simulator, the second from nowhere.
struct TwoCameras {
    // Declared first so it is destroyed last, after the view list that reads the configuration and
    // the recording folders inside it.
    QTemporaryDir dir;
    QScrollArea box;
    std::unique_ptr<CameraViewList> list;
    EventSink sink;

    // Writes a two-camera configuration into the temporary folder, then builds the views from that
    // file; the sink listens before buildViews, so events raised while the views are built are
    // caught too.
    explicit TwoCameras(const QString &address)
    {
        const QString file = dir.filePath(QStringLiteral("uoculant.xml"));
        {
            // Kept in its own scope so the configuration object is gone before the view list reads
            // the saved file.
            StationConfig config;
            config.folderVideoFiles = dir.path() + QStringLiteral("/video/");
            config.folderImageFiles = dir.path() + QStringLiteral("/images/");
            for (const QString &location : {QStringLiteral("Gate"), QStringLiteral("Yard")}) {
                CameraConfig *camera = config.newCamera();
                setSimulatorModel(*camera);
                // Only Gate gets the simulator's address; Yard points at port 1 on loopback, where
                // no simulator runs.
                camera->httpAddress = location == QLatin1String("Gate") ? address : QStringLiteral("127.0.0.1:1");
                camera->cameraLocation = location;
                camera->cameraCodec = QStringLiteral("MJPG Motion JPEG");
                camera->frameRate = 10;
            }
            config.saveConfiguration(file);
        }
        list = std::make_unique<CameraViewList>(&box, file);
        sink.listen(list.get());
        list->buildViews();
    }
    // The views go first, while the folder still exists; then any message box still open is closed
    // so none is left over for the next test.
    ~TwoCameras()
    {
        list.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->close();
    }
    CameraPipeline &pipeline(int index) { return *list->items(index)->pipeline(); }
};

// The number, location and state texts of one row, or an empty list when the row does not exist,
// so a missing row fails the comparison instead of crashing.
QStringList row(const SummaryWindow &summary, int index)
{
    QTreeWidgetItem *item = summary.cameraList->topLevelItem(index);
    return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList{};
}

// A release of the mouse over a row, in the middle of a column.
void releaseOver(SummaryWindow &summary, int rowIndex, int column)
{
    QTreeWidget *list = summary.cameraList;
    const QRect cell = list->visualItemRect(list->topLevelItem(rowIndex));
    // Horizontally the middle of the column's section, vertically the centre of the row, both in
    // viewport coordinates.
    const QPoint at(
        list->header()->sectionViewportPosition(column) + list->header()->sectionSize(column) / 2, cell.center().y());
    // Only a release is sent, straight to the viewport, so the menu opens on the release alone
    // without any press.
    QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
}

} // namespace

// Drives a camera fed by the simulator through the summary's state menu and checks that the rows
// follow changes made on the view itself.
TEST(SummaryWindow, StateMenuDrivesARealView)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", "10"}));
    TwoCameras f(sim.address());
    SummaryWindow summary(nullptr, f.list.get());
    summary.show();

    EXPECT_EQ(summary.windowTitle(), QStringLiteral("Summary"));
    EXPECT_TRUE(summary.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(summary.cameraList->headerItem()->text(2), QStringLiteral("State"));
    EXPECT_EQ(summary.cameraList->header()->sectionSize(SummaryWindow::StateColumn), 200);
    // Rows are numbered from 1, and both cameras start Off.
    EXPECT_EQ(row(summary, 0), (QStringList{"1", "Gate", "Off"}));
    EXPECT_EQ(row(summary, 1), (QStringList{"2", "Yard", "Off"}));
    const QStringList captions{
        "Off", "Live View", "Live View and Continuous Recording", "Live View and Motion Recording"};
    QStringList menu;
    for (QAction *action : summary.stateMenu->actions())
        menu << action->text();
    EXPECT_EQ(menu, captions);

    // Left of the State column nothing opens.
    releaseOver(summary, 0, SummaryWindow::LocationColumn);
    EXPECT_FALSE(summary.stateMenu->isVisible());
    EXPECT_TRUE(summary.menuCamera().isEmpty());

    // On a camera's state: its row selected, its state checked.
    releaseOver(summary, 0, SummaryWindow::StateColumn);
    ASSERT_TRUE(summary.stateMenu->isVisible());
    EXPECT_TRUE(summary.offAction->isChecked());
    EXPECT_TRUE(summary.cameraList->topLevelItem(0)->isSelected());
    summary.stateMenu->hide();

    // An off camera goes on and into motion recording in one step, quietly:
    // no switch-on event, only the motion recording one.
    summary.motionAction->trigger();
    EXPECT_TRUE(f.pipeline(0).switchedOn());
    EXPECT_EQ(f.pipeline(0).mode(), CameraMode::MotionRecording);
    EXPECT_EQ(f.sink.types(), std::vector<int>{4});
    EXPECT_EQ(row(summary, 0).last(), QStringLiteral("Live View and Motion Recording"));
    // Waits for more than three frames so the camera is known to stream, not merely to be switched
    // on.
    ASSERT_TRUE(waitUntil([&] { return f.pipeline(0).frameCounter() > 3; })) << "the view runs";

    // A change made on the view itself shows at once; the selection stays.
    f.list->items(0)->view()->recordButton->click();
    // The record button moves the view from motion to continuous recording, and the row updates
    // without any call on the summary.
    EXPECT_EQ(f.pipeline(0).mode(), CameraMode::ContinuousRecording);
    EXPECT_EQ(row(summary, 0).last(), QStringLiteral("Live View and Continuous Recording"));
    EXPECT_TRUE(summary.cameraList->topLevelItem(0)->isSelected());
    EXPECT_FALSE(summary.cameraList->topLevelItem(1)->isSelected());

    // The menu key opens the menu of the current row.
    summary.cameraList->setCurrentItem(summary.cameraList->topLevelItem(1));
    // A keyboard context-menu event targets the current row, here the second, whatever its
    // position says.
    QContextMenuEvent key(
        QContextMenuEvent::Keyboard, QPoint(2, 2), summary.cameraList->viewport()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(summary.cameraList->viewport(), &key);
    ASSERT_TRUE(summary.stateMenu->isVisible());
    // menuCamera holds the guid of the camera the menu was opened for.
    EXPECT_EQ(summary.menuCamera(), f.list->items(1)->configuration->guid);
    summary.stateMenu->hide();
    summary.liveAction->trigger();
    EXPECT_TRUE(f.pipeline(1).switchedOn());
    EXPECT_EQ(f.pipeline(1).mode(), CameraMode::Live);
    EXPECT_EQ(row(summary, 1).last(), QStringLiteral("Live View"));

    // Off for the first camera ends its recording and switches it off.
    releaseOver(summary, 0, SummaryWindow::StateColumn);
    // The checked entry mirrors the camera's current mode, continuous recording since the button
    // click.
    EXPECT_TRUE(summary.recordAction->isChecked());
    summary.offAction->trigger();
    EXPECT_FALSE(f.pipeline(0).switchedOn());
    EXPECT_EQ(row(summary, 0).last(), QStringLiteral("Off"));
    // The sink holds every event since the views were built: the motion one from the menu, the
    // recording one from the button, then the switch-off; switching the second camera to Live View
    // through the menu added none.
    EXPECT_EQ(f.sink.types(), (std::vector<int>{4, 2, 1})) << "motion recording on, recording on, camera off";
}

// File sizes render as bytes under 1024, then as KB, MB and GB with two decimals.
TEST(CameraInfoWindow, SizeTexts)
{
    QTemporaryDir dir;
    struct Case {
        qint64 bytes;
        const char *text;
    };
    // One byte short of a megabyte shows as 1024.00 KB: the unit is chosen from the byte count, so
    // rounding never moves it up a unit.
    const Case cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1024 * 1024 - 1, "1024.00 KB"},
        {1024 * 1024 * 3 / 2, "1.50 MB"},
        {qint64(3) << 30, "3.00 GB"},
    };
    for (const Case &c : cases) {
        const QString file = dir.filePath(QStringLiteral("f%1.avi").arg(c.bytes));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(c.bytes)); // sparse: no disk space taken
        out.close();
        EXPECT_EQ(CameraInfoWindow::fileSizeText(file), QString::fromLatin1(c.text)) << c.bytes;
    }
    // A missing file reads as 0 bytes, and so does a folder.
    EXPECT_EQ(CameraInfoWindow::fileSizeText(dir.filePath(QStringLiteral("missing.avi"))), QStringLiteral("0 bytes"));
    EXPECT_EQ(CameraInfoWindow::fileSizeText(dir.path()), QStringLiteral("0 bytes")) << "a folder is no file";
}

// The info window is built on the first request, hidden rather than destroyed when closed,
// refreshed by the view and deleted with it; the QPointer turns null when that happens.
TEST(CameraInfoWindow, OpenedRefreshedAndFreedByItsView)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "320x240", "--fps", "10"}));
    TwoCameras f(sim.address());
    CameraView &view = *f.list->items(0)->view();
    EXPECT_EQ(view.infoWindow(), nullptr);

    view.infoButton->click();
    QPointer<CameraInfoWindow> info = view.infoWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle(), QStringLiteral("Information"));
    EXPECT_EQ(info->headerLabel->text(), QStringLiteral("1 Gate"));
    EXPECT_EQ(info->stateLabel->text(), QStringLiteral("Off"));
    EXPECT_EQ(info->codecLabel->text(), QStringLiteral("MJPG Motion JPEG"));
    EXPECT_EQ(info->recordingFileLabel->text(), QStringLiteral("Not Recording"));
    EXPECT_EQ(info->videoRateLabel->text(), QStringLiteral("0 frames per second"));
    // With the camera off, the frame size text is empty.
    EXPECT_TRUE(info->videoSizeLabel->text().isEmpty());
    EXPECT_EQ(info->recordingFileLabel->accessibleName(), QStringLiteral("Recording File"));

    // Closed, it is hidden; the menu entry shows the same window again.
    info->close();
    EXPECT_FALSE(info->isVisible());
    // The same object is shown again; no new window is built.
    view.infoAction->trigger();
    EXPECT_EQ(view.infoWindow(), info.data());
    EXPECT_TRUE(info->isVisible());

    // The view's timer refreshes it: Live View records nothing.
    view.onOffButton->click();
    ASSERT_TRUE(waitUntil([&] { return f.pipeline(0).frameCounter() > 3; }));
    // tick() runs the refresh directly, so the test does not wait for the next timer interval.
    f.pipeline(0).tick();
    EXPECT_EQ(info->stateLabel->text(), QStringLiteral("Live View"));
    EXPECT_EQ(info->recordingFileLabel->text(), QStringLiteral("Not Recording"));

    // While recording: the file's name, a line break, the file's size.
    view.recordButton->click();
    ASSERT_EQ(f.pipeline(0).mode(), CameraMode::ContinuousRecording);
    const QString file = view.recordingFileName();
    // Waits past 1024 bytes so the size line can only end in KB or MB.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(file).size() > 1024; }));
    f.pipeline(0).tick();
    const QStringList lines = info->recordingFileLabel->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << info->recordingFileLabel->text().toStdString();
    EXPECT_EQ(lines[0], QFileInfo(file).fileName());
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" KB")) || lines[1].endsWith(QStringLiteral(" MB")))
        << lines[1].toStdString();
    EXPECT_EQ(info->stateLabel->text(), QStringLiteral("Live View and Continuous Recording"));
    EXPECT_TRUE(info->videoRateLabel->text().endsWith(QStringLiteral(" frames per second")));
    view.onOffButton->click();

    // The window goes with the view.
    f.list->deleteView(0);
    // Deleting the view deleted the window too.
    EXPECT_TRUE(info.isNull());
}
