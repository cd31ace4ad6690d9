/*
 * Cuts frames out of a camera byte stream on the stream thread while settings change from the main
 * thread. Setters record requests under m_requestLock and raise m_hasRequests, and processData
 * applies them before appending the new bytes and scanning. At each signature hit, emitFrame
 * decodes the bytes up to the last end marker before it and raises onFrame. The buffer is then cut
 * just past the signature's first byte.
 */
#include "camera/frame_extractor.h"

#include <cstring>

namespace {

const std::uint8_t kDefaultSignature[] = {0xFF, 0xD8, 0xFF, 0xE2, 0x00};

// Gives the value of one hexadecimal digit, or -1 for any other character; parseSignature turns a
// pair containing -1 into a 0 byte.
int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

FrameExtractor::FrameExtractor()
    : m_signature(std::begin(kDefaultSignature), std::end(kDefaultSignature)),
      m_signatureText(QStringLiteral("FFD8FFE200"))
{
}

std::vector<std::uint8_t> FrameExtractor::parseSignature(const QString &text)
{
    const QString t = text.trimmed();
    // Halving drops an odd last digit, so "ABC" gives one byte; a one-digit or empty text gives no
    // bytes, and scanBuffer then finds nothing.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(t.size() / 2));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hexValue(t[2 * static_cast<qsizetype>(i)].unicode());
        const int lo = hexValue(t[2 * static_cast<qsizetype>(i) + 1].unicode());
        bytes[i] = (hi < 0 || lo < 0) ? 0 : static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return bytes;
}

void FrameExtractor::setSignature(const QString &text)
{
    // Parsed outside the lock. signatureText() shows the new text at once, but scanning keeps the
    // old bytes until the next processData.
    auto bytes = parseSignature(text);
    std::lock_guard lock(m_requestLock);
    m_signatureText = text.trimmed();
    m_pendingSignature = std::move(bytes);
    m_hasRequests.store(true, std::memory_order_release);
}

void FrameExtractor::resetBuffers()
{
    std::lock_guard lock(m_requestLock);
    m_pendingReset = true;
    m_hasRequests.store(true, std::memory_order_release);
}

void FrameExtractor::setActive(bool active)
{
    std::lock_guard lock(m_requestLock);
    // active() reports the new value at once; scanning follows it only from the next processData.
    m_requestedActive = active;
    m_pendingActive = active;
    m_hasRequests.store(true, std::memory_order_release);
}

void FrameExtractor::setDecodeRegion(const DecodeRegion &region)
{
    std::lock_guard lock(m_requestLock);
    m_pendingRegion = region;
    m_hasRequests.store(true, std::memory_order_release);
}

bool FrameExtractor::active() const
{
    std::lock_guard lock(m_requestLock);
    return m_requestedActive;
}

QString FrameExtractor::signatureText() const
{
    std::lock_guard lock(m_requestLock);
    return m_signatureText;
}

void FrameExtractor::applyRequests()
{
    if (!m_hasRequests.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_requestLock);
    if (m_pendingSignature) {
        m_signature = std::move(*m_pendingSignature);
        m_pendingSignature.reset();
    }
    if (m_pendingReset) {
        m_frame.clear();
        m_receive.clear();
        m_searchStart = 0;
        m_pendingReset = false;
    }
    if (m_pendingActive) {
        m_active = *m_pendingActive;
        m_pendingActive.reset();
    }
    if (m_pendingRegion) {
        m_region = *m_pendingRegion;
        m_pendingRegion.reset();
    }
    // Cleared under the same lock the setters hold when raising it, so a request made during this
    // call waits and raises the flag again afterwards.
    m_hasRequests.store(false, std::memory_order_relaxed);
}

void FrameExtractor::processData(const void *, const std::uint8_t *bytes, std::int64_t count)
{
    applyRequests();
    try {
        if (count > 0)
            m_receive.write(bytes, count);
        // Bounded even while inactive: a switched-off camera whose stream has
        // not ended yet must not grow the buffer without limit.
        if (!m_active && m_receive.size() > kBufferLimit) {
            m_receive.clear();
            m_searchStart = 0;
        }
    } catch (...) {
        m_receive.clear();
        m_searchStart = 0;
        return;
    }
    // A second scan runs only after a hit and when the position exceeds 1.5 times the last frame's
    // size: for a 40000-byte frame, above 60000.
    if (scanBuffer() && m_receive.position() * 2 > m_frame.size() * 3)
        scanBuffer();
}

bool FrameExtractor::scanBuffer()
{
    if (!m_active)
        return false;
    try {
        const std::int64_t size = m_receive.size();
        if (size > kBufferLimit) {
            m_receive.clear();
            m_searchStart = 0;
            return false;
        }
        const auto sigLen = static_cast<std::int64_t>(m_signature.size());
        if (sigLen == 0 || size < sigLen + 1)
            return false;

        const std::uint8_t *data = m_receive.memory();
        const std::uint8_t first = m_signature[0];
        const std::int64_t last = size - sigLen - 1; // a signature ending on the last byte waits
        std::int64_t hit = -1;
        for (std::int64_t i = m_searchStart < 0 ? 0 : m_searchStart; i <= last;) {
            // memchr jumps to each occurrence of the signature's first byte, and memcmp checks the
            // whole signature there.
            const void *found = std::memchr(data + i, first, static_cast<std::size_t>(last - i + 1));
            if (!found)
                break;
            i = static_cast<const std::uint8_t *>(found) - data;
            if (std::memcmp(data + i, m_signature.data(), static_cast<std::size_t>(sigLen)) == 0) {
                hit = i;
                break;
            }
            ++i;
        }

        if (hit < 0) {
            // After a miss, the next scan starts just before the last start tried, so a signature
            // split between two writes is still found: with size 10 and a 5-byte signature, starts
            // up to 4 were tried and the next scan begins at 3.
            m_searchStart = size - sigLen - 2;
            if (m_searchStart < 0)
                m_searchStart = 0;
            return false;
        }
        // With 100 or fewer bytes buffered, the hit still cuts the buffer but raises no frame.
        if (m_active && size > kMinBufferForFrame)
            emitFrame(hit + 1);
        m_receive.removeLeading(hit + 1);
        m_framesFound.fetch_add(1, std::memory_order_relaxed);
        m_searchStart = 0;
        return true;
    } catch (...) {
        return false;
    }
}

void FrameExtractor::emitFrame(std::int64_t p)
{
    if (!m_active)
        return;
    const std::uint8_t *data = m_receive.memory();
    std::int64_t e = -1;
    // The frame ends at the last 0xFF 0xD9 pair before the hit; e is the index of the 0xD9.
    for (std::int64_t j = p - 1; j >= 0; --j) {
        if (data[j] == 0xFF && j + 1 < m_receive.size() && data[j + 1] == 0xD9) {
            e = j + 1;
            break;
        }
    }
    // An end marker at index 500 or below, or none (e = -1), gives no frame, yet the caller's cut
    // still drops these bytes.
    if (e <= kMinEndMarkerIndex)
        return;
    try {
        // The signature's first byte was dropped with the previous cut.
        static const std::uint8_t kSoi = 0xFF;
        m_frame.clear();
        m_frame.write(&kSoi, 1);
        m_frame.write(data, e + 1);
        m_frame.setPosition(0);
        if (!m_jpeg.loadFromBytes(m_frame.memory(), static_cast<std::size_t>(m_frame.size()), m_region)) {
            m_framesUndecodable.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (onFrame)
            onFrame(*this, m_jpeg.bitmap(), m_frame);
    } catch (...) {
        // A frame the consumer failed on is lost; the stream goes on.
    }
}
