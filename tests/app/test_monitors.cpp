// The title bar's free-space and processor load monitors, in a main window
// on a program path in a temporary folder, with the readings handed in.

#include "camera_fixture.h"
#include "camsim.h"
#include "small_file_system.h"

#include "app/cpu_load.h"
#include "app/main_window.h"
#include "app/station_monitors.h"
#include "app/title_bar.h"
#include "station_application.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cameratest;

namespace {

// One binary gigabyte, 2^30 bytes, used to build free-space readings.
constexpr int64_t kGB = 1073741824;

// Processor lines of /proc/stat with the given idle ticks (idle plus
// waiting) and all ticks of processor 0; processor 1 idles throughout.
QByteArray procStat(uint64_t idle0, uint64_t total0, uint64_t tick = 0)
{
    // The idle ticks are split between the idle and iowait fields, and the busy ticks between user
    // and system, so cpu0's fields add up to total0. For procStat(5000, 10000) the four fields are
    // each 2500. Processor 1's idle field is 1000 + tick, and all its other fields are zero.
    const uint64_t idle = idle0 / 2, iowait = idle0 - idle;
    const uint64_t busy = total0 - idle0, user = busy / 2, system = busy - user;
    return QStringLiteral("cpu  %1 0 %2 %3 %4 0 0 0 0 0\n"
                          "cpu0 %1 0 %2 %3 %4 0 0 0 0 0\n"
                          "cpu1 0 0 0 %5 0 0 0 0 0 0\n"
                          "intr 1 2 3\nctxt 99\n")
        .arg(user)
        .arg(system)
        .arg(idle)
        .arg(iowait)
        .arg(1000 + tick)
        .toLatin1();
}

// Hands out one text per sample; an empty one is a failed read.
struct StatScript {
    std::vector<QByteArray> texts;
    size_t next = 0;
    CpuLoad::Source source()
    {
        return [this]() -> QByteArray {
            // Past the end of the list each call yields an empty text, which throws like a failed
            // read.
            QByteArray text = next < texts.size() ? texts[next] : QByteArray();
            ++next;
            if (text.isEmpty())
                throw std::runtime_error("cannot read /proc/stat: Permission denied");
            return text;
        };
    }
};

TEST(CpuLoad, LoadOfAProcessorBetweenTwoSamples)
{
    struct Case {
        uint64_t idle0, total0, idle1, total1;
        double load;
        int position;
        bool hot;
        const char *why;
    } cases[] = {
        {5000, 10000, 5104, 11000, 0.896, 90, true, "0.896 rounds up into the red band"},
        {5000, 10000, 5106, 11000, 0.894, 89, false, "0.894 stays green"},
        {5000, 10000, 6000, 11000, 0.0, 0, false, "all idle"},
        {5000, 10000, 5000, 11000, 1.0, 100, true, "all busy"},
        {5000, 10000, 5000, 10000, 0.0, 0, false, "no time between the samples"},
    };
    for (const Case &c : cases) {
        StatScript script{{procStat(c.idle0, c.total0), procStat(c.idle1, c.total1)}};
        CpuLoad load(script.source());
        load.sample();
        load.sample();
        EXPECT_NEAR(load.load(0), c.load, 1e-9) << c.why;
        EXPECT_EQ(CpuLoad::gaugePosition(load.load(0)), c.position) << c.why;
        EXPECT_EQ(CpuLoad::hot(CpuLoad::gaugePosition(load.load(0))), c.hot) << c.why;
        // The aggregate "cpu " line is not counted as a processor: cpu0 and cpu1 make two.
        EXPECT_EQ(load.processorCount(), 2) << c.why;
        EXPECT_EQ(load.load(2), 0.0) << "outside the processors";
        EXPECT_EQ(load.load(-1), 0.0) << "outside the processors";
    }
    // The first sample compares against zeros: the load since start-up.
    StatScript first{{procStat(2000, 10000)}};
    CpuLoad load(first.source());
    load.sample();
    EXPECT_NEAR(load.load(0), 0.8, 1e-9);

    // An empty text, a text with no processor lines and non-numeric fields must each throw.
    for (const char *text : {"", "intr 1 2\n", "cpu0 a b c d e\n"}) {
        CpuLoad broken([text] { return QByteArray(text); });
        EXPECT_THROW(broken.sample(), std::runtime_error) << text;
    }
}

// Reads the real /proc/stat of the machine running the test. Only the range 0 to 1 can be checked.
TEST(CpuLoad, ReadsThisMachine)
{
    CpuLoad load;
    ASSERT_NO_THROW(load.sample());
    EXPECT_GE(load.processorCount(), 1);
    ASSERT_NO_THROW(load.sample());
    EXPECT_GE(load.load(0), 0.0);
    EXPECT_LE(load.load(0), 1.0);
}

class Monitors : public ::testing::Test {
protected:
    void SetUp() override { testsupport::stationApplication(); }
    // Message boxes left open, such as the low-disk warning, are closed so they do not pile up
    // across tests.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->close();
    }
    // Writes a configuration with one simulator-model camera per address, a free-space limit in GB
    // and an optional video folder. An empty folder leaves the default.
    void writeConfiguration(const QStringList &addresses, int limitGB, const QString &videoFolder = {})
    {
        StationConfig config;
        config.folderFreeSpaceLimit = limitGB;
        config.folderVideoFiles = videoFolder;
        for (const QString &address : addresses) {
            CameraConfig *c = config.newCamera();
            setSimulatorModel(*c);
            c->httpAddress = address;
            c->cameraLocation = QStringLiteral("Dock");
            c->cameraCodec = QStringLiteral("MJPG Motion JPEG");
        }
        config.saveConfiguration(m_dir.filePath(QStringLiteral("uoculant.xml")));
    }
    QString program() const { return m_dir.filePath(QStringLiteral("uoculant")); }
    // Counts the log records carrying the given title, so a repeated failure can be checked to be
    // logged only once.
    static int logRecordsTitled(MainWindow &form, const QString &title)
    {
        int n = 0;
        for (const LogRecord &r : form.log().records())
            n += r.title == title;
        return n;
    }

    QTemporaryDir m_dir;
};

TEST_F(Monitors, GaugeShowsProcessorZeroInItsColourAndKeepsItOnAFailure)
{
    MainWindow form(program());
    form.show();
    // The first two samples give 0.896, position 90. The third gives Δidle 106 over 1000, position
    // 89. Two failed reads follow. The last sample, compared with the last good one, gives
    // 100/1000 = 0.9, position 90 again.
    StatScript script{{procStat(5000, 10000), procStat(5104, 11000), procStat(5210, 12000), QByteArray(), QByteArray(),
        procStat(5310, 13000)}};
    form.monitors()->setCpuSource(script.source());
    form.monitors()->updateCpuGauge();
    form.monitors()->updateCpuGauge();
    EXPECT_EQ(form.cpuGauge->value(), 90);
    EXPECT_TRUE(form.monitors()->cpuGaugeHot());
    // The bar starts in red (238, 43, 15) at 90 and above.
    auto leftColour = [&form] {
        // The pixel 3 px in at half height lies in the filled part of the bar. The tolerance of 25
        // allows for the style's shading.
        const QImage shot = form.cpuGauge->grab().toImage();
        return QColor(shot.pixel(3, shot.height() / 2));
    };
    QColor left = leftColour();
    EXPECT_NEAR(left.red(), 238, 25);
    EXPECT_NEAR(left.green(), 43, 25);
    EXPECT_NEAR(left.blue(), 15, 25);

    form.monitors()->updateCpuGauge();
    EXPECT_EQ(form.cpuGauge->value(), 89);
    EXPECT_FALSE(form.monitors()->cpuGaugeHot());
    left = leftColour(); // green (41, 211, 49) below 90
    EXPECT_NEAR(left.red(), 41, 25);
    EXPECT_NEAR(left.green(), 211, 25);
    EXPECT_NEAR(left.blue(), 49, 25);

    // Two failed reads: the gauge stays, the log tells once.
    form.monitors()->updateCpuGauge();
    form.monitors()->updateCpuGauge();
    EXPECT_EQ(form.cpuGauge->value(), 89);
    EXPECT_EQ(logRecordsTitled(form, QStringLiteral("CPU Usage")), 1);
    form.monitors()->updateCpuGauge();
    EXPECT_EQ(form.cpuGauge->value(), 90) << "the samples go on after a failure";
    form.close();
}

TEST_F(Monitors, FreeSpaceLabelAndFlagAgainstTheLimit)
{
    writeConfiguration({QStringLiteral("127.0.0.1:1"), QStringLiteral("127.0.0.1:1")}, 5);
    MainWindow form(program());
    form.show();
    EXPECT_TRUE(form.freeSpaceLabel->text().startsWith(QStringLiteral("HD ")))
        << "the check ran at start-up: " << form.freeSpaceLabel->text().toStdString();
    const QColor normal = form.freeSpaceLabel->palette().color(QPalette::WindowText);

    // 4.5 GB free is below the 5 GB limit. The label then turns red, reads "Disk Space Low" with
    // one decimal, and every camera pipeline is flagged.
    diskSpace::Reading reading{kGB * 9 / 2, 100 * kGB};
    QString askedFor;
    form.monitors()->diskReader = [&](const QString &folder) {
        askedFor = folder;
        return reading;
    };
    auto viewsLow = [&form] {
        std::vector<bool> low;
        low.reserve(size_t(form.viewList()->count()));
        for (int i = 0; i < form.viewList()->count(); ++i)
            low.push_back(form.viewList()->items(i)->pipeline()->diskLow());
        return low;
    };
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(askedFor, form.viewList()->stationConfig().folderVideoFiles);
    EXPECT_EQ(form.freeSpaceLabel->text(), QStringLiteral("Disk Space Low 4.5GB"));
    EXPECT_EQ(form.freeSpaceLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(form.state().diskLow);
    EXPECT_EQ(viewsLow(), (std::vector<bool>{true, true}));

    // Exactly 5 GB equals the limit and is not low. 5 GB of 100 GB shows as 5%.
    reading = {5 * kGB, 100 * kGB};
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(form.freeSpaceLabel->text(), QStringLiteral("HD 5.0GB (5%)"));
    EXPECT_FALSE(form.state().diskLow) << "exactly the limit is not low";
    EXPECT_EQ(viewsLow(), (std::vector<bool>{false, false}));
    EXPECT_EQ(form.freeSpaceLabel->palette().color(QPalette::WindowText), normal);

    // Across midnight an open events window reloads once, at the first check.
    QDate today = QDate::currentDate();
    bool eventsOpen = false;
    int reloads = 0;
    // The date and the events-window state are injected as functions, so midnight can be crossed
    // without waiting.
    form.monitors()->today = [&] { return today; };
    form.monitors()->eventsWindowOpen = [&] { return eventsOpen; };
    QObject::connect(form.monitors(), &StationMonitors::eventsDayChanged, [&] { ++reloads; });
    today = today.addDays(1);
    // The day changes while the window is closed: nothing reloads then. The first check with the
    // window open reloads once, and the second check does not. The next day change reloads again,
    // giving two in total.
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(reloads, 0) << "no window, nothing to reload";
    eventsOpen = true;
    form.monitors()->checkFreeSpace();
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(reloads, 1);
    today = today.addDays(1);
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(reloads, 2);

    // A file system that cannot be asked: empty label, flag clear, told once.
    reading = {};
    form.monitors()->checkFreeSpace();
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(form.freeSpaceLabel->text(), QString());
    EXPECT_FALSE(form.state().diskLow);
    EXPECT_EQ(logRecordsTitled(form, QStringLiteral("Disk Space")), 1);
    form.close();
}

TEST_F(Monitors, LowDiskStopsRecordingOnTheNextTickAndRefusesNewRecording)
{
    testsupport::CamSim sim;
    ASSERT_TRUE(sim.start({"--size", "160x120", "--fps", "10"}));
    writeConfiguration({sim.address()}, 5);
    MainWindow form(program());
    form.show();
    EventSink sink;
    sink.listen(form.viewList());
    CameraPipeline *camera = form.viewList()->items(0)->pipeline();
    form.switchAllButton->click();
    // Recording is started only after a first frame has arrived from the simulator.
    ASSERT_TRUE(waitUntil([&] { return !camera->currentFrame().isNull(); }));
    form.recordAllButton->click();
    ASSERT_EQ(camera->mode(), CameraMode::ContinuousRecording);

    // 1 GB is below the 5 GB limit. checkFreeSpace only sets the flag; the pipeline changes mode
    // on its own next tick.
    diskSpace::Reading reading{kGB, 100 * kGB};
    form.monitors()->diskReader = [&](const QString &) { return reading; };
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(camera->mode(), CameraMode::ContinuousRecording) << "the view stops on its own tick";
    QSignalSpy ticked(camera, &CameraPipeline::ticked);
    ASSERT_TRUE(ticked.wait(3000));
    EXPECT_EQ(camera->mode(), CameraMode::Live);
    EXPECT_EQ(sink.countOf(CameraEventType::ContinuousRecordingSwitchedOff), 1);

    // Record all and Motion all refuse while the disk is low.
    form.motionAllButton->click();
    EXPECT_EQ(camera->mode(), CameraMode::Live);
    bool warned = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            warned |= box->text() == "Disk space below specified threshold of 5GB\r\n\r\nAll recording disabled.";
    EXPECT_TRUE(warned);

    // Space freed: the flag clears, but nothing restarts by itself.
    reading = {50 * kGB, 100 * kGB};
    form.monitors()->checkFreeSpace();
    EXPECT_FALSE(camera->diskLow());
    ASSERT_TRUE(ticked.wait(3000));
    EXPECT_EQ(camera->mode(), CameraMode::Live);
    form.switchAllButton->click();
    form.close();
}

// The reading of a real, small file system: 64 MB is below a 1 GB limit.
TEST_F(Monitors, ASmallFileSystemIsLowWithoutAnInjectedReading)
{
    testsupport::SmallFileSystem disk("64m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    // The limit is 1 GB, and the video folder, given with its trailing slash, points at the
    // mounted file system.
    writeConfiguration({QStringLiteral("127.0.0.1:1")}, 1, disk.path() + QStringLiteral("/"));
    MainWindow form(program());
    form.show();
    // About 64 MB free is shown as 0.1GB, and it lies below the 1 GB limit.
    EXPECT_EQ(form.freeSpaceLabel->text(), QStringLiteral("Disk Space Low 0.1GB"));
    EXPECT_TRUE(form.state().diskLow);
    EXPECT_TRUE(form.viewList()->items(0)->pipeline()->diskLow());
    // A limit of zero is never reached, so the same reading is no longer low. Nearly all of the
    // small file system is free, so it shows 100%.
    form.viewList()->stationConfig().folderFreeSpaceLimit = 0;
    form.monitors()->checkFreeSpace();
    EXPECT_EQ(form.freeSpaceLabel->text(), QStringLiteral("HD 0.1GB (100%)"));
    EXPECT_FALSE(form.state().diskLow);
    form.close();
}

} // namespace
