#include "data/rowbuffer_p.h"

namespace {
// Large enough that allocation is rare, small enough that the slack at the end of the last
// block is noise next to a big result.
constexpr std::size_t kBlockSize = 256 * 1024;
// A row larger than this gets a block of its own, so that one long text value does not
// throw away the unused rest of the current block.
constexpr std::size_t kOwnBlockSize = kBlockSize / 4;
} // namespace

char *RowBuffer::allocateBlock(std::size_t size)
{
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    m_blockBytes += qint64(size);
    return m_blocks.back().get();
}

char *RowBuffer::appendRow(std::size_t size)
{
    char *row;
    if (size > kOwnBlockSize) {
        row = allocateBlock(size);
    } else {
        if (size > m_left) {
            m_free = allocateBlock(kBlockSize);
            m_left = kBlockSize;
        }
        row = m_free;
        m_free += size;
        m_left -= size;
    }
    m_rows.push_back(row);
    return row;
}

void RowBuffer::clear()
{
    m_blocks.clear();
    m_rows = {};
    m_free = nullptr;
    m_left = 0;
    m_blockBytes = 0;
}

qint64 RowBuffer::bytesAllocated() const
{
    return m_blockBytes + qint64(m_rows.capacity() * sizeof(const char *));
}
