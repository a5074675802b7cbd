#pragma once

#include "base/largeblock.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The prepared pages of a report: what preparation produces, what the preview shows,
// what the printer and the PDF export paint and what a ".frp" file stores.
//
// Kept compact on purpose: a large report has millions of items, so an item is a
// fixed 28-byte record, its text lives in one UTF-8 arena shared by the whole report,
// and styles and pictures are stored once and referred to by index.
//
// Geometry is in layout units of 1/100 mm, independent of any device: the renderer
// scales them onto whatever QPainter it is given.
namespace Report {

constexpr int UnitsPerMm = 100;

enum class ItemKind : std::uint8_t { Text, Line, Rect, Picture };

// Bits of Item::flags.
enum ItemFlag : std::uint8_t {
    // The text holds TotalPagesMarker where the number of pages goes; the renderer
    // and the text accessors put the final page count in its place.
    HasTotalPages = 0x01,
};

// Stands in a text for the page count, which is known only once the last page is formed.
inline constexpr char16_t TotalPagesMarker = u'\uFDD0';   // a noncharacter: never in real text

enum FrameSide : std::uint8_t { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8 };

struct Style
{
    QFont font;
    QColor textColor = Qt::black;
    QColor fillColor;              // invalid: no fill
    QColor frameColor = Qt::black;
    std::uint8_t frameSides = 0;   // FrameSide bits; for a Line item the line itself
    std::int32_t frameWidth = 0;   // layout units; 0 is a hairline when frameSides is set
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool wordWrap = false;

    friend bool operator==(const Style &, const Style &) = default;
};

struct Item
{
    std::int32_t x = 0, y = 0, w = 0, h = 0;   // layout units from the page's top-left corner
    std::uint32_t ref = 0;     // Text: byte offset in the text arena; Picture: picture index
    std::uint32_t length = 0;  // Text: byte length in the arena
    std::uint16_t style = 0;   // index into styles()
    ItemKind kind = ItemKind::Text;
    std::uint8_t flags = 0;
};
static_assert(sizeof(Item) == 28, "an item is a fixed 28-byte record");

// Memory for the large arrays of a report (see LargeBlock): a million rows make some
// hundred megabytes of items and text, and the copies as the arrays double then cost a
// memcpy instead of a page fault per 4 KiB.
template <typename T>
struct ArrayAllocator
{
    using value_type = T;

    ArrayAllocator() = default;
    template <typename U>
    ArrayAllocator(const ArrayAllocator<U> &) noexcept {}

    T *allocate(std::size_t count) { return static_cast<T *>(LargeBlock::allocate(count * sizeof(T))); }
    void deallocate(T *block, std::size_t) noexcept { LargeBlock::release(block); }

    template <typename U>
    friend bool operator==(const ArrayAllocator &, const ArrayAllocator<U> &) noexcept { return true; }
};

using ItemArray = std::vector<Item, ArrayAllocator<Item>>;

struct Page
{
    QSize size;                  // layout units (width, height) of the paper as oriented
    std::uint32_t firstItem = 0; // index into items()
    std::uint32_t itemCount = 0;
};

class PreparedReport
{
public:
    PreparedReport() = default;
    // textArena() looks into the arena that this object owns, so a copy must look into its own.
    PreparedReport(const PreparedReport &other);
    PreparedReport &operator=(const PreparedReport &other);
    PreparedReport(PreparedReport &&other) noexcept;
    PreparedReport &operator=(PreparedReport &&other) noexcept;

    // An item refers to its style by a 16-bit index.
    static constexpr std::size_t MaxStyles = 0x10000;

    // Building, page by page: items added go to the last page begun.
    void beginPage(QSize sizeInUnits);
    // Returns the index of an equal style if there is one. A style past MaxStyles, a
    // picture past the picture budget of a file (picturedecoding.h), or a text past the
    // 4 GiB an item's offset reaches, throws EReportError: a report that could not be
    // saved and opened again is refused while it is prepared.
    std::uint16_t addStyle(const Style &style);
    std::uint32_t addPicture(const QImage &image);
    void addText(QRect rectInUnits, const QString &text, std::uint16_t style, std::uint8_t flags = 0);
    void addItem(const Item &item);               // lines, rectangles, pictures
    void clear();
    // Empties the report but keeps the memory its arrays hold, so that preparing a report
    // again fills memory already in use: on some systems first touching fresh memory
    // costs more than laying out the rows.
    void reset();
    // Gives back the memory the arrays hold beyond their contents.
    void squeeze();

    int pageCount() const { return int(m_pages.size()); }
    const Page &page(int index) const { return m_pages[size_t(index)]; }
    const Item *pageItems(int index) const { return m_items.data() + m_pages[size_t(index)].firstItem; }

    // The item's text as it is to be shown: the page count filled in where it is marked.
    QString text(const Item &item) const;
    const Style &style(std::uint16_t index) const { return m_styles[index]; }
    const QImage &picture(std::uint32_t index) const { return m_pictures[index]; }

    const std::vector<Page> &pages() const { return m_pages; }
    const ItemArray &items() const { return m_items; }
    const std::vector<Style> &styles() const { return m_styles; }
    const std::vector<QImage> &pictures() const { return m_pictures; }
    // Does not own its bytes (capacity() is 0): a copy is valid only while this report
    // stays unchanged.
    const QByteArray &textArena() const { return m_textView; }
    // Bytes the text arena can hold before it grows again.
    std::size_t textCapacity() const { return m_text.capacity(); }

    // Heap bytes held, for benchmarks.
    std::size_t memoryBytes() const;

    // For readers of stored reports: take the parts whole, after they have been checked.
    void assign(std::vector<Page> pages, std::vector<Item> items, QByteArray text,
                std::vector<Style> styles, std::vector<QImage> pictures);

private:
    void updateTextView();

    std::vector<Page> m_pages;
    ItemArray m_items;
    std::vector<char, ArrayAllocator<char>> m_text;
    QByteArray m_textView;   // m_text as the QByteArray that readers and writers take
    std::vector<Style> m_styles;
    // Style hash to index: a template with thousands of styles would make a linear
    // search quadratic.
    std::unordered_multimap<std::size_t, std::uint16_t> m_styleIndex;
    std::vector<QImage> m_pictures;
    qint64 m_picturePixels = 0;   // of all pictures together
};

} // namespace Report
