#include "report/textcache.h"

#include "report/style.h"

namespace Report {

namespace {

// Fonts are few in any report, but a long-lived cache sees the fonts of every report it
// painted (a file may hold thousands of styles): past this many it forgets them all.
constexpr qsizetype MaxFonts = 4096;

// A cached text's own bookkeeping besides its layout: the key's copy of the text, a list
// node and a hash node.
std::size_t overheadBytes(const QString &text)
{
    return 128 + 2 * std::size_t(text.size());
}

} // namespace

std::size_t TextCache::KeyHash::operator()(const Key &key) const noexcept
{
    return qHashMulti(0, key.text, key.font, key.option, key.width, key.shownHeight);
}

TextCache::TextCache(std::size_t budgetBytes, TextPath path) : m_budget(budgetBytes), m_path(path) {}

TextCache::~TextCache() = default;

int TextCache::fontId(const QFont &font)
{
    auto found = m_fonts.constFind(font);
    if (found != m_fonts.cend())
        return *found;
    if (m_fonts.size() >= MaxFonts) {
        // Ids are never given twice, so a caller still holding an old one gets texts in
        // the font it asked for, laid out anew.
        clear();
        m_fonts.clear();
    }
    return *m_fonts.insert(font, m_nextFontId++);
}

const LaidOutText &TextCache::layout(const QString &text, const QFont &font, int fontId, const Style &style,
                                     qreal width, qreal shownHeight)
{
    const bool direct = m_path == TextPath::DirectWhereItCan;
    if (direct) {
        if (auto laidOut = LaidOutText::laidOutDirectly(text, font, style, width, shownHeight)) {
            ++m_direct;
            m_scratch = std::move(laidOut);
            return *m_scratch;
        }
    }
    if (m_budget == 0) {
        ++m_misses;
        m_scratch = LaidOutText::laidOutWithQt(text, font, style, width, shownHeight);
        return *m_scratch;
    }
    Key key{text, fontId, int(style.alignment & Qt::AlignHorizontal_Mask) | (style.wordWrap ? 0x10000 : 0), width,
            shownHeight};
    if (auto found = m_index.find(key); found != m_index.end()) {
        ++m_hits;
        m_order.splice(m_order.begin(), m_order, found->second);
        return *found->second->text;
    }
    ++m_misses;
    auto laidOut = std::make_unique<LaidOutText>(LaidOutText::laidOutWithQt(text, font, style, width, shownHeight));
    laidOut->keepGlyphRuns();
    const std::size_t bytes = overheadBytes(text) + laidOut->approximateBytes();
    evictDownTo(m_budget > bytes ? m_budget - bytes : 0);
    m_order.push_front(Entry{nullptr, std::move(laidOut), bytes});
    const auto inserted = m_index.emplace(std::move(key), m_order.begin()).first;
    m_order.front().key = &inserted->first;
    m_bytes += bytes;
    // A text larger than the whole budget is kept until the next one comes: the caller
    // paints it first.
    return *m_order.front().text;
}

void TextCache::evictDownTo(std::size_t bytes)
{
    while (m_bytes > bytes && !m_order.empty()) {
        const Entry &last = m_order.back();
        m_bytes -= last.bytes;
        m_index.erase(*last.key);
        m_order.pop_back();
    }
}

void TextCache::clear()
{
    m_index.clear();
    m_order.clear();
    m_bytes = 0;
}

} // namespace Report
