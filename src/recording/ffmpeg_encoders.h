#pragma once
// FFmpeg owners and the choice of a video encoder for AVI recordings.
// Internal to the recording subsystem.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ffmpeg {

struct FormatOutputDeleter {
    void operator()(AVFormatContext *ctx) const
    {
        if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
struct FormatInputDeleter {
    void operator()(AVFormatContext *ctx) const { avformat_close_input(&ctx); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *ctx) const { avcodec_free_context(&ctx); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using FormatOutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using FormatInputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct EncoderChoice {
    enum class EncoderKind { Uncompressed, TurboJpeg, Ffmpeg };
    EncoderKind kind = EncoderKind::Uncompressed;
    const AVCodec *codec = nullptr; // Uncompressed and Ffmpeg
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE; // what the encoder is fed
    uint32_t tag = 0; // stream handler and biCompression
    QString fourCc;
    QString shortName; // at most 16 characters
};

// The AVI muxer's fourCc table.
const AVCodecTag *const *aviTags();
QString tagToFourCc(uint32_t tag);
uint32_t fourCcToTag(const QString &fourCC); // padded with blanks

// One entry per fourCc, common codecs first, each proven by writing a
// one-frame AVI into memory at this size.
std::vector<EncoderChoice> usableEncoders(int width, int height);
// The encoder for this fourCc at this size, or none.
std::optional<EncoderChoice> findEncoder(const QString &fourCC, int width, int height);
// Uncompressed 24-bit DIB frames, for a recorder with no codec selected.
std::optional<EncoderChoice> uncompressedEncoder();
// An opened encoder, or null. quality is 0..10000.
CodecContextPtr openEncoder(const EncoderChoice &choice, int width, int height, int frameTimeMs, int quality);

// Quiets FFmpeg's console output below errors (probing encoders that
// refuse a size would otherwise print a line per encoder).
void installLogFilter();

} // namespace ffmpeg
