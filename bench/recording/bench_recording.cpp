// MJPG recording costs per frame, and a large-file check.
//
//   bench_recording [frames]         CPU per frame at 640x480 and 1280x720:
//                                    libjpeg-turbo alone, FFmpeg's mjpeg
//                                    encoder alone, and the whole recorder
//                                    (compression + mux on its writer thread)
//   bench_recording --large DIR [GB] writes a recording past GB gigabytes
//                                    (default 2.2) into DIR, reads it back
//                                    with libavformat and checks every frame
//                                    is there; the file is removed after.
//   bench_recording --killed DIR [GB] the same, but reads a copy taken while
//                                    the recorder is still open (what a kill
//                                    leaves behind)

#include "media/jpeg.h"
#include "recording/avi_reader.h"
#include "recording/avi_recorder.h"
#include "recording/ffmpeg_encoders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <ctime>

extern "C" {
#include <libswscale/swscale.h>
}

using namespace ffmpeg;

namespace {

double cpuMs(clockid_t clock)
{
    timespec ts{};
    // Reads the given clock in milliseconds; the thread clock times only the calling thread, while
    // the process clock also counts the recorder's writer thread.
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Something like a camera picture: smooth areas, edges, a little noise.
std::vector<QImage> scene(int w, int h, int count)
{
    // Builds count frames from one base picture: horizontal and vertical gradients in red and
    // green, 40-pixel blue checks, then per frame a red block that moves and light noise.
    std::vector<QImage> frames;
    QRandomGenerator rng(42);
    QImage base(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar *line = base.scanLine(y);
        for (int x = 0; x < w; ++x) {
            line[3 * x] = static_cast<uchar>(60 + 120 * x / w);
            line[3 * x + 1] = static_cast<uchar>(80 + 100 * y / h);
            line[3 * x + 2] = static_cast<uchar>(90 + ((x / 40 + y / 40) % 2) * 60);
        }
    }
    for (int i = 0; i < count; ++i) {
        QImage f = base.copy();
        QPainter p(&f);
        // The block starts (i*7) % w pixels in, so frame 3 starts at x 21 and blocks near the
        // right edge are clipped by QPainter.
        p.fillRect((i * 7) % w, h / 3, w / 8, h / 4, QColor(200, 40, 40));
        p.end();
        // Noise goes on every other row and every fifth byte, adding 0 to 11; the largest base
        // value is 200, so no byte wraps.
        for (int y = 0; y < h; y += 2) {
            uchar *line = f.scanLine(y);
            for (int x = 0; x < 3 * w; x += 5)
                line[x] = static_cast<uchar>(line[x] + rng.bounded(12));
        }
        frames.push_back(f);
    }
    return frames;
}

// Cycles through the frames with i % size, so n may exceed the frame count; returns bytes per
// frame, which the FFmpeg search below aims for.
double turboAlone(const std::vector<QImage> &frames, int n)
{
    JpegEncoder enc;
    QByteArray out;
    qint64 bytes = 0;
    const double t0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < n; ++i) {
        enc.encode(frames[i % frames.size()], 50, out);
        bytes += out.size();
    }
    const double ms = (cpuMs(CLOCK_THREAD_CPUTIME_ID) - t0) / n;
    std::printf("  libjpeg-turbo q50 4:2:0           %6.3f ms/frame  %7.1f KB/frame\n", ms, bytes / 1024.0 / n);
    return static_cast<double>(bytes) / n;
}

// FFmpeg's own MJPEG encoder fed as a recorder would feed it (RGB to YUV
// first), at the quantiser whose files come closest to libjpeg-turbo's.
double ffmpegMjpeg(const std::vector<QImage> &frames, int n, int qscale, qint64 &bytes)
{
    // Needs at least one frame; all frames are assumed to share the first one's size.
    const int w = frames[0].width(), h = frames[0].height();
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // 40/1000 s per tick, 25 frames per second.
    ctx->time_base = AVRational{40, 1000};
    // A fixed quantiser: global_quality holds qscale in lambda units, and each frame's quality is
    // set to the same value in the loop.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * qscale;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return -1;
    // The frame and its buffer are allocated once; av_frame_make_writable in the loop gives a
    // private buffer if the encoder still holds a reference.
    FramePtr frame(av_frame_alloc());
    frame->format = ctx->pix_fmt;
    frame->width = w;
    frame->height = h;
    av_frame_get_buffer(frame.get(), 0);
    PacketPtr pkt(av_packet_alloc());
    // Converts packed RGB24 to the encoder's YUVJ420P at the same size, inside the timed loop as a
    // recorder would pay for it.
    SwsContext *sws =
        sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, ctx->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    bytes = 0;
    const double t0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < n; ++i) {
        const QImage &img = frames[i % frames.size()];
        // One packed plane; the stride comes from bytesPerLine because QImage rows are padded to
        // 32-bit boundaries.
        const uint8_t *src[1] = {img.constBits()};
        const int stride[1] = {static_cast<int>(img.bytesPerLine())};
        av_frame_make_writable(frame.get());
        sws_scale(sws, src, stride, 0, h, frame->data, frame->linesize);
        frame->pts = i;
        frame->quality = ctx->global_quality;
        avcodec_send_frame(ctx.get(), frame.get());
        // Drains every packet that is ready, so bytes counts all output produced for the frames
        // sent.
        while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
            bytes += pkt->size;
            av_packet_unref(pkt.get());
        }
    }
    sws_freeContext(sws);
    // Setup and codec opening stay outside the timed span; only conversion and encoding count.
    return (cpuMs(CLOCK_THREAD_CPUTIME_ID) - t0) / n;
}

void ffmpegMjpegAlone(const std::vector<QImage> &frames, int n, double turboBytesPerFrame)
{
    // Tries every qscale from 2 to 31 on 10 frames and keeps the one whose bytes per frame come
    // closest to libjpeg-turbo's; ties keep the lower qscale since the test is strict.
    int best = 7;
    double bestGap = 1e18;
    for (int q = 2; q <= 31; ++q) {
        qint64 bytes = 0;
        // A codec that will not open ends the whole comparison without printing.
        if (ffmpegMjpeg(frames, 10, q, bytes) < 0)
            return;
        const double gap = std::abs(bytes / 10.0 - turboBytesPerFrame);
        if (gap < bestGap) {
            bestGap = gap;
            best = q;
        }
    }
    // Times qscale 7 and the best match over n frames; when the best is 7 the same line prints
    // twice.
    for (int q : {7, best}) {
        qint64 bytes = 0;
        const double ms = ffmpegMjpeg(frames, n, q, bytes);
        std::printf(
            "  FFmpeg mjpeg qscale %-2d + RGB->YUV %6.3f ms/frame  %7.1f KB/frame\n", q, ms, bytes / 1024.0 / n);
    }
}

void recorder(const std::vector<QImage> &frames, int n, const QString &codec, int duration, const QString &dir)
{
    const int w = frames[0].width(), h = frames[0].height();
    AviRecorder rec;
    rec.width = w;
    rec.height = h;
    rec.frameTime = 40;
    // A queue longer than the frames added means nothing is dropped, so the cost covers every
    // frame.
    rec.maxQueuedFrames = n + 1; // measure cost, not drops
    rec.filename = dir + QStringLiteral("/bench.avi");
    rec.selectCodec(codec);
    rec.open();
    const double p0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double m0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < n; ++i)
        rec.addFrame(frames[i % frames.size()], duration);
    // Read before close, so this is only what addFrame costs the calling thread.
    const double main = (cpuMs(CLOCK_THREAD_CPUTIME_ID) - m0) / n;
    rec.close();
    // Read after close returns, so writer-thread work done by then counts in the per-frame figure.
    const double all = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - p0) / n;
    const qint64 size = QFileInfo(rec.filename).size();
    std::printf("  recorder %-4s copies %lld      %7.3f ms/added frame CPU (main thread %.4f ms), %lld frames, %.1f "
                "KB/added, %.0f ms wall\n",
        qPrintable(codec), static_cast<long long>(frameCopies(duration, 40)), all, main,
        static_cast<long long>(rec.framesWritten()), size / 1024.0 / n, static_cast<double>(wall.elapsed()));
    QFile::remove(rec.filename);
}

int large(const QString &dir, double gigabytes, bool killed)
{
    // Noise compresses badly, so few compressions make a big file; each is
    // stored 200 times through the copies rule.
    QImage noise(1280, 720, QImage::Format_RGB888);
    // Each row gets bytesPerLine / 4 random 32-bit words, 960 for a 3840-byte row.
    QRandomGenerator rng(7);
    for (int y = 0; y < noise.height(); ++y)
        rng.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.bytesPerLine() / 4);
    AviRecorder rec;
    rec.width = 1280;
    rec.height = 720;
    rec.frameTime = 100;
    rec.quality = 10000;
    rec.maxQueuedFrames = 4;
    rec.filename = QDir(dir).filePath(QStringLiteral("large_20260101_000000.avi"));
    rec.selectCodec(QStringLiteral("MJPG"));
    rec.open();
    QElapsedTimer wall;
    wall.start();
    // Gigabytes here are 2^30 bytes: the default 2.2 gives a target of 2362232012 bytes.
    const qint64 target = static_cast<qint64>(gigabytes * 1024 * 1024 * 1024);
    int adds = 0;
    while (QFileInfo(rec.filename).size() < target) {
        // Wait for the writer rather than drop: this run is about the file.
        while (rec.framesWritten() < static_cast<int64_t>(adds - 2) * 200)
            QThread::msleep(5);
        // One pixel changes per add, at x = adds % 1280, so every compression has a different
        // input.
        noise.setPixel(adds % 1280, 0, adds); // a different picture each time
        rec.addFrame(noise, 199 * 100);
        ++adds;
    }
    if (killed) {
        // What a kill leaves: the file as the writer last flushed it.
        while (rec.framesWritten() < static_cast<int64_t>(adds) * 200)
            QThread::msleep(5);
        QThread::msleep(3 * static_cast<unsigned long>(rec.flushIntervalMs));
        const QString copy = QDir(dir).filePath(QStringLiteral("killed.avi"));
        QFile::remove(copy);
        QFile::copy(rec.filename, copy);
        rec.close();
        QFile::remove(rec.filename);
        const AviInfo info = readAviInfo(copy, true);
        std::printf("killed at %.2f GB after %lld frames: valid %d, counted %lld frames, header length %u\n",
            QFileInfo(copy).size() / 1073741824.0, static_cast<long long>(adds) * 200, info.valid,
            static_cast<long long>(info.frames), info.length);
        QFile::remove(copy);
        // Success only when the copy counts every frame added, 200 per add.
        return info.frames == static_cast<int64_t>(adds) * 200 ? 0 : 1;
    }
    rec.close();
    const qint64 size = QFileInfo(rec.filename).size();
    std::printf("wrote %.2f GB, %lld frames in %.1f s, dropped %lld, error '%s'\n", size / 1073741824.0,
        static_cast<long long>(rec.framesWritten()), wall.elapsed() / 1000.0,
        static_cast<long long>(rec.droppedFrames()), qPrintable(rec.lastError()));

    // Top-level chunks: RIFF "AVI " then one RIFF "AVIX" per further GB.
    QFile file(rec.filename);
    file.open(QIODevice::ReadOnly);
    qint64 at = 0;
    int segments = 0;
    // Stops when fewer than 12 bytes remain.
    while (at + 12 <= size) {
        file.seek(at);
        const QByteArray head = file.read(12);
        const quint32 len = *reinterpret_cast<const quint32 *>(head.constData() + 4);
        std::printf("  %s %s at %lld, %u bytes\n", head.left(4).constData(), head.mid(8, 4).constData(),
            static_cast<long long>(at), len);
        ++segments;
        // The next chunk follows the 8-byte header, the data and one pad byte for odd lengths: a
        // 1000-byte chunk at 0 puts the next at 1008, a 7-byte one at 16.
        at += 8 + len + (len & 1);
    }
    file.close();

    wall.restart();
    const AviInfo info = readAviInfo(rec.filename, true);
    std::printf(
        "read back in %.1f s: valid %d, handler %s, %dx%d, counted %lld frames (%lld key), header length %u, %.1f s\n",
        wall.elapsed() / 1000.0, info.valid, qPrintable(info.handler), info.width, info.height,
        static_cast<long long>(info.frames), static_cast<long long>(info.keyFrames), info.length, info.seconds);
    const bool firstDecodes = !readAviFrame(rec.filename, 0).isNull();
    // The check needs the counted frames to match what was written, the header length to match the
    // count, at least two RIFF segments, a size past 2^31 bytes, and a first frame that decodes.
    const bool ok = info.valid && info.frames == rec.framesWritten() && info.length == info.frames && segments >= 2
        && size > 2147483648LL && firstDecodes;
    std::printf("%s\n", ok ? "LARGE FILE OK" : "LARGE FILE BROKEN");
    QFile::remove(rec.filename);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // --large and --killed need a directory and skip the timing runs; the size in GB defaults to
    // 2.2.
    if (argc >= 3 && (QByteArray(argv[1]) == "--large" || QByteArray(argv[1]) == "--killed"))
        return large(
            QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::atof(argv[3]) : 2.2, QByteArray(argv[1]) == "--killed");

    installLogFilter();
    const int n = argc >= 2 ? std::atoi(argv[1]) : 300;
    const QString dir = QDir::tempPath();
    // Each size uses 25 scene frames cycled over n adds.
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        std::printf("%dx%d, %d frames, one core per encoder:\n", w, h, n);
        const std::vector<QImage> frames = scene(w, h, 25);
        // libjpeg-turbo's bytes per frame set the target quantiser for the FFmpeg comparison.
        ffmpegMjpegAlone(frames, n, turboAlone(frames, n));
        recorder(frames, n, QStringLiteral("MJPG"), 0, dir);
        // A duration of 41 against a 40 ms frame time; the copies column shows what frameCopies
        // makes of it.
        recorder(frames, n, QStringLiteral("MJPG"), 41, dir);
        recorder(frames, n, QStringLiteral("FMP4"), 0, dir);
        // H264 runs only when FFmpeg has a libx264 encoder.
        if (avcodec_find_encoder_by_name("libx264"))
            recorder(frames, n, QStringLiteral("H264"), 0, dir);
    }
    return 0;
}
