// Figures for the motion path: detector time per frame against decoding the
// same frame with libjpeg-turbo, allocations per frame, and the cost and
// memory of the motion frame buffer. Run by hand: build/bin/bench_motion.

#include "alloccounter.h"
#include "camera/uJpegImage.h"
#include "motion/vs_uMotionDetection.h"
#include "motion/vs_uMotionDetectionFrames.h"

#include <QElapsedTimer>
#include <turbojpeg.h>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <set>
#include <vector>
#include <unistd.h>

namespace {

// A camera-like scene: gradients, shapes and sensor noise, with a moving box.
QImage Scene(int w, int h, int step)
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

double Median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

long RssKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void Detector(int w, int h)
{
    const int kFrames = 4;
    QByteArray jpegs[kFrames];
    for (int i = 0; i < kFrames; ++i)
        jpegs[i] = JpegEncode(Scene(w, h, i), 80);

    TKqJpegImage decoder;
    QImage decoded[1];
    decoder.LoadFromBytes(jpegs[0]);
    decoded[0] = decoder.Bitmap().copy();

    int rounds = w * h > 500000 ? 300 : 600;
    // Fewer rounds for runs under an instruction counter such as callgrind.
    if (const char *env = std::getenv("BENCH_MOTION_ROUNDS"); env && std::atoi(env) > 0)
        rounds = std::atoi(env);
    TMED detector; // sensitivity 9 over a moving scene: some cells tinted
    detector.SetColumns(20);
    detector.SetRows(20);
    detector.Sensitivity = 9;
    long motions = 0;
    detector.OnMotion = [&](TMED *) { ++motions; };
    TMED plain; // no tint: the cost of a frame without marked cells
    plain.SetColumns(20);
    plain.SetRows(20);
    plain.Highlight = false;
    TMED everything; // sensitivity 11: every cell of every frame is tinted
    everything.SetColumns(20);
    everything.SetRows(20);
    everything.Sensitivity = 11;
    QImage copyTarget(w, h, QImage::Format_RGB888); // a plain copy of the frame, for scale
    for (TMED *d : {&detector, &plain, &everything}) {
        d->ProcessFrame(decoded[0]);
        (void)d->Image(); // the working buffer of this size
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
        decoder.LoadFromBytes(jpegs[i % kFrames]); // into its own picture, as the stream thread does
        decodeNs.push_back(t.nsecsElapsed());
        const QImage &frame = decoder.Bitmap();
        const long before = testsupport::AllocationCount();
        t.start();
        detector.ProcessFrame(frame);
        detectNs.push_back(t.nsecsElapsed());
        t.start();
        plain.ProcessFrame(frame);
        plainNs.push_back(t.nsecsElapsed());
        t.start();
        everything.ProcessFrame(frame);
        allNs.push_back(t.nsecsElapsed());
        // What a caller pays that asks for the whole tinted picture (the
        // view tints only the part it shows, while converting it).
        t.start();
        (void)detector.Image();
        imageNs.push_back(t.nsecsElapsed());
        t.start();
        (void)everything.Image();
        allImageNs.push_back(t.nsecsElapsed());
        news += testsupport::AllocationCount() - before;
        // As the view does: the decoder can then reuse its picture.
        for (TMED *d : {&detector, &plain, &everything})
            d->DropImage();
        t.start();
        std::memcpy(copyTarget.bits(), frame.constBits(), size_t(copyTarget.sizeInBytes()));
        copyNs.push_back(t.nsecsElapsed());
    }
    const double decodeUs = Median(decodeNs) / 1000.0;
    const double detectUs = Median(detectNs) / 1000.0;

    const auto line = [decodeUs](const char *what, double us) {
        std::printf("    %-44s %8.1f us  %5.1f%% of decoding\n", what, us, 100.0 * us / decodeUs);
    };
    std::printf("%dx%d (medians over %d frames)\n", w, h, rounds);
    std::printf("    %-44s %8.1f us\n", "libjpeg-turbo decode (quality 80)", decodeUs);
    line("ProcessFrame, moving scene", detectUs);
    line("ProcessFrame, no cell tinted", Median(plainNs) / 1000.0);
    line("ProcessFrame, all 400 cells tinted", Median(allNs) / 1000.0);
    line("Image() on demand, moving scene", Median(imageNs) / 1000.0);
    line("Image() on demand, all 400 cells tinted", Median(allImageNs) / 1000.0);
    line("plain memcpy of the frame", Median(copyNs) / 1000.0);
    std::printf("    operator new calls during 3 x %d analysed frames: %ld (motion in %ld, %d cells marked in the last)\n",
                rounds, news, motions, detector.MarkedCells());
}

// Decodes into a picture of its own each time, never into one the buffer
// still shares: what a decoder costs that starts a fresh picture instead of
// detaching (copying) a shared one.
QImage DecodeFresh(tjhandle handle, const QByteArray &jpeg, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    tjDecompress2(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size(),
                  image.bits(), w, int(image.bytesPerLine()), h, TJPF_RGB, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    return image;
}

void Buffer(int capacity)
{
    const int w = 1280, h = 720;
    QByteArray jpegs[2] = {JpegEncode(Scene(w, h, 0), 80), JpegEncode(Scene(w, h, 1), 80)};
    TKqJpegImage feeding; // its pictures go into the buffer
    TKqJpegImage alone;   // its pictures are kept by nobody
    tjhandle fresh = tjInitDecompress();
    TMotionFrameList list(capacity, 10);
    TMotionFrameList freshList(capacity, 10);
    const int rounds = 400;

    // The view's order: decode, AddFrame, FrameToRecord. The buffer shares
    // the decoder's picture, so the next decode there must take fresh pixels.
    std::vector<qint64> addNs, cycleNs, aloneNs, freshNs;
    QElapsedTimer t, cycle;
    for (int64_t id = 0; id < rounds; ++id) {
        t.start();
        alone.LoadFromBytes(jpegs[id % 2]);
        aloneNs.push_back(t.nsecsElapsed());

        if (id % 50 == 0)
            list.MarkMotion(id);
        cycle.start();
        feeding.LoadFromBytes(jpegs[id % 2]);
        t.start();
        list.AddFrame(feeding.Bitmap(), id);
        addNs.push_back(t.nsecsElapsed());
        volatile TMotionFrame *record = list.FrameToRecord();
        (void)record;
        cycleNs.push_back(cycle.nsecsElapsed());

        t.start();
        freshList.AddFrame(DecodeFresh(fresh, jpegs[id % 2], w, h), id);
        freshNs.push_back(t.nsecsElapsed());
    }
    tjDestroy(fresh);
    std::printf("capacity %2d  AddFrame %6.2f us | per frame: decode into a picture nobody shares %7.1f us, "
                "TKqJpegImage + AddFrame %7.1f us, fresh picture + AddFrame %7.1f us\n",
                capacity, Median(addNs) / 1000.0, Median(aloneNs) / 1000.0, Median(cycleNs) / 1000.0,
                Median(freshNs) / 1000.0);
}

void BufferMemory()
{
    const int w = 1280, h = 720;
    TKqJpegImage decoder;
    QByteArray jpeg = JpegEncode(Scene(w, h, 0), 80);
    decoder.LoadFromBytes(jpeg);
    const long rssBefore = RssKiB();
    {
        TMotionFrameList list(50, 10);
        for (int64_t id = 0; id < 120; ++id) {
            decoder.LoadFromBytes(jpeg);
            list.AddFrame(decoder.Bitmap(), id);
        }
        std::set<const uchar *> buffers;
        qint64 bytes = 0;
        for (int i = 0; i < list.Count(); ++i)
            if (buffers.insert(list.Frame(i).constBits()).second)
                bytes += list.Frame(i).sizeInBytes();
        const long rssHeld = RssKiB();
        std::printf("50 frames of %dx%d: %d frames, %zu distinct pixel buffers, %.1f MiB of pixels, "
                    "resident set grew by %.1f MiB\n",
                    w, h, list.Count(), buffers.size(), double(bytes) / 1048576.0,
                    double(rssHeld - rssBefore) / 1024.0);
    }
    std::printf("after freeing the buffer the resident set is %.1f MiB above the start\n",
                double(RssKiB() - rssBefore) / 1024.0);
}

} // namespace

int main()
{
    // First, while the heap holds no freed frames that would hide the growth.
    std::printf("Motion frame buffer memory\n");
    BufferMemory();
    std::printf("\nMotion detector, grid 20 x 20\n");
    Detector(640, 480);
    Detector(1280, 720);
    std::printf("\nMotion frame buffer, 1280x720\n");
    Buffer(10);
    Buffer(50);
    return 0;
}
