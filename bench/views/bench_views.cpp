// Whole station pipeline benchmark: N simulated cameras through the view list
// on the offscreen platform (connection thread, extraction, decoding, the
// main thread's frame handling, overlays, display, motion detection and MJPG
// recording), in live view, continuous recording and motion recording.
//
// Per run: CPU time of this process per camera-frame, frames received (cut
// from the stream) vs handled and shown on the main thread vs recorded,
// main-thread latency (how late a 10 ms timer fires: p50, p99), and resident
// memory per camera. First the floor on one core, on the same kind of frames:
// libjpeg-turbo decoding, motion detection and MJPG compression of the
// simulator's frames, back to back. Before each run the same work once more,
// paced at the run's frame rate (the paced floor): on a shared virtual
// machine work arriving in bursts costs much more than in a tight loop, and
// the pipeline can only ever take frames as they come.
//
// Usage: bench_views [--quick] [--floor-only | --no-floor] [--repeat R] [N[:WxH[:FPS[:MODE]]] ...]
//   MODE live, cont or motion; default runs 1, 4, 8, 16 cameras at 640x480
//   25 fps and 4 at 1280x720 15 fps, each in the three modes.
//   --repeat R runs each R times, the floor measured again before each run
//   (a shared machine drifts by 10-20% within a minute), and prints the
//   median ratios to both floors.

#include "bench_camsim.h"
#include "config/station_config.h"
#include "media/jpeg.h"
#include "motion/motion_detector.h"
#include "recording/avi_recorder.h"
#include "views/camera_view.h"
#include "views/camera_view_list.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double residentMb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The floor's input: the simulator's frames, as JPEG and decoded.
struct FloorFrames {
    std::vector<QByteArray> jpegs;
    std::vector<QImage> decoded;
};

const FloorFrames &framesOfSize(int w, int h)
{
    static std::map<std::pair<int, int>, FloorFrames> cache;
    FloorFrames &frames = cache[{w, h}];
    if (frames.jpegs.empty()) {
        frames.jpegs = bench::camsimJpegs(w, h);
        JpegDecoder decoder;
        for (const QByteArray &j : frames.jpegs) {
            decoder.loadFromBytes(j);
            frames.decoded.push_back(decoder.bitmap().copy());
        }
    }
    return frames;
}

// The floor's work, with the tools the pipeline uses and the same settings.
struct FloorWork {
    JpegDecoder decoder;
    MotionDetector detector;
    JpegEncoder encoder;
    int quality = 1;
    QByteArray out;
    FloorWork()
    {
        detector.setColumns(20);
        detector.setRows(20);
        const AviRecorder recorder;
        quality = std::clamp(recorder.quality / 100, 1, 100); // as the recorder compresses
    }
};

struct Floor {
    double decodeMs = 0, detectMs = 0, encodeMs = 0;
    double sum(bool detect, bool encode) const { return decodeMs + (detect ? detectMs : 0) + (encode ? encodeMs : 0); }
};

Floor measureFloor(int w, int h, bool quick)
{
    const FloorFrames &frames = framesOfSize(w, h);
    if (frames.jpegs.empty()) {
        std::printf("camsim did not give frames\n");
        return {};
    }
    const int rounds = quick ? 2 : 4;
    const int count = rounds * int(frames.jpegs.size());
    FloorWork work;
    // Best of three: a shared machine only ever adds time.
    const auto best = [&](auto &&pass) {
        double ms = 1e9;
        for (int k = 0; k < 3; ++k) {
            const double t = threadCpuSeconds();
            for (int r = 0; r < rounds; ++r)
                pass();
            ms = std::min(ms, (threadCpuSeconds() - t) * 1000 / count);
        }
        return ms;
    };
    Floor floor;
    floor.decodeMs = best([&] {
        for (const QByteArray &j : frames.jpegs)
            work.decoder.loadFromBytes(j);
    });
    floor.detectMs = best([&] {
        for (const QImage &image : frames.decoded)
            work.detector.processFrame(image);
    });
    floor.encodeMs = best([&] {
        for (const QImage &image : frames.decoded)
            work.encoder.encode(image, work.quality, work.out);
    });
    std::printf("floor %dx%d on one core: decode %.3f ms, detect %.3f ms, MJPG compress %.3f ms per frame\n", w, h,
        floor.decodeMs, floor.detectMs, floor.encodeMs);
    std::fflush(stdout);
    return floor;
}

// The same work as the floor, frame by frame on one thread, but paced as the
// frames arrive in a run (rate = cameras x fps) instead of back to back. On
// a shared virtual machine work that comes in bursts after idle moments
// costs far more than the same work in a tight loop; this tells that part of
// a run's cost apart from what the pipeline adds. CPU time includes the
// wake-ups, as a run's does.
double pacedFloorMs(int w, int h, double rate, bool detect, bool encode, double seconds)
{
    const FloorFrames &frames = framesOfSize(w, h);
    if (frames.jpegs.empty())
        return 0;
    FloorWork work;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuSeconds();
    int64_t n = 0;
    while (wall.nsecsElapsed() < qint64(seconds * 1e9)) {
        const qint64 due = qint64(double(n) * 1e9 / rate), now = wall.nsecsElapsed();
        if (due > now)
            usleep(useconds_t((due - now) / 1000));
        const size_t k = size_t(n) % frames.jpegs.size();
        work.decoder.loadFromBytes(frames.jpegs[k]);
        if (detect)
            work.detector.processFrame(frames.decoded[k]);
        if (encode)
            work.encoder.encode(frames.decoded[k], work.quality, work.out);
        ++n;
    }
    return n ? (threadCpuSeconds() - cpu0) * 1000 / double(n) : 0;
}

struct Run {
    int cameras = 1;
    int width = 640, height = 480, fps = 25;
    CameraMode mode = CameraMode::Live;
};

const char *modeName(CameraMode mode)
{
    switch (mode) {
    case CameraMode::ContinuousRecording: return "continuous";
    case CameraMode::MotionRecording: return "motion    ";
    default: return "live      ";
    }
}

// CPU per camera-frame over the floor and over the paced floor (0 when
// either did not run).
struct Ratios {
    double floor = 0, paced = 0;
};

Ratios pipeline(const Run &run, const Floor &floor, bool measurePaced, double seconds)
{
    const bool detect = run.mode == CameraMode::MotionRecording, encode = run.mode != CameraMode::Live;
    const double pacedMs = measurePaced
        ? pacedFloorMs(run.width, run.height, double(run.cameras) * run.fps, detect, encode, std::min(seconds, 5.0))
        : 0;
    QProcess sim;
    const std::vector<int> ports = bench::startCamsim(sim, run.cameras, run.fps, run.width, run.height);
    if (int(ports.size()) != run.cameras) {
        std::printf("camsim did not start\n");
        return {};
    }

    QTemporaryDir dir;
    {
        StationConfig config;
        config.folderVideoFiles = dir.path() + QStringLiteral("/video/");
        config.folderImageFiles = dir.path() + QStringLiteral("/images/");
        for (int i = 0; i < run.cameras; ++i) {
            CameraConfig *c = config.newCamera();
            c->httpAddress = QStringLiteral("127.0.0.1:%1").arg(ports[size_t(i)]);
            c->configPost().configStream = QStringLiteral("/video.mjpg");
            c->cameraLocation = QStringLiteral("Bench %1").arg(i + 1);
            c->cameraCodec = QStringLiteral("MJPG Motion JPEG");
            c->frameRate = run.fps;
            c->cameraLocationOverlay = true;
            c->cameraDateTimeOverlay = true;
            c->cameraShadowOverlay = true;
            c->cameraOverlayFont = QStringLiteral("DejaVu Sans:8:clYellow");
            c->setMotionSensitivity(5);
            c->recBeforeMotion = 10;
            c->recAfterMotion = 10;
            // Tiled side by side as an operator lays them out: overlapping
            // windows would have Qt repaint the neighbour under every frame.
            c->windowLeft = (i % 4) * c->windowWidth;
            c->windowTop = (i / 4) * c->windowHeight;
        }
        config.saveConfiguration(dir.path() + QStringLiteral("/bench.xml"));
    }
    const double rssBefore = residentMb();
    QScrollArea box;
    box.resize(1400, 1100);
    box.show();
    auto list = std::make_unique<CameraViewList>(&box, dir.path() + QStringLiteral("/bench.xml"));
    // Someone listens, as the station's event router does: stills are written.
    QObject::connect(list.get(), &CameraViewList::cameraEvent, [](const CameraEvent &) {});
    list->buildViews();
    list->switchCameras(true, true);
    runFor(1.0); // connections up, first frames in
    list->setCameraMode(run.mode, true);
    runFor(1.5);

    auto sum = [&](auto field) {
        int64_t total = 0;
        for (int i = 0; i < list->count(); ++i)
            total += field(list->items(i)->view());
        return total;
    };
    auto found = [&] { return sum([](CameraView *v) { return v->pipeline()->framesFound(); }); };
    auto handled = [&] { return sum([](CameraView *v) { return v->pipeline()->frameCounter(); }); };
    auto recorded = [&] { return sum([](CameraView *v) { return int64_t(v->pipeline()->recordedFrameCount()); }); };
    auto dropped = [&] {
        return sum([](CameraView *v) {
            return v->pipeline()->recorder() ? v->pipeline()->recorder()->droppedFrames() : int64_t(0);
        });
    };

    // Main-thread latency: lateness of a 10 ms timer.
    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
        last = now;
    });

    const int64_t found0 = found(), handled0 = handled(), recorded0 = recorded();
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    probe.start();
    last = clock.nsecsElapsed();
    runFor(seconds);
    probe.stop();
    const double elapsed = wall.elapsed() / 1000.0;
    const double cpu = processCpuSeconds() - cpu0;
    const int64_t nFound = found() - found0, nHandled = handled() - handled0, nRecorded = recorded() - recorded0;
    const double rss = residentMb();
    // How the file's frames were made (the open files', since they opened).
    AviRecorder::Sources sources;
    for (int i = 0; i < list->count(); ++i)
        if (const AviRecorder *recorder = list->items(i)->view()->pipeline()->recorder()) {
            const AviRecorder::Sources s = recorder->sources();
            sources.asSent += s.asSent;
            sources.overlayBlocks += s.overlayBlocks;
            sources.compressed += s.compressed;
        }

    std::sort(lateness.begin(), lateness.end());
    auto pct = [&](double p) { return lateness.empty() ? 0.0 : lateness[size_t(p * (lateness.size() - 1))]; };
    const double perFrame = nHandled ? cpu * 1000 / nHandled : 0;
    const double floorMs = floor.sum(detect, encode);
    const Ratios ratios{floorMs > 0 ? perFrame / floorMs : 0, pacedMs > 0 ? perFrame / pacedMs : 0};
    std::printf("%2d x %4dx%-4d@%2d %s: %6.1f fr/s, CPU %6.3f ms/camera-frame (floor %.3f, x%.2f; paced floor %.3f,"
                " x%.2f), %5.1f%% of a core; received %lld handled %lld recorded %lld dropped %lld;"
                " latency p50 %.1f ms p99 %.1f ms; %.1f MB/camera (whole process %.0f MB, %.1f MB/camera);"
                " file frames as sent %lld, overlay blocks re-coded %lld, compressed whole %lld\n",
        run.cameras, run.width, run.height, run.fps, modeName(run.mode), nHandled / elapsed, perFrame, floorMs,
        ratios.floor, pacedMs, ratios.paced, cpu / elapsed * 100, (long long)nFound, (long long)nHandled,
        (long long)nRecorded, (long long)dropped(), pct(0.5), pct(0.99), (rss - rssBefore) / run.cameras, rss,
        rss / run.cameras, (long long)sources.asSent, (long long)sources.overlayBlocks, (long long)sources.compressed);
    std::fflush(stdout);
    list->switchCameras(false, true);
    list.reset();
    sim.terminate();
    sim.waitForFinished(10000);
    return ratios;
}

bool parseRun(const QString &text, Run &run)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    bool ok = false;
    run.cameras = parts.value(0).toInt(&ok);
    if (!ok || run.cameras < 1)
        return false;
    if (parts.size() > 1) {
        const QStringList size = parts[1].split(QLatin1Char('x'));
        run.width = size.value(0).toInt();
        run.height = size.value(1).toInt();
    }
    if (parts.size() > 2)
        run.fps = parts[2].toInt();
    if (parts.size() > 3)
        run.mode = parts[3] == QLatin1String("cont") ? CameraMode::ContinuousRecording
            : parts[3] == QLatin1String("motion")    ? CameraMode::MotionRecording
                                                     : CameraMode::Live;
    return run.width > 0 && run.height > 0 && run.fps > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool quick = args.contains(QLatin1String("--quick"));
    const double seconds = quick ? 4 : 10;
    const bool noFloor = args.contains(QLatin1String("--no-floor")); // for profiling the pipeline alone
    const Floor vga = noFloor ? Floor{} : measureFloor(640, 480, quick);
    const Floor hd = noFloor ? Floor{} : measureFloor(1280, 720, quick);
    if (args.contains(QLatin1String("--floor-only")))
        return 0;

    std::vector<Run> runs;
    int repeat = 1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        Run run;
        if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args.value(++i).toInt());
        else if (!args[i].startsWith(QLatin1String("--")) && parseRun(args[i], run))
            runs.push_back(run);
    }
    if (runs.empty()) {
        for (CameraMode mode : {CameraMode::Live, CameraMode::ContinuousRecording, CameraMode::MotionRecording}) {
            for (int n : {1, 4, 8, 16})
                runs.push_back({n, 640, 480, 25, mode});
            runs.push_back({4, 1280, 720, 15, mode});
        }
    }
    for (const Run &run : runs) {
        if (repeat == 1) {
            pipeline(run, run.width >= 1280 ? hd : vga, !noFloor, seconds);
            continue;
        }
        std::vector<double> floorRatios, pacedRatios;
        for (int r = 0; r < repeat; ++r) {
            const Ratios ratios =
                pipeline(run, noFloor ? Floor{} : measureFloor(run.width, run.height, true), !noFloor, seconds);
            floorRatios.push_back(ratios.floor);
            pacedRatios.push_back(ratios.paced);
        }
        std::sort(floorRatios.begin(), floorRatios.end());
        std::sort(pacedRatios.begin(), pacedRatios.end());
        std::printf("%2d x %4dx%-4d@%2d %s: median x%.2f of the floor over %d runs (min x%.2f, max x%.2f);"
                    " of the paced floor x%.2f (min x%.2f, max x%.2f)\n",
            run.cameras, run.width, run.height, run.fps, modeName(run.mode), floorRatios[floorRatios.size() / 2],
            repeat, floorRatios.front(), floorRatios.back(), pacedRatios[pacedRatios.size() / 2], pacedRatios.front(),
            pacedRatios.back());
        std::fflush(stdout);
    }
    return 0;
}
