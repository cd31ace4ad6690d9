#pragma once
// Delay line of the newest frames of one camera, so that motion recording
// can write frames from before the moment motion was sensed. Main thread
// only; no locking.

#include "camera/camera_frame.h"

#include <cstdint>
#include <deque>
#include <memory>

// A buffered frame with its place in the camera's frame sequence.
struct BufferedFrame : CameraFrame {
    explicit BufferedFrame(const CameraFrame &frame) : CameraFrame(frame) { }

    bool recorded = false;
    int64_t frameId = 0;
    // Local time the frame entered the buffer, in days since 30 December 1899.
    double timeCode = 0.0;
};

class PreMotionBuffer {
public:
    PreMotionBuffer(int32_t capacity, int32_t after);
    PreMotionBuffer(const PreMotionBuffer &) = delete;
    PreMotionBuffer &operator=(const PreMotionBuffer &) = delete;

    // Keeps the frame as the newest and drops the oldest once more than
    // maxFrames are held (one per call). Its JPEG and picture are shared,
    // not copied: a picture must own its pixels (not wrap a buffer that the
    // caller rewrites behind QImage's back).
    void addFrame(const CameraFrame &frame, int64_t id);
    // The oldest frame while the recording window is open and the buffer is
    // not empty, else nullptr. The frame stays in, and owned by, the buffer.
    BufferedFrame *frameToRecord();
    // Opens or extends the recording window to end at id + afterFrames.
    void markMotion(int64_t id);
    // A smaller capacity empties the buffer; a larger one keeps the frames.
    void setMaxFrames(int32_t capacity);

    int32_t maxFrames() const { return m_maxFrames; }
    // Written directly by the owner when the camera's settings change.
    int32_t afterFrames = 0;
    int64_t lastFrameId() const { return m_lastFrameId; }
    int64_t endFrameId() const { return m_endFrameId; }

    int count() const { return int(m_frames.size()); }
    // Oldest first.
    const BufferedFrame &frame(int index) const { return *m_frames[size_t(index)]; }

    // The current local time as days since 30 December 1899.
    static double nowTimeCode();

private:
    std::deque<std::unique_ptr<BufferedFrame>> m_frames;
    int32_t m_maxFrames = 0;
    int64_t m_lastFrameId = 0;
    int64_t m_endFrameId = 0;
};
