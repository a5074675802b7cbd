#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>

class QFont;
class QPaintDevice;
class QPainter;

// The one painter of prepared pages: the preview, the printer, the PDF export and
// images all go through paintPage, so what is printed is what was shown.
namespace Report {

class PreparedReport;
class TextCache;
struct Style;

// Whether texts that need no shaping are laid out directly (as the program does), or
// every text through QTextLayout (the twin that tests and benchmarks compare with).
enum class TextPath : unsigned char { DirectWhereItCan, QTextLayoutOnly };

// A stretch of one text item to be marked (a found word).
struct Highlight
{
    int item = -1;    // index among the page's items
    int start = 0;    // in the item's text as shown, page count filled in
    int length = 0;
};

// Paints prepared pages, keeping the texts it laid out (TextCache) for the next pages it
// paints: one renderer for an open preview, one for a print run or an export, so that
// each distinct text is shaped once in each. What it keeps does not depend on the report
// or the scale, so it may paint any report at any scale.
class Renderer
{
public:
    // The bytes its texts may take; 0 lays every text out again each time it is painted.
    explicit Renderer(std::size_t textCacheBytes = DefaultTextCacheBytes,
                      TextPath path = TextPath::DirectWhereItCan);
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    // Paints page pageIndex with its top-left corner at the painter's origin, one layout
    // unit (1/100 mm) becoming pixelsPerUnit device pixels. Paints no paper: the caller
    // decides whether the page needs a white sheet under it. Items wholly outside the
    // painter's clip region are skipped, so a partly visible page is cheap.
    void paintPage(const PreparedReport &report, int pageIndex, QPainter &painter, qreal pixelsPerUnit,
                   const Highlight *highlight = nullptr);

    const TextCache &texts() const { return *m_texts; }

    // A few MB: the distinct texts of many pages, small beside the pages themselves.
    static constexpr std::size_t DefaultTextCacheBytes = std::size_t(4) << 20;

private:
    std::unique_ptr<TextCache> m_texts;
};

// One page with a renderer of its own, which keeps nothing for later.
void paintPage(const PreparedReport &report, int pageIndex, QPainter &painter,
               qreal pixelsPerUnit, const Highlight *highlight = nullptr);

// Device pixels per layout unit at the device's true size (100%).
qreal pixelsPerUnit(const QPaintDevice &device);


} // namespace Report
