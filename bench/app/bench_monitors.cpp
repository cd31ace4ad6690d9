// What the title bar's once-a-second and once-every-30-seconds work costs
// the main thread: a processor sample from /proc/stat, the free-space query
// of the video folder, and tiling 16 camera windows.
//
// Usage: bench_monitors [rounds]   (default 2000)

#include "app/cpu_load.h"
#include "app/main_window_state.h"
#include "app/view_tiling.h"
#include "common/disk_space.h"
#include "config/station_config.h"
#include "views/camera_view_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Runs work once per round with the round index, so a caller can vary its input, and returns the
// mean in microseconds. For example, 2000 rounds over 3,000,000 ns give 1.5 us. rounds must be at
// least 1, which main ensures.
template <typename Work> double microsecondsPer(int rounds, Work &&work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        work(i);
    return double(timer.nsecsElapsed()) / 1000.0 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the windows below can be shown and painted with no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric or zero argument makes atoi return 0, which is raised to 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    CpuLoad load;
    // Every measured result is added here, and the exit code at the end depends on it, so no
    // result goes unused.
    double sink = 0;
    const double sample = microsecondsPer(rounds, [&](int) {
        load.sample();
        sink += load.load(0);
    });
    std::printf("processor sample and load: %.1f us (%d processors)\n", sample, load.processorCount());

    QTemporaryDir dir;
    const double disk =
        microsecondsPer(rounds, [&](int) { sink += double(diskSpace::freeBytes(dir.path()).freeBytes); });
    std::printf("free-space query: %.1f us\n", disk);

    StationConfig config;
    // Every camera slot is filled and saved to a file in the temporary folder, because
    // CameraViewList takes the configuration from a path.
    for (int i = 0; i < StationConfig::kMaxCameras; ++i)
        config.newCamera()->httpAddress = QStringLiteral("127.0.0.1:1");
    const QString file = dir.filePath(QStringLiteral("uoculant.xml"));
    config.saveConfiguration(file);
    QScrollArea area;
    area.resize(1280, 900);
    area.show();
    CameraViewList list(&area, file);
    list.buildViews();
    MainWindowState state;
    ViewTiling tiling(state);
    tiling.viewList = &list;
    tiling.viewArea = &area;
    // Tiling runs a twentieth as many rounds, at least one: 2000 rounds give 100 tilings.
    const int tiles = std::max(1, rounds / 20);
    const double tile = microsecondsPer(tiles, [&](int i) {
        // The first argument cycles through 0 to 3, so consecutive rounds differ. processEvents
        // lets layout and painting finish inside the timed round.
        tiling.tile(i % 4, false);
        QCoreApplication::processEvents();
    });
    std::printf("tiling %d windows, laid out and painted: %.0f us\n", list.count(), tile);
    // Returns 1 only if sink went negative.
    return sink < 0 ? 1 : 0;
}
