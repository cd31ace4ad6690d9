#pragma once
// Re-codes only a few blocks of a camera's JPEG: the MCUs under a drawn
// overlay are compressed again from the drawn pixels, every other block keeps
// the camera's own coefficients, so a recorded frame suffers no second
// generation of loss outside the overlay. Works in the coefficient domain
// (jpeg_read_coefficients / jpeg_write_coefficients) with the camera's
// quantisation tables and sampling. Not thread-safe: one per thread.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct JpegPatchCodecs;

class JpegBlockPatcher {
public:
    // Draws into pixels (RGB888), which hold the frame's pixels from origin
    // (frame coordinates) on; they cover at least the area given to patch().
    using Draw = std::function<void(QImage &pixels, QPoint origin)>;

    JpegBlockPatcher();
    ~JpegBlockPatcher();
    JpegBlockPatcher(const JpegBlockPatcher &) = delete;
    JpegBlockPatcher &operator=(const JpegBlockPatcher &) = delete;

    // Decodes the MCUs of jpeg that meet area (frame pixels, clipped to the
    // frame), lets draw change them, and writes into out a baseline JPEG of
    // the same size, sampling and quantisation tables whose other blocks are
    // the camera's; so are the blocks within those MCUs whose pixels draw
    // left alone. out carries the standard Huffman tables even when jpeg had
    // none, and its capacity is reused. An empty area (or no draw) copies
    // jpeg's coefficients unchanged without calling draw.
    // Returns false (out emptied) when jpeg cannot be read, when libjpeg
    // warns of corrupt data, for colour spaces other than grey, YCbCr and
    // RGB, and when draw throws or changes the picture's size or format.
    // Never throws.
    bool patch(const std::uint8_t *jpeg, std::size_t size, const QRect &area, const Draw &draw, QByteArray &out);
    bool patch(const QByteArray &jpeg, const QRect &area, const Draw &draw, QByteArray &out)
    {
        return patch(reinterpret_cast<const std::uint8_t *>(jpeg.constData()), static_cast<std::size_t>(jpeg.size()),
            area, draw, out);
    }

    // libjpeg's message (or ours) for the last failure.
    QString lastError() const { return m_lastError; }

private:
    // libjpeg's objects and buffers, kept from frame to frame; null when
    // libjpeg could not set up.
    std::unique_ptr<JpegPatchCodecs> m_codecs;
    QString m_lastError;
};
