// Whole station pipeline benchmark: N simulated cameras through the view list
// on the offscreen platform (connection thread, extraction, decoding, the
// main thread's frame handling, overlays, display, motion detection and MJPG
// recording), in live view, continuous recording and motion recording.
//
// Per run: CPU time of this process per camera-frame, frames received (cut
// from the stream) vs handled and shown on the main thread vs recorded,
// main-thread latency (how late a 10 ms timer fires: p50, p99), and resident
// memory per camera. First the floor on one core, on the same kind of frames:
// libjpeg-turbo decoding, motion detection and MJPG compression.
//
// Usage: bench_views [--quick] [--floor-only | --no-floor] [N[:WxH[:FPS[:MODE]]] ...]
//   MODE live, cont or motion; default runs 1, 4, 8, 16 cameras at 640x480
//   25 fps and 4 at 1280x720 15 fps, each in the three modes.

#include "benchcamsim.h"
#include "camera/uJpegImage.h"
#include "config/vs_uCameraConfig.h"
#include "motion/vs_uMotionDetection.h"
#include "recording/vs_uVideoRecorder.h"
#include "views/vs_fraCamera.h"
#include "views/vs_uCameraFormList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double ResidentMB()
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

void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Frames like the simulator's: moving shapes on a gradient.
std::vector<QByteArray> SampleJpegs(int w, int h, int count)
{
    std::vector<QByteArray> out;
    TJpegEncoder encoder;
    for (int i = 0; i < count; ++i) {
        QImage image(w, h, QImage::Format_RGB888);
        QPainter p(&image);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor(40, 60, 90));
        g.setColorAt(1, QColor(180, 170, 120));
        p.fillRect(image.rect(), g);
        p.setBrush(Qt::red);
        p.drawEllipse(QPoint((i * 7) % w, h / 3), w / 10, h / 10);
        p.setBrush(Qt::green);
        p.drawRect((w - (i * 5) % w), h / 2, w / 8, h / 6);
        p.end();
        QByteArray jpeg;
        encoder.Encode(image, 75, jpeg);
        out.push_back(jpeg);
    }
    return out;
}

struct Floor {
    double decodeMs = 0, detectMs = 0, encodeMs = 0;
    double Sum(bool detect, bool encode) const { return decodeMs + (detect ? detectMs : 0) + (encode ? encodeMs : 0); }
};

Floor MeasureFloor(int w, int h, bool quick)
{
    const auto jpegs = SampleJpegs(w, h, 50);
    const int rounds = quick ? 4 : 10;
    Floor floor;
    TKqJpegImage decoder;
    TMED detector;
    detector.SetColumns(20);
    detector.SetRows(20);
    TJpegEncoder encoder;
    QByteArray out;
    std::vector<QImage> decoded;
    double t = ThreadCpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (const QByteArray &j : jpegs) {
            decoder.LoadFromBytes(j);
            if (r == 0)
                decoded.push_back(decoder.Bitmap().copy());
        }
    const int frames = rounds * int(jpegs.size());
    floor.decodeMs = (ThreadCpuSeconds() - t) * 1000 / frames;
    t = ThreadCpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (const QImage &image : decoded)
            detector.ProcessFrame(image);
    floor.detectMs = (ThreadCpuSeconds() - t) * 1000 / frames;
    t = ThreadCpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (const QImage &image : decoded)
            encoder.Encode(image, 75, out);
    floor.encodeMs = (ThreadCpuSeconds() - t) * 1000 / frames;
    std::printf("floor %dx%d on one core: decode %.3f ms, detect %.3f ms, MJPG compress %.3f ms per frame\n", w, h,
                floor.decodeMs, floor.detectMs, floor.encodeMs);
    std::fflush(stdout);
    return floor;
}

struct Run {
    int cameras = 1;
    int width = 640, height = 480, fps = 25;
    TCameraMode mode = cmLiveView;
};

const char *ModeName(TCameraMode mode)
{
    switch (mode) {
    case cmContinuousRecording:
        return "continuous";
    case cmMotionRecording:
        return "motion    ";
    default:
        return "live      ";
    }
}

void Pipeline(const Run &run, const Floor &floor, double seconds)
{
    QProcess sim;
    const std::vector<int> ports = bench::StartCamsim(sim, run.cameras, run.fps, run.width, run.height);
    if (int(ports.size()) != run.cameras) {
        std::printf("camsim did not start\n");
        return;
    }

    QTemporaryDir dir;
    {
        TCameraConfigList config;
        config.FolderVideoFiles = dir.path() + QStringLiteral("/video/");
        config.FolderImageFiles = dir.path() + QStringLiteral("/images/");
        for (int i = 0; i < run.cameras; ++i) {
            TCameraConfig *c = config.NewCamera();
            c->HTTPAddress = QStringLiteral("127.0.0.1:%1").arg(ports[size_t(i)]);
            c->ConfigPost().ConfigStream = QStringLiteral("/video.mjpg");
            c->CameraLocation = QStringLiteral("Bench %1").arg(i + 1);
            c->CameraCodec = QStringLiteral("MJPG Motion JPEG");
            c->FrameRate = run.fps;
            c->CameraLocationOverlay = true;
            c->CameraDateTimeOverlay = true;
            c->CameraShadowOverlay = true;
            c->CameraOverlayFont = QStringLiteral("DejaVu Sans:8:clYellow");
            c->SetMotionSensitivity(5);
            c->RecBeforeMotion = 10;
            c->RecAfterMotion = 10;
            c->WindowLeft = (i % 4) * 330;
            c->WindowTop = (i / 4) * 270;
        }
        config.SaveConfiguration(dir.path() + QStringLiteral("/bench.xml"));
    }
    const double rssBefore = ResidentMB();
    QScrollArea box;
    box.resize(1400, 1100);
    box.show();
    auto list = std::make_unique<TCameraFormList>(&box, dir.path() + QStringLiteral("/bench.xml"));
    list->OnCameraEvent = [](std::unique_ptr<TCameraEvent>) {};
    list->BuildViews();
    list->SwitchCameras(true, true);
    RunFor(1.0); // connections up, first frames in
    list->SetCameraMode(run.mode, true);
    RunFor(1.5);

    auto sum = [&](auto field) {
        int64_t total = 0;
        for (int i = 0; i < list->Count(); ++i)
            total += field(list->Items(i)->View());
        return total;
    };
    auto found = [&] { return sum([](TfraCamera *v) { return v->FramesFound(); }); };
    auto handled = [&] { return sum([](TfraCamera *v) { return v->FrameCounter(); }); };
    auto recorded = [&] { return sum([](TfraCamera *v) { return int64_t(v->RecordedFrameCount()); }); };
    auto dropped = [&] {
        return sum([](TfraCamera *v) { return v->Recorder() ? v->Recorder()->DroppedFrames() : int64_t(0); });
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
    const double cpu0 = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    probe.start();
    last = clock.nsecsElapsed();
    RunFor(seconds);
    probe.stop();
    const double elapsed = wall.elapsed() / 1000.0;
    const double cpu = ProcessCpuSeconds() - cpu0;
    const int64_t nFound = found() - found0, nHandled = handled() - handled0, nRecorded = recorded() - recorded0;
    const double rss = ResidentMB();

    std::sort(lateness.begin(), lateness.end());
    auto pct = [&](double p) { return lateness.empty() ? 0.0 : lateness[size_t(p * (lateness.size() - 1))]; };
    const double perFrame = nHandled ? cpu * 1000 / nHandled : 0;
    const double floorMs = floor.Sum(run.mode == cmMotionRecording, run.mode != cmLiveView);
    std::printf("%2d x %4dx%-4d@%2d %s: %6.1f fr/s, CPU %6.3f ms/camera-frame (floor %.3f, x%.2f), %5.1f%% of a core;"
                " received %lld handled %lld recorded %lld dropped %lld; latency p50 %.1f ms p99 %.1f ms;"
                " %.1f MB/camera\n",
                run.cameras, run.width, run.height, run.fps, ModeName(run.mode), nHandled / elapsed, perFrame, floorMs,
                floorMs > 0 ? perFrame / floorMs : 0.0, cpu / elapsed * 100, (long long)nFound, (long long)nHandled,
                (long long)nRecorded, (long long)dropped(), pct(0.5), pct(0.99),
                (rss - rssBefore) / run.cameras);
    std::fflush(stdout);
    list->SwitchCameras(false, true);
    list.reset();
    sim.terminate();
    sim.waitForFinished(10000);
}

bool ParseRun(const QString &text, Run &run)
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
        run.mode = parts[3] == QLatin1String("cont") ? cmContinuousRecording
                   : parts[3] == QLatin1String("motion") ? cmMotionRecording
                                                         : cmLiveView;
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
    const Floor vga = noFloor ? Floor{} : MeasureFloor(640, 480, quick);
    const Floor hd = noFloor ? Floor{} : MeasureFloor(1280, 720, quick);
    if (args.contains(QLatin1String("--floor-only")))
        return 0;

    std::vector<Run> runs;
    for (const QString &a : args) {
        Run run;
        if (!a.startsWith(QLatin1String("--")) && ParseRun(a, run))
            runs.push_back(run);
    }
    if (runs.empty()) {
        for (TCameraMode mode : {cmLiveView, cmContinuousRecording, cmMotionRecording}) {
            for (int n : {1, 4, 8, 16})
                runs.push_back({n, 640, 480, 25, mode});
            runs.push_back({4, 1280, 720, 15, mode});
        }
    }
    for (const Run &run : runs)
        Pipeline(run, run.width >= 1280 ? hd : vga, seconds);
    return 0;
}
