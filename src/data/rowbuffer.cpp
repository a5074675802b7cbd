#include "data/rowbuffer_p.h"

namespace {
// Blocks start small, so that a short result costs little, and double up to a size where
// the cost of asking for one no longer shows.
constexpr std::size_t FirstBlockSize = 16 * 1024;
constexpr std::size_t LargestBlockSize = 2 * 1024 * 1024;
} // namespace

void RowBuffer::startBlock(std::size_t size)
{
    // Not value-initialised: a block is written before it is read, and zeroing it would
    // touch all of it at once.
    std::unique_ptr<char[]> data(new char[size]);
    char *bytes = data.get();
    m_blocks.push_back({std::shared_ptr<const char[]>(std::move(data)), bytes, size, 0});
    m_blockBytes += qint64(size);
}

char *RowBuffer::appendRowSlowly(std::size_t size)
{
    const std::size_t stored = rowcodec::varintSize(size) + size;
    if (stored > m_left) {
        m_nextBlockSize = m_nextBlockSize ? std::min(m_nextBlockSize * 2, LargestBlockSize)
                                          : FirstBlockSize;
        // A row larger than a quarter block gets a block of its own, which takes no
        // further rows, so that it never leaves most of a block unused.
        const bool ownBlock = stored > m_nextBlockSize / 4;
        startBlock(ownBlock ? stored : m_nextBlockSize);
        m_left = ownBlock ? 0 : m_nextBlockSize - stored;
    } else {
        m_left -= stored;
    }
    Block &block = m_blocks.back();
    if (std::size_t(m_count) % CheckpointEvery == 0)
        m_checkpoints.push_back({m_count, m_blocks.size() - 1, block.used});
    char *row = rowcodec::writeVarint(block.data + block.used, size);
    block.used += stored;
    ++m_count;
    return row;
}

void RowBuffer::clear()
{
    m_blocks = std::vector<Block>();
    m_checkpoints = std::vector<Cursor>();
    m_nextBlockSize = 0;
    m_left = 0;
    m_blockBytes = 0;
    m_count = 0;
}

RowBuffer::Cursor RowBuffer::seek(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_count);
    Cursor cursor = m_checkpoints[std::size_t(index) / CheckpointEvery];
    while (cursor.index < index)
        advance(cursor);
    return cursor;
}

void RowBuffer::advance(Cursor &cursor) const
{
    const Block &block = m_blocks[cursor.block];
    const char *at = block.data + cursor.offset;
    const std::size_t size = std::size_t(rowcodec::readVarint(at));
    cursor.offset = std::size_t(at + size - block.data);
    // Rows never straddle blocks: past the last row of one, the next starts the next.
    if (cursor.offset == block.used && cursor.block + 1 < m_blocks.size()) {
        ++cursor.block;
        cursor.offset = 0;
    }
    ++cursor.index;
}

const char *RowBuffer::row(const Cursor &cursor) const
{
    const char *at = m_blocks[cursor.block].data + cursor.offset;
    rowcodec::readVarint(at);
    return at;
}

qint64 RowBuffer::bytesAllocated() const
{
    return m_blockBytes + qint64(m_checkpoints.capacity() * sizeof(Cursor))
        + qint64(m_blocks.capacity() * sizeof(Block));
}
