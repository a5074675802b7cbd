#include "report/itemlist.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace Report {

namespace {

// Chunks start small, so that a short report costs little, and double up to a size where
// asking for one costs nothing that shows.
constexpr std::size_t FirstChunkItems = 256;
constexpr std::size_t LargestChunkItems = 32768;

// The last chunk that starts at or before the index holds it.
template<typename Chunks>
auto &chunkHolding(Chunks &chunks, std::size_t index)
{
    // With chunks starting at 0, 200 and 700, index 200 stops at the chunk of 700 and steps back
    // to that of 200; index 199 steps back to that of 0. An empty list has nothing to step back
    // to.
    const auto after = std::upper_bound(chunks.begin(), chunks.end(), index,
                                        [](std::size_t i, const auto &chunk) { return i < chunk.first; });
    Q_ASSERT(after != chunks.begin());
    return *std::prev(after);
}

} // namespace

// --- Iterating ------------------------------------------------------------------------

ItemList::const_iterator::const_iterator(const ItemList *list, std::size_t chunk, std::size_t at)
    : m_list(list), m_chunk(chunk), m_at(at)
{
    skipEmpty();
}

void ItemList::const_iterator::skipEmpty()
{
    const std::vector<Chunk> &chunks = m_list->m_chunks;
    // The end of a chunk becomes the start of the next, so a walk past the last item arrives at
    // exactly the position end() gives and compares equal to it.
    while (m_chunk < chunks.size() && m_at == chunks[m_chunk].items.size()) {
        ++m_chunk;
        m_at = 0;
    }
}

ItemList::const_iterator &ItemList::const_iterator::operator++()
{
    ++m_at;
    skipEmpty();
    return *this;
}

ItemList::const_iterator ItemList::begin() const
{
    return const_iterator(this, 0, 0);
}

ItemList::const_iterator ItemList::end() const
{
    return const_iterator(this, m_chunks.size(), 0);
}

// --- Packing --------------------------------------------------------------------------

Item ItemList::unpacked(const Packed &packed) const
{
    if (packed.shape == WholeItem)
        return m_whole[packed.ref()];
    const Shape &shape = m_shapes[packed.shape];
    Item item;
    item.x = std::int32_t(shape.xw >> 32);
    item.y = std::int32_t(shape.yHigh << 16 | packed.yLow);
    item.w = std::int32_t(std::uint32_t(shape.xw));
    item.h = std::int32_t(shape.rest >> 32);
    item.ref = packed.ref();
    item.length = packed.length;
    item.style = std::uint16_t(shape.rest >> 16);
    item.kind = ItemKind(std::uint8_t(shape.rest >> 8));
    item.flags = std::uint8_t(shape.rest);
    return item;
}

// The number of a shape not among the recent ones, which takes the place of `recent`.
std::uint16_t ItemList::newShape(const Shape &shape, std::uint16_t &recent)
{
    auto found = m_shapeIndex.find(shape);
    if (found == m_shapeIndex.end()) {
        // The last number is WholeItem's: past it, items are kept whole.
        if (m_shapes.size() == WholeItem)
            return WholeItem;
        m_shapes.push_back(shape);
        found = m_shapeIndex.emplace(shape, std::uint16_t(m_shapes.size() - 1)).first;
    }
    // A slot changes only when a number was found or given; once numbers have run out, shapes
    // already numbered are still found through the index.
    recent = found->second;
    return recent;
}

// --- Reading --------------------------------------------------------------------------

Item ItemList::operator[](std::size_t index) const
{
    Q_ASSERT(index < m_size);
    const Chunk &chunk = chunkHolding(m_chunks, index);
    return unpacked(chunk.items[index - chunk.first]);
}

void ItemList::unpack(std::size_t first, std::size_t count, std::vector<Item> &out) const
{
    out.clear();
    // Returns before the chunk lookup, since an empty page at the end of the list may start at an
    // index no chunk holds.
    if (count == 0)
        return;
    Q_ASSERT(first + count <= m_size);
    const Chunk &chunk = chunkHolding(m_chunks, first);
    Q_ASSERT(first + count <= chunk.first + chunk.items.size());
    out.reserve(count);
    const Packed *packed = chunk.items.data() + (first - chunk.first);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(unpacked(packed[i]));
}

// --- Changing -------------------------------------------------------------------------

void ItemList::replace(std::size_t index, const Item &item)
{
    Q_ASSERT(index < m_size);
    Chunk &chunk = chunkHolding(m_chunks, index);
    chunk.items[index - chunk.first] = packed(item);
}

void ItemList::startChunk(std::size_t first)
{
    Chunk chunk{first, {}};
    // A spare chunk is used at whatever capacity it has; only a newly made one follows the
    // doubling, from 256 up to 32768 items.
    if (!m_spare.empty()) {
        chunk.items = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        const std::size_t items = m_chunks.empty() ? FirstChunkItems
                                                   : std::min(2 * m_chunks.back().items.capacity(), LargestChunkItems);
        chunk.items.reserve(std::max(items, FirstChunkItems));
    }
    m_chunks.push_back(std::move(chunk));
}

void ItemList::pushPastFullChunk(const Item &item, std::size_t pageFirst)
{
    if (m_chunks.empty())
        startChunk(m_size);
    Chunk *chunk = &m_chunks.back();
    // A full chunk takes no more items, but for a page that fills it alone: that one's
    // chunk grows as a vector does, which takes a page with more items than a chunk.
    if (chunk->items.size() == chunk->items.capacity() && chunk->first < pageFirst) {
        startChunk(pageFirst);
        Chunk &full = m_chunks[m_chunks.size() - 2];
        chunk = &m_chunks.back();
        const auto from = full.items.begin() + std::ptrdiff_t(pageFirst - full.first);
        chunk->items.insert(chunk->items.end(), from, full.items.end());
        full.items.erase(from, full.items.end());
    }
    chunk->items.push_back(packed(item));
    ++m_size;
}

void ItemList::reset()
{
    for (Chunk &chunk : m_chunks) {
        chunk.items.clear();
        m_spare.push_back(std::move(chunk.items));
    }
    // The largest chunks first, as they are taken from the back.
    std::sort(m_spare.begin(), m_spare.end(),
              [](const std::vector<Packed> &a, const std::vector<Packed> &b) { return a.capacity() < b.capacity(); });
    m_chunks.clear();
    m_size = 0;
    m_whole.clear();
    m_shapes.clear();
    m_shapeIndex.clear();
    // The slots hold numbers into m_shapes, just emptied; one left behind would index past its end
    // at the next push.
    m_recent.fill(WholeItem);
}

std::size_t ItemList::memoryBytes() const
{
    // Capacities are counted, not sizes, so room reserved but unfilled is included; the index's
    // nodes are an estimate, as the container does not report them.
    std::size_t bytes = m_chunks.capacity() * sizeof(Chunk) + m_whole.capacity() * sizeof(Item)
                      + m_shapes.capacity() * sizeof(Shape)
                      + m_shapeIndex.size() * (sizeof(Shape) + 2 * sizeof(void *))
                      + m_shapeIndex.bucket_count() * sizeof(void *);
    for (const Chunk &chunk : m_chunks)
        bytes += chunk.items.capacity() * sizeof(Packed);
    for (const std::vector<Packed> &spare : m_spare)
        bytes += spare.capacity() * sizeof(Packed);
    return bytes;
}

} // namespace Report
