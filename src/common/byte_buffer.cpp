/*
 * ByteBuffer keeps a vector as spare capacity plus its own size and position. Writes grow it
 * through reserve, reads stop at the size, and removeLeading moves what is left to the front.
 * ChunkedBuffer calls its hook before passing each write on.
 */
#include "common/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

void ByteBuffer::reserve(std::int64_t capacity)
{
    if (capacity < 0)
        throw std::length_error("negative stream size");
    if (static_cast<std::uint64_t>(capacity) <= m_data.size())
        return;
    // Grow geometrically so a stream filled block by block reallocates rarely.
    const auto grown = std::max<std::uint64_t>(static_cast<std::uint64_t>(capacity), m_data.size() * 3 / 2);
    m_data.resize(std::max<std::uint64_t>(grown, 4096));
}

std::int64_t ByteBuffer::write(const void *data, std::int64_t count)
{
    if (count <= 0)
        return 0;
    // A position set beyond the size leaves the bytes in between as the block holds them.
    const std::int64_t end = m_position + count;
    reserve(end);
    std::memcpy(m_data.data() + m_position, data, static_cast<std::size_t>(count));
    m_position = end;
    m_size = std::max(m_size, end);
    return count;
}

std::int64_t ByteBuffer::read(void *data, std::int64_t count)
{
    // The bytes between position and size, limited to count; a position at or past the size reads
    // 0.
    const std::int64_t n = std::clamp<std::int64_t>(m_size - m_position, 0, std::max<std::int64_t>(count, 0));
    if (n > 0)
        std::memcpy(data, m_data.data() + m_position, static_cast<std::size_t>(n));
    m_position += n;
    return n;
}

void ByteBuffer::setSize(std::int64_t size)
{
    reserve(size);
    m_size = size;
    m_position = std::min(m_position, m_size);
}

void ByteBuffer::setPosition(std::int64_t position) { m_position = std::max<std::int64_t>(position, 0); }

void ByteBuffer::removeLeading(std::int64_t n)
{
    n = std::clamp<std::int64_t>(n, 0, m_size);
    if (n > 0 && n < m_size)
        std::memmove(m_data.data(), m_data.data() + n, static_cast<std::size_t>(m_size - n));
    m_size -= n;
    m_position = m_size;
}

std::int64_t ChunkedBuffer::write(const void *data, std::int64_t count)
{
    // The hook sees the buffer before this write's bytes are added.
    if (onChunk)
        onChunk(*this);
    return ByteBuffer::write(data, count);
}
