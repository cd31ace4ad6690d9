#pragma once
// Puts frames that arrive at irregular times onto a file's fixed frame grid,
// so that a recording plays in real time whatever rate the camera keeps: a
// frame fills the grid's slots until the next frame arrives. A slow camera's
// frame is repeated; of a fast camera's frames, those that fall within one
// slot are left out, so the file keeps its own rate. Slots are taken at the
// nearest boundary, so jitter of up to half a frame time costs no frame.
//
// A gap is counted as at most kMaxGapMs: an outage, or the pause between two
// motions in one file, shows as a short still rather than as minutes of one
// picture; and a clock that steps back counts as no time.

#include <cstdint>

class FrameTimeline {
public:
    static constexpr int64_t kMaxGapMs = 3000;

    explicit FrameTimeline(int frameTimeMs);

    // The frame that arrived at arrivalMs follows the one before: returns
    // how many slots the one before fills (0 for the first frame).
    int64_t next(int64_t arrivalMs);
    // The slots the last frame fills when nothing follows it: one frame
    // time, at least one slot; the timeline then starts afresh.
    int64_t last();

    bool holdsFrame() const { return m_started; }
    // Where the last frame begins in the file, in seconds.
    double positionSec() const { return double(m_fileMs) / 1000.0; }

private:
    int64_t m_frameTimeMs;
    bool m_started = false;
    int64_t m_lastArrivalMs = 0;
    int64_t m_fileMs = 0; // where the last frame begins in the file
    int64_t m_slots = 0; // slots handed out so far
};
