#include "recording/avi_recorder.h"

#include "common/file_names.h"
#include "common/paths.h"
#include "media/jpeg.h"
#include "media/jpeg_patch.h"
#include "recording/ffmpeg_encoders.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace ffmpeg;

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString hexError(int err)
{
    return QStringLiteral("%1").arg(static_cast<uint32_t>(err), 8, 16, QLatin1Char('0')).toUpper();
}

// The system's words for an FFmpeg error ("File name too long").
QString errorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// A file as the system tells files apart: a name can come to mean another file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity identityOf(const QByteArray &path)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

// Removes the file at path while it is still the one identity describes.
void removeIfSame(const QByteArray &path, const FileIdentity &identity)
{
    if (identity.known && identityOf(path) == identity)
        ::unlink(path.constData());
}

// The picture the encoder sees: bitmap centred on black, cropped when larger.
QImage centredPicture(const QImage &bitmap, int width, int height, QImage &canvas)
{
    QImage src = bitmap.format() == QImage::Format_RGB888 ? bitmap : bitmap.convertToFormat(QImage::Format_RGB888);
    if (src.width() == width && src.height() == height)
        return src;
    if (canvas.width() != width || canvas.height() != height)
        canvas = QImage(width, height, QImage::Format_RGB888);
    canvas.fill(Qt::black);
    if (src.isNull())
        return canvas;
    const int dx = (width - src.width()) / 2;
    const int dy = (height - src.height()) / 2;
    const int x0 = std::max(0, dx), x1 = std::min(width, dx + src.width());
    const int y0 = std::max(0, dy), y1 = std::min(height, dy + src.height());
    for (int y = y0; y < y1; ++y) {
        const uchar *from = src.constScanLine(y - dy) + (x0 - dx) * 3;
        std::memcpy(canvas.scanLine(y) + x0 * 3, from, static_cast<size_t>(x1 - x0) * 3);
    }
    return canvas;
}

// Where the header fields live that the muxer only fills in when it
// finishes the file; -1 when not found.
struct HeaderLayout {
    int64_t strh = -1; // data of the video stream header
    int64_t avihFrames = -1; // dwTotalFrames of the main header
    int64_t moviSize = -1; // size field of LIST "movi"
};

HeaderLayout readHeaderLayout(AVFormatContext *out, const QString &fileName)
{
    HeaderLayout layout;
    avio_flush(out->pb);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return layout;
    const QByteArray head = file.read(64 * 1024);
    auto find = [&](const char *id, const char *type) -> int64_t {
        for (qsizetype at = head.indexOf(id); at >= 0; at = head.indexOf(id, at + 4))
            if (at + 12 <= head.size() && (!type || head.mid(at + 8, 4) == type))
                return at;
        return -1;
    };
    if (const int64_t at = find("strh", "vids"); at >= 0 && at + 8 + 56 <= head.size())
        layout.strh = at + 8;
    if (const int64_t at = find("avih", nullptr); at >= 0 && at + 8 + 20 <= head.size())
        layout.avihFrames = at + 8 + 16;
    if (const int64_t at = find("LIST", "movi"); at >= 0)
        layout.moviSize = at + 4;
    return layout;
}

void putLe32At(AVIOContext *pb, int64_t offset, uint32_t value)
{
    avio_seek(pb, offset, SEEK_SET);
    avio_wl32(pb, value);
}

// AVI "strh" fields the muxer writes its own way: it reduces scale/rate by
// their common divisor and leaves quality at -1. Players rely on neither, but
// readers of the file expect the frame time and quality the station set.
void patchStreamHeader(AVFormatContext *out, const HeaderLayout &layout, int frameTime, int quality)
{
    if (layout.strh < 0)
        return;
    const int64_t end = avio_tell(out->pb);
    putLe32At(out->pb, layout.strh + 20, static_cast<uint32_t>(frameTime)); // dwScale
    putLe32At(out->pb, layout.strh + 24, 1000); // dwRate
    putLe32At(out->pb, layout.strh + 40, static_cast<uint32_t>(quality)); // dwQuality
    avio_seek(out->pb, end, SEEK_SET);
    avio_flush(out->pb);
}

// Brings the counts and sizes the muxer writes only at the end up to date,
// so a file cut off by a kill shows its length to readers that trust the
// header. The first RIFF's sizes are touched only while no second RIFF can
// have begun (the muxer starts one after 1 GiB and then fixes them itself).
void patchCounts(AVFormatContext *out, const HeaderLayout &layout, int64_t frames)
{
    AVIOContext *pb = out->pb;
    const int64_t end = avio_tell(pb);
    const auto count = static_cast<uint32_t>(std::min<int64_t>(frames, UINT32_MAX));
    if (layout.strh >= 0)
        putLe32At(pb, layout.strh + 32, count); // dwLength
    if (end <= (int64_t{1} << 30)) {
        putLe32At(pb, 4, static_cast<uint32_t>(end - 8));
        if (layout.avihFrames >= 0)
            putLe32At(pb, layout.avihFrames, count);
        if (layout.moviSize >= 0)
            putLe32At(pb, layout.moviSize, static_cast<uint32_t>(end - (layout.moviSize + 4)));
    }
    avio_seek(pb, end, SEEK_SET);
}

struct Job {
    RecordedFrame frame;
    int64_t copies = 1;
};

} // namespace

QString buildRecordingFileName(const QString &videoFolder, const QString &location, const QDateTime &opened)
{
    return QStringLiteral("%1%2_%3.avi")
        .arg(videoFolder, fileNames::safePart(location), opened.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

int64_t frameCopies(int durationMs, int frameTimeMs)
{
    if (frameTimeMs <= 0)
        return 1;
    return std::max(0, durationMs) / frameTimeMs + 1;
}

int recordingFrameTime(int frameRate) { return frameRate < 1 ? 125 : 1000 / frameRate; }

QStringList listCodecs(int width, int height)
{
    QStringList list{QString::fromLatin1(kNoCompressionEntry)};
    for (const EncoderChoice &choice : usableEncoders(width, height))
        list << choice.fourCc + QLatin1Char(' ') + choice.shortName;
    return list;
}

// ---- writer: everything that touches FFmpeg after open() ----

struct AviRecorder::Writer {
    // Set by open() before the thread starts, then owned by the writer thread;
    // Close touches them again only after joining it.
    EncoderChoice choice;
    int width = 0, height = 0, frameTime = 0, quality = 0, maxQueued = 1, flushMs = 1000;
    QString fileName;
    QByteArray path; // fileName as opened
    FileIdentity created; // the file open() made at path
    FormatOutputPtr out;
    AVStream *stream = nullptr;
    CodecContextPtr encoder;
    FramePtr frame;
    PacketPtr packet;
    SwsContext *scaler = nullptr; // freed in the destructor
    JpegEncoder jpeg;
    JpegDecoder decoder; // for camera JPEGs that are compressed whole after all
    JpegBlockPatcher patcher;
    QByteArray jpegBytes;
    QImage canvas;
    std::vector<uchar> scalerInput; // the picture with room behind its last row
    int64_t nextPts = 0;
    int64_t lastFlushMs = 0;
    int64_t flushedFrames = 0; // frames in the file at the last flush attempt
    HeaderLayout layout;

    std::atomic<int64_t> written{0};
    std::atomic<int64_t> asSent{0}, overlayBlocks{0}, compressed{0};
    std::atomic<int64_t> stored{0}; // frames the system took at the last good flush
    std::thread thread;

    // --- guarded by lock ---
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    QString error; // first write failure not yet reported to addFrame
    QString errorReason; // the system's words for it, when it gave any
    bool failed = false; // the file is broken: nothing more is written
    // --- end of fields guarded by lock ---

    ~Writer() { sws_freeContext(scaler); }

    void run();
    void write(const Job &job);
    // The picture the encoder compresses: the frame's own, or its JPEG
    // decoded with the overlay put on.
    QImage pictureOf(const RecordedFrame &frame);
    // The camera's JPEG as it goes into the file, or nullptr when it must
    // be compressed whole.
    const QByteArray *cameraJpeg(const RecordedFrame &frame);
    void writePacket(AVPacket *pkt);
    void drainEncoder(bool flush);
    void flushIfDue();
    QString finish();
    void fail(const QString &text, const QString &reason)
    {
        std::lock_guard guard(lock);
        if (failed)
            return;
        failed = true;
        error = text;
        errorReason = reason;
    }
    bool hasFailed()
    {
        std::lock_guard guard(lock);
        return failed;
    }
};

void AviRecorder::Writer::run()
{
    pthread_setname_np(pthread_self(), "rec: writer");
    for (;;) {
        Job job;
        {
            std::unique_lock guard(lock);
            wake.wait_for(guard, std::chrono::milliseconds(flushMs), [this] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                if (stopping)
                    return;
                const bool broken = failed;
                guard.unlock();
                if (!broken) {
                    try {
                        flushIfDue();
                    } catch (const RecorderError &e) {
                        fail(e.message(), e.reason());
                    }
                }
                continue;
            }
            job = std::move(queue.front());
            queue.pop_front();
        }
        // After a failure the file takes nothing more: one failure, not one
        // per frame, and the frames written so far stay readable.
        if (hasFailed())
            continue;
        try {
            write(job);
            flushIfDue();
        } catch (const RecorderError &e) {
            fail(e.message(), e.reason());
        } catch (const std::exception &e) {
            fail(QString::fromLocal8Bit(e.what()), {});
        }
    }
}

void AviRecorder::Writer::writePacket(AVPacket *pkt)
{
    pkt->stream_index = stream->index;
    const int err = av_write_frame(out.get(), pkt);
    if (err < 0)
        throw RecorderError(
            QStringLiteral("Failed to write AVI video frame. Err: $") + hexError(err), fileName, errorText(err));
    written.fetch_add(1, std::memory_order_relaxed);
}

void AviRecorder::Writer::drainEncoder(bool flush)
{
    if (flush)
        avcodec_send_frame(encoder.get(), nullptr);
    for (;;) {
        const int err = avcodec_receive_packet(encoder.get(), packet.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return;
        if (err < 0)
            throw RecorderError(QStringLiteral("Failed to compress video frame. Err: $") + hexError(err));
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        try {
            writePacket(packet.get());
        } catch (...) {
            av_packet_unref(packet.get());
            throw;
        }
        av_packet_unref(packet.get());
    }
}

QImage AviRecorder::Writer::pictureOf(const RecordedFrame &frame)
{
    if (!frame.picture.isNull() || frame.jpeg.isEmpty())
        return centredPicture(frame.picture, width, height, canvas);
    // It decoded on the stream thread; should it fail now, a black frame
    // keeps the file's timeline.
    QImage decoded;
    if (decoder.loadFromBytes(frame.jpeg)) {
        decoded = decoder.takeBitmap();
        frame.overlay.apply(decoded);
    }
    return centredPicture(decoded, width, height, canvas);
}

const QByteArray *AviRecorder::Writer::cameraJpeg(const RecordedFrame &frame)
{
    if (frame.jpeg.isEmpty() || !frame.picture.isNull())
        return nullptr;
    if (frame.overlay.isEmpty()) {
        asSent.fetch_add(1, std::memory_order_relaxed);
        return &frame.jpeg;
    }
    const OverlayStamp &overlay = frame.overlay;
    if (!patcher.patch(
            reinterpret_cast<const uint8_t *>(frame.jpeg.constData()), size_t(frame.jpeg.size()), overlay.area(),
            [&overlay](QImage &pixels, QPoint origin) { overlay.apply(pixels, origin); }, jpegBytes))
        return nullptr;
    overlayBlocks.fetch_add(1, std::memory_order_relaxed);
    return &jpegBytes;
}

void AviRecorder::Writer::write(const Job &job)
{
    if (choice.kind == EncoderChoice::EncoderKind::TurboJpeg) {
        // Compressed once, the same bytes stored for every copy.
        const QByteArray *bytes = cameraJpeg(job.frame);
        if (!bytes) {
            // The quality setting applies here only: a camera's JPEG keeps
            // its own, and re-coded overlay blocks the camera's tables.
            if (!jpeg.encode(pictureOf(job.frame), std::clamp(quality / 100, 1, 100), jpegBytes))
                throw RecorderError(QStringLiteral("Failed to compress video frame."));
            compressed.fetch_add(1, std::memory_order_relaxed);
            bytes = &jpegBytes;
        }
        av_packet_unref(packet.get());
        if (av_new_packet(packet.get(), static_cast<int>(bytes->size())) < 0)
            throw RecorderError(QStringLiteral("Out of memory for a video frame."));
        std::memcpy(packet->data, bytes->constData(), static_cast<size_t>(bytes->size()));
        for (int64_t i = 0; i < job.copies; ++i) {
            packet->pts = packet->dts = av_rescale_q(nextPts++, AVRational{frameTime, 1000}, stream->time_base);
            packet->duration = av_rescale_q(1, AVRational{frameTime, 1000}, stream->time_base);
            packet->flags = AV_PKT_FLAG_KEY;
            writePacket(packet.get());
        }
        av_packet_unref(packet.get());
        return;
    }
    const QImage picture = pictureOf(job.frame);
    compressed.fetch_add(1, std::memory_order_relaxed);
    // Other encoders predict from earlier pictures, so every copy is
    // encoded (a repeat costs little and decodes correctly).
    if (av_frame_make_writable(frame.get()) < 0)
        throw RecorderError(QStringLiteral("Out of memory for a video frame."));
    // swscale's vector code reads past the end of the last row, and a
    // picture's buffer may end right there, at the end of a page.
    constexpr size_t kScalerOverread = 64;
    const size_t bytes = size_t(picture.bytesPerLine()) * size_t(height);
    scalerInput.resize(bytes + kScalerOverread);
    std::memcpy(scalerInput.data(), picture.constBits(), bytes);
    const uint8_t *srcPlanes[1] = {scalerInput.data()};
    const int srcStrides[1] = {static_cast<int>(picture.bytesPerLine())};
    sws_scale(scaler, srcPlanes, srcStrides, 0, height, frame->data, frame->linesize);
    for (int64_t i = 0; i < job.copies; ++i) {
        frame->pts = nextPts++;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        frame->quality = encoder->global_quality; // fixed-quantiser encoders read it here
        const int err = avcodec_send_frame(encoder.get(), frame.get());
        if (err < 0)
            throw RecorderError(QStringLiteral("Failed to compress video frame. Err: $") + hexError(err));
        drainEncoder(false);
    }
}

void AviRecorder::Writer::flushIfDue()
{
    const int64_t now = nowMs();
    if (now - lastFlushMs < flushMs)
        return;
    lastFlushMs = now;
    // An idle motion recording costs no writes.
    const int64_t frames = written.load(std::memory_order_relaxed);
    if (frames == flushedFrames)
        return;
    flushedFrames = frames;
    patchCounts(out.get(), layout, frames);
    avio_flush(out->pb);
    // Buffered writes fail here first, a full disk among them.
    if (out->pb->error < 0)
        throw RecorderError(QStringLiteral("Failed to write AVI video frame. Err: $") + hexError(out->pb->error),
            fileName, errorText(out->pb->error));
    stored.store(frames, std::memory_order_relaxed);
}

QString AviRecorder::Writer::finish()
{
    QString failure;
    try {
        if (encoder)
            drainEncoder(true);
    } catch (const RecorderError &e) {
        failure = e.message();
    }
    const int err = av_write_trailer(out.get());
    if (err < 0 && failure.isEmpty())
        failure = QStringLiteral("Failed to finish AVI video file. Err: $") + hexError(err);
    if (avio_closep(&out->pb) < 0 && failure.isEmpty())
        failure = QStringLiteral("Failed to close AVI video file.");
    return failure;
}

// ---- recorder ----

AviRecorder::AviRecorder() = default;

AviRecorder::~AviRecorder()
{
    onFramesDropped = nullptr;
    close();
}

void AviRecorder::selectCodec(const QString &fourCC)
{
    const QString code = fourCC.left(4);
    if (code.isEmpty()) {
        m_fourCC.clear();
        return;
    }
    if (!findEncoder(code, width, height))
        throw RecorderError(QStringLiteral("No compressor for ") + code + QStringLiteral(" available"));
    m_fourCC = code;
}

QString AviRecorder::fourCc() const { return m_fourCC; }

bool AviRecorder::isOpen() const { return m_writer != nullptr; }

void AviRecorder::open()
{
    close();
    m_lastError.clear();
    m_droppedTotal = m_droppedUnreported = 0;
    m_writtenAtClose = 0;
    m_sourcesAtClose = {};

    if (QFile old(filename); old.exists() && !old.remove()) {
        const QString text = QStringLiteral("Could not delete ") + filename
            + QStringLiteral(" file might be in use. Try to close the folder if it's open in Explorer");
        throw RecorderError(text, filename, old.errorString());
    }
    if (width <= 0 || height <= 0 || frameTime <= 0 || pixelFormat != 24)
        throw RecorderError(QStringLiteral("Failed to create AVI video stream"));

    std::optional<EncoderChoice> choice =
        m_fourCC.isEmpty() ? uncompressedEncoder() : findEncoder(m_fourCC, width, height);
    if (!choice)
        throw RecorderError(QStringLiteral("No compressor for ") + m_fourCC + QStringLiteral(" available"));

    auto w = std::make_unique<Writer>();
    w->choice = *choice;
    w->width = width;
    w->height = height;
    w->frameTime = frameTime;
    w->quality = std::clamp(quality, 0, 10000);
    w->maxQueued = std::max(1, maxQueuedFrames);
    w->flushMs = std::max(10, flushIntervalMs);
    w->fileName = filename;
    w->path = filename.toUtf8();

    AVFormatContext *raw = nullptr;
    int err = avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr);
    if (err < 0 || !raw)
        throw RecorderError(QStringLiteral("Failed to create AVI video file. Err: $") + hexError(err));
    w->out.reset(raw);
    w->stream = avformat_new_stream(raw, nullptr);
    if (!w->stream)
        throw RecorderError(QStringLiteral("Failed to create AVI video stream"));
    w->stream->time_base = AVRational{frameTime, 1000};

    w->packet.reset(av_packet_alloc());
    AVCodecParameters *par = w->stream->codecpar;
    if (w->choice.kind == EncoderChoice::EncoderKind::TurboJpeg) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_MJPEG;
        par->format = AV_PIX_FMT_YUVJ420P;
        par->width = width;
        par->height = height;
    } else {
        w->encoder = openEncoder(w->choice, width, height, frameTime, w->quality);
        if (!w->encoder || avcodec_parameters_from_context(par, w->encoder.get()) < 0)
            throw RecorderError(QStringLiteral("No compressor for ") + m_fourCC + QStringLiteral(" available"));
        w->frame.reset(av_frame_alloc());
        w->frame->format = w->encoder->pix_fmt;
        w->frame->width = width;
        w->frame->height = height;
        if (av_frame_get_buffer(w->frame.get(), 0) < 0)
            throw RecorderError(QStringLiteral("Failed to create AVI video stream"));
        w->scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, w->encoder->pix_fmt, SWS_BICUBIC,
            nullptr, nullptr, nullptr);
        if (!w->scaler)
            throw RecorderError(QStringLiteral("Failed to create AVI video stream"));
    }
    par->codec_tag = w->choice.tag;
    if (par->bits_per_coded_sample == 0)
        par->bits_per_coded_sample = 24; // the 24-bit bitmap header

    // "file:" keeps a location with a colon from being taken for a protocol.
    err = avio_open(&raw->pb, ("file:" + w->path).constData(), AVIO_FLAG_WRITE);
    if (err < 0)
        throw RecorderError(
            QStringLiteral("Failed to create AVI video file. Err: $") + hexError(err), filename, errorText(err));
    w->created = identityOf(w->path);
    err = avformat_write_header(raw, nullptr);
    if (err < 0) {
        avio_closep(&raw->pb);
        removeIfSame(w->path, w->created);
        throw RecorderError(QStringLiteral("Failed to create AVI video stream"), filename, errorText(err));
    }
    w->layout = readHeaderLayout(raw, filename);
    patchStreamHeader(raw, w->layout, frameTime, w->quality);
    w->lastFlushMs = nowMs();

    Writer *writer = w.get();
    w->thread = std::thread([writer] { writer->run(); });
    m_writer = std::move(w);
    m_timeline = std::make_unique<FrameTimeline>(frameTime);
}

bool AviRecorder::addFrame(const QImage &bitmap, int durationMs)
{
    if (!m_writer)
        throw RecorderError(QStringLiteral("Video must be initialized."));
    return queueFrame(RecordedFrame{bitmap, {}, {}}, frameCopies(durationMs, m_writer->frameTime), true);
}

bool AviRecorder::addArrivedFrame(const RecordedFrame &frame, int64_t arrivalMs)
{
    if (!m_writer)
        throw RecorderError(QStringLiteral("Video must be initialized."));
    const int64_t copies = m_timeline->next(arrivalMs);
    const RecordedFrame previous = std::exchange(m_heldFrame, frame);
    return copies <= 0 || queueFrame(previous, copies, true);
}

bool AviRecorder::takesCameraJpeg(QSize frameSize) const
{
    return m_writer && m_writer->choice.kind == EncoderChoice::EncoderKind::TurboJpeg
        && frameSize == QSize(m_writer->width, m_writer->height);
}

double AviRecorder::positionSec() const { return m_timeline ? m_timeline->positionSec() : 0.0; }

bool AviRecorder::queueFrame(const RecordedFrame &frame, int64_t copies, bool mayDrop)
{
    Writer &w = *m_writer;
    QString failure, reason;
    bool dropped = false;
    {
        std::lock_guard guard(w.lock);
        if (mayDrop && static_cast<int>(w.queue.size()) >= w.maxQueued)
            dropped = true;
        else
            w.queue.push_back(Job{frame, copies});
        failure.swap(w.error);
        reason = w.errorReason;
    }
    if (dropped) {
        ++m_droppedTotal;
        ++m_droppedUnreported;
        reportDrops(false);
    } else {
        w.wake.notify_one();
    }
    if (!failure.isEmpty()) {
        m_lastError = failure;
        throw RecorderError(failure, filename, reason);
    }
    return !dropped;
}

void AviRecorder::reportDrops(bool force)
{
    if (m_droppedUnreported == 0)
        return;
    const int64_t now = nowMs();
    if (!force && m_lastDropReportMs != 0 && now - m_lastDropReportMs < 1000)
        return;
    m_lastDropReportMs = now;
    const int64_t count = m_droppedUnreported;
    m_droppedUnreported = 0;
    if (onFramesDropped)
        onFramesDropped(count);
}

void AviRecorder::close()
{
    if (!m_writer)
        return;
    // The last arrived frame waits for no successor; it may not be dropped.
    QString failure; // a write failure not yet told
    if (const int64_t copies = m_timeline->last(); copies > 0 && !m_heldFrame.isNull()) {
        try {
            queueFrame(m_heldFrame, copies, false);
        } catch (const RecorderError &e) {
            failure = e.message();
        }
    }
    m_heldFrame = RecordedFrame();
    m_timeline.reset();
    std::unique_ptr<Writer> w = std::move(m_writer);
    {
        std::lock_guard guard(w->lock);
        w->stopping = true;
    }
    w->wake.notify_all();
    w->thread.join();
    {
        std::lock_guard guard(w->lock);
        if (failure.isEmpty())
            failure = w->error;
    }
    const QString finish = w->finish();
    if (failure.isEmpty())
        failure = finish;
    if (!failure.isEmpty())
        m_lastError = failure;
    m_writtenAtClose = w->written.load();
    m_sourcesAtClose = {w->asSent.load(), w->overlayBlocks.load(), w->compressed.load()};
    if (m_writtenAtClose == 0)
        removeIfSame(w->path, w->created);
    reportDrops(true);
}

int64_t AviRecorder::framesWritten() const
{
    return m_writer ? m_writer->written.load(std::memory_order_relaxed) : m_writtenAtClose;
}

int64_t AviRecorder::framesStored() const
{
    return m_writer ? m_writer->stored.load(std::memory_order_relaxed) : m_writtenAtClose;
}

int64_t AviRecorder::droppedFrames() const { return m_droppedTotal; }

AviRecorder::Sources AviRecorder::sources() const
{
    if (!m_writer)
        return m_sourcesAtClose;
    const auto read = [](const std::atomic<int64_t> &count) { return count.load(std::memory_order_relaxed); };
    return {read(m_writer->asSent), read(m_writer->overlayBlocks), read(m_writer->compressed)};
}

QString AviRecorder::lastError() const { return m_lastError; }
