#pragma once

#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <cstddef>

class QFont;
class QPainter;

// A text item's text laid out in lines, the one way both preparation (which measures a
// growing text's height) and the renderer (which paints it) lay text out, so that what
// is measured is what is painted.
namespace Report {

struct Style;

// A style's font with its size in layout units: a pixel size is taken as layout
// units already, a point size is converted (1 pt = 2540/72 units).
QFont fontInUnits(const Style &style);

class LaidOutText
{
public:
    // Lays text out in width (layout units), in font, with the style's horizontal
    // alignment and word wrap. "\n" and "\r\n" each end a line; a "\r" on its own
    // ends none and shows nothing. Character positions stay those of text, which the
    // marks of found words refer to.
    LaidOutText(QString text, const QFont &font, const Style &style, qreal width);

    // The lines' height together.
    qreal height() const { return m_height; }
    // The width of the widest line, which may be more than the width laid out in when a
    // word does not fit.
    qreal naturalWidth() const { return m_layout.maximumWidth(); }
    int lineCount() const { return m_layout.lineCount(); }

    // Draws the lines with the first one's top-left at topLeft, the marked ranges with
    // their own formats. Unmarked, a text whose glyph runs are kept draws those.
    void draw(QPainter &painter, QPointF topLeft, const QList<QTextLayout::FormatRange> &marks = {}) const;

    // Keeps the lines' glyphs and their positions, for a text painted many times: drawn
    // from them, it skips what QTextLayout redoes on every draw (finding each line's
    // items and their fonts, and positioning the glyphs again). Not for an underlined or
    // struck-out font, which is always drawn through the layout.
    void keepGlyphRuns();
    // About the heap bytes held, for a cache's budget.
    std::size_t approximateBytes() const;

private:
    QTextLayout m_layout;
    qreal m_height = 0;
    QList<QGlyphRun> m_runs;
    bool m_keepsRuns = false;
};

} // namespace Report
