#pragma once

#include <QtGlobal>

#include <cstring>
#include <memory>
#include <vector>

// The rows a query has fetched, kept as encoded bytes in large blocks with one pointer
// per row: a million short rows then cost a few dozen bytes each, where a QVariant per
// cell would cost several times that. Blocks never move once allocated, so a row's
// pointer stays valid until clear().
//
// A row is a null bitmap (one bit per field, set for null) followed by the payload of each
// non-null field in field order: eight bytes for numbers, dates and times, a length as a
// variable-length integer followed by the bytes for text and blobs.
class RowBuffer
{
public:
    char *appendRow(std::size_t size);
    const char *row(qsizetype index) const { return m_rows[std::size_t(index)]; }
    qsizetype count() const { return qsizetype(m_rows.size()); }
    void clear();

    // What the buffer holds from the heap: its blocks and its row index.
    qint64 bytesAllocated() const;

private:
    char *allocateBlock(std::size_t size);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<const char *> m_rows;
    char *m_free = nullptr;
    std::size_t m_left = 0;
    qint64 m_blockBytes = 0;
};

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
