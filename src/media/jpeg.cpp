#include "media/jpeg.h"

#include <turbojpeg.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Picture buffers for handed-over frames. Fresh 1 MB blocks per frame would
// have the allocator map, fault in and give back pages all the time; a
// released picture's buffer is used again instead. Buffers return from any
// thread (the last QImage holder's), so the pool outlives its decoder until
// the last picture is gone.
class PicturePool {
public:
    QImage take(int width, int height, QImage::Format format)
    {
        const qsizetype pixelBytes = format == QImage::Format_RGB32 ? 4 : 3;
        const qsizetype bytesPerLine = (qsizetype(width) * pixelBytes + 3) & ~qsizetype(3);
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
        QImage picture(buffer->data, width, height, bytesPerLine, format, &PicturePool::Return, buffer);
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

// libjpeg's decompressor, kept between frames. Its errors leave by
// longjmp, so the functions that call into it hold no object with a
// destructor: they work on plain memory the caller prepared.
struct JpegDecoder::Decompressor {
    struct Errors {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };
    jpeg_decompress_struct info{};
    Errors errors{};
    bool created = false;

    Decompressor()
    {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = [](j_common_ptr common) {
            auto *e = reinterpret_cast<Errors *>(common->err);
            (*common->err->format_message)(common, e->message);
            std::longjmp(e->jump, 1);
        };
        // Warnings are counted; the last one's text is kept instead of printed.
        errors.manager.output_message = [](j_common_ptr common) {
            (*common->err->format_message)(common, reinterpret_cast<Errors *>(common->err)->message);
        };
        if (setjmp(errors.jump) == 0) {
            jpeg_create_decompress(&info);
            created = true;
        }
    }
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;
};

namespace {

constexpr int kMaxSide = 16384; // a forged header must not ask for gigabytes

struct Geometry {
    QImage::Format format = QImage::Format_RGB888;
    int frameWidth = 0, frameHeight = 0;
    int scaleDenominator = 1;
    int width = 0, height = 0; // what will be decoded
    bool whole = false;
};

int scaledUp(int pixels, int denominator) { return (pixels + denominator - 1) / denominator; }

// Reads the header and starts decoding the region; false with the message
// in d's errors when the bytes are no decodable JPEG.
bool startDecode(
    JpegDecoder::Decompressor &d, const uint8_t *data, size_t size, const DecodeRegion &region, Geometry &geometry)
{
    jpeg_decompress_struct &info = d.info;
    if (setjmp(d.errors.jump) != 0) {
        jpeg_abort_decompress(&info);
        return false;
    }
    d.errors.manager.num_warnings = 0;
    jpeg_mem_src(&info, const_cast<unsigned char *>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width > kMaxSide || info.image_height > kMaxSide) {
        std::strcpy(d.errors.message, "JPEG size out of range");
        jpeg_abort_decompress(&info);
        return false;
    }
    // libjpeg scales by eighths; these are the ones a view asks for.
    int denominator = 1;
    while (denominator < 8 && denominator * 2 <= region.scaleDenominator)
        denominator *= 2;
    geometry.scaleDenominator = denominator;
    geometry.format = region.screenFormat ? QImage::Format_RGB32 : QImage::Format_RGB888;
    // The settings the station always decoded with: the detector's input
    // must not change with the way it is decoded.
    // Pictures only for the screen come in the screen's own format (the
    // padding byte is 0xFF), so showing them converts nothing.
    info.out_color_space = region.screenFormat ? JCS_EXT_BGRX : JCS_EXT_RGB;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(denominator);
    jpeg_start_decompress(&info);
    geometry.frameWidth = int(info.image_width);
    geometry.frameHeight = int(info.image_height);
    const auto wanted = [&](int limit, int frame) { return scaledUp(std::min(limit, frame), denominator); };
    if (const int width = wanted(region.width, geometry.frameWidth); width < int(info.output_width)) {
        JDIMENSION x = 0, cropped = JDIMENSION(width);
        jpeg_crop_scanline(&info, &x, &cropped); // widens to whole blocks
    }
    geometry.width = int(info.output_width);
    geometry.height = std::min(int(info.output_height), wanted(region.height, geometry.frameHeight));
    geometry.whole = denominator == 1 && geometry.width == geometry.frameWidth
        && geometry.height == geometry.frameHeight && !region.screenFormat;
    return true;
}

// Decodes the started region's rows into bits; false with the message in
// d's errors.
bool readRows(JpegDecoder::Decompressor &d, uchar *bits, qsizetype bytesPerLine, const Geometry &geometry)
{
    jpeg_decompress_struct &info = d.info;
    if (setjmp(d.errors.jump) != 0) {
        jpeg_abort_decompress(&info);
        return false;
    }
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (int(info.output_scanline) < geometry.height) {
        const int first = int(info.output_scanline);
        const int count = std::min(kBatch, geometry.height - first);
        for (int i = 0; i < count; ++i)
            rows[i] = bits + qsizetype(first + i) * bytesPerLine;
        if (jpeg_read_scanlines(&info, rows, JDIMENSION(count)) == 0) {
            std::strcpy(d.errors.message, "JPEG data ended");
            jpeg_abort_decompress(&info);
            return false;
        }
    }
    // Rows below the region are never decoded.
    if (geometry.height == int(info.output_height))
        jpeg_finish_decompress(&info);
    else
        jpeg_abort_decompress(&info);
    return true;
}

} // namespace

JpegDecoder::JpegDecoder() : m_decompressor(std::make_unique<Decompressor>()), m_pool(new PicturePool) { }

JpegDecoder::~JpegDecoder()
{
    m_decompressor.reset();
    m_bitmap = QImage();
    m_pool->close();
}

bool JpegDecoder::loadFromBytes(const std::uint8_t *data, std::size_t size, const DecodeRegion &region)
{
    if (!m_decompressor->created || !data || size == 0 || size > 0x7fffffffu) {
        m_lastError = QStringLiteral("no JPEG data");
        return false;
    }
    Geometry geometry;
    if (!startDecode(*m_decompressor, data, size, region, geometry)) {
        m_lastError = QString::fromLocal8Bit(m_decompressor->errors.message);
        return false;
    }
    // Decode into another picture when the size changes; a failed decode
    // must not leave a half-written bitmap() behind in that case. A picture
    // someone still shares is not reused either: writing into it would make
    // QImage deep-copy it first.
    QImage target;
    const bool reuse = m_bitmap.width() == geometry.width && m_bitmap.height() == geometry.height
        && m_bitmap.format() == geometry.format && m_bitmap.isDetached();
    if (reuse)
        target = std::move(m_bitmap);
    else
        target = m_pool->take(geometry.width, geometry.height, geometry.format);
    if (target.isNull()) {
        jpeg_abort_decompress(&m_decompressor->info);
        m_lastError = QStringLiteral("out of memory");
        return false;
    }
    if (!readRows(*m_decompressor, target.bits(), target.bytesPerLine(), geometry)) {
        m_lastError = QString::fromLocal8Bit(m_decompressor->errors.message);
        if (reuse)
            m_bitmap = std::move(target); // keep the buffer for the next frame
        return false;
    }
    m_bitmap = std::move(target);
    m_frameSize = QSize(geometry.frameWidth, geometry.frameHeight);
    m_whole = geometry.whole;
    m_scaleDenominator = geometry.scaleDenominator;
    // Recoverable damage (a truncated scan) decodes, the missing part grey.
    m_damaged = m_decompressor->errors.manager.num_warnings > 0;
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
