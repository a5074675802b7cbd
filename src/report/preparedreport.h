#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "report/itemlist.h"
#include "report/style.h"
#include "report/textfill.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The prepared pages of a report: what preparation produces, what the preview shows,
// what the printer and the PDF export paint and what a ".frp" file stores.
//
// Kept compact on purpose: a large report has millions of items, so an item is kept in
// 10 bytes (see ItemList), styles and pictures are stored once and referred to by index,
// and a text is not copied where it already lies elsewhere: a field's text stays in the
// block of rows its dataset fetched it into, which the report then shares (see
// TextBlock below).
//
// Geometry is in layout units of 1/100 mm, independent of any device: the renderer
// scales them onto whatever QPainter it is given.
namespace Report {

struct Page
{
    QSize size;                  // layout units (width, height) of the paper as oriented
    std::uint32_t firstItem = 0; // index into items()
    std::uint32_t itemCount = 0;
};

// Items find their texts in one space of 32-bit offsets, which the report maps block by
// block onto the bytes: onto text of its own, or onto a block of rows it shares with the
// dataset the text came from. A shared block's bytes never change, so the report may keep
// it after the dataset has moved on or closed. A block's range may have room the
// texts do not use; a file stores only the texts (see textArena()).
struct TextBlock
{
    std::uint32_t start = 0;   // in the text space
    std::uint32_t size = 0;
    std::shared_ptr<const char[]> shared;   // null: the report's own text, from ownOffset on
    qsizetype ownOffset = 0;
};

class PreparedReport
{
public:
    // An item refers to its style by a 16-bit index.
    static constexpr std::size_t MaxStyles = 0x10000;

    // Building, page by page: items added go to the last page begun.
    void beginPage(QSize sizeInUnits);
    // Returns the index of an equal style if there is one. A style past MaxStyles, a
    // picture past the picture budget of a file (picturedecoding.h), or texts past the
    // 4 GiB that an item's offset reaches, throws EReportError: a report that could not
    // be saved and opened again is refused while it is prepared.
    std::uint16_t addStyle(const Style &style);
    std::uint32_t addPicture(const QImage &image);
    void addText(QRect rectInUnits, const QString &text, std::uint16_t style, std::uint8_t flags = 0);
    // A text that stays where it is, in `block` of `blockSize` bytes, which the report
    // then shares. Bytes that are no valid UTF-8 are stored as the text they read as.
    void addText(QRect rectInUnits, QByteArrayView utf8, const std::shared_ptr<const char[]> &block,
                 std::size_t blockSize, std::uint16_t style);
    void addItem(const Item &item);               // lines, rectangles, pictures

    // A text with values still to come (the page count, a header's total): it is kept
    // without them, with its fills beside it, until fill() puts them in. Gives the
    // index of the waiting text.
    std::size_t addText(QRect rectInUnits, const QString &text, std::uint16_t style, TextFills fills);
    // The value of a fill, or nothing while it is not known yet.
    using FillValue = std::function<std::optional<QString>(const TextFill &fill)>;
    // Puts the values that are known into the waiting text `waiting`, or into every one.
    // The old bytes stay, unused, in the text space.
    void fill(std::size_t waiting, const FillValue &valueOf);
    void fillAll(const FillValue &valueOf);
    // The fills not yet filled in, of all texts: none in a report finished.
    std::size_t pendingFills() const;
    void clear();
    // Empties the report but keeps the memory its arrays hold, so that preparing a report
    // again fills memory already in use: on some systems first touching fresh memory
    // costs more than laying out the rows.
    void reset();

    int pageCount() const { return int(m_pages.size()); }
    // Cut short: preparation was cancelled, and the pages end where it stopped.
    bool cutShort() const { return m_cutShort; }
    void setCutShort(bool cutShort) { m_cutShort = cutShort; }
    const Page &page(int index) const { return m_pages[size_t(index)]; }
    // The one way to read a page: its items, unpacked, a copy that stays as it is while
    // the report changes. A walk through many pages hands the last page's vector back
    // (`reuse`), to be filled again without a new allocation for every page.
    std::vector<Item> pageItems(int index, std::vector<Item> reuse = {}) const
    {
        const Page &page = m_pages[size_t(index)];
        m_items.unpack(page.firstItem, page.itemCount, reuse);
        return reuse;
    }
    // The one way to read one item of a page.
    Item item(int page, std::uint32_t index) const { return m_items[m_pages[size_t(page)].firstItem + index]; }

    // The item's text as it is to be shown: the page count filled in where it is marked.
    QString text(const Item &item) const;
    // The item's text as it is kept: UTF-8, the page count still marked.
    QByteArrayView textBytes(const Item &item) const;
    const Style &style(std::uint16_t index) const { return m_styles[index]; }
    const QImage &picture(std::uint32_t index) const { return m_pictures[index]; }

    const std::vector<Page> &pages() const { return m_pages; }
    // Every item of every page in order, as a file stores them (a page's items are
    // pageItems()). A text item's ref is its place in this report's text space, which is
    // not its place in textArena().
    const ItemList &items() const { return m_items; }
    const std::vector<Style> &styles() const { return m_styles; }
    const std::vector<QImage> &pictures() const { return m_pictures; }
    // The texts as a file stores them: each text item's bytes in item order, one after
    // the other, so that a text's offset is the sum of the lengths before it.
    QByteArray textArena() const;
    // The size of textArena().
    std::uint64_t textArenaSize() const { return m_arenaBytes; }

    // Heap bytes held, for benchmarks: those of the report's own, and those of the blocks
    // it shares with datasets (which they hold too while they are open).
    std::size_t memoryBytes() const;
    std::size_t sharedBytes() const;

    // For readers of stored reports: take the parts whole, after they have been checked;
    // the items, each page's together, refer to `text` as a file's do to its text.
    void assign(std::vector<Page> pages, ItemList items, QByteArray text,
                std::vector<Style> styles, std::vector<QImage> pictures);

private:
    void pushItem(const Item &item);
    void addTextItem(QRect rect, std::uint64_t ref, qsizetype length, std::uint16_t style, std::uint8_t flags);
    std::uint64_t appendOwnText(QByteArrayView utf8);
    // Makes the last `length` bytes of own text part of the text space; gives where.
    std::uint64_t takeOwnText(qsizetype length);
    std::uint32_t sharedStart(const std::shared_ptr<const char[]> &block, std::size_t blockSize);
    void replaceText(int page, std::uint32_t index, const QString &text);

    // A text item that shows values still to come, at the places its fills say.
    struct WaitingText
    {
        int page = 0;
        std::uint32_t item = 0;   // on its page
        TextFills fills;
    };

    std::vector<Page> m_pages;
    std::vector<WaitingText> m_waiting;
    ItemList m_items;
    QByteArray m_ownText;
    std::vector<TextBlock> m_textBlocks;   // in the order of their start
    std::uint64_t m_textEnd = 0;           // where the text space's next block starts
    std::uint64_t m_arenaBytes = 0;        // of all texts, as a file stores them
    // A shared block's start in the text space, by its bytes.
    std::unordered_map<const char *, std::uint32_t> m_sharedStarts;
    // The block of the last shared text and its start: rows come block after block, so
    // the next text nearly always shares it. (The last block of the text space is no
    // guide: a page's own texts, its header's and footer's, start blocks of their own
    // between the rows of one shared block.)
    const char *m_lastShared = nullptr;
    std::uint32_t m_lastSharedStart = 0;
    std::vector<Style> m_styles;
    // Style hash to index: a template with thousands of styles would make a linear
    // search quadratic.
    std::unordered_multimap<std::size_t, std::uint16_t> m_styleIndex;
    std::vector<QImage> m_pictures;
    qint64 m_picturePixels = 0;   // of all pictures together
    bool m_cutShort = false;
};

} // namespace Report
