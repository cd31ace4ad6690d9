/*
 * Reads an AVI recording back in two passes. A raw walk over the first 256 KiB gets the video
 * stream header exactly as stored, then libavformat supplies the codec name, a fallback frame size
 * and, on request, exact packet counts. readAviFrame decodes video packets in file order, counting
 * decoder output until the requested index appears, and converts that frame to RGB888.
 */
#include "recording/avi_reader.h"

#include "recording/ffmpeg_encoders.h"

#include <QFile>

extern "C" {
#include <libswscale/swscale.h>
}

using namespace ffmpeg;

namespace {

// The caller must keep at + 4 within b. The top byte is widened to uint32_t before shifting so a
// set high bit cannot overflow int.
uint32_t le32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// rcFrame fields are signed shorts, so a stored value above 32767 comes back negative; readAviInfo
// then treats the size as missing.
int16_t le16(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData() + at);
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// Walks the chunks in [begin, end) of the header, descending into LIST
// "hdrl" and "strl", until the first video stream header.
bool findVideoStrh(const QByteArray &b, qsizetype begin, qsizetype end, AviInfo &info)
{
    qsizetype at = begin;
    while (at + 8 <= end) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = le32(b, at + 4);
        const qsizetype data = at + 8;
        // A chunk claiming more bytes than remain means a cut-off or corrupt header; stop rather
        // than read past end.
        if (size > end - data)
            return false;
        if (id == "LIST" && size >= 4) {
            const QByteArray type = b.mid(data, 4);
            // A LIST without a video header inside is skipped and the walk goes on after it.
            if ((type == "hdrl" || type == "strl") && findVideoStrh(b, data + 4, data + size, info))
                return true;
        } else if (id == "strh" && size >= 56 && b.mid(data, 4) == "vids") {
            // Offsets follow the strh layout: fccHandler at 4, dwScale 20, dwRate 24, dwLength 32,
            // dwQuality 40, then rcFrame's four shorts from 48, so right is at 52 and bottom at
            // 54.
            info.handler = tagToFourCc(le32(b, data + 4));
            info.scale = le32(b, data + 20);
            info.rate = le32(b, data + 24);
            info.length = le32(b, data + 32);
            info.quality = le32(b, data + 40);
            info.width = le16(b, data + 52);
            info.height = le16(b, data + 54);
            return true;
        }
        // Chunk data is padded to an even length: a size of 5 puts the next chunk at data + 6.
        at = data + size + (size & 1);
    }
    return false;
}

FormatInputPtr openInput(const QString &fileName)
{
    installLogFilter();
    AVFormatContext *raw = nullptr;
    // The "file:" prefix keeps a name containing a colon from being read as a protocol.
    const QByteArray url = (QStringLiteral("file:") + fileName).toUtf8();
    if (avformat_open_input(&raw, url.constData(), av_find_input_format("avi"), nullptr) < 0)
        return nullptr;
    return FormatInputPtr(raw);
}

} // namespace

AviInfo readAviInfo(const QString &fileName, bool countFrames)
{
    AviInfo info;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return info;
    // Only this much is parsed, so a stream header lying further in is not found.
    const QByteArray head = file.read(256 * 1024);
    file.close();
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "AVI ")
        return info;
    if (!findVideoStrh(head, 12, head.size(), info))
        return info;

    FormatInputPtr in = openInput(fileName);
    if (!in)
        return info;
    const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return info;
    AVStream *st = in->streams[index];
    info.codec = QLatin1String(avcodec_get_name(st->codecpar->codec_id));
    // A header with no usable size falls back to what the demuxer reports.
    if (info.width <= 0 || info.height <= 0) {
        info.width = st->codecpar->width;
        info.height = st->codecpar->height;
    }
    if (countFrames) {
        PacketPtr packet(av_packet_alloc());
        // Zeroing these marks them as counted; -1 stays for "not counted".
        info.frames = info.keyFrames = 0;
        while (av_read_frame(in.get(), packet.get()) >= 0) {
            if (packet->stream_index == index) {
                ++info.frames;
                if (packet->flags & AV_PKT_FLAG_KEY)
                    ++info.keyFrames;
            }
            av_packet_unref(packet.get());
        }
    }
    // Counted packets win over the header's dwLength. For example, 80 frames with scale 125 and
    // rate 1000 give 10 seconds.
    const double frames = info.frames >= 0 ? static_cast<double>(info.frames) : info.length;
    if (info.rate > 0)
        info.seconds = frames * info.scale / info.rate;
    info.valid = true;
    return info;
}

QImage readAviFrame(const QString &fileName, int64_t index)
{
    FormatInputPtr in = openInput(fileName);
    if (!in || index < 0)
        return {};
    const AVCodec *decoder = nullptr;
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return {};
    CodecContextPtr dec(avcodec_alloc_context3(decoder));
    if (!dec || avcodec_parameters_to_context(dec.get(), in->streams[stream]->codecpar) < 0
        || avcodec_open2(dec.get(), decoder, nullptr) < 0)
        return {};
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    int64_t decoded = 0;
    auto take = [&]() -> QImage {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            // The nth decoded frame is the one with index n - 1. Earlier frames are consumed and
            // discarded.
            if (decoded++ != index)
                continue;
            QImage image(frame->width, frame->height, QImage::Format_RGB888);
            SwsContext *sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            if (!sws)
                return {};
            uint8_t *dst[1] = {image.bits()};
            const int strides[1] = {static_cast<int>(image.bytesPerLine())};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, strides);
            sws_freeContext(sws);
            return image;
        }
        return {};
    };
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream)
            avcodec_send_packet(dec.get(), packet.get());
        av_packet_unref(packet.get());
        QImage image = take();
        if (!image.isNull())
            return image;
    }
    // A null packet puts the decoder in drain mode, so frames it still holds back come out for a
    // last take().
    avcodec_send_packet(dec.get(), nullptr);
    return take();
}
