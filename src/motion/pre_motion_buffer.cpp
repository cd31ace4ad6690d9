#include "motion/pre_motion_buffer.h"

#include <QDateTime>
#include <limits>

PreMotionBuffer::PreMotionBuffer(int32_t capacity, int32_t after) : afterFrames(after), m_maxFrames(capacity) { }

double PreMotionBuffer::nowTimeCode()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Wall-clock milliseconds as if local time were UTC, then shifted from
    // 1 January 1970 to the 30 December 1899 day count.
    const qint64 localMs = now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
    return double(localMs) / 86400000.0 + 25569.0;
}

void PreMotionBuffer::addFrame(const CameraFrame &cameraFrame, int64_t id)
{
    auto frame = std::make_unique<BufferedFrame>(cameraFrame);
    frame->frameId = id;
    frame->timeCode = nowTimeCode();
    m_lastFrameId = id;
    m_frames.push_back(std::move(frame));
    if (int64_t(m_frames.size()) > int64_t(m_maxFrames))
        m_frames.pop_front();
}

BufferedFrame *PreMotionBuffer::frameToRecord()
{
    if (m_endFrameId > m_lastFrameId && !m_frames.empty())
        return m_frames.front().get();
    return nullptr;
}

void PreMotionBuffer::markMotion(int64_t id)
{
    // Saturate rather than wrap: a wrapped end would close the window.
    int64_t end;
    if (__builtin_add_overflow(id, int64_t(afterFrames), &end))
        end = afterFrames > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    m_endFrameId = end;
}

void PreMotionBuffer::setMaxFrames(int32_t capacity)
{
    if (capacity < m_maxFrames)
        m_frames.clear();
    m_maxFrames = capacity;
}
