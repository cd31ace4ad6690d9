// Camera acquisition benchmark.
//  1. Extraction plus decoding of 640x480 and 1280x720 frames fed in 4096-byte
//     blocks (the clients' read size), against plain libjpeg-turbo decoding of
//     the same frames in the same run: frames per second on one core (thread
//     CPU time) and their ratio. Counts heap allocations (operator new) and
//     malloc'ed bytes in use across the steady-state loop. The same decode
//     runs up to 20% apart from one buffer placement to another on a busy
//     machine, so the scan-only line (a signature that never matches) gives
//     the extractor's own cost directly.
//  2. N streams (1, 4, 16 at 25 fps, 640x480) from camsim over loopback
//     through the station's camera pipelines in Live View, without views:
//     CPU time of this process per frame handled, and camsim's own CPU.
// Usage: bench_camera [--quick] [--streams-only | --extract-only]

#include "alloc_counter.h"
#include "bench_camsim.h"
#include "camera/frame_extractor.h"
#include "config/station_config.h"
#include "media/jpeg.h"
#include "pipeline/camera_pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <turbojpeg.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <new>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double childCpuSeconds(qint64 pid)
{
    FILE *f = std::fopen(QStringLiteral("/proc/%1/stat").arg(pid).toLocal8Bit().constData(), "r");
    if (!f)
        return 0;
    char buf[2048];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    if (p)
        std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

QByteArray cameraFrame(int w, int h, int k, JpegEncoder &encoder)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            line[3 * x] = static_cast<uchar>(60 + (x * 90) / w + ((x / 16 + y / 16) % 2) * 20);
            line[3 * x + 1] = static_cast<uchar>(80 + (y * 80) / h);
            line[3 * x + 2] = static_cast<uchar>(100 + ((x ^ y) & 31));
        }
    }
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    const double phase = 2 * M_PI * k / 50;
    p.drawEllipse(QPointF(w / 2.0 + w / 3.0 * std::sin(phase), h / 3.0), h / 6.0, h / 6.0);
    p.setBrush(QColor(40, 200, 60));
    p.drawRect(QRectF(w / 2.0 + w / 4.0 * std::cos(phase), h * 0.6, h / 6.0, h / 6.0));
    p.end();
    QByteArray jpeg;
    encoder.encode(image, 75, jpeg);
    static const QByteArray kApp2("\xFF\xE2\x00\x0E"
                                  "bench-frames",
        16);
    return jpeg.left(2) + kApp2 + jpeg.mid(2);
}

void extractionBenchmark(int w, int h, bool quick)
{
    JpegEncoder encoder;
    std::vector<QByteArray> frames;
    frames.reserve(50);
    for (int k = 0; k < 50; ++k)
        frames.push_back(cameraFrame(w, h, k, encoder));
    QByteArray stream = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n";
    qint64 jpegBytes = 0;
    for (const QByteArray &f : frames) {
        stream += "--b\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(f.size()) + "\r\n\r\n" + f
            + "\r\n";
        jpegBytes += f.size();
    }
    // Short interleaved trials, best of each: other load on the machine only
    // ever adds time, so the minimum is the cleanest figure.
    const int rounds = quick ? 2 : 4;
    const int trials = quick ? 5 : 15;

    // Plain decoding of the same frames, same flags, into one buffer.
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
    auto decodeAll = [&] {
        for (const QByteArray &f : frames)
            tjDecompress2(tj, reinterpret_cast<const unsigned char *>(f.constData()),
                static_cast<unsigned long>(f.size()), pixels.data(), w, w * 3, h, TJPF_RGB,
                TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    };

    FrameExtractor proc;
    proc.setActive(true);
    proc.setSignature(QStringLiteral("FFD8FFE200"));
    long long emitted = 0;
    proc.onFrame = [&](FrameExtractor &, const QImage &, ByteBuffer &) { ++emitted; };
    auto extractAll = [&] {
        const auto *data = reinterpret_cast<const std::uint8_t *>(stream.constData());
        for (qsizetype at = 0; at < stream.size(); at += 4096)
            proc.processData(nullptr, data + at, std::min<qsizetype>(4096, stream.size() - at));
    };
    FrameExtractor scanOnly; // same bytes, signature never found: scanning cost alone
    scanOnly.setActive(true);
    scanOnly.setSignature(QStringLiteral("FFD8FFE2FF"));
    {
        const auto *data = reinterpret_cast<const std::uint8_t *>(stream.constData());
        const double t0 = threadCpuSeconds();
        for (int r = 0; r < 20; ++r)
            for (qsizetype at = 0; at < stream.size(); at += 4096)
                scanOnly.processData(nullptr, data + at, std::min<qsizetype>(4096, stream.size() - at));
        std::printf("  scanning alone: %.1f us per frame\n", (threadCpuSeconds() - t0) * 1e6 / (20.0 * frames.size()));
    }
    decodeAll(); // warm caches and buffers
    extractAll();

    JpegDecoder decoder;
    auto decoderAll = [&] {
        for (const QByteArray &f : frames)
            decoder.loadFromBytes(f);
    };
    double bestDecoder = 1e9, bestCopy = 1e9;
    ByteBuffer copyBuffer;
    JpegDecoder copyDecoder;
    auto copyDecodeAll = [&] { // the extractor's own steps without the scan
        for (const QByteArray &f : frames) {
            copyBuffer.clear();
            copyBuffer.write(f.constData(), f.size());
            copyDecoder.loadFromBytes(copyBuffer.memory(), static_cast<std::size_t>(copyBuffer.size()));
        }
    };
    double bestDecode = 1e9, bestExtract = 1e9;
    long long allocations = 0;
    long long extractFrames = 0;
    std::size_t inUseBefore = 0, inUseAfter = 0;
    for (int trial = 0; trial < trials; ++trial) {
        double t0 = threadCpuSeconds();
        for (int r = 0; r < rounds; ++r)
            decodeAll();
        bestDecode = std::min(bestDecode, threadCpuSeconds() - t0);
        t0 = threadCpuSeconds();
        for (int r = 0; r < rounds; ++r)
            decoderAll();
        bestDecoder = std::min(bestDecoder, threadCpuSeconds() - t0);
        t0 = threadCpuSeconds();
        for (int r = 0; r < rounds; ++r)
            copyDecodeAll();
        bestCopy = std::min(bestCopy, threadCpuSeconds() - t0);

        inUseBefore = mallinfo2().uordblks;
        const long long allocBefore = testsupport::allocationCount();
        const long long emittedBefore = emitted;
        t0 = threadCpuSeconds();
        for (int r = 0; r < rounds; ++r)
            extractAll();
        bestExtract = std::min(bestExtract, threadCpuSeconds() - t0);
        allocations = testsupport::allocationCount() - allocBefore;
        extractFrames = emitted - emittedBefore;
        inUseAfter = mallinfo2().uordblks;
    }
    tjDestroy(tj);
    const double decodeFps = rounds * static_cast<double>(frames.size()) / bestDecode;
    const double extractFps = static_cast<double>(extractFrames) / bestExtract;
    std::printf("%dx%d  avg JPEG %lld bytes, 4096-byte blocks\n", w, h, jpegBytes / static_cast<qint64>(frames.size()));
    std::printf("  decode only (libjpeg-turbo):  %8.1f frames/s on one core\n", decodeFps);
    std::printf("  decoder class alone:          %8.1f frames/s on one core\n",
        rounds * static_cast<double>(frames.size()) / bestDecoder);
    std::printf("  copy + decoder class:         %8.1f frames/s on one core\n",
        rounds * static_cast<double>(frames.size()) / bestCopy);
    std::printf(
        "  extraction + decode:          %8.1f frames/s on one core (%lld frames)\n", extractFps, extractFrames);
    std::printf("  ratio extraction/decode-only: %8.3f  (goal >= 0.95)\n", extractFps / decodeFps);
    std::printf("  steady state: %lld operator-new allocations for %lld frames; malloc in use %+lld bytes\n",
        allocations, extractFrames, static_cast<long long>(inUseAfter) - static_cast<long long>(inUseBefore));
}

void streamsBenchmark(int n, int mode, double seconds)
{
    QProcess sim;
    const std::vector<int> ports = bench::startCamsim(sim, n, 25, 640, 480);
    if (static_cast<int>(ports.size()) != n) {
        std::printf("camsim did not start\n");
        return;
    }
    // The station's own pipelines in Live View, without views: acquisition
    // and the main thread's handling of each frame.
    StationConfig station;
    std::vector<std::unique_ptr<CameraPipeline>> streams;
    for (int i = 0; i < n; ++i) {
        CameraConfig *camera = station.newCamera();
        camera->httpAddress = QStringLiteral("127.0.0.1:%1").arg(ports[static_cast<size_t>(i)]);
        camera->cameraCodec = QStringLiteral("MJPG Motion JPEG");
        camera->configPost().configStream = QStringLiteral("/video.mjpg");
        camera->configPost().configSignature = QStringLiteral("FFD8FFE200");
        camera->configPost().configProcess = mode;
        streams.push_back(std::make_unique<CameraPipeline>(camera, &station));
        streams.back()->switchCamera(true, false);
    }
    auto runFor = [](double s) {
        QEventLoop loop; // sleeps between events, so only real work is measured
        QTimer::singleShot(static_cast<int>(s * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    };
    auto total = [&] {
        long long f = 0;
        for (auto &s : streams)
            f += s->frameCounter();
        return f;
    };
    runFor(1.0); // connections up, buffers grown
    const long long f0 = total();
    const double cpu0 = processCpuSeconds(), sim0 = childCpuSeconds(sim.processId());
    QElapsedTimer wall;
    wall.start();
    runFor(seconds);
    const double elapsed = wall.elapsed() / 1000.0;
    const long long frames = total() - f0;
    const double cpu = processCpuSeconds() - cpu0, simCpu = childCpuSeconds(sim.processId()) - sim0;
    std::printf("%2d stream(s) 640x480@25 %s mode: %6.1f frames/s total (%5.1f per stream), station CPU %6.3f ms/frame "
                "(%4.1f%% of a core), camsim CPU %6.3f ms/frame\n",
        n, mode == 1 ? "parsed" : "raw   ", frames / elapsed, frames / elapsed / n, frames ? cpu * 1000 / frames : 0.0,
        cpu / elapsed * 100, frames ? simCpu * 1000 / frames : 0.0);
    std::fflush(stdout);
    streams.clear();
    sim.terminate();
    sim.waitForFinished(10000);
}

} // namespace

int main(int argc, char **argv)
{
    // The pipelines' overlays need fonts: a GUI application, on no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool quick = args.contains(QLatin1String("--quick"));
    if (!args.contains(QLatin1String("--streams-only"))) {
        extractionBenchmark(640, 480, quick);
        extractionBenchmark(1280, 720, quick);
    }
    if (!args.contains(QLatin1String("--extract-only"))) {
        const double seconds = quick ? 3 : 8;
        for (int n : {1, 4, 16})
            streamsBenchmark(n, 1, seconds);
        streamsBenchmark(4, 0, seconds);
    }
    return 0;
}
