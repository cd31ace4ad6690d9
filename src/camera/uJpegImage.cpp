#include "uJpegImage.h"

#include <turbojpeg.h>

#include <algorithm>

TKqJpegImage::TKqJpegImage() : m_handle(tjInitDecompress()) {}

TKqJpegImage::~TKqJpegImage()
{
    if (m_handle)
        tjDestroy(static_cast<tjhandle>(m_handle));
}

bool TKqJpegImage::LoadFromBytes(const std::uint8_t *data, std::size_t size)
{
    auto handle = static_cast<tjhandle>(m_handle);
    if (!handle || !data || size == 0 || size > 0x7fffffffu) {
        m_lastError = QStringLiteral("no JPEG data");
        return false;
    }
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                            &subsamp, &colorspace) != 0) {
        m_lastError = QString::fromLocal8Bit(tjGetErrorStr2(handle));
        return false;
    }
    // Guards against a forged header asking for gigabytes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        m_lastError = QStringLiteral("JPEG size out of range");
        return false;
    }
    // Decode into a scratch picture only when the size changes; a failed
    // decode must not leave a half-written Bitmap() behind in that case.
    // A picture someone still shares is not reused either: writing into it
    // would make QImage deep-copy it first, and a fresh allocation is far
    // cheaper than that copy (malloc hands back the block a consumer just
    // released, so nothing is touched twice).
    QImage target;
    const bool reuse = m_bitmap.width() == width && m_bitmap.height() == height && m_bitmap.isDetached();
    if (reuse)
        target = std::move(m_bitmap);
    else
        target = QImage(width, height, QImage::Format_RGB888);
    if (target.isNull()) {
        m_lastError = QStringLiteral("out of memory");
        return false;
    }
    const int rc = tjDecompress2(handle, data, static_cast<unsigned long>(size), target.bits(),
                                 width, static_cast<int>(target.bytesPerLine()), height, TJPF_RGB,
                                 TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    if (rc != 0 && tjGetErrorCode(handle) != TJERR_WARNING) {
        m_lastError = QString::fromLocal8Bit(tjGetErrorStr2(handle));
        if (reuse)
            m_bitmap = std::move(target); // keep the buffer for the next frame
        return false;
    }
    m_bitmap = std::move(target);
    m_lastError.clear();
    return true;
}

TJpegEncoder::TJpegEncoder() : m_handle(tjInitCompress()) {}

TJpegEncoder::~TJpegEncoder()
{
    if (m_handle)
        tjDestroy(static_cast<tjhandle>(m_handle));
}

bool TJpegEncoder::Encode(const QImage &image, int quality, QByteArray &out)
{
    // resize(0), not clear(): clear() would give the capacity back.
    out.resize(0);
    auto handle = static_cast<tjhandle>(m_handle);
    if (!handle || image.isNull())
        return false;
    const QImage rgb = image.format() == QImage::Format_RGB888
                           ? image
                           : image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width(), height = rgb.height();
    const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1) || bound > 0x7fffffffu)
        return false;
    out.resize(static_cast<qsizetype>(bound));
    auto *dest = reinterpret_cast<unsigned char *>(out.data());
    unsigned long written = bound;
    if (tjCompress2(handle, rgb.constBits(), width, static_cast<int>(rgb.bytesPerLine()), height,
                    TJPF_RGB, &dest, &written, TJSAMP_420, std::clamp(quality, 1, 100),
                    TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
        out.resize(0);
        return false;
    }
    out.resize(static_cast<qsizetype>(written));
    return true;
}

QByteArray JpegEncode(const QImage &image, int quality)
{
    TJpegEncoder encoder;
    QByteArray out;
    encoder.Encode(image, quality, out);
    return out;
}
