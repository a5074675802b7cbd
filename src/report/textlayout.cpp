#include "report/textlayout.h"

#include "report/style.h"

#include <QHash>
#include <QPainter>

namespace Report {

namespace {

constexpr qreal UnitsPerPoint = 2540.0 / 72.0;   // layout units (1/100 mm) in a point

// Line breaks the way a text item shows them, one character for one so that positions
// in the text keep their meaning: "\n" becomes Unicode's line separator, which ends a
// line, and "\r" a zero-width space, so that the "\r" of "\r\n" adds no second break
// and a "\r" on its own neither breaks nor shows.
QString withLineBreaks(QString text)
{
    for (QChar &ch : text) {
        if (ch == u'\n')
            ch = QChar::LineSeparator;
        else if (ch == u'\r')
            ch = QChar(0x200B);
    }
    return text;
}

} // namespace

LaidOutText::LaidOutText(QString text, const QFont &font, const Style &style, qreal width)
    : m_layout(withLineBreaks(std::move(text)), font)
{
    QTextOption option(style.alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(style.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, m_height));
        m_height += line.height();
    }
    m_layout.endLayout();
}

void LaidOutText::draw(QPainter &painter, QPointF topLeft, const QList<QTextLayout::FormatRange> &marks) const
{
    if (!m_keepsRuns || !marks.isEmpty()) {
        m_layout.draw(&painter, topLeft, marks);
        return;
    }
    for (const QGlyphRun &run : m_runs)
        painter.drawGlyphRun(topLeft, run);
}

void LaidOutText::keepGlyphRuns()
{
    // Qt 6.4 draws a glyph run's underline, overline and strike-out at the wrong place
    // and length under a scaled painter (which the renderer always is): such a text is
    // still drawn through its layout, kept laid out all the same.
    const QFont font = m_layout.font();
    if (font.underline() || font.overline() || font.strikeOut())
        return;
    m_runs = m_layout.glyphRuns();
    m_keepsRuns = true;
}

std::size_t LaidOutText::approximateBytes() const
{
    // QTextLayout keeps about 40 bytes a character once laid out (the glyphs with their
    // advances, offsets and attributes, the cluster map, the text itself) and about a
    // kilobyte of engine, items and lines besides; a glyph run holds an index and a
    // position (20 bytes) a glyph.
    const auto characters = std::size_t(m_layout.text().size());
    std::size_t bytes = 1024 + 40 * characters;
    for (const QGlyphRun &run : m_runs)
        bytes += 128 + 20 * std::size_t(run.glyphIndexes().size());
    return bytes;
}

QFont fontInUnits(const Style &style)
{
    QFont font = style.font;
    // Templates name the generic families that every Linux desktop resolves (Sans, Serif,
    // Monospace). Windows knows no such names; the hint makes Qt fall back to that
    // platform's face of the same kind (Arial, Times New Roman, Courier New) instead of
    // to whatever its default face is.
    static const QHash<QString, QFont::StyleHint> generic = {
        {QStringLiteral("sans"), QFont::SansSerif},
        {QStringLiteral("sans-serif"), QFont::SansSerif},
        {QStringLiteral("serif"), QFont::Serif},
        {QStringLiteral("monospace"), QFont::Monospace},
    };
    font.setStyleHint(generic.value(font.family().toLower(), QFont::AnyStyle));
    // Shaping would join "fi" and "fl" into ligature glyphs, which a PDF hands back as
    // U+FB01 and U+FB02: copied or searched, "Keflavík" would no longer be "Keflavík".
    // Report text needs none of the faces' features, so scripts that can do without
    // shaping (Latin among them) are not shaped at all, which is also quicker; those that
    // cannot be written without it still are.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // A page is laid out in its own units, not on a pixel grid, so hinting only bends its
    // glyphs. On Windows this also makes Qt use DirectWrite for report text, whose faces
    // are told apart by their files: with GDI, under Wine, the bold face of "Arial" came
    // with the regular face's name, and a PDF keyed by that name embedded only the regular.
    font.setHintingPreference(QFont::PreferNoHinting);
    if (font.pixelSize() <= 0)
        font.setPixelSize(qMax(1, qRound(font.pointSizeF() * UnitsPerPoint)));
    return font;
}

} // namespace Report
