#pragma once
// JPEG decoding for camera frames and encoding for stills and recordings,
// both on libjpeg-turbo. Neither class is thread-safe: give each thread its own.

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

class PicturePool;

// The part of a frame a consumer needs: the top-left width x height pixels
// (counted in the frame's own pixels) at 1/scaleDenominator of the size.
// A view shows its picture from the top left, so that is the only shape
// of part it ever needs.
struct DecodeRegion {
    static constexpr int kWhole = 1 << 16; // more than any frame has
    int scaleDenominator = 1; // 1, 2, 4 or 8
    int width = kWhole;
    int height = kWhole;
    // QImage::Format_RGB32, as a screen shows it, instead of RGB888.
    bool screenFormat = false;
    bool whole() const { return scaleDenominator == 1 && width >= kWhole && height >= kWhole && !screenFormat; }
    bool operator==(const DecodeRegion &) const = default;
};

// Decodes one JPEG at a time into a picture the object owns. The picture is
// QImage::Format_RGB888 and is overwritten in place by the next decode when
// its size is unchanged and nobody shares it, so steady-state decoding
// allocates nothing. A caller may keep bitmap() (an implicit share, no copy):
// the next decode then goes into another picture and the kept one stays as
// it is. A caller that wants to draw on the picture takes it instead
// (takeBitmap): a share would make its first write a full copy.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    // Returns false when the bytes are not a decodable JPEG (never throws).
    // bitmap() then keeps its size but its pixels may be partly overwritten;
    // callers drop the frame. Recoverable damage (a truncated scan) still decodes, the
    // missing part grey, as camera streams are full of it.
    // With a region only that part is decoded (rows below it are not
    // decoded at all, columns right of it only entropy-decoded): bitmap()
    // then holds at least the region, clipped to the frame, from the top
    // left, at the region's scale; a few more columns where the JPEG's
    // blocks end further right. Its pixels are those of the whole decode.
    bool loadFromBytes(const std::uint8_t *data, std::size_t size, const DecodeRegion &region = {});
    bool loadFromBytes(const QByteArray &jpeg, const DecodeRegion &region = {})
    {
        return loadFromBytes(
            reinterpret_cast<const std::uint8_t *>(jpeg.constData()), static_cast<std::size_t>(jpeg.size()), region);
    }

    // Last decoded picture; null before the first successful decode.
    const QImage &bitmap() const { return m_bitmap; }
    // Hands the last decoded picture over (bitmap() is null afterwards). The
    // next decode goes into a recycled picture: pictures come back to the
    // decoder when their last holder lets go, on whatever thread that is.
    QImage takeBitmap() { return std::exchange(m_bitmap, QImage()); }
    // The last decoded JPEG's own size, and whether bitmap() holds all of it
    // at that size, as RGB888.
    QSize frameSize() const { return m_frameSize; }
    bool whole() const { return m_whole; }
    int scaleDenominator() const { return m_scaleDenominator; }
    // The last decode recovered from damaged data (a truncated scan, say).
    bool damaged() const { return m_damaged; }
    // libjpeg-turbo's message for the last failure.
    QString lastError() const { return m_lastError; }

    struct Decompressor; // libjpeg's state; the implementation's own

private:
    std::unique_ptr<Decompressor> m_decompressor; // libjpeg's, kept between frames
    PicturePool *m_pool; // outlives the decoder while pictures are out
    QImage m_bitmap;
    QSize m_frameSize;
    bool m_whole = false;
    int m_scaleDenominator = 1;
    bool m_damaged = false;
    QString m_lastError;
};

// Reusable JPEG encoder: keeps its compressor and output buffer between calls.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // Encodes image (any format; RGB888 is used without conversion) with
    // quality 1..100 and 4:2:0 chroma into out, reusing out's capacity.
    // Returns false (out emptied) for a null image or an encoder failure.
    bool encode(const QImage &image, int quality, QByteArray &out);

private:
    void *m_handle = nullptr; // tjhandle, compressor
};

// One-shot convenience for stills; empty result on failure.
QByteArray jpegEncode(const QImage &image, int quality);
