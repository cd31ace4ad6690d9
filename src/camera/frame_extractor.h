#pragma once
// Cuts JPEG frames out of a camera's byte stream at the model's frame
// signature and decodes them. Knows nothing of HTTP: status lines, headers and
// multipart boundaries lie between frames and are dropped.
//
// Threads: processData (and so onFrame) runs on the camera's stream thread.
// setSignature, resetBuffers and setActive come from the main thread; they are
// recorded under m_requestLock and applied by the stream thread at the start
// of its next processData, so they never change a scan in progress and never
// wait for a stream thread that is itself waiting for the main thread.

#include "common/byte_buffer.h"
#include "media/jpeg.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class FrameExtractor {
public:
    static constexpr std::int64_t kBufferLimit = 1048576;
    static constexpr std::int64_t kMinBufferForFrame = 100;
    static constexpr std::int64_t kMinEndMarkerIndex = 500;

    FrameExtractor();
    FrameExtractor(const FrameExtractor &) = delete;
    FrameExtractor &operator=(const FrameExtractor &) = delete;

    // Stream thread: the camera thread's onData. sender is not used.
    void processData(const void *sender, const std::uint8_t *bytes, std::int64_t count);

    // Main thread; take effect at the next processData.
    void setSignature(const QString &text);
    void resetBuffers();
    void setActive(bool active);
    // The part of each frame to decode (the whole frame until told).
    void setDecodeRegion(const DecodeRegion &region);
    // The value last given to setActive (main thread's view).
    bool active() const;
    QString signatureText() const;

    // Signatures found since creation; read by any thread.
    std::int64_t framesFound() const { return m_framesFound.load(std::memory_order_relaxed); }
    // Bytes waiting in the receive buffer (stream thread; diagnostics).
    std::int64_t bufferedBytes() const { return m_receive.size(); }
    // Frames cut out that the decoder refused (diagnostics).
    std::int64_t framesUndecodable() const { return m_framesUndecodable.load(std::memory_order_relaxed); }

    // Raised on the stream thread for every decoded frame: the bitmap
    // (RGB888, the decode region of it) and the JPEG bytes (position 0) stay valid until the next frame.
    // Set before the stream starts.
    std::function<void(FrameExtractor &, const QImage &, ByteBuffer &)> onFrame;
    // Inside onFrame: takes the frame's picture over instead of sharing it,
    // so the consumer can draw on it without a copy (the bitmap argument is
    // null afterwards).
    QImage takeBitmap() { return m_jpeg.takeBitmap(); }
    // Inside onFrame: how the frame was decoded (its size, whether whole or
    // damaged).
    const JpegDecoder &decoder() const { return m_jpeg; }

    // Parses a signature text: pairs of hexadecimal digits, a last odd digit
    // ignored, an invalid pair giving 0.
    static std::vector<std::uint8_t> parseSignature(const QString &text);

private:
    void applyRequests();
    bool scanBuffer();
    void emitFrame(std::int64_t p);

    // --- Stream thread only
    ByteBuffer m_receive;
    ByteBuffer m_frame;
    std::int64_t m_searchStart = 0;
    JpegDecoder m_jpeg;
    std::vector<std::uint8_t> m_signature;
    bool m_active = false;
    DecodeRegion m_region;

    // --- Guarded by m_requestLock (main thread writes, stream thread applies)
    mutable std::mutex m_requestLock;
    std::optional<std::vector<std::uint8_t>> m_pendingSignature;
    bool m_pendingReset = false;
    std::optional<bool> m_pendingActive;
    std::optional<DecodeRegion> m_pendingRegion;
    bool m_requestedActive = false;
    QString m_signatureText;

    // Set with every request so processData takes the lock only when needed.
    std::atomic<bool> m_hasRequests{false};
    std::atomic<std::int64_t> m_framesFound{0};
    std::atomic<std::int64_t> m_framesUndecodable{0};
};
