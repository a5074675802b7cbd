#pragma once

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Reading and writing the parts of a row, whose encoding RowBuffer below describes.
namespace rowcodec {

inline std::size_t bitmapBytes(int fieldCount)
{
    return std::size_t(fieldCount + 7) / 8;
}

inline bool isNull(const char *row, int field)
{
    return (static_cast<unsigned char>(row[field / 8]) >> (field % 8)) & 1u;
}

inline std::size_t varintSize(quint64 value)
{
    std::size_t size = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++size;
    }
    return size;
}

inline char *writeVarint(char *out, quint64 value)
{
    while (value >= 0x80) {
        *out++ = char((value & 0x7f) | 0x80);
        value >>= 7;
    }
    *out++ = char(value);
    return out;
}

inline quint64 readVarint(const char *&in)
{
    // Nearly every length is below 128, one byte: read for every field of every row.
    const auto first = static_cast<unsigned char>(*in);
    if (first < 0x80) {
        ++in;
        return first;
    }
    quint64 value = 0;
    int shift = 0;
    unsigned char byte;
    do {
        byte = static_cast<unsigned char>(*in++);
        value |= quint64(byte & 0x7f) << shift;
        shift += 7;
    } while (byte & 0x80);
    return value;
}

template<typename T>
T readFixed(const char *in)
{
    static_assert(sizeof(T) == 8);
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

} // namespace rowcodec

// The rows a query has fetched, kept as encoded bytes one after another in large blocks.
// A million short rows then cost about thirty bytes each, where a QVariant per cell
// would cost several times that. There is no index of rows: each row starts with its own
// length, so moving on is a step over it, and every 64th row's place is kept so that
// moving back or to any row walks at most 63 rows. Blocks never move once allocated, and
// a row once written never changes: readers may share a block and keep referring to its
// rows' bytes after the buffer has been cleared.
//
// After its length, a row is a null bitmap (one bit per field, set for null) followed by
// the payload of each non-null field in field order: eight bytes for numbers, dates and
// times, a length as a variable-length integer followed by the bytes for text and blobs.
class RowBuffer
{
public:
    struct Cursor
    {
        qsizetype index = 0;
        std::size_t block = 0;
        std::size_t offset = 0;
    };

    RowBuffer() = default;
    RowBuffer(const RowBuffer &) = delete;
    RowBuffer &operator=(const RowBuffer &) = delete;

    // Space for a row of size bytes, appended after the last one. Inline where the last
    // block has room: it is done for every row fetched.
    char *appendRow(std::size_t size)
    {
        const std::size_t stored = rowcodec::varintSize(size) + size;
        if (stored > m_left || std::size_t(m_count) % CheckpointEvery == 0)
            return appendRowSlowly(size);
        m_left -= stored;
        Block &block = m_blocks.back();
        char *row = rowcodec::writeVarint(block.data + block.used, size);
        block.used += stored;
        ++m_count;
        return row;
    }
    qsizetype count() const { return m_count; }
    void clear();

    // The first row; an empty buffer has no row to read at it.
    Cursor first() const { return {}; }
    Cursor seek(qsizetype index) const;
    // Onto the next row, which must exist.
    void advance(Cursor &cursor) const;
    const char *row(const Cursor &cursor) const;
    // The block the cursor's row lies in, and its size, for readers that share it.
    const std::shared_ptr<const char[]> &block(const Cursor &cursor) const { return m_blocks[cursor.block].shared; }
    std::size_t blockSize(const Cursor &cursor) const { return m_blocks[cursor.block].size; }

    // What the buffer holds from the heap: its blocks and its list of row places.
    qint64 bytesAllocated() const;

private:
    struct Block
    {
        std::shared_ptr<const char[]> shared;
        char *data = nullptr;   // the same bytes, for appending rows
        std::size_t size = 0;
        std::size_t used = 0;
    };

    // Every 64th row's place is kept (see seek()).
    static constexpr std::size_t CheckpointEvery = 64;

    void startBlock(std::size_t size);
    char *appendRowSlowly(std::size_t size);

    std::vector<Block> m_blocks;
    std::vector<Cursor> m_checkpoints;
    std::size_t m_nextBlockSize = 0;
    // Room left in the last block; zero when the last block takes no more rows.
    std::size_t m_left = 0;
    qint64 m_blockBytes = 0;
    qsizetype m_count = 0;
};

