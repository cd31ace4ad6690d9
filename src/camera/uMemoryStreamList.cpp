#include "uMemoryStreamList.h"

int TMemoryStreamList::AddCopy(const TMemoryStream &stream)
{
    try {
        // A full store reuses its oldest stream's memory: a frame a camera
        // sends 25 times a second should not cost an allocation each time.
        std::unique_ptr<TMemoryStream> copy;
        if (Count() >= m_maxCount) {
            copy = std::move(m_items.front());
            m_items.erase(m_items.begin());
            copy->Clear();
        } else {
            copy = std::make_unique<TMemoryStream>();
        }
        copy->Write(stream.Memory(), stream.Size());
        copy->SetPosition(0);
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
