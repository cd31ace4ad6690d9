#pragma once
// Bounded store of JPEG frames, oldest first (quick track back).

#include <QByteArray>

#include <deque>

class ReplayStore {
public:
    explicit ReplayStore(int maxCount) : m_maxCount(maxCount < 1 ? 1 : maxCount) { }

    // Appends the frame (shared, not copied: the camera's bytes are never
    // written again), dropping the oldest when full; returns its index.
    int add(const QByteArray &jpeg);
    // The frame at index, or an empty array outside 0..count()-1.
    QByteArray frame(int index) const;
    int count() const { return static_cast<int>(m_items.size()); }
    int maxCount() const { return m_maxCount; }
    void clear() { m_items.clear(); }

private:
    int m_maxCount;
    std::deque<QByteArray> m_items;
};
