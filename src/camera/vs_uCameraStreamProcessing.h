#pragma once
// Cuts JPEG frames out of a camera's byte stream at the model's frame
// signature and decodes them. Knows nothing of HTTP: status lines, headers and
// multipart boundaries lie between frames and are dropped.
//
// Threads: ProcessData (and so OnFrame) runs on the camera's stream thread.
// SetSignature, ResetBuffers and SetActive come from the main thread; they are
// recorded under m_requestLock and applied by the stream thread at the start
// of its next ProcessData, so they never change a scan in progress and never
// wait for a stream thread that is itself waiting for the main thread.

#include "uJpegImage.h"
#include "uMemoryStreamChunking.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class TCameraStreamProcessing
{
public:
    static constexpr std::int64_t BufferLimit = 1048576;
    static constexpr std::int64_t MinBufferForFrame = 100;
    static constexpr std::int64_t MinEndMarkerIndex = 500;

    TCameraStreamProcessing();
    TCameraStreamProcessing(const TCameraStreamProcessing &) = delete;
    TCameraStreamProcessing &operator=(const TCameraStreamProcessing &) = delete;

    // Stream thread: the camera thread's OnData. sender is not used.
    void ProcessData(const void *sender, const std::uint8_t *bytes, std::int64_t count);

    // Main thread; take effect at the next ProcessData.
    void SetSignature(const QString &text);
    void ResetBuffers();
    void SetActive(bool active);
    // The value last given to SetActive (main thread's view).
    bool Active() const;
    QString SignatureText() const;

    // Signatures found since creation; read by any thread.
    std::int64_t FramesFound() const { return m_framesFound.load(std::memory_order_relaxed); }
    // Bytes waiting in the receive buffer (stream thread; diagnostics).
    std::int64_t BufferedBytes() const { return m_receive.Size(); }
    // Frames cut out that the decoder refused (diagnostics).
    std::int64_t FramesUndecodable() const { return m_framesUndecodable.load(std::memory_order_relaxed); }

    // Raised on the stream thread for every decoded frame: the bitmap
    // (RGB888) and the JPEG bytes (position 0) stay valid until the next frame.
    // Set before the stream starts.
    std::function<void(TCameraStreamProcessing &, const QImage &, TMemoryStream &)> OnFrame;
    // Inside OnFrame: takes the frame's picture over instead of sharing it,
    // so the consumer can draw on it without a copy (the bitmap argument is
    // null afterwards).
    QImage TakeBitmap() { return m_jpeg.TakeBitmap(); }

    // Parses a signature text: pairs of hexadecimal digits, a last odd digit
    // ignored, an invalid pair giving 0.
    static std::vector<std::uint8_t> ParseSignature(const QString &text);

private:
    void ApplyRequests();
    bool ScanBuffer();
    void EmitFrame(std::int64_t p);

    // --- Stream thread only
    TMemoryStream m_receive;
    TMemoryStream m_frame;
    std::int64_t m_searchStart = 0;
    TKqJpegImage m_jpeg;
    std::vector<std::uint8_t> m_signature;
    bool m_active = false;

    // --- Guarded by m_requestLock (main thread writes, stream thread applies)
    mutable std::mutex m_requestLock;
    std::optional<std::vector<std::uint8_t>> m_pendingSignature;
    bool m_pendingReset = false;
    std::optional<bool> m_pendingActive;
    bool m_requestedActive = false;
    QString m_signatureText;

    // Set with every request so ProcessData takes the lock only when needed.
    std::atomic<bool> m_hasRequests{false};
    std::atomic<std::int64_t> m_framesFound{0};
    std::atomic<std::int64_t> m_framesUndecodable{0};
};
