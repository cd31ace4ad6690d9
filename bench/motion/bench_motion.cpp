// Figures for the motion path: detector time per frame against decoding the
// same frame with libjpeg-turbo, allocations per frame, and the cost and
// memory of the motion frame buffer. Run by hand: build/bin/bench_motion.

#include "alloc_counter.h"
#include "media/jpeg.h"
#include "motion/motion_detector.h"
#include "motion/pre_motion_buffer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace {

// A camera-like scene: gradients, shapes and sensor noise, with a moving box.
QImage scene(int w, int h, int step)
{
    QImage image(w, h, QImage::Format_RGB888);
    QRandomGenerator rng(uint32_t(step) * 7919u + 1);
    for (int y = 0; y < h; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(12));
            row[3 * x] = uchar((x * 255 / w + n) & 255);
            row[3 * x + 1] = uchar((y * 255 / h + n) & 255);
            row[3 * x + 2] = uchar(((x + y) * 128 / (w + h) + 60 + n) & 255);
        }
    }
    QPainter p(&image);
    p.fillRect(w / 8 + step * w / 40, h / 3, w / 6, h / 4, QColor(230, 220, 40));
    p.fillRect(w / 2, h / 2, w / 5, h / 5, QColor(20, 60, 150));
    return image;
}

double median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

long rssKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void detector(int w, int h)
{
    const int kFrames = 4;
    QByteArray jpegs[kFrames];
    for (int i = 0; i < kFrames; ++i)
        jpegs[i] = jpegEncode(scene(w, h, i), 80);

    JpegDecoder decoder;
    QImage decoded[1];
    decoder.loadFromBytes(jpegs[0]);
    decoded[0] = decoder.bitmap().copy();

    int rounds = w * h > 500000 ? 300 : 600;
    // Fewer rounds for runs under an instruction counter such as callgrind.
    if (const char *env = std::getenv("BENCH_MOTION_ROUNDS"); env && std::atoi(env) > 0)
        rounds = std::atoi(env);
    MotionDetector detector; // sensitivity 9 over a moving scene: some cells tinted
    detector.setColumns(20);
    detector.setRows(20);
    detector.sensitivity = 9;
    long motions = 0;
    detector.onMotion = [&](MotionDetector *) { ++motions; };
    MotionDetector plain; // no tint: the cost of a frame without marked cells
    plain.setColumns(20);
    plain.setRows(20);
    plain.highlight = false;
    MotionDetector everything; // sensitivity 11: every cell of every frame is tinted
    everything.setColumns(20);
    everything.setRows(20);
    everything.sensitivity = 11;
    QImage copyTarget(w, h, QImage::Format_RGB888); // a plain copy of the frame, for scale
    for (MotionDetector *d : {&detector, &plain, &everything}) {
        d->processFrame(decoded[0]);
        (void)d->image(); // the working buffer of this size
    }

    // Interleaved, so that other load on the machine hits all alike; the
    // medians keep single preempted frames out of the figures. Each
    // detector works on the frame just decoded, as the view gets it.
    std::vector<qint64> decodeNs, detectNs, plainNs, allNs, copyNs, imageNs, allImageNs;
    for (auto *v : {&decodeNs, &detectNs, &plainNs, &allNs, &copyNs, &imageNs, &allImageNs})
        v->reserve(size_t(rounds));
    long news = 0;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        decoder.loadFromBytes(jpegs[i % kFrames]); // into its own picture, as the stream thread does
        decodeNs.push_back(t.nsecsElapsed());
        const QImage &frame = decoder.bitmap();
        const long before = testsupport::allocationCount();
        t.start();
        detector.processFrame(frame);
        detectNs.push_back(t.nsecsElapsed());
        t.start();
        plain.processFrame(frame);
        plainNs.push_back(t.nsecsElapsed());
        t.start();
        everything.processFrame(frame);
        allNs.push_back(t.nsecsElapsed());
        // What a caller pays that asks for the whole tinted picture (the
        // view tints only the part it shows, while converting it).
        t.start();
        (void)detector.image();
        imageNs.push_back(t.nsecsElapsed());
        t.start();
        (void)everything.image();
        allImageNs.push_back(t.nsecsElapsed());
        news += testsupport::allocationCount() - before;
        // As the view does: the decoder can then reuse its picture.
        for (MotionDetector *d : {&detector, &plain, &everything})
            d->dropImage();
        t.start();
        std::memcpy(copyTarget.bits(), frame.constBits(), size_t(copyTarget.sizeInBytes()));
        copyNs.push_back(t.nsecsElapsed());
    }
    const double decodeUs = median(decodeNs) / 1000.0;
    const double detectUs = median(detectNs) / 1000.0;

    const auto line = [decodeUs](const char *what, double us) {
        std::printf("    %-44s %8.1f us  %5.1f%% of decoding\n", what, us, 100.0 * us / decodeUs);
    };
    std::printf("%dx%d (medians over %d frames)\n", w, h, rounds);
    std::printf("    %-44s %8.1f us\n", "libjpeg-turbo decode (quality 80)", decodeUs);
    line("ProcessFrame, moving scene", detectUs);
    line("ProcessFrame, no cell tinted", median(plainNs) / 1000.0);
    line("ProcessFrame, all 400 cells tinted", median(allNs) / 1000.0);
    line("Image() on demand, moving scene", median(imageNs) / 1000.0);
    line("Image() on demand, all 400 cells tinted", median(allImageNs) / 1000.0);
    line("plain memcpy of the frame", median(copyNs) / 1000.0);
    std::printf(
        "    operator new calls during 3 x %d analysed frames: %ld (motion in %ld, %d cells marked in the last)\n",
        rounds, news, motions, detector.markedCells());
}

// Decodes into a picture of its own each time, never into one the buffer
// still shares: what a decoder costs that starts a fresh picture instead of
// detaching (copying) a shared one.
QImage decodeFresh(tjhandle handle, const QByteArray &jpeg, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    tjDecompress2(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size(),
        image.bits(), w, int(image.bytesPerLine()), h, TJPF_RGB, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    return image;
}

void buffer(int capacity)
{
    const int w = 1280, h = 720;
    QByteArray jpegs[2] = {jpegEncode(scene(w, h, 0), 80), jpegEncode(scene(w, h, 1), 80)};
    JpegDecoder feeding; // its pictures go into the buffer
    JpegDecoder alone; // its pictures are kept by nobody
    tjhandle fresh = tjInitDecompress();
    PreMotionBuffer list(capacity, 10);
    PreMotionBuffer freshList(capacity, 10);
    const int rounds = 400;

    // The pipeline's order: decode, addFrame, frameToRecord. The buffer keeps
    // the camera's JPEG, so the decoder's picture is free again at once;
    // the other list shows what keeping decoded pictures costs.
    std::vector<qint64> addNs, cycleNs, aloneNs, freshNs;
    QElapsedTimer t, cycle;
    for (int64_t id = 0; id < rounds; ++id) {
        t.start();
        alone.loadFromBytes(jpegs[id % 2]);
        aloneNs.push_back(t.nsecsElapsed());

        if (id % 50 == 0)
            list.markMotion(id);
        cycle.start();
        feeding.loadFromBytes(jpegs[id % 2]);
        t.start();
        list.addFrame(CameraFrame{jpegs[id % 2], {}, QSize(w, h), false, {}, id * 40}, id);
        addNs.push_back(t.nsecsElapsed());
        volatile BufferedFrame *record = list.frameToRecord();
        (void)record;
        cycleNs.push_back(cycle.nsecsElapsed());

        t.start();
        const QImage picture = decodeFresh(fresh, jpegs[id % 2], w, h);
        freshList.addFrame(CameraFrame{{}, picture, picture.size(), false, {}, id * 40}, id);
        freshNs.push_back(t.nsecsElapsed());
    }
    tjDestroy(fresh);
    std::printf("capacity %2d  AddFrame %6.2f us | per frame: decode into a picture nobody shares %7.1f us, "
                "JpegDecoder + AddFrame of the JPEG %7.1f us, fresh picture + AddFrame of it %7.1f us\n",
        capacity, median(addNs) / 1000.0, median(aloneNs) / 1000.0, median(cycleNs) / 1000.0, median(freshNs) / 1000.0);
}

void bufferMemory()
{
    const int w = 1280, h = 720;
    JpegDecoder decoder;
    QByteArray jpeg = jpegEncode(scene(w, h, 0), 80);
    decoder.loadFromBytes(jpeg);
    const long rssBefore = rssKiB();
    {
        PreMotionBuffer list(50, 10);
        for (int64_t id = 0; id < 120; ++id) {
            decoder.loadFromBytes(jpeg);
            // Each frame its own bytes, as each comes off the stream.
            list.addFrame(CameraFrame{QByteArray(jpeg.constData(), jpeg.size()), {}, QSize(w, h), false, {}, 0}, id);
        }
        std::set<const char *> buffers;
        qint64 bytes = 0;
        for (int i = 0; i < list.count(); ++i)
            if (buffers.insert(list.frame(i).jpeg.constData()).second)
                bytes += list.frame(i).jpeg.size();
        const long rssHeld = rssKiB();
        std::printf("50 frames of %dx%d: %d frames, %zu distinct JPEGs, %.2f MiB of JPEG (a picture each would "
                    "be %.1f MiB), resident set grew by %.1f MiB\n",
            w, h, list.count(), buffers.size(), double(bytes) / 1048576.0, 50.0 * w * h * 3 / 1048576.0,
            double(rssHeld - rssBefore) / 1024.0);
    }
    std::printf("after freeing the buffer the resident set is %.1f MiB above the start\n",
        double(rssKiB() - rssBefore) / 1024.0);
}

} // namespace

int main()
{
    // First, while the heap holds no freed frames that would hide the growth.
    std::printf("Motion frame buffer memory\n");
    bufferMemory();
    std::printf("\nMotion detector, grid 20 x 20\n");
    detector(640, 480);
    detector(1280, 720);
    std::printf("\nMotion frame buffer, 1280x720\n");
    buffer(10);
    buffer(50);
    return 0;
}
