#pragma once
// Growable byte stream with a position, and the receive stream whose writes
// first call a hook.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>

// Memory stream: size and position over a block that only grows, so clearing
// and refilling it allocates nothing once it has reached its working size.
class ByteBuffer {
public:
    ByteBuffer() = default;
    virtual ~ByteBuffer() = default;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;

    // Copies count bytes in at the position, moves the position past them and
    // grows the size when needed; returns count.
    virtual std::int64_t write(const void *data, std::int64_t count);
    // Copies up to count bytes from the position; returns how many.
    std::int64_t read(void *data, std::int64_t count);

    void clear() { m_size = m_position = 0; }
    std::int64_t size() const { return m_size; }
    void setSize(std::int64_t size);
    std::int64_t position() const { return m_position; }
    void setPosition(std::int64_t position);

    const std::uint8_t *memory() const { return m_data.data(); }
    std::uint8_t *memory() { return m_data.data(); }
    // Drops the first n bytes (n < 0 counts as 0); the position moves to the end.
    void removeLeading(std::int64_t n);

    QByteArray toByteArray() const
    {
        return QByteArray(reinterpret_cast<const char *>(m_data.data()), static_cast<qsizetype>(m_size));
    }

private:
    void reserve(std::int64_t capacity);

    std::vector<std::uint8_t> m_data; // capacity; only the first m_size bytes count
    std::int64_t m_size = 0;
    std::int64_t m_position = 0;
};

// Receive stream of a camera thread: every write() first calls onChunk, so a
// hook that reads and empties the stream sees the bytes of the previous write.
class ChunkedBuffer : public ByteBuffer {
public:
    std::int64_t write(const void *data, std::int64_t count) override;

    // Called on the writer's thread; set it before writes start.
    std::function<void(ChunkedBuffer &)> onChunk;
};
