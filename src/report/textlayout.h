#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>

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
    // Lays every line out.
    static constexpr qreal AllLines = std::numeric_limits<qreal>::infinity();

    // Lays text out in width (layout units), in font, with the style's horizontal
    // alignment and word wrap. "\n" and "\r\n" each end a line; a "\r" on its own
    // ends none and shows nothing. Character positions stay those of text, which the
    // marks of found words refer to.
    //
    // Lines are laid out only until together they reach shownHeight: what a box of
    // that height cut from the top shows. Lines below it are neither laid out nor
    // counted, so a text a megabyte long costs what its first lines cost.
    //
    // A text that needs no shaping (see laidOutDirectly) is laid out from its font's
    // glyphs and advances, kept once per font; any other through QTextLayout. Both give
    // the same lines and glyph positions.
    LaidOutText(QString text, const QFont &font, const Style &style, qreal width, qreal shownHeight = AllLines);

    // The text laid out from its font's kept glyphs and advances in one pass, without
    // QTextLayout, or nothing when that cannot give QTextLayout's result: when the text
    // holds a character that needs shaping, runs right to left, is missing from the
    // font itself or breaks lines other than at spaces; when a wrapped word does not fit
    // its line, or a break is too close to call; when the font is decorated or spaced.
    static std::optional<LaidOutText> laidOutDirectly(const QString &text, const QFont &font, const Style &style,
                                                      qreal width, qreal shownHeight = AllLines);

    // The text laid out through QTextLayout whatever it holds: the twin that the direct
    // way is checked against, and the way every text went before there was one.
    static LaidOutText laidOutWithQt(QString text, const QFont &font, const Style &style, qreal width,
                                     qreal shownHeight = AllLines);

    // The lines' height together, of the lines laid out.
    qreal height() const { return m_height; }
    // The width of the widest line, which may be more than the width laid out in when a
    // word does not fit.
    qreal naturalWidth() const { return m_naturalWidth; }
    int lineCount() const { return m_lineCount; }
    // Whether lines were left out below shownHeight.
    bool isCut() const { return m_cut; }
    // Laid out without QTextLayout.
    bool isDirect() const { return m_direct; }
    // The glyphs as drawn, with their positions from the first line's top-left.
    QList<QGlyphRun> glyphRuns() const;

    // Draws the lines with the first one's top-left at topLeft, the marked ranges with
    // their own formats. Unmarked, a text whose glyph runs are kept draws those. Glyphs
    // that would be huge on a raster device are filled as outlines, decorated and marked
    // as the layout would draw them (see MaxCachedGlyphPixels).
    void draw(QPainter &painter, QPointF topLeft, const QList<QTextLayout::FormatRange> &marks = {}) const;

    // Keeps the lines' glyphs and their positions, for a text painted many times: drawn
    // from them, it skips what QTextLayout redoes on every draw (finding each line's
    // items and their fonts, and positioning the glyphs again). Not for an underlined or
    // struck-out font, which is always drawn through the layout. A text laid out
    // directly has its glyph runs already.
    void keepGlyphRuns();
    // About the heap bytes held, for a cache's budget.
    std::size_t approximateBytes() const;

private:
    struct Options
    {
        int alignment = 0;   // horizontal
        bool wrap = false;
        qreal width = 0;
        qreal shownHeight = AllLines;
    };
    LaidOutText(QString text, const QFont &font, Options options);
    void layOutWithQt();
    bool layOutWithQt(qsizetype length);
    const QTextLayout &qtLayout() const;
    // A text's glyphs as paths: the boxes of missing characters apart, since they are
    // frames filled odd-even.
    struct Outlines
    {
        QPainterPath glyphs;
        QPainterPath boxes;
    };
    bool drawsAsOutlines(const QPainter &painter) const;
    bool hasUnscaledGlyphs() const;
    void drawOutlines(QPainter &painter, QPointF topLeft, const QList<QTextLayout::FormatRange> &marks) const;
    Outlines outlines(QPointF topLeft) const;
    void addDecorations(QPainterPath &path, QPointF topLeft) const;
    QPainterPath markedArea(const QTextLayout::FormatRange &mark, QPointF topLeft) const;

    QString m_text;
    QFont m_font;
    Options m_options;
    // Made on demand for a text laid out directly, when a found word is marked in it.
    mutable std::unique_ptr<QTextLayout> m_layout;
    qreal m_height = 0;
    qreal m_naturalWidth = 0;
    int m_lineCount = 0;
    bool m_cut = false;
    bool m_direct = false;
    QList<QGlyphRun> m_runs;
    bool m_keepsRuns = false;
    // Whether some glyph is rasterised at the font's size whatever the scale; found
    // when first asked.
    mutable std::optional<bool> m_unscaledGlyphs;
};

} // namespace Report
