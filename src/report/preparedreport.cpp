#include "report/preparedreport.h"

#include "report/frreport.h"
#include "report/picturedecoding.h"

#include <QCoreApplication>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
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

[[noreturn]] void tooLarge(const QString &what)
{
    throw EReportError(QCoreApplication::translate("Report", "The report is too large to prepare: %1.").arg(what));
}

} // namespace

PreparedReport::PreparedReport(const PreparedReport &other)
    : m_pages(other.m_pages)
    , m_items(other.m_items)
    , m_text(other.m_text)
    , m_styles(other.m_styles)
    , m_styleIndex(other.m_styleIndex)
    , m_pictures(other.m_pictures)
    , m_picturePixels(other.m_picturePixels)
{
    updateTextView();
}

PreparedReport &PreparedReport::operator=(const PreparedReport &other)
{
    if (this != &other)
        *this = PreparedReport(other);
    return *this;
}

PreparedReport::PreparedReport(PreparedReport &&other) noexcept
    : m_pages(std::move(other.m_pages))
    , m_items(std::move(other.m_items))
    , m_text(std::move(other.m_text))
    , m_styles(std::move(other.m_styles))
    , m_styleIndex(std::move(other.m_styleIndex))
    , m_pictures(std::move(other.m_pictures))
    , m_picturePixels(std::exchange(other.m_picturePixels, 0))
{
    updateTextView();
    other.updateTextView();
}

PreparedReport &PreparedReport::operator=(PreparedReport &&other) noexcept
{
    m_pages = std::move(other.m_pages);
    m_items = std::move(other.m_items);
    m_text = std::move(other.m_text);
    m_styles = std::move(other.m_styles);
    m_styleIndex = std::move(other.m_styleIndex);
    m_pictures = std::move(other.m_pictures);
    m_picturePixels = std::exchange(other.m_picturePixels, 0);
    updateTextView();
    other.updateTextView();
    return *this;
}

void PreparedReport::updateTextView()
{
    m_textView = QByteArray::fromRawData(m_text.data(), qsizetype(m_text.size()));
}

void PreparedReport::beginPage(QSize sizeInUnits)
{
    m_pages.push_back(Page{sizeInUnits, std::uint32_t(m_items.size()), 0});
}

std::uint16_t PreparedReport::addStyle(const Style &style)
{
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
    const qint64 pixels = m_picturePixels + qint64(image.width()) * image.height();
    if (pixels > PicturePixelBudget)
        tooLarge(QCoreApplication::translate("Report", "its pictures have more than %1 million pixels together")
                     .arg(PicturePixelBudget / 1'000'000));
    m_picturePixels = pixels;
    m_pictures.push_back(image);
    return std::uint32_t(m_pictures.size() - 1);
}

void PreparedReport::addText(QRect rect, const QString &text, std::uint16_t style, std::uint8_t flags)
{
    const QByteArray utf8 = text.toUtf8();
    Item item;
    item.x = rect.x();
    item.y = rect.y();
    item.w = rect.width();
    item.h = rect.height();
    if (m_text.size() + std::size_t(utf8.size()) > std::numeric_limits<std::uint32_t>::max())
        tooLarge(QCoreApplication::translate("Report", "its text is longer than 4 GiB"));
    item.ref = std::uint32_t(m_text.size());
    item.length = std::uint32_t(utf8.size());
    item.style = style;
    item.kind = ItemKind::Text;
    item.flags = flags;
    m_text.insert(m_text.end(), utf8.cbegin(), utf8.cend());
    updateTextView();
    addItem(item);
}

void PreparedReport::addItem(const Item &item)
{
    Q_ASSERT(!m_pages.empty());
    m_items.push_back(item);
    ++m_pages.back().itemCount;
}

void PreparedReport::clear()
{
    *this = PreparedReport();
}

void PreparedReport::reset()
{
    m_pages.clear();
    m_items.clear();
    m_text.clear();
    updateTextView();
    m_styles.clear();
    m_styleIndex.clear();
    m_pictures.clear();
    m_picturePixels = 0;
}

void PreparedReport::squeeze()
{
    m_pages.shrink_to_fit();
    m_items.shrink_to_fit();
    m_text.shrink_to_fit();
    updateTextView();
    m_styles.shrink_to_fit();
    m_pictures.shrink_to_fit();
}

QString PreparedReport::text(const Item &item) const
{
    QString result = QString::fromUtf8(m_text.data() + item.ref, qsizetype(item.length));
    if (item.flags & HasTotalPages)
        result.replace(QChar(TotalPagesMarker), QString::number(pageCount()));
    return result;
}

std::size_t PreparedReport::memoryBytes() const
{
    std::size_t bytes = m_pages.capacity() * sizeof(Page) + m_items.capacity() * sizeof(Item)
                      + m_text.capacity() + m_styles.capacity() * sizeof(Style);
    for (const QImage &picture : m_pictures)
        bytes += std::size_t(picture.sizeInBytes());
    return bytes;
}

void PreparedReport::assign(std::vector<Page> pages, std::vector<Item> items, QByteArray text,
                            std::vector<Style> styles, std::vector<QImage> pictures)
{
    m_pages = std::move(pages);
    // Copied into memory of our own kind: the arrays of a stored report are read into
    // plain memory, and copying them costs a small part of reading and checking them.
    m_items.assign(items.cbegin(), items.cend());
    m_text.assign(text.cbegin(), text.cend());
    updateTextView();
    m_styles = std::move(styles);
    m_styleIndex.clear();
    for (std::size_t i = 0; i < m_styles.size(); ++i)
        m_styleIndex.emplace(styleHash(m_styles[i]), std::uint16_t(i));
    m_pictures = std::move(pictures);
    m_picturePixels = 0;
    for (const QImage &picture : m_pictures)
        m_picturePixels += qint64(picture.width()) * picture.height();
}

} // namespace Report
