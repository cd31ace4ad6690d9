/*
 * Turns frame arrival times into slot counts on a fixed grid. next adds the clamped gap to the
 * file position and hands out the slots up to the newly rounded boundary; last closes the final
 * frame and resets.
 */
#include "recording/frame_timeline.h"

#include <algorithm>

namespace {

// With 40 ms frames, 59 ms rounds to slot 1 and 60 ms to slot 2.
int64_t nearestSlot(int64_t ms, int64_t frameTimeMs) { return (ms + frameTimeMs / 2) / frameTimeMs; }

} // namespace

FrameTimeline::FrameTimeline(int frameTimeMs) : m_frameTimeMs(std::max(1, frameTimeMs)) { }

int64_t FrameTimeline::next(int64_t arrivalMs)
{
    if (!m_started) {
        m_started = true;
        m_lastArrivalMs = arrivalMs;
        return 0;
    }
    m_fileMs += std::clamp<int64_t>(arrivalMs - m_lastArrivalMs, 0, kMaxGapMs);
    m_lastArrivalMs = arrivalMs;
    const int64_t end = nearestSlot(m_fileMs, m_frameTimeMs);
    const int64_t copies = end - m_slots;
    m_slots = end;
    return copies;
}

int64_t FrameTimeline::last()
{
    if (!m_started)
        return 0;
    const int64_t copies = std::max<int64_t>(1, nearestSlot(m_fileMs + m_frameTimeMs, m_frameTimeMs) - m_slots);
    m_started = false;
    m_fileMs = m_slots = 0;
    return copies;
}
