/*
 * Collects a camera's stream bytes, finds each occurrence of the frame signature and turns the
 * bytes before it into one decoded JPEG frame. ProcessData first applies requests recorded by the
 * main thread through ApplyRequests, then appends the new bytes to m_receive and calls ScanBuffer.
 * ScanBuffer cuts the buffer at a signature hit and hands the bytes before it to EmitFrame, which
 * decodes them and raises OnFrame. After each cut the buffer begins just after the signature's
 * first byte, so EmitFrame puts that 0xFF back in front. m_searchStart carries the scan position
 * between calls, so bytes already searched are not searched again.
 */
#include "vs_uCameraStreamProcessing.h"

#include <cstring>

namespace {

const std::uint8_t DefaultSignature[] = {0xFF, 0xD8, 0xFF, 0xE2, 0x00};

// Gives the value of one hexadecimal digit in either case, or -1 for any other character;
// ParseSignature turns such a pair into a 0 byte.
int HexValue(char16_t c)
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

TCameraStreamProcessing::TCameraStreamProcessing()
    : m_signature(std::begin(DefaultSignature), std::end(DefaultSignature)),
      m_signatureText(QStringLiteral("FFD8FFE200"))
{
}

std::vector<std::uint8_t> TCameraStreamProcessing::ParseSignature(const QString &text)
{
    const QString t = text.trimmed();
    // Halving drops an odd last digit, so "FFD8F" gives 2 bytes; empty or one-digit text gives no
    // bytes, and ScanBuffer then finds nothing.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(t.size() / 2));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexValue(t[static_cast<qsizetype>(2 * i)].unicode());
        const int lo = HexValue(t[static_cast<qsizetype>(2 * i + 1)].unicode());
        bytes[i] = (hi < 0 || lo < 0) ? 0 : static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return bytes;
}

void TCameraStreamProcessing::SetSignature(const QString &text)
{
    // Parsing happens before the lock is taken, so the stream thread only ever waits for the swap.
    auto bytes = ParseSignature(text);
    std::lock_guard lock(m_requestLock);
    m_signatureText = text.trimmed();
    m_pendingSignature = std::move(bytes);
    m_hasRequests.store(true, std::memory_order_release);
}

void TCameraStreamProcessing::ResetBuffers()
{
    std::lock_guard lock(m_requestLock);
    m_pendingReset = true;
    m_hasRequests.store(true, std::memory_order_release);
}

void TCameraStreamProcessing::SetActive(bool active)
{
    std::lock_guard lock(m_requestLock);
    m_requestedActive = active;
    m_pendingActive = active;
    m_hasRequests.store(true, std::memory_order_release);
}

bool TCameraStreamProcessing::Active() const
{
    std::lock_guard lock(m_requestLock);
    return m_requestedActive;
}

QString TCameraStreamProcessing::SignatureText() const
{
    std::lock_guard lock(m_requestLock);
    return m_signatureText;
}

void TCameraStreamProcessing::ApplyRequests()
{
    // This lock-free check is the fast path; a request recorded after this load is picked up at
    // the next call.
    if (!m_hasRequests.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_requestLock);
    if (m_pendingSignature) {
        m_signature = std::move(*m_pendingSignature);
        m_pendingSignature.reset();
    }
    if (m_pendingReset) {
        m_frame.Clear();
        m_receive.Clear();
        m_searchStart = 0;
        m_pendingReset = false;
    }
    if (m_pendingActive) {
        m_active = *m_pendingActive;
        m_pendingActive.reset();
    }
    // The flag is cleared under the same lock the setters hold, so a request recorded after this
    // point sets it again and is not lost.
    m_hasRequests.store(false, std::memory_order_relaxed);
}

void TCameraStreamProcessing::ProcessData(const void *, const std::uint8_t *bytes, std::int64_t count)
{
    ApplyRequests();
    try {
        if (count > 0)
            m_receive.Write(bytes, count);
        // Bounded even while inactive: a switched-off camera whose stream has
        // not ended yet must not grow the buffer without limit.
        if (!m_active && m_receive.Size() > BufferLimit) {
            m_receive.Clear();
            m_searchStart = 0;
        }
    } catch (...) {
        m_receive.Clear();
        m_searchStart = 0;
        return;
    }
    // A second scan runs only after a hit, and only when the read position exceeds one and a half
    // times the last frame's size: with a 1000-byte frame, the position must be above 1500.
    if (ScanBuffer() && m_receive.Position() * 2 > m_frame.Size() * 3)
        ScanBuffer();
}

bool TCameraStreamProcessing::ScanBuffer()
{
    if (!m_active)
        return false;
    try {
        const std::int64_t size = m_receive.Size();
        if (size > BufferLimit) {
            m_receive.Clear();
            m_searchStart = 0;
            return false;
        }
        const auto sigLen = static_cast<std::int64_t>(m_signature.size());
        if (sigLen == 0 || size < sigLen + 1)
            return false;

        const std::uint8_t *data = m_receive.Memory();
        const std::uint8_t first = m_signature[0];
        // A hit needs at least one byte after the signature, so with size 1000 and a 5-byte
        // signature, starts up to 994 are allowed.
        const std::int64_t last = size - sigLen - 1; // a signature ending on the last byte waits
        std::int64_t hit = -1;
        for (std::int64_t i = m_searchStart < 0 ? 0 : m_searchStart; i <= last;) {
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
            // The next scan resumes one byte before the last possible start (993 in that example),
            // so a signature whose tail has not arrived yet is checked again.
            m_searchStart = size - sigLen - 2;
            if (m_searchStart < 0)
                m_searchStart = 0;
            return false;
        }
        // Buffers of 100 bytes or less are cut without a frame, but the hit still counts in
        // m_framesFound.
        if (m_active && size > MinBufferForFrame)
            EmitFrame(hit + 1);
        // Everything up to and including the signature's first byte is dropped; the rest of the
        // signature then begins the next frame.
        m_receive.RemoveLeading(hit + 1);
        m_framesFound.fetch_add(1, std::memory_order_relaxed);
        m_searchStart = 0;
        return true;
    } catch (...) {
        return false;
    }
}

void TCameraStreamProcessing::EmitFrame(std::int64_t p)
{
    if (!m_active)
        return;
    const std::uint8_t *data = m_receive.Memory();
    std::int64_t e = -1;
    // The search runs backwards from the signature's first byte for the last 0xFF 0xD9 end marker;
    // e becomes the index of its 0xD9.
    for (std::int64_t j = p - 1; j >= 0; --j) {
        if (data[j] == 0xFF && j + 1 < m_receive.Size() && data[j + 1] == 0xD9) {
            e = j + 1;
            break;
        }
    }
    // Without an end marker, or with one at index 500 or less, no frame is made.
    if (e <= MinEndMarkerIndex)
        return;
    try {
        // The signature's first byte was dropped with the previous cut.
        static const std::uint8_t Soi = 0xFF;
        m_frame.Clear();
        m_frame.Write(&Soi, 1);
        // The frame is written as bytes 0..e, so the end marker is included.
        m_frame.Write(data, e + 1);
        m_frame.SetPosition(0);
        if (!m_jpeg.LoadFromBytes(m_frame.Memory(), static_cast<std::size_t>(m_frame.Size()))) {
            m_framesUndecodable.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (OnFrame)
            OnFrame(*this, m_jpeg.Bitmap(), m_frame);
    } catch (...) {
        // A frame the consumer failed on is lost; the stream goes on.
    }
}
