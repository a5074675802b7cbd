#pragma once

#include "report/renderer.h"
#include "report/textlayout.h"

#include <QFont>
#include <QHash>
#include <QString>

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

// Texts laid out once and painted many times. A report repeats itself: the same few
// hundred field values fill a hundred thousand rows, every page header says the same
// words. Laying a text out (shaping it, loading its glyphs' advances) costs far more
// than painting it, so the renderer keeps what it laid out, bounded by a budget of bytes
// and giving up the text least recently painted first.
namespace Report {

class TextCache
{
public:
    // A budget of 0 keeps nothing: every text is laid out each time it is painted.
    explicit TextCache(std::size_t budgetBytes, TextPath path = TextPath::DirectWhereItCan);
    ~TextCache();
    TextCache(const TextCache &) = delete;
    TextCache &operator=(const TextCache &) = delete;

    // A number for the font, the same for every equal font: keys compare it instead of
    // the whole font.
    int fontId(const QFont &font);

    // The text laid out as LaidOutText lays it out, in font, whose fontId() is fontId,
    // as far down as shownHeight. The reference holds until the next call. A text that
    // can be laid out directly (LaidOutText::laidOutDirectly) is laid out anew each time,
    // about as quickly as it would be found here, and kept nowhere: the budget is left to
    // the texts that take QTextLayout.
    const LaidOutText &layout(const QString &text, const QFont &font, int fontId, const Style &style,
                              qreal width, qreal shownHeight = LaidOutText::AllLines);

    std::size_t budget() const { return m_budget; }
    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_order.size(); }
    std::size_t hits() const { return m_hits; }
    std::size_t misses() const { return m_misses; }
    std::size_t direct() const { return m_direct; }   // texts laid out directly, not kept
    void clear();

private:
    struct Key
    {
        QString text;
        int font = 0;
        int option = 0;   // horizontal alignment and wrapping: what moves the lines
        qreal width = 0;
        qreal shownHeight = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &key) const noexcept;
    };
    struct Entry
    {
        const Key *key = nullptr;   // its key in m_index
        std::unique_ptr<LaidOutText> text;
        std::size_t bytes = 0;
    };
    using Order = std::list<Entry>;   // the most recently painted first

    void evictDownTo(std::size_t bytes);

    std::size_t m_budget;
    TextPath m_path;
    std::size_t m_bytes = 0;
    std::size_t m_hits = 0, m_misses = 0, m_direct = 0;
    int m_nextFontId = 0;
    Order m_order;
    std::unordered_map<Key, Order::iterator, KeyHash> m_index;
    QHash<QFont, int> m_fonts;
    std::optional<LaidOutText> m_scratch;   // the last text laid out directly or while keeping nothing
};

} // namespace Report
