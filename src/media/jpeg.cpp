#include "media/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

// Picture buffers for handed-over frames. Fresh 1 MB blocks per frame would
// have the allocator map, fault in and give back pages all the time; a
// released picture's buffer is used again instead. Buffers return from any
// thread (the last QImage holder's), so the pool outlives its decoder until
// the last picture is gone.
class PicturePool {
public:
    QImage take(int width, int height)
    {
        const qsizetype bytesPerLine = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
        const size_t bytes = size_t(bytesPerLine) * size_t(height);
        Buffer *buffer = nullptr;
        {
            std::lock_guard lock(m_lock);
            while (!m_free.empty() && !buffer) {
                buffer = m_free.back();
                m_free.pop_back();
                if (buffer->bytes != bytes) { // an old size: not needed again
                    free(buffer);
                    buffer = nullptr;
                }
            }
            ++m_outstanding;
        }
        if (!buffer) {
            auto *data = static_cast<uchar *>(std::malloc(bytes));
            buffer = data ? new (std::nothrow) Buffer{this, data, bytes} : nullptr;
            if (!buffer) {
                std::free(data);
                released(nullptr);
                return {};
            }
        }
        QImage picture(buffer->data, width, height, bytesPerLine, QImage::Format_RGB888, &PicturePool::Return, buffer);
        if (picture.isNull())
            Return(buffer);
        return picture;
    }

    // The decoder is gone: free what is idle, and the pool with the last picture.
    void close()
    {
        std::unique_lock lock(m_lock);
        m_closed = true;
        for (Buffer *buffer : m_free)
            free(buffer);
        m_free.clear();
        const bool last = m_outstanding == 0;
        lock.unlock();
        if (last)
            delete this;
    }

private:
    struct Buffer {
        PicturePool *pool;
        uchar *data;
        size_t bytes;
    };

    // A few spares cover the frames in flight; more would only hold memory
    // after a burst.
    static constexpr size_t kSpares = 4;

    static void free(Buffer *buffer)
    {
        std::free(buffer->data);
        delete buffer;
    }

    static void Return(void *info)
    {
        auto *buffer = static_cast<Buffer *>(info);
        buffer->pool->released(buffer);
    }

    void released(Buffer *buffer)
    {
        std::unique_lock lock(m_lock);
        --m_outstanding;
        if (buffer) {
            if (!m_closed && m_free.size() < kSpares) {
                m_free.push_back(buffer);
                buffer = nullptr;
            }
        }
        const bool last = m_closed && m_outstanding == 0;
        lock.unlock();
        if (buffer)
            free(buffer);
        if (last)
            delete this;
    }

    std::mutex m_lock; // guards everything below
    std::vector<Buffer *> m_free;
    int64_t m_outstanding = 0;
    bool m_closed = false;
};

JpegDecoder::JpegDecoder() : m_handle(tjInitDecompress()), m_pool(new PicturePool) { }

JpegDecoder::~JpegDecoder()
{
    if (m_handle)
        tjDestroy(static_cast<tjhandle>(m_handle));
    m_bitmap = QImage();
    m_pool->close();
}

bool JpegDecoder::loadFromBytes(const std::uint8_t *data, std::size_t size)
{
    auto handle = static_cast<tjhandle>(m_handle);
    if (!handle || !data || size == 0 || size > 0x7fffffffu) {
        m_lastError = QStringLiteral("no JPEG data");
        return false;
    }
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsamp, &colorspace)
        != 0) {
        m_lastError = QString::fromLocal8Bit(tjGetErrorStr2(handle));
        return false;
    }
    // Guards against a forged header asking for gigabytes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        m_lastError = QStringLiteral("JPEG size out of range");
        return false;
    }
    // Decode into another picture when the size changes; a failed decode
    // must not leave a half-written bitmap() behind in that case. A picture
    // someone still shares is not reused either: writing into it would make
    // QImage deep-copy it first.
    QImage target;
    const bool reuse = m_bitmap.width() == width && m_bitmap.height() == height && m_bitmap.isDetached();
    if (reuse)
        target = std::move(m_bitmap);
    else
        target = m_pool->take(width, height);
    if (target.isNull()) {
        m_lastError = QStringLiteral("out of memory");
        return false;
    }
    const int rc = tjDecompress2(handle, data, static_cast<unsigned long>(size), target.bits(), width,
        static_cast<int>(target.bytesPerLine()), height, TJPF_RGB, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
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

JpegEncoder::JpegEncoder() : m_handle(tjInitCompress()) { }

JpegEncoder::~JpegEncoder()
{
    if (m_handle)
        tjDestroy(static_cast<tjhandle>(m_handle));
}

bool JpegEncoder::encode(const QImage &image, int quality, QByteArray &out)
{
    // resize(0), not clear(): clear() would give the capacity back.
    out.resize(0);
    auto handle = static_cast<tjhandle>(m_handle);
    if (!handle || image.isNull())
        return false;
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width(), height = rgb.height();
    const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1) || bound > 0x7fffffffu)
        return false;
    out.resize(static_cast<qsizetype>(bound));
    auto *dest = reinterpret_cast<unsigned char *>(out.data());
    unsigned long written = bound;
    if (tjCompress2(handle, rgb.constBits(), width, static_cast<int>(rgb.bytesPerLine()), height, TJPF_RGB, &dest,
            &written, TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_NOREALLOC | TJFLAG_FASTDCT)
        != 0) {
        out.resize(0);
        return false;
    }
    out.resize(static_cast<qsizetype>(written));
    return true;
}

QByteArray jpegEncode(const QImage &image, int quality)
{
    JpegEncoder encoder;
    QByteArray out;
    encoder.encode(image, quality, out);
    return out;
}
