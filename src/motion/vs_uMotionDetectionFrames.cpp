#include "motion/vs_uMotionDetectionFrames.h"

#include <QDateTime>
#include <limits>

TMotionFrameList::TMotionFrameList(int32_t capacity, int32_t after)
    : AfterFrames(after), m_maxFrames(capacity)
{
}

double TMotionFrameList::NowTimeCode()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Wall-clock milliseconds as if local time were UTC, then shifted from
    // 1 January 1970 to the 30 December 1899 day count.
    const qint64 localMs = now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
    return double(localMs) / 86400000.0 + 25569.0;
}

void TMotionFrameList::AddFrame(const QImage &picture, int64_t id)
{
    auto frame = std::make_unique<TMotionFrame>(picture);
    frame->FrameId = id;
    frame->TimeCode = NowTimeCode();
    m_lastFrameId = id;
    m_frames.push_back(std::move(frame));
    if (int64_t(m_frames.size()) > int64_t(m_maxFrames))
        m_frames.pop_front();
}

TMotionFrame *TMotionFrameList::FrameToRecord()
{
    if (m_endFrameId > m_lastFrameId && !m_frames.empty())
        return m_frames.front().get();
    return nullptr;
}

void TMotionFrameList::MarkMotion(int64_t id)
{
    // Saturate rather than wrap: a wrapped end would close the window.
    int64_t end;
    if (__builtin_add_overflow(id, int64_t(AfterFrames), &end))
        end = AfterFrames > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    m_endFrameId = end;
}

void TMotionFrameList::SetMaxFrames(int32_t capacity)
{
    if (capacity < m_maxFrames)
        m_frames.clear();
    m_maxFrames = capacity;
}
