// The main window's ways to the events and playback windows, on a program
// path in a temporary folder and a real recording made by our recorder.

#include "app/event_router.h"
#include "app/main_window.h"
#include "app/title_bar.h"
#include "config/station_config.h"
#include "dialogs/events_window.h"
#include "dialogs/playback_window.h"
#include "events/event_store.h"
#include "recording/avi_recorder.h"
#include "station_application.h"
#include "views/camera_view_list.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test gets its own temporary folder as the program path and makes sure the application
// object exists before any window.
class ReviewWindows : public ::testing::Test {
protected:
    void SetUp() override { testsupport::stationApplication(); }
    QString program() const { return m_dir.filePath(QStringLiteral("uoculant")); }

    QTemporaryDir m_dir;
};

TEST_F(ReviewWindows, EventsWindowOpensTwoSecondsAfterShowOnceAndAgainAfterClosing)
{
    MainWindow form(program());
    form.show();
    EXPECT_EQ(form.eventsWindow(), nullptr);
    // The spy returns at the first timeout; the test name says two seconds, and the wait allows up
    // to 4000 ms.
    QSignalSpy startup(form.startupTimer, &QTimer::timeout);
    ASSERT_TRUE(startup.wait(4000));
    EventsWindow *events = form.eventsWindow();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->isVisible());
    EXPECT_EQ(events->objectName(), QStringLiteral("frmEvents"));
    EXPECT_EQ(events->windowTitle(), QStringLiteral("Events"));
    // After one tick the timer is no longer active, so the events window is opened only once by
    // it.
    EXPECT_FALSE(form.startupTimer->isActive()) << "one tick only";

    // Clicking the link while the window is open must reuse that same window.
    QTest::mouseClick(form.newEventsLink, Qt::LeftButton);
    EXPECT_EQ(form.eventsWindow(), events) << "at most one events window";

    // Closing must destroy the window; once destroyed is seen, eventsWindow() reports null and the
    // link opens a fresh window.
    QSignalSpy gone(events, &QObject::destroyed);
    events->close();
    ASSERT_TRUE(gone.wait(2000));
    EXPECT_EQ(form.eventsWindow(), nullptr);
    QTest::mouseClick(form.newEventsLink, Qt::LeftButton);
    ASSERT_NE(form.eventsWindow(), nullptr);
    EXPECT_TRUE(form.eventsWindow()->isVisible());
    form.close();
}

TEST_F(ReviewWindows, EachNewEventReachesTheOpenEventsWindow)
{
    MainWindow form(program());
    form.show();
    form.showEventsWindow();
    EventsWindow *events = form.eventsWindow();
    ASSERT_NE(events, nullptr);
    CameraEvent event;
    event.eventType = CameraEventType::CameraSwitchedOn;
    event.dateTime = eventTime::toDays(QDateTime::currentDateTime());
    event.cameraId = 1;
    event.cameraLocation = QStringLiteral("Gate");
    form.eventRouter()->route(event);
    // The same event routed twice makes two rows, so nothing removes duplicates, and the header
    // and link both show the count 2.
    form.eventRouter()->route(event);
    EXPECT_EQ(events->model()->rowCount(), 2);
    EXPECT_EQ(events->header()->text(), QStringLiteral("Events (2)"));
    EXPECT_EQ(form.newEventsLink->text(), QStringLiteral("New Events (2)"));
    form.close();
}

TEST_F(ReviewWindows, PickedVideoOpensInThePlaybackWindowPausedAtTheEventPosition)
{
    MainWindow form(program());
    form.show();
    ASSERT_NE(form.viewList(), nullptr);
    const QString folder = form.viewList()->stationConfig().folderVideoFiles;
    // The recorder writes a real file in the station's video folder, named from the location
    // "Gate" and the current time.
    AviRecorder recorder;
    recorder.width = 160;
    recorder.height = 120;
    recorder.frameTime = recordingFrameTime(10);
    recorder.maxQueuedFrames = 100;
    recorder.filename = buildRecordingFileName(folder, QStringLiteral("Gate"), QDateTime::currentDateTime());
    recorder.selectCodec(QStringLiteral("MJPG"));
    recorder.open();
    QImage frame(160, 120, QImage::Format_RGB888);
    for (int i = 0; i < 50; ++i) {
        // The red value steps by 5 per frame, from 0 up to 245, so it stays within 0..255 and each
        // frame differs.
        frame.fill(QColor(i * 5, 80, 160));
        recorder.addArrivedFrame(frame, int64_t(i) * 100);
    }
    recorder.close();

    CameraEvent event;
    event.eventType = CameraEventType::MotionDetected;
    event.dateTime = eventTime::toDays(QDateTime::currentDateTime());
    event.cameraId = 1;
    event.cameraLocation = QStringLiteral("Gate");
    event.videoFile = recorder.filename;
    // The event points at frame 10, 1.0 second in.
    event.frameNumber = 10;
    event.positionSec = 1.0;
    form.eventRouter()->route(event);

    form.showEventsWindow();
    EventsWindow *events = form.eventsWindow();
    ASSERT_NE(events, nullptr);
    events->table()->selectionModel()->select(
        events->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    events->playSelected();

    PlaybackWindow *playback = form.playbackWindow();
    ASSERT_NE(playback, nullptr);
    EXPECT_TRUE(playback->isVisible());
    // Playing a picked event leaves no location selected in the box.
    EXPECT_EQ(playback->locationBox()->currentIndex(), -1);
    // The player is inspected only after the window reports that its pending play has finished.
    QSignalSpy done(playback, &PlaybackWindow::pendingPlayDone);
    ASSERT_TRUE(done.wait(10000));
    QMediaPlayer *player = playback->player();
    QSignalSpy moved(player, &QMediaPlayer::positionChanged);
    // The expected position is 1000 ms scaled by kEventPositionFactor and rounded; the loop waits
    // for each position change until the player reaches it exactly or reports an error.
    const qint64 wanted = std::llround(1000 * PlaybackWindow::kEventPositionFactor);
    while (player->position() != wanted && player->error() == QMediaPlayer::NoError)
        ASSERT_TRUE(moved.wait(10000)) << player->position();
    EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(recorder.filename));

    QTest::mouseClick(form.playbackButton, Qt::LeftButton);
    EXPECT_EQ(form.playbackWindow(), playback) << "at most one playback window";
    playback->close();
    // Closing the window only schedules its deletion; delivering the posted DeferredDelete events
    // destroys it, so playbackWindow() then returns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form.playbackWindow(), nullptr);
    form.close();
}

} // namespace
