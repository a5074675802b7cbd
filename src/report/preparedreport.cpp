/*
 * Collects the pages, items, styles, pictures and texts of a report under preparation, and gives
 * the texts back. Texts live in one 32-bit text space made of blocks: the report's own bytes,
 * appended to m_ownText, and shared blocks that it refers to without copying. An item stores its
 * position in that space, and textBytes() finds the block again by binary search. m_textEnd is the
 * length of the space, whereas m_arenaBytes sums the lengths of the item texts, as textArena()
 * writes them. A page must be begun before items are added; texts with open places are completed
 * later through fill().
 */
#include "report/preparedreport.h"

#include "report/picturedecoding.h"
#include "report/plainbytes.h"
#include "report/reporterror.h"

#include <QCoreApplication>
#include <QRect>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Report {

namespace {

// Equal styles must hash alike. Of the font only what QFont's == compares exactly goes
// in (it compares point sizes fuzzily); colours go in by their value.
std::size_t styleHash(const Style &style)
{
    const QFont &font = style.font;
    return qHashMulti(0, font.family(), font.pixelSize(), font.weight(), font.italic(),
                      style.textColor.rgba(), style.fillColor.rgba(), style.frameColor.rgba(),
                      style.frameSides, style.frameWidth, style.alignment.toInt(), style.wordWrap);
}

// Appends the text's UTF-8 byte for byte as QString::toUtf8 writes it (an unpaired
// surrogate as '?'), in place: a computed text is short, and a QByteArray of its own
// would cost more than its encoding.
void appendUtf8(QByteArray &out, QStringView text)
{
    // Room for the worst case is made first and trimmed at the end, so the loop writes without
    // checking for space. The euro sign, 20AC, comes out as the three bytes E2 82 AC.
    const qsizetype start = out.size();
    out.resize(start + 3 * text.size());   // a unit takes at most 3 bytes, a pair 4
    auto *at = reinterpret_cast<unsigned char *>(out.data() + start);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            *at++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *at++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *at++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // The low half is consumed here by ++i, or the next turn would write it again as '?'.
            // The pair D83D DE00 gives U+1F600 and the bytes F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, text[++i].unicode());
            *at++ = static_cast<unsigned char>(0xF0 | (u >> 18));
            *at++ = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
            *at++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *at++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *at++ = '?';
        }
    }
    out.resize(reinterpret_cast<char *>(at) - out.data());
}

[[noreturn]] void tooLarge(const QString &what)
{
    // prepare() turns this exception into the Refused outcome with this message, so `what` has to
    // read as the end of a sentence for the user.
    throw EReportError(QCoreApplication::translate("Report", "The report is too large to prepare: %1.").arg(what));
}

} // namespace

// --- PreparedReport -------------------------------------------------------------------

void PreparedReport::beginPage(QSize sizeInUnits)
{
    // A page's items are one unbroken run that starts at the present item count. Items are added
    // to the last page alone, so beginning a page closes the one before it.
    m_pages.push_back(Page{sizeInUnits, std::uint32_t(m_items.size()), 0});
}

std::uint16_t PreparedReport::addStyle(const Style &style)
{
    // The hash only narrows the search: styles whose fonts differ in point size alone hash alike,
    // and == tells them apart.
    const std::size_t hash = styleHash(style);
    const auto [first, last] = m_styleIndex.equal_range(hash);
    for (auto at = first; at != last; ++at) {
        if (m_styles[at->second] == style)
            return at->second;
    }
    if (m_styles.size() >= MaxStyles)
        tooLarge(QCoreApplication::translate("Report", "it uses more than %1 different styles of text, "
                                                       "frame and colour").arg(MaxStyles));
    m_styles.push_back(style);
    const auto index = std::uint16_t(m_styles.size() - 1);
    m_styleIndex.emplace(hash, index);
    return index;
}

std::uint32_t PreparedReport::addPicture(const QImage &image)
{
    // The sum is checked before anything is stored, so a refused picture leaves the report as it
    // was. An image added twice is kept and counted twice; a caller that wants to reuse it must
    // keep the index.
    const qint64 pixels = m_picturePixels + qint64(image.width()) * image.height();
    if (pixels > PicturePixelBudget)
        tooLarge(QCoreApplication::translate("Report", "its pictures have more than %1 million pixels together")
                     .arg(PicturePixelBudget / 1'000'000));
    m_picturePixels = pixels;
    m_pictures.push_back(image);
    return std::uint32_t(m_pictures.size() - 1);
}

// Inline, with addTextItem below: every item prepared goes through them, and the calls
// cost more than the work.
inline void PreparedReport::pushItem(const Item &item)
{
    Q_ASSERT(!m_pages.empty());
    m_items.push(item, m_pages.back().firstItem);
    ++m_pages.back().itemCount;
}

void PreparedReport::addItem(const Item &item)
{
    pushItem(item);
}

inline void PreparedReport::addTextItem(QRect rect, std::uint64_t ref, qsizetype length, std::uint16_t style,
                                        std::uint8_t flags)
{
    // Past 4 GiB of text a file's offsets could not reach the text.
    if (m_arenaBytes + std::uint64_t(length) > std::numeric_limits<std::uint32_t>::max())
        tooLarge(QCoreApplication::translate("Report", "its text is longer than 4 GiB"));
    // Counted for each item, even where several show the same bytes, because textArena() writes
    // them once per item. The text space holds a shared block once, which is why it has a limit
    // check of its own.
    m_arenaBytes += std::uint64_t(length);
    Item item;
    item.x = rect.x();
    item.y = rect.y();
    item.w = rect.width();
    item.h = rect.height();
    // Fits in 32 bits, because takeOwnText() and sharedStart() refuse to let the text space grow
    // past that.
    item.ref = std::uint32_t(ref);
    item.length = std::uint32_t(length);
    item.style = style;
    item.kind = ItemKind::Text;
    item.flags = flags;
    pushItem(item);
}

void PreparedReport::addText(QRect rect, const QString &text, std::uint16_t style, std::uint8_t flags)
{
    // The encoded length is known only afterwards, from how far m_ownText grew; takeOwnText() then
    // gives those bytes their place in the text space.
    const qsizetype before = m_ownText.size();
    appendUtf8(m_ownText, text);
    const qsizetype length = m_ownText.size() - before;
    addTextItem(rect, takeOwnText(length), length, style, flags);
}

void PreparedReport::addText(QRect rect, QByteArrayView utf8, const std::shared_ptr<const char[]> &block,
                             std::size_t blockSize, std::uint16_t style)
{
    // Shown, a text is the QString its bytes read as, and a file holds that text's UTF-8;
    // for valid UTF-8 the two are the bytes themselves.
    if (!isUtf8(utf8)) {
        addText(rect, QString::fromUtf8(utf8), style);
        return;
    }
    // The bytes must lie inside the block, since their distance from its start becomes part of the
    // position: 24 bytes into a block that starts at 1000 gives 1024. Texts in a row from the same
    // block skip the map lookup.
    const std::uint32_t start = block.get() == m_lastShared ? m_lastSharedStart : sharedStart(block, blockSize);
    addTextItem(rect, start + std::uint64_t(utf8.data() - block.get()), utf8.size(), style, 0);
}

std::size_t PreparedReport::addText(QRect rect, const QString &text, std::uint16_t style, TextFills fills)
{
    addText(rect, text, style);
    // The text is remembered by page and by index within the page, the two numbers replaceText()
    // takes. The position in m_waiting is the caller's handle for fill(), and entries stay there
    // once filled, so handles keep their meaning.
    m_waiting.push_back(WaitingText{pageCount() - 1, m_pages.back().itemCount - 1, std::move(fills)});
    return m_waiting.size() - 1;
}

// Rebuilds the text from left to right, inserting each value at its place, so the fills must be in
// ascending order of `at`, counted in UTF-16 units. An empty string counts as a value; only
// nullopt leaves a place open.
void PreparedReport::fill(std::size_t waiting, const FillValue &valueOf)
{
    WaitingText &text = m_waiting[waiting];
    if (text.fills.empty())
        return;
    const QString before = this->text(item(text.page, text.item));
    QString filled;
    TextFills still;
    qsizetype from = 0;
    for (TextFill fill : text.fills) {
        filled += QStringView(before).sliced(from, fill.at - from);
        from = fill.at;
        if (const std::optional<QString> value = valueOf(fill)) {
            filled += *value;
            continue;
        }
        // An open place moves with the text inserted before it. In "a/b" with fills at 2 and 3,
        // the value 12 for the first gives "a/12b", and the second now waits at 5.
        fill.at = filled.size();
        still.push_back(fill);
    }
    // No value came, so text and places are unchanged, and a rewrite would only add the same bytes
    // to m_ownText again.
    if (still.size() == text.fills.size())
        return;
    filled += QStringView(before).sliced(from);
    replaceText(text.page, text.item, filled);
    text.fills = std::move(still);
}

void PreparedReport::fillAll(const FillValue &valueOf)
{
    for (std::size_t i = 0; i < m_waiting.size(); ++i)
        fill(i, valueOf);
}

std::size_t PreparedReport::pendingFills() const
{
    std::size_t count = 0;
    for (const WaitingText &text : m_waiting)
        count += text.fills.size();
    return count;
}

std::uint64_t PreparedReport::appendOwnText(QByteArrayView utf8)
{
    m_ownText.append(utf8);
    return takeOwnText(utf8.size());
}

// Gives a place in the text space to the `length` bytes the caller has just appended to m_ownText.
// They must be its last bytes, as both the chop and the block offset count back from the end.
std::uint64_t PreparedReport::takeOwnText(qsizetype length)
{
    const std::uint64_t ref = m_textEnd;
    // An empty text needs no block, and textBytes() never looks one up for it.
    if (length == 0)
        return ref;
    if (m_textEnd + std::uint64_t(length) > std::numeric_limits<std::uint32_t>::max()) {
        m_ownText.chop(length);
        tooLarge(QCoreApplication::translate("Report", "its text is longer than 4 GiB"));
    }
    // Own text runs on in the block that ends the text space, if it is own text.
    if (m_textBlocks.empty() || m_textBlocks.back().shared
        || m_textBlocks.back().start + std::uint64_t(m_textBlocks.back().size) != m_textEnd)
        m_textBlocks.push_back(TextBlock{std::uint32_t(m_textEnd), 0, {}, m_ownText.size() - length});
    // After 10 own bytes and a shared block of 100, 5 more own bytes open a block that starts at
    // 110 in the text space but at offset 10 in m_ownText.
    m_textBlocks.back().size += std::uint32_t(length);
    m_textEnd += std::uint64_t(length);
    return ref;
}

std::uint32_t PreparedReport::sharedStart(const std::shared_ptr<const char[]> &block, std::size_t blockSize)
{
    const auto found = m_sharedStarts.find(block.get());
    if (found != m_sharedStarts.end()) {
        m_lastShared = block.get();
        m_lastSharedStart = found->second;
        return found->second;
    }
    if (m_textEnd + blockSize > std::numeric_limits<std::uint32_t>::max())
        tooLarge(QCoreApplication::translate("Report", "its text is longer than 4 GiB"));
    const auto start = std::uint32_t(m_textEnd);
    // Blocks are only added at the end, which keeps them sorted by start for textBytes(). Holding
    // the shared pointer also keeps the address from being reused, so it can serve as the key in
    // m_sharedStarts.
    m_textBlocks.push_back(TextBlock{start, std::uint32_t(blockSize), block, 0});
    m_sharedStarts.emplace(block.get(), start);
    m_textEnd += blockSize;
    m_lastShared = block.get();
    m_lastSharedStart = start;
    return start;
}

void PreparedReport::replaceText(int page, std::uint32_t index, const QString &text)
{
    const std::size_t at = m_pages[size_t(page)].firstItem + index;
    Item item = m_items[at];
    Q_ASSERT(item.kind == ItemKind::Text);
    const QByteArray utf8 = text.toUtf8();
    // The old length is taken off before the new one is added, and the limit is checked before
    // anything changes. The old bytes stay in the text space, where this item no longer points to
    // them.
    const std::uint64_t arena = m_arenaBytes - item.length + std::uint64_t(utf8.size());
    if (arena > std::numeric_limits<std::uint32_t>::max())
        tooLarge(QCoreApplication::translate("Report", "its text is longer than 4 GiB"));
    item.ref = std::uint32_t(appendOwnText(utf8));
    item.length = std::uint32_t(utf8.size());
    m_arenaBytes = arena;
    m_items.replace(at, item);
}

void PreparedReport::clear()
{
    *this = PreparedReport();
}

// Only the memory of the arrays that grow with the rows is carried over, emptied; every
// other member starts as in a new report, so that one added later cannot be left
// holding the old report's state.
void PreparedReport::reset()
{
    std::vector<Page> pages = std::move(m_pages);
    ItemList items = std::move(m_items);
    QByteArray ownText = std::move(m_ownText);
    std::vector<TextBlock> textBlocks = std::move(m_textBlocks);
    *this = PreparedReport();
    pages.clear();
    items.reset();
    // Truncating keeps the allocation, which QByteArray::clear() would give up.
    ownText.truncate(0);
    textBlocks.clear();
    m_pages = std::move(pages);
    m_items = std::move(items);
    m_ownText = std::move(ownText);
    m_textBlocks = std::move(textBlocks);
}

QString PreparedReport::text(const Item &item) const
{
    QString result = QString::fromUtf8(textBytes(item));
    // The marker stays in the stored bytes and is replaced on each read, so the text follows the
    // page count of the moment.
    if (item.flags & HasTotalPages)
        result.replace(QChar(TotalPagesMarker), QString::number(pageCount()));
    return result;
}

// The view points into a shared block or into m_ownText, so it must not be held while text is
// added: appending may move the buffer.
QByteArrayView PreparedReport::textBytes(const Item &item) const
{
    if (item.length == 0)
        return {};
    // The last block that starts at or before the text holds it.
    const auto after = std::upper_bound(m_textBlocks.cbegin(), m_textBlocks.cend(), item.ref,
                                        [](std::uint32_t ref, const TextBlock &block) { return ref < block.start; });
    Q_ASSERT(after != m_textBlocks.cbegin());
    // With blocks starting at 0, 10 and 110, position 42 finds 110 as the first later start, steps
    // back to the block at 10 and reads from its byte 32.
    const TextBlock &block = *std::prev(after);
    Q_ASSERT(item.ref - block.start + std::uint64_t(item.length) <= block.size);
    const char *bytes = block.shared ? block.shared.get() : m_ownText.constData() + block.ownOffset;
    return QByteArrayView(bytes + (item.ref - block.start), qsizetype(item.length));
}

QByteArray PreparedReport::textArena() const
{
    // The texts follow each other in item order, so an item's ref is no offset into this array;
    // its offset is the sum of the text lengths before it.
    QByteArray arena;
    arena.reserve(qsizetype(m_arenaBytes));
    for (const Item &item : m_items) {
        if (item.kind == ItemKind::Text)
            arena.append(textBytes(item));
    }
    return arena;
}

std::size_t PreparedReport::memoryBytes() const
{
    // Shared blocks are left out here and counted by sharedBytes().
    std::size_t bytes = m_pages.capacity() * sizeof(Page) + m_items.memoryBytes()
                      + std::size_t(m_ownText.capacity()) + m_textBlocks.capacity() * sizeof(TextBlock)
                      + m_styles.capacity() * sizeof(Style);
    for (const QImage &picture : m_pictures)
        bytes += std::size_t(picture.sizeInBytes());
    return bytes;
}

std::size_t PreparedReport::sharedBytes() const
{
    std::size_t bytes = 0;
    for (const TextBlock &block : m_textBlocks) {
        if (block.shared)
            bytes += block.size;
    }
    return bytes;
}

void PreparedReport::assign(std::vector<Page> pages, ItemList items, QByteArray text,
                            std::vector<Style> styles, std::vector<QImage> pictures)
{
    // Replaces the whole content with a finished report. The text becomes a single own block at 0,
    // so the refs of the items must be offsets into it.
    m_pages = std::move(pages);
    m_waiting.clear();
    m_items = std::move(items);
    m_textEnd = std::uint64_t(text.size());
    m_textBlocks.clear();
    if (!text.isEmpty())
        m_textBlocks.push_back(TextBlock{0, std::uint32_t(text.size()), {}, 0});
    m_ownText = std::move(text);
    // Starts remembered from the old text space would send later shared texts to the wrong bytes.
    m_sharedStarts.clear();
    m_lastShared = nullptr;
    m_arenaBytes = 0;
    for (const Item &item : m_items) {
        if (item.kind == ItemKind::Text)
            m_arenaBytes += item.length;
    }
    m_styles = std::move(styles);
    m_styleIndex.clear();
    // Rebuilt so that addStyle() finds the styles taken over instead of adding them again.
    for (std::size_t i = 0; i < m_styles.size(); ++i)
        m_styleIndex.emplace(styleHash(m_styles[i]), std::uint16_t(i));
    m_pictures = std::move(pictures);
    m_picturePixels = 0;
    for (const QImage &picture : m_pictures)
        m_picturePixels += qint64(picture.width()) * picture.height();
}

} // namespace Report
