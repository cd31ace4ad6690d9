#pragma once
// Bounded store of JPEG frames, oldest first (quick track back).

#include "common/byte_buffer.h"

#include <memory>
#include <vector>

class ReplayStore {
public:
    explicit ReplayStore(int maxCount) : m_maxCount(maxCount < 1 ? 1 : maxCount) { }

    // Appends a copy of the whole stream (from byte 0), dropping the oldest
    // when full; returns the new index, or -1 when the copy failed.
    int addCopy(const ByteBuffer &stream);
    // The stream at index, or nullptr outside 0..count()-1.
    ByteBuffer *streams(int index) const;
    int count() const { return static_cast<int>(m_items.size()); }
    int maxCount() const { return m_maxCount; }
    void clear() { m_items.clear(); }

private:
    int m_maxCount;
    std::vector<std::unique_ptr<ByteBuffer>> m_items;
};
