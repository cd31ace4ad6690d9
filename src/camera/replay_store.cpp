/*
 * Keeps at most m_maxCount frames, dropping the oldest as add appends, so index 0 is always the
 * oldest.
 */
#include "camera/replay_store.h"

int ReplayStore::add(const QByteArray &jpeg)
{
    if (count() >= m_maxCount)
        m_items.pop_front();
    m_items.push_back(jpeg);
    return count() - 1;
}

QByteArray ReplayStore::frame(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_items[static_cast<std::size_t>(index)];
}
