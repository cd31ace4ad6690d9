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

namespace vs::ff {

struct TFormatOutputDeleter {
    void operator()(AVFormatContext *ctx) const
    {
        if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
struct TFormatInputDeleter {
    void operator()(AVFormatContext *ctx) const { avformat_close_input(&ctx); }
};
struct TCodecContextDeleter {
    void operator()(AVCodecContext *ctx) const { avcodec_free_context(&ctx); }
};
struct TFrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct TPacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using FormatOutputPtr = std::unique_ptr<AVFormatContext, TFormatOutputDeleter>;
using FormatInputPtr = std::unique_ptr<AVFormatContext, TFormatInputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;

struct TEncoderChoice {
    enum TKind { Uncompressed, TurboJpeg, Ffmpeg };
    TKind Kind = Uncompressed;
    const AVCodec *Codec = nullptr;          // Uncompressed and Ffmpeg
    AVPixelFormat PixFmt = AV_PIX_FMT_NONE;  // what the encoder is fed
    uint32_t Tag = 0;                        // stream handler and biCompression
    QString FourCC;
    QString ShortName;                       // at most 16 characters
};

// The AVI muxer's FourCC table.
const AVCodecTag *const *AviTags();
QString TagToFourCC(uint32_t tag);
uint32_t FourCCToTag(const QString &fourCC); // padded with blanks

// One entry per FourCC, common codecs first, each proven by writing a
// one-frame AVI into memory at this size.
std::vector<TEncoderChoice> UsableEncoders(int width, int height);
// The encoder for this FourCC at this size, or none.
std::optional<TEncoderChoice> FindEncoder(const QString &fourCC, int width, int height);
// Uncompressed 24-bit DIB frames, for a recorder with no codec selected.
std::optional<TEncoderChoice> UncompressedEncoder();
// An opened encoder, or null. quality is 0..10000.
CodecContextPtr OpenEncoder(const TEncoderChoice &choice, int width, int height,
                            int frameTimeMs, int quality);

// Quiets FFmpeg's console output below errors (probing encoders that
// refuse a size would otherwise print a line per encoder).
void InstallLogFilter();

} // namespace vs::ff
