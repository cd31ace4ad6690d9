#include "camera/replay_store.h"

#include <new>

int ReplayStore::addCopy(const ByteBuffer &stream)
{
    try {
        // A full store reuses its oldest stream's memory: a frame a camera
        // sends 25 times a second should not cost an allocation each time.
        std::unique_ptr<ByteBuffer> copy;
        if (count() >= m_maxCount) {
            copy = std::move(m_items.front());
            m_items.erase(m_items.begin());
            copy->clear();
        } else {
            copy = std::make_unique<ByteBuffer>();
        }
        copy->write(stream.memory(), stream.size());
        copy->setPosition(0);
        m_items.push_back(std::move(copy));
        return count() - 1;
    } catch (const std::bad_alloc &) {
        return -1; // the frame is not stored; the caller's store goes on
    }
}

ByteBuffer *ReplayStore::streams(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)].get();
}
