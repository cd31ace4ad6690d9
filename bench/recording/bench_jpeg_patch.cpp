// Recording a camera's own JPEG with only the overlay's blocks re-coded,
// against what the recorder did before (decode, draw, compress the whole frame).
//
//   bench_jpeg_patch [rounds]   ms of thread CPU per 640x480 frame, best of
//                               rounds (default 3), each over the camera
//                               simulator's frames (a synthetic picture when
//                               the simulator gives none): full decode
//                               (JpegDecoder), full compression at quality 50
//                               (JpegEncoder), patch with the location and
//                               clock overlay (about 200x14 at the top right,
//                               the recorder's OverlayStamp),
//                               patch with no overlay; and the bytes per
//                               frame each way.

#include "bench_camsim.h"
#include "media/jpeg.h"
#include "media/jpeg_patch.h"
#include "recording/frame_overlay.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Gradients under noise, when the simulator is not there.
QByteArray syntheticJpeg(int w, int h, int quality)
{
    QImage image(w, h, QImage::Format_RGB888);
    std::uint32_t seed = 0x2545F491;
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = uchar(std::clamp((x / 3 + y) * 255 / (w + h) + int(seed >> 27) - 16, 0, 255));
        }
    }
    return jpegEncode(image, quality);
}

// Best of rounds, ms per frame; work(i) handles frame i of count.
double bestMs(int rounds, std::size_t count, const std::function<void(std::size_t)> &work)
{
    constexpr int kRepeats = 4;
    for (std::size_t i = 0; i < count; ++i) // warm caches and buffers
        work(i);
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const double begin = threadCpuMs();
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            for (std::size_t i = 0; i < count; ++i)
                work(i);
        }
        best = std::min(best, (threadCpuMs() - begin) / (kRepeats * double(count)));
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the overlay paints text
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int w = 640, h = 480, quality = 50;

    std::vector<QByteArray> frames = bench::camsimJpegs(w, h);
    const char *source = "camsim frames";
    if (frames.empty()) {
        frames.push_back(syntheticJpeg(w, h, 75));
        source = "synthetic frame (camsim gave none)";
    }
    qint64 cameraBytes = 0;
    for (const QByteArray &f : frames)
        cameraBytes += f.size();

    JpegDecoder decoder;
    JpegEncoder encoder;
    JpegBlockPatcher patcher;
    QByteArray out;
    // The recorder's overlay: a stamp of the text's runs, applied to the
    // pixels the patcher hands over.
    FrameOverlay text;
    text.setFont(parseFontSpec(QStringLiteral("DejaVu Sans:10:clYellow")));
    text.setOptions(QStringLiteral("Front gate"), true, true, true);
    const std::optional<OverlayStamp> stamp = text.stamp(QSize(w, h), QDateTime(QDate(2008, 5, 1), QTime(14, 3, 9)));
    if (!stamp || stamp->isEmpty()) {
        std::printf("the overlay gave no stamp\n");
        return 1;
    }
    const QRect overlay = stamp->area();
    const JpegBlockPatcher::Draw draw = [&](QImage &pixels, QPoint origin) { stamp->apply(pixels, origin); };

    std::vector<QImage> pictures;
    qint64 encodedBytes = 0, patchedBytes = 0, copiedBytes = 0, failures = 0;
    for (const QByteArray &f : frames) {
        decoder.loadFromBytes(f);
        pictures.push_back(decoder.bitmap().copy());
        encoder.encode(pictures.back(), quality, out);
        encodedBytes += out.size();
        failures += patcher.patch(f, overlay, draw, out) ? 0 : 1;
        patchedBytes += out.size();
        failures += patcher.patch(f, QRect(), draw, out) ? 0 : 1;
        copiedBytes += out.size();
    }
    const std::size_t count = frames.size();
    const double decodeMs = bestMs(rounds, count, [&](std::size_t i) { decoder.loadFromBytes(frames[i]); });
    const double encodeMs = bestMs(rounds, count, [&](std::size_t i) { encoder.encode(pictures[i], quality, out); });
    const double patchMs = bestMs(rounds, count, [&](std::size_t i) { patcher.patch(frames[i], overlay, draw, out); });
    const double emptyMs = bestMs(rounds, count, [&](std::size_t i) { patcher.patch(frames[i], QRect(), draw, out); });

    const auto n = double(frames.size());
    std::printf("%dx%d, %zu %s, %.0f bytes each; ms of thread CPU per frame, best of %d\n", w, h, frames.size(), source,
        double(cameraBytes) / n, rounds);
    const auto row = [](const QString &what, double ms, double bytes) {
        std::printf("  %-44s %7.3f", qPrintable(what), ms);
        if (bytes > 0)
            std::printf("   %6.0f bytes", bytes);
        std::printf("\n");
    };
    row(QStringLiteral("full decode (JpegDecoder)"), decodeMs, 0);
    row(QStringLiteral("full compression, quality %1 (JpegEncoder)").arg(quality), encodeMs, double(encodedBytes) / n);
    row(QStringLiteral("patch, %1x%2 overlay at the top right").arg(overlay.width()).arg(overlay.height()), patchMs,
        double(patchedBytes) / n);
    row(QStringLiteral("patch, no overlay"), emptyMs, double(copiedBytes) / n);
    if (failures)
        std::printf("  %lld frames could not be patched: %s\n", failures, qPrintable(patcher.lastError()));
    return 0;
}
