#include "report/renderer.h"

#include "report/preparedreport.h"
#include "report/textcache.h"
#include "report/textlayout.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>

namespace Report {

namespace {

// An inch is 25.4 mm and a layout unit 1/100 mm.
constexpr qreal UnitsPerInch = 2540.0;

QPen framePen(const Style &style)
{
    // Width 0 is Qt's cosmetic hairline: one device pixel at any scale, which is what
    // a frame without a width should look like on screen and on paper alike.
    QPen pen(style.frameColor, qreal(style.frameWidth));
    // Square caps run half the pen width past each end, so two sides meeting at a corner fill it;
    // flat caps would leave a notch there.
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

void drawFrame(QPainter &painter, const QRectF &r, const Style &style)
{
    if (!style.frameSides)
        return;
    painter.setPen(framePen(style));
    if (style.frameSides & FrameLeft)
        painter.drawLine(r.topLeft(), r.bottomLeft());
    if (style.frameSides & FrameTop)
        painter.drawLine(r.topLeft(), r.topRight());
    if (style.frameSides & FrameRight)
        painter.drawLine(r.topRight(), r.bottomRight());
    if (style.frameSides & FrameBottom)
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

// Lays the text out in layout units with QTextLayout rather than QPainter::drawText,
// so a found word can be marked with the same line breaks the text is drawn with, and
// the lines are those preparation measured.
void drawText(QPainter &painter, const QRectF &r, const LaidOutText &layout, const Style &style,
              const Highlight *highlight)
{
    const qreal height = layout.height();
    qreal dy = 0;
    // Text taller than its rectangle gives a negative dy: 800 units of text in 500, bottom
    // aligned, starts at -300, so its last lines show and its first are clipped.
    if (style.alignment & Qt::AlignBottom)
        dy = r.height() - height;
    else if (style.alignment & Qt::AlignVCenter)
        dy = (r.height() - height) / 2;

    QList<QTextLayout::FormatRange> selections;
    if (highlight) {
        QTextLayout::FormatRange range;
        range.start = highlight->start;
        range.length = highlight->length;
        range.format.setBackground(QColor(255, 200, 0));
        range.format.setForeground(Qt::black);
        selections.append(range);
    }
    painter.setPen(style.textColor);
    // Clipping costs, so only text that spills out of its rectangle pays for it.
    const bool spills = height > r.height() || layout.naturalWidth() > r.width();
    if (spills) {
        painter.save();
        // Intersecting keeps the caller's own clip in force; replacing it would let text paint
        // outside that.
        painter.setClipRect(r, Qt::IntersectClip);
    }
    layout.draw(painter, QPointF(r.x(), r.y() + dy), selections);
    if (spills)
        painter.restore();
}

// How far down a text is laid out: a text at its box's top shows no line that starts
// below the box, however long it is. One aligned lower needs all its lines to know
// where the first one goes.
qreal shownHeight(const QRectF &box, const Style &style)
{
    if (style.alignment & (Qt::AlignBottom | Qt::AlignVCenter))
        return LaidOutText::AllLines;
    return box.height();
}

// The fonts of one page's styles, and the numbers the text cache knows them by.
class FontCache
{
public:
    struct Font
    {
        QFont font;
        int id = 0;
    };

    FontCache(const PreparedReport &report, TextCache &texts) : m_report(report), m_texts(texts) {}
    // The reference points into the hash, so use it before the next call, whose insert may move
    // the entries.
    const Font &font(std::uint16_t style)
    {
        auto found = m_fonts.find(style);
        if (found == m_fonts.end()) {
            QFont font = fontInUnits(m_report.style(style));
            // The id must be taken before the next line moves the font away.
            const int id = m_texts.fontId(font);
            found = m_fonts.insert(style, Font{std::move(font), id});
        }
        return *found;
    }

private:
    const PreparedReport &m_report;
    TextCache &m_texts;
    QHash<std::uint16_t, Font> m_fonts;
};

} // namespace

qreal pixelsPerUnit(const QPaintDevice &device)
{
    // At 96 dpi this is about 0.0378, making an A4 width of 21000 units some 794 pixels.
    return device.logicalDpiX() / UnitsPerInch;
}

Renderer::Renderer(std::size_t textCacheBytes, TextPath path)
    : m_texts(std::make_unique<TextCache>(textCacheBytes, path))
{
}

// Defined here because the header only declares TextCache, and unique_ptr needs the complete type
// to delete it.
Renderer::~Renderer() = default;

void paintPage(const PreparedReport &report, int pageIndex, QPainter &painter, qreal pixelsPerUnit,
               const Highlight *highlight)
{
    Renderer().paintPage(report, pageIndex, painter, pixelsPerUnit, highlight);
}

void Renderer::paintPage(const PreparedReport &report, int pageIndex, QPainter &painter,
                         qreal pixelsPerUnit, const Highlight *highlight)
{
    Q_ASSERT(pageIndex >= 0 && pageIndex < report.pageCount());
    painter.save();
    painter.scale(pixelsPerUnit, pixelsPerUnit);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF visible = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();

    FontCache fonts(report, *m_texts);
    const std::vector<Item> items = report.pageItems(pageIndex);
    for (int i = 0; i < int(items.size()); ++i) {
        const Item &item = items[i];
        const QRectF r = QRectF(item.x, item.y, item.w, item.h).normalized();
        const Style &style = report.style(item.style);
        const qreal margin = style.frameWidth + 1;
        if (!visible.isNull() && !visible.intersects(r.adjusted(-margin, -margin, margin, margin)))
            continue;
        switch (item.kind) {
        case ItemKind::Line:
            painter.setPen(framePen(style));
            painter.drawLine(QPointF(item.x, item.y), QPointF(item.x + item.w, item.y + item.h));
            break;
        case ItemKind::Rect:
            if (style.fillColor.isValid())
                painter.fillRect(r, style.fillColor);
            drawFrame(painter, r, style);
            break;
        case ItemKind::Picture:
            painter.drawImage(r, report.picture(item.ref));
            drawFrame(painter, r, style);
            break;
        case ItemKind::Text: {
            if (style.fillColor.isValid())
                painter.fillRect(r, style.fillColor);
            const FontCache::Font &font = fonts.font(item.style);
            const bool marked = highlight && highlight->item == i;
            const LaidOutText &text =
                m_texts->layout(report.text(item), font.font, font.id, style, r.width(), shownHeight(r, style));
            drawText(painter, r, text, style, marked ? highlight : nullptr);
            drawFrame(painter, r, style);
            break;
        }
        }
    }
    painter.restore();
}

} // namespace Report
