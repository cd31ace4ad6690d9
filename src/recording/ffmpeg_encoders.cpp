/*
 * Finds, checks and opens FFmpeg video encoders that the AVI recorder can use for a given frame
 * size. usableEncoders and findEncoder look up the AVI muxer's fourCc table. They give Motion JPEG
 * to the TurboJpeg path and keep an FFmpeg encoder only after proves has written a one-frame AVI
 * with it into memory. openEncoder turns a frame time and a 0..10000 quality into the settings of
 * a codec context, and proves uses it too. While proves runs, a thread-local flag set by Probing
 * silences FFmpeg's log through the callback that installLogFilter installs once.
 */
#include "recording/ffmpeg_encoders.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {

namespace {

// Thread-local so that one thread's probing never hides errors logged by another camera's writer
// thread.
thread_local bool tProbing = false;

// Outside probing, only messages at error level or more severe pass to FFmpeg's default printer;
// warnings and info are dropped.
void logFilter(void *avcl, int level, const char *fmt, va_list args)
{
    // Probing opens encoders that refuse the size on purpose.
    if (tProbing || level > AV_LOG_ERROR)
        return;
    av_log_default_callback(avcl, level, fmt, args);
}

// Scoped so that the flag is cleared on every early return out of proves.
struct Probing {
    Probing() { tProbing = true; }
    ~Probing() { tProbing = false; }
};

bool usable(const AVCodec *codec)
{
    if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO)
        return false;
    // Hardware encoders need devices a station rarely has; experimental ones
    // refuse to open without asking for them.
    return !(codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID | AV_CODEC_CAP_EXPERIMENTAL));
}

// 4:2:0 when offered, as every player decodes it; else the format that keeps
// most of a 24-bit RGB picture.
AVPixelFormat choosePixFmt(const AVCodec *codec)
{
    // A codec that lists no formats gets AV_PIX_FMT_NONE, which makes proves and openEncoder
    // reject it.
    if (!codec->pix_fmts)
        return AV_PIX_FMT_NONE;
    std::vector<AVPixelFormat> usable;
    for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(*p);
        if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || !sws_isSupportedOutput(*p))
            continue;
        if (*p == AV_PIX_FMT_YUV420P || *p == AV_PIX_FMT_YUVJ420P)
            return *p;
        usable.push_back(*p);
    }
    if (usable.empty())
        return AV_PIX_FMT_NONE;
    // avcodec_find_best_pix_fmt_of_list reads until AV_PIX_FMT_NONE, so the list needs that
    // terminator.
    usable.push_back(AV_PIX_FMT_NONE);
    return avcodec_find_best_pix_fmt_of_list(usable.data(), AV_PIX_FMT_RGB24, 0, nullptr);
}

QString shortNameFor(const AVCodec *codec)
{
    QString name;
    switch (codec->id) {
    case AV_CODEC_ID_MJPEG: name = QStringLiteral("Motion JPEG"); break;
    case AV_CODEC_ID_MPEG4: name = QStringLiteral("MPEG-4 ") + QLatin1String(codec->name); break;
    case AV_CODEC_ID_H264: name = QStringLiteral("H.264 ") + QLatin1String(codec->name); break;
    default: name = QLatin1String(codec->name); break;
    }
    // Keeps the dialog entry within 16 characters; "H.264 libx264rgb" is exactly 16 and survives
    // whole.
    return name.left(16);
}

// Lower sorts first; the stable sort in usableEncoders keeps FFmpeg's iteration order within one
// rank.
int priority(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MJPEG: return 0;
    case AV_CODEC_ID_MPEG4: return 1;
    case AV_CODEC_ID_H264: return 2;
    default: return 3;
    }
}

EncoderChoice choiceFor(const AVCodec *codec, uint32_t tag)
{
    EncoderChoice choice;
    choice.kind = EncoderChoice::EncoderKind::Ffmpeg;
    choice.codec = codec;
    choice.pixFmt = choosePixFmt(codec);
    choice.tag = tag;
    choice.fourCc = tagToFourCc(tag);
    choice.shortName = shortNameFor(codec);
    return choice;
}

EncoderChoice turboJpegChoice(uint32_t tag)
{
    EncoderChoice choice;
    choice.kind = EncoderChoice::EncoderKind::TurboJpeg;
    choice.pixFmt = AV_PIX_FMT_YUVJ420P;
    choice.tag = tag;
    choice.fourCc = tagToFourCc(tag);
    choice.shortName = QStringLiteral("Motion JPEG");
    return choice;
}

// Writes one black frame through the encoder and the AVI muxer into memory:
// an encoder that opens may still produce a stream AVI cannot carry.
bool proves(const EncoderChoice &choice, int width, int height)
{
    if (choice.pixFmt == AV_PIX_FMT_NONE)
        return false;
    Probing quiet;
    // The 100 ms frame time and middle quality only serve the probe; the recorder opens its own
    // encoder with its real settings.
    CodecContextPtr enc = openEncoder(choice, width, height, 100, 5000);
    if (!enc)
        return false;
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    // av_image_fill_black takes ptrdiff_t line sizes while AVFrame stores int, hence the copy.
    ptrdiff_t linesizes[4] = {};
    for (int i = 0; i < 4; ++i)
        linesizes[i] = frame->linesize[i];
    av_image_fill_black(frame->data, linesizes, enc->pix_fmt, AVCOL_RANGE_UNSPECIFIED, width, height);

    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || !raw)
        return false;
    FormatOutputPtr out(raw);
    AVStream *st = avformat_new_stream(raw, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc.get()) < 0)
        return false;
    st->time_base = enc->time_base;
    st->codecpar->codec_tag = choice.tag;
    // A dynamic buffer lets the muxer write into memory, so probing creates no file.
    if (avio_open_dyn_buf(&raw->pb) < 0)
        return false;
    bool ok = avformat_write_header(raw, nullptr) >= 0;
    frame->pts = 0;
    // Sending nullptr after the frame flushes the encoder, so encoders that hold frames back still
    // emit their packet before EOF.
    ok = ok && avcodec_send_frame(enc.get(), frame.get()) >= 0 && avcodec_send_frame(enc.get(), nullptr) >= 0;
    int packets = 0;
    while (ok) {
        const int err = avcodec_receive_packet(enc.get(), packet.get());
        if (err == AVERROR_EOF)
            break;
        if (err < 0) {
            ok = false;
            break;
        }
        av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
        packet->stream_index = st->index;
        ok = av_write_frame(raw, packet.get()) >= 0;
        av_packet_unref(packet.get());
        ++packets;
    }
    // An encoder that produced no packet at all fails the probe even though every call succeeded.
    ok = ok && packets > 0 && av_write_trailer(raw) >= 0;
    uint8_t *bytes = nullptr;
    avio_close_dyn_buf(raw->pb, &bytes);
    // Closing the dynamic buffer already released pb; clearing it stops FormatOutputDeleter from
    // closing it again.
    raw->pb = nullptr;
    av_free(bytes);
    return ok;
}

} // namespace

void installLogFilter()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logFilter); });
}

const AVCodecTag *const *aviTags()
{
    // Looked up once per process; a build without the AVI muxer yields null tags, and later
    // lookups then find no tag.
    static const AVOutputFormat *avi = av_guess_format("avi", nullptr, nullptr);
    return avi ? avi->codec_tag : nullptr;
}

QString tagToFourCc(uint32_t tag)
{
    QString text;
    // Low byte first, the inverse of MKTAG: the tag of "MJPG" has 'M' in bits 0..7, so i = 0
    // yields 'M'.
    for (int i = 0; i < 4; ++i)
        text += QLatin1Char(static_cast<char>((tag >> (8 * i)) & 0xff));
    return text;
}

uint32_t fourCcToTag(const QString &fourCC)
{
    // Cut to four characters and padded with blanks: "XVI" becomes "XVI " and an empty string
    // becomes four blanks.
    const QByteArray code = fourCC.left(4).toLatin1().leftJustified(4, ' ');
    return MKTAG(code[0], code[1], code[2], code[3]);
}

CodecContextPtr openEncoder(const EncoderChoice &choice, int width, int height, int frameTimeMs, int quality)
{
    installLogFilter();
    if (!choice.codec || choice.pixFmt == AV_PIX_FMT_NONE)
        return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(choice.codec));
    if (!ctx)
        return nullptr;
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = choice.pixFmt;
    // One tick per frame: 125 ms gives a time base of 1/8 s, a frame rate of 8 and, below, a
    // keyframe every 8 frames.
    ctx->time_base = AVRational{frameTimeMs, 1000};
    ctx->framerate = AVRational{1000, frameTimeMs};
    ctx->gop_size = std::max(1, static_cast<int>(std::lround(1000.0 / frameTimeMs)));
    ctx->max_b_frames = 0; // AVI has no reordering
    ctx->thread_count = 1; // one writer thread per camera is parallel enough
    ctx->codec_tag = choice.tag;
    ctx->bits_per_raw_sample = 8;

    // Quality 0..10000 onto the encoder's own scale: a constant-rate factor
    // where the encoder has one (5000 gives 26), else a fixed quantiser
    // (5000 gives 7 of 2..31).
    if (av_opt_find(ctx->priv_data, "crf", nullptr, 0, 0)) {
        // The constant-rate factor runs from 34 at quality 0 to 18 at quality 10000.
        av_opt_set_double(ctx->priv_data, "crf", 18.0 + (10000 - quality) * 16.0 / 10000.0, 0);
    } else {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // Integer arithmetic: quality 0 gives quantiser 12 and 10000 gives 2, so the scale's upper
        // part up to 31 is never reached.
        ctx->global_quality = FF_QP2LAMBDA * (2 + (10000 - quality) * 10 / 10000);
    }
    const QLatin1String name(choice.codec->name);
    if (name == QLatin1String("libx264") || name == QLatin1String("libx264rgb")) {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    } else if (name.startsWith(QLatin1String("libvpx"))) {
        av_opt_set(ctx->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(ctx->priv_data, "cpu-used", 8, 0);
    }
    if (avcodec_open2(ctx.get(), choice.codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

std::vector<EncoderChoice> usableEncoders(int width, int height)
{
    std::vector<EncoderChoice> found;
    if (width <= 0 || height <= 0)
        return found;
    const AVCodecTag *const *tags = aviTags();
    // Motion JPEG always comes first through TurboJpeg without a probe; FFmpeg's own MJPEG encoder
    // is skipped below, and raw video is left to uncompressedEncoder.
    found.push_back(turboJpegChoice(av_codec_get_tag(tags, AV_CODEC_ID_MJPEG)));
    void *it = nullptr;
    while (const AVCodec *codec = av_codec_iterate(&it)) {
        if (!usable(codec) || codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_RAWVIDEO)
            continue;
        const uint32_t tag = av_codec_get_tag(tags, codec->id);
        if (tag == 0)
            continue;
        const QString fourCC = tagToFourCc(tag);
        // Checked before probing, so a fourCc already taken is never probed again, but a second
        // encoder for a fourCc is still tried when the first one failed its probe.
        if (std::any_of(found.begin(), found.end(), [&](const EncoderChoice &c) { return c.fourCc == fourCC; }))
            continue;
        EncoderChoice choice = choiceFor(codec, tag);
        if (proves(choice, width, height))
            found.push_back(choice);
    }
    std::stable_sort(found.begin(), found.end(), [](const EncoderChoice &a, const EncoderChoice &b) {
        // The TurboJpeg entry has no codec, so it ranks as MJPEG and stays at the front.
        const AVCodecID ida = a.codec ? a.codec->id : AV_CODEC_ID_MJPEG;
        const AVCodecID idb = b.codec ? b.codec->id : AV_CODEC_ID_MJPEG;
        return priority(ida) < priority(idb);
    });
    return found;
}

std::optional<EncoderChoice> findEncoder(const QString &fourCC, int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const uint32_t tag = fourCcToTag(fourCC);
    const AVCodecID id = av_codec_get_id(aviTags(), tag);
    // Raw video is refused here; the recorder's no-codec case goes through uncompressedEncoder
    // instead.
    if (id == AV_CODEC_ID_NONE || id == AV_CODEC_ID_RAWVIDEO)
        return std::nullopt;
    if (id == AV_CODEC_ID_MJPEG)
        return turboJpegChoice(tag);
    // Encoders whose own fourCc this is count too (h263p writes "H263").
    void *it = nullptr;
    while (const AVCodec *codec = av_codec_iterate(&it)) {
        // Takes the first encoder that proves itself at this size, whether it matches by codec id
        // or by its own AVI tag.
        if (!usable(codec) || (codec->id != id && av_codec_get_tag(aviTags(), codec->id) != tag))
            continue;
        EncoderChoice choice = choiceFor(codec, tag);
        if (proves(choice, width, height))
            return choice;
    }
    return std::nullopt;
}

std::optional<EncoderChoice> uncompressedEncoder()
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    if (!codec)
        return std::nullopt;
    EncoderChoice choice;
    choice.kind = EncoderChoice::EncoderKind::Uncompressed;
    choice.codec = codec;
    // Tag 0 is the BI_RGB compression value of an uncompressed DIB, so this choice carries no
    // fourCc text.
    choice.pixFmt = AV_PIX_FMT_BGR24; // byte order of a 24-bit DIB
    choice.tag = 0;
    choice.shortName = QStringLiteral("No Compression");
    return choice;
}

} // namespace ffmpeg
