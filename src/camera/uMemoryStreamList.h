#pragma once
// Bounded store of JPEG frames, oldest first (quick track back).

#include "uMemoryStreamChunking.h"

#include <memory>
#include <vector>

class TMemoryStreamList
{
public:
    explicit TMemoryStreamList(int maxCount) : m_maxCount(maxCount < 1 ? 1 : maxCount) {}

    // Appends a copy of the whole stream (from byte 0), dropping the oldest
    // when full; returns the new index, or -1 when the copy failed.
    int AddCopy(const TMemoryStream &stream);
    // The stream at index, or nullptr outside 0..Count()-1.
    TMemoryStream *Streams(int index) const;
    int Count() const { return static_cast<int>(m_items.size()); }
    int MaxCount() const { return m_maxCount; }
    void Clear() { m_items.clear(); }

private:
    int m_maxCount;
    std::vector<std::unique_ptr<TMemoryStream>> m_items;
};
