#include "uMemoryStreamList.h"

int TMemoryStreamList::AddCopy(const TMemoryStream &stream)
{
    try {
        auto copy = std::make_unique<TMemoryStream>();
        copy->Write(stream.Memory(), stream.Size());
        copy->SetPosition(0);
        if (Count() >= m_maxCount)
            m_items.erase(m_items.begin());
        m_items.push_back(std::move(copy));
        return Count() - 1;
    } catch (...) {
        return -1;
    }
}

TMemoryStream *TMemoryStreamList::Streams(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)].get();
}
