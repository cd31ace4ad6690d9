// The playback window over real recordings made by the station's recorder
// in a temporary video folder, played by the real media player.

#include "dialogs/playback_window.h"

#include "app/title_bar.h"
#include "camera_fixture.h"
#include "config/station_config.h"
#include "default_program.h"
#include "recording/avi_recorder.h"
#include "test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A plain frame filled with one colour. The red channel steps by 5 per seed and wraps at 256 (seed
// 3 gives 15), so neighbouring frames differ.
QImage pattern(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor((seed * 5) % 256, 90, 160));
    return image;
}

class PlaybackWindowTest : public ::testing::Test {
protected:
    // Runs once for the suite. The config home is set before the application exists, so anything
    // written under it goes to a throwaway folder that lives as long as the process.
    static void SetUpTestSuite()
    {
        static QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        // Static because QApplication keeps referring to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "test_playback_window";
        static char *argv[] = {name, nullptr};
        // Never destroyed: QTest's input devices outlive every static.
        static QApplication *app = new QApplication(argc, argv);
        Q_UNUSED(app);
    }

    // m_dir is a member, so each test gets its own empty video folder.
    void SetUp() override { m_config.folderVideoFiles = m_dir.path() + QLatin1Char('/'); }

    // A recording as a camera writes it: frames arriving 10 per second.
    QString record(const QString &location, const QDateTime &opened, int frames, int w = 160, int h = 120)
    {
        AviRecorder recorder;
        recorder.width = w;
        recorder.height = h;
        recorder.frameTime = recordingFrameTime(10);
        // The queue is sized to hold every frame of the recording plus one.
        recorder.maxQueuedFrames = frames + 1;
        // The name is built from the folder, location and opening time by the same builder the
        // station uses, so the window's search can find it.
        recorder.filename = buildRecordingFileName(m_config.folderVideoFiles, location, opened);
        recorder.selectCodec(QStringLiteral("MJPG"));
        recorder.open();
        for (int i = 0; i < frames; ++i)
            recorder.addArrivedFrame(pattern(w, h, i), int64_t(i) * 100); // 10 per second
        recorder.close();
        return recorder.filename;
    }

    // The default content is one byte, so the file is not empty; passing an empty array makes a
    // size-0 file.
    void touch(const QString &name, const QByteArray &bytes = "x")
    {
        testsupport::writeFile(m_dir.filePath(name), bytes);
    }

    QStringList times(const PlaybackWindow &window) const
    {
        QStringList out;
        for (int i = 0; i < window.timeBox()->count(); ++i)
            out << window.timeBox()->itemText(i);
        return out;
    }

    QTemporaryDir m_dir;
    StationConfig m_config;
};

// The name must be the prefix, an underscore, exactly six digits and .avi. A short time, a letter
// among the digits, another extension, another prefix or anything after the time gives an empty
// text.
TEST(PlaybackNames, StartTimeComesFromTheNameAfterThePrefix)
{
    struct Case {
        const char *name;
        const char *time;
    };
    const Case cases[] = {{"Gate_20060307_090503.avi", "09:05:03"}, {"Gate_20060307_235959.avi", "23:59:59"},
        {"Gate_20060307_0905.avi", ""}, {"Gate_20060307_09a503.avi", ""}, {"Gate_20060307_090503.mp4", ""},
        {"Gate2_20060307_090503.avi", ""}, {"Gate_20060307_090503_1.avi", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(PlaybackWindow::startTimeText(QString::fromUtf8(c.name), QStringLiteral("Gate_20060307")),
            QString::fromUtf8(c.time))
            << c.name;
}

TEST_F(PlaybackWindowTest, TimesOfADayAreFoundByTheSafeNameOfTheLocation)
{
    const QDate day(2026, 3, 11);
    touch(QStringLiteral("Gate_20260311_120000.avi"));
    touch(QStringLiteral("Gate_20260311_090503.avi"));
    touch(QStringLiteral("Gate_20260311_100000.avi"), QByteArray()); // still being opened: size 0
    touch(QStringLiteral("Gate_20260312_080000.avi")); // another day
    touch(QStringLiteral("Gate2_20260311_080000.avi")); // another location
    touch(QStringLiteral("Gate_20260311_080000.jpg"));
    touch(QStringLiteral("Gate_North_20260311_070000.avi"));
    touch(QStringLiteral("[x]_20260311_060000.avi"));

    // Gate finds 09:05:03 and 12:00:00 in time order, leaving out the empty file, the other day,
    // Gate2 and the .jpg. "Gate/North" is searched as Gate_North, and "[x]" matches only its own
    // literal file.
    struct Case {
        const char *location;
        QStringList times;
    };
    const Case cases[] = {
        {"Gate", {QStringLiteral("09:05:03"), QStringLiteral("12:00:00")}},
        {"Gate/North", {QStringLiteral("07:00:00")}}, // "/" made safe as the recorder makes it
        {"[x]", {QStringLiteral("06:00:00")}}, // no pattern characters at work
        {"Yard", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            PlaybackWindow::recordingTimes(m_config.folderVideoFiles, QString::fromUtf8(c.location), day), c.times)
            << c.location;
    // A folder that does not exist yields no times.
    EXPECT_TRUE(PlaybackWindow::recordingTimes(m_dir.filePath(QStringLiteral("missing")), QStringLiteral("Gate"), day)
                    .isEmpty());
}

TEST_F(PlaybackWindowTest, ShowingListsTodaysRecordingsAndSizesTheWindowToTheVideo)
{
    // Today at 09:05:03, since the window opens on today's date.
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(9, 5, 3));
    const QString narrow = record(QStringLiteral("Gate/North"), today, 3, 160, 120);
    // One hour later and twice the size, so it is listed as 10:05:03.
    record(QStringLiteral("Gate/North"), today.addSecs(3600), 3, 320, 240);
    PlaybackWindow window;
    window.setConfiguration(&m_config);
    // Yard has no recordings, and the repeated location is passed as given.
    window.setLocations({QStringLiteral("Gate/North"), QStringLiteral("Yard"), QStringLiteral("Gate/North")});
    window.show();

    EXPECT_EQ(window.locationBox()->currentIndex(), 0);
    EXPECT_EQ(window.dateEdit()->date(), QDate::currentDate());
    EXPECT_EQ(times(window), (QStringList{QStringLiteral("09:05:03"), QStringLiteral("10:05:03")}));
    // The first time is selected, so its file is the 160 by 120 one.
    EXPECT_EQ(window.selectedFileName(), narrow);
    // Narrower than 240 pixels counts as 240: 370 wide, 120 + 152 high.
    EXPECT_EQ(window.frameGeometry().size(), QSize(370, 272));

    window.timeBox()->setCurrentIndex(1);
    // 320 is wider than 240, so it counts as is: 320 + 130 = 450 wide and 240 + 152 = 392 high.
    EXPECT_EQ(window.frameGeometry().size(), QSize(450, 392));
    // The video widget's top inside its parent plus the parent's top gives 30 pixels down.
    EXPECT_EQ(window.video()->geometry().top() + window.video()->parentWidget()->geometry().top(), 30)
        << "the player starts under the header";

    // Choosing Yard empties the times and the selection.
    window.locationBox()->setCurrentIndex(1);
    EXPECT_TRUE(times(window).isEmpty());
    EXPECT_TRUE(window.selectedFileName().isEmpty());
}

TEST_F(PlaybackWindowTest, EventRecordingOpensPausedAtItsPositionWithNoSelectionShown)
{
    // Sixty frames at 10 per second, about six seconds, with an opening time one minute back.
    const QString file = record(QStringLiteral("Gate"), QDateTime::currentDateTime().addSecs(-60), 60);
    PlaybackWindow window;
    window.setConfiguration(&m_config);
    window.setLocations({QStringLiteral("Gate")});
    window.show();
    ASSERT_EQ(window.timeBox()->count(), 1);

    QSignalSpy done(&window, &PlaybackWindow::pendingPlayDone);
    // Asks for a position 1.25 seconds into the recording.
    window.playEventVideo(file, 1.25);
    EXPECT_EQ(window.locationBox()->currentIndex(), -1);
    EXPECT_EQ(window.timeBox()->currentIndex(), -1);
    EXPECT_FALSE(window.dateShown());
    EXPECT_EQ(window.recordingDate(), QDate::currentDate()) << "the day is kept while no date shows";
    // Waits until the window reports that the pending play has finished.
    ASSERT_TRUE(done.wait(10000));
    QMediaPlayer *player = window.player();
    ASSERT_TRUE(cameratest::waitUntil(
        [&] {
            // 1.25 s is 1250 ms, scaled by the window's factor and rounded. An error also ends the
            // wait, so the checks below report the error instead of a timeout.
            return player->position() == std::llround(1250 * PlaybackWindow::kEventPositionFactor)
                || player->error() != QMediaPlayer::NoError;
        },
        10000))
        << player->position();
    EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(file));
    EXPECT_FALSE(window.status()->isVisible());

    // Choosing a location again shows the date and closes the file.
    window.locationBox()->setCurrentIndex(0);
    EXPECT_TRUE(window.dateShown());
    EXPECT_TRUE(player->source().isEmpty());
    EXPECT_EQ(times(window).size(), 1);
}

TEST_F(PlaybackWindowTest, PlayButtonPlaysTheChosenRecordingFromItsStart)
{
    // 30 frames, about three seconds.
    record(QStringLiteral("Gate"), QDateTime::currentDateTime().addSecs(-60), 30);
    PlaybackWindow window;
    window.setConfiguration(&m_config);
    window.setLocations({QStringLiteral("Gate")});
    window.show();
    QSignalSpy done(&window, &PlaybackWindow::pendingPlayDone);
    QTest::mouseClick(window.playButton(), Qt::LeftButton);
    ASSERT_TRUE(done.wait(10000));
    QMediaPlayer *player = window.player();
    ASSERT_TRUE(cameratest::waitUntil(
        [&] { return player->position() > 0 || player->error() != QMediaPlayer::NoError; }, 10000));
    EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
    EXPECT_EQ(window.locationBox()->currentIndex(), 0) << "the operator's choice stays";
}

TEST_F(PlaybackWindowTest, UnplayableAndMissingFilesAreToldInPlainWords)
{
    PlaybackWindow window;
    window.setConfiguration(&m_config);
    window.show();

    const QString missing = m_dir.filePath(QStringLiteral("Gate_20260311_090503.avi"));
    // A file that does not exist is reported at once with its path, and no delayed play is left
    // pending.
    window.play(missing, true, false, 0);
    EXPECT_TRUE(window.status()->isVisible());
    EXPECT_TRUE(window.status()->text().contains(missing)) << window.status()->text().toStdString();
    EXPECT_FALSE(window.pendingPlayTimer()->isActive());

    const QString broken = m_dir.filePath(QStringLiteral("Gate_20260311_100000.avi"));
    // The text is repeated 50 times under a recording's name, so the file exists and is not empty
    // but is no video.
    testsupport::writeFile(
        broken, QByteArray("This is a note somebody saved under a recording's name.\n").repeated(50));
    window.play(broken, true, false, 0);
    // This case is reported only after the player has tried the file, so the test waits up to 20
    // seconds.
    ASSERT_TRUE(cameratest::waitUntil([&] { return window.status()->isVisible(); }, 20000))
        << "media status " << window.player()->mediaStatus();
    EXPECT_TRUE(window.status()->text().startsWith(QStringLiteral("This recording cannot be played: ")))
        << window.status()->text().toStdString();
}

TEST_F(PlaybackWindowTest, DefaultPlayerGetsTheChosenFileOrTheOperatorIsAskedToChoose)
{
    const QString file = record(QStringLiteral("Gate"), QDateTime::currentDateTime().addSecs(-60), 3);
    // Registered as the handler for file URLs, so opening a recording externally reaches the
    // test's object through its open slot instead of the desktop.
    DefaultProgram program;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &program, "open");
    PlaybackWindow window;
    window.setConfiguration(&m_config);
    window.show();

    // With no location chosen there is no file, so the window asks for one in a message box, found
    // here by its object name.
    window.openExternally();
    auto *box = window.findChild<QMessageBox *>(QStringLiteral("SelectRecordingMessage"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Please select the camera location, date and time of recording!"));
    box->close();
    // Nothing was opened.
    EXPECT_TRUE(program.opened.isEmpty());

    window.setLocations({QStringLiteral("Gate")});
    window.locationBox()->setCurrentIndex(0);
    QTest::mouseClick(window.externalButton(), Qt::LeftButton);
    // Removed again, so later tests use the normal desktop handling.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Exactly one open, with the recorded file as a local file URL.
    EXPECT_EQ(program.opened, (QList<QUrl>{QUrl::fromLocalFile(file)}));
}

} // namespace
