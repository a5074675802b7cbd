#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

// What a prepared page is made of, and the list that keeps every page's items compact.
namespace Report {

enum class ItemKind : std::uint8_t { Text, Line, Rect, Picture };

// Bits of Item::flags.
enum ItemFlag : std::uint8_t {
    // Only in files of format version 1, saved by earlier versions, which kept the page
    // count in the text as TotalPagesMarker. The reader fills the count in and drops the
    // flag (frpfile.cpp); the text accessors also put the count in its place for a report
    // built with it. A report prepared now has its page count filled in (see TextFill)
    // and never sets it, and a version 2 file with it is refused as damaged.
    HasTotalPages = 0x01,
};

// Where an earlier version's saved text (HasTotalPages) shows the page count.
inline constexpr char16_t TotalPagesMarker = u'\uFDD0';

// One thing printed on a page, as the renderer, the finder and a ".frp" file see it.
// Geometry is in layout units of 1/100 mm from the page's top-left corner.
struct Item
{
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    std::uint32_t ref = 0;     // Text: where the text starts in the report's text space; Picture: picture index
    std::uint32_t length = 0;  // Text: its length in UTF-8 bytes
    std::uint16_t style = 0;   // index into the report's styles
    ItemKind kind = ItemKind::Text;
    std::uint8_t flags = 0;

    friend bool operator==(const Item &, const Item &) = default;
};

// The items of every page, in the order they were added, kept in 10 bytes each rather
// than an Item's 28: a large report has millions of them, and for a first preparation
// the memory they take is much of the time it takes (fresh memory costs a page fault per
// 4 KiB). What sets one item apart from the next is nearly always only where it is down
// the page and its text: the rows of a data band repeat the same objects, with the same
// left edge, size, style and kind, a band lower each time. So an item keeps those once,
// as a shape that items share, and itself only the low half of its y, its text and the
// shape's number; the high half of y, the same for every item above 655 mm, goes with
// the shape. An item whose text is 64 KiB or longer, or that comes after the shapes have
// run out, is kept whole beside the list.
//
// Items are stored in chunks that never move once begun, so that adding items never
// copies those already there; a page's items lie together in one chunk.
class ItemList
{
    // In 16-bit halves only, so that an array of them has no padding.
    struct Packed
    {
        std::uint16_t refLow = 0, refHigh = 0; // the item's ref, or for a whole item its place in m_whole
        std::uint16_t yLow = 0;                // the low half of y; the high half is the shape's
        std::uint16_t length = 0;
        std::uint16_t shape = 0;               // WholeItem: kept whole

        Packed() = default;
        Packed(std::uint32_t ref, std::uint16_t yLow, std::uint16_t length, std::uint16_t shape)
            : refLow(std::uint16_t(ref)), refHigh(std::uint16_t(ref >> 16)), yLow(yLow), length(length), shape(shape)
        {
        }
        std::uint32_t ref() const { return std::uint32_t(refHigh) << 16 | refLow; }
    };
    static_assert(sizeof(Packed) == 10, "an item is kept in 10 bytes");

    // What items of one object in one band have in common: the item's x, w, h, style,
    // kind and flags, and the high half of its y, in words that compare and hash in a few
    // instructions (this is done for every item prepared).
    struct Shape
    {
        std::uint64_t xw = 0, rest = 0;
        std::uint32_t yHigh = 0;

        static Shape of(const Item &item)
        {
            return {std::uint64_t(std::uint32_t(item.x)) << 32 | std::uint32_t(item.w),
                    std::uint64_t(std::uint32_t(item.h)) << 32 | std::uint64_t(item.style) << 16
                        | std::uint64_t(item.kind) << 8 | item.flags,
                    std::uint32_t(item.y) >> 16};
        }
        std::size_t hash() const
        {
            const std::uint64_t mixed = (xw * 0x9E3779B97F4A7C15u ^ rest ^ yHigh) * 0xC2B2AE3D27D4EB4Fu;
            return std::size_t(mixed >> 32);
        }
        friend bool operator==(const Shape &, const Shape &) = default;
    };
    struct ShapeHash
    {
        std::size_t operator()(const Shape &shape) const { return shape.hash(); }
    };

    struct Chunk
    {
        std::size_t first = 0;   // the index of its first item among all items
        std::vector<Packed> items;
    };

public:
    // Walks every item in order, giving each unpacked.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;

        const_iterator() = default;
        Item operator*() const { return m_list->unpacked(m_list->m_chunks[m_chunk].items[m_at]); }
        const_iterator &operator++();
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_chunk == b.m_chunk && a.m_at == b.m_at;
        }

    private:
        friend class ItemList;
        const_iterator(const ItemList *list, std::size_t chunk, std::size_t at);
        void skipEmpty();

        const ItemList *m_list = nullptr;
        std::size_t m_chunk = 0;
        std::size_t m_at = 0;
    };

    ItemList() { m_recent.fill(WholeItem); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Item operator[](std::size_t index) const;
    const_iterator begin() const;
    const_iterator end() const;

    // The `count` items from `first` on, all in one chunk (a page's items are), in place
    // of what `out` held.
    void unpack(std::size_t first, std::size_t count, std::vector<Item> &out) const;
    // Adds an item to the page whose items start at `pageFirst`, moving them to a new
    // chunk when the last one is full. Inline where the last chunk has room, which is
    // nearly always: it is done for every item prepared.
    void push(const Item &item, std::size_t pageFirst)
    {
        if (m_chunks.empty() || m_chunks.back().items.size() == m_chunks.back().items.capacity()) {
            pushPastFullChunk(item, pageFirst);
            return;
        }
        m_chunks.back().items.push_back(packed(item));
        ++m_size;
    }
    void replace(std::size_t index, const Item &item);
    // Empties the list; its chunks' memory is kept for the items added next.
    void reset();
    std::size_t memoryBytes() const;

private:
    static constexpr std::uint16_t WholeItem = 0xFFFF;
    static constexpr std::size_t RecentShapes = 64;

    Item unpacked(const Packed &packed) const;
    // Inlined by force: the list keeps one for every item prepared, and the call costs
    // about as much as the packing.
    [[gnu::always_inline]] Packed packed(const Item &item);
    void pushPastFullChunk(const Item &item, std::size_t pageFirst);
    std::uint16_t newShape(const Shape &shape, std::uint16_t &recent);
    void startChunk(std::size_t first);

    std::vector<Chunk> m_chunks;
    std::vector<std::vector<Packed>> m_spare;   // emptied by reset(), to be used again
    std::size_t m_size = 0;
    std::vector<Item> m_whole;
    std::vector<Shape> m_shapes;
    std::unordered_map<Shape, std::uint16_t, ShapeHash> m_shapeIndex;
    // The shapes used last, by their hash: a band's few objects take turns, and finding
    // their shapes here costs less than in m_shapeIndex. WholeItem where none is kept.
    std::array<std::uint16_t, RecentShapes> m_recent{};
};

inline ItemList::Packed ItemList::packed(const Item &item)
{
    if (item.length <= std::numeric_limits<std::uint16_t>::max()) {
        const Shape shape = Shape::of(item);
        std::uint16_t &recent = m_recent[shape.hash() % RecentShapes];
        const std::uint16_t number = recent != WholeItem && m_shapes[recent] == shape ? recent : newShape(shape, recent);
        if (number != WholeItem)
            return Packed{item.ref, std::uint16_t(item.y), std::uint16_t(item.length), number};
    }
    m_whole.push_back(item);
    return Packed{std::uint32_t(m_whole.size() - 1), 0, 0, WholeItem};
}

} // namespace Report
