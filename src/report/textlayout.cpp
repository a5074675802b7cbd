#include "report/textlayout.h"

#include "report/style.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>

namespace Report {

namespace {

constexpr qreal UnitsPerPoint = 2540.0 / 72.0;   // layout units (1/100 mm) in a point
// Characters past which a text is long enough for QTextLayout's costs that grow faster
// than its length to show: such a text is laid out from a beginning of it when only its
// first lines show, and its long words are broken without measuring them whole.
constexpr qsizetype LongText = 4096;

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

// Lengths in 1/64 of a layout unit, the fixed point QTextLayout computes in: sums of
// advances in it are exact, so positions found by adding them are QTextLayout's own.
using Fixed = qint64;
// QTextLayout's fixed point is 32 bits; a line longer than this would overflow it, and
// its positions would no longer be sums.
constexpr Fixed MaxFixed = Fixed(1) << 30;

constexpr Fixed toFixed(qreal value)
{
    return Fixed(value * 64);   // truncated, as QTextLayout converts widths
}

constexpr qreal fromFixed(Fixed value)
{
    return qreal(value) / 64;
}

// What one character of a font is, for laying text out without QTextLayout.
struct Glyph
{
    enum Kind : quint8 {
        Unknown,
        Refused,   // needs QTextLayout: shaping, another direction, a fallback font, a break rule
        Inline,    // fine on a line of its own, but may open or close a break opportunity
        Letter,    // a Latin letter or a digit: no break beside another
        Space,     // U+0020: where a wrapped line may break
    };
    quint32 index = 0;
    qint32 advance = 0;    // Fixed
    qint32 overhang = 0;   // Fixed: how far the ink reaches past the advance (a negative right bearing)
    Kind kind = Unknown;
};

// A font's glyph indexes, advances and right bearings by character, looked up from the
// font engine once each: laying a text out with QTextLayout asks the engine again for
// every text (FreeType loads the glyph each time for an unhinted face).
class GlyphTable
{
public:
    explicit GlyphTable(const QFont &font)
        : m_font(font)
        , m_raw(QRawFont::fromFont(font))
        , m_metrics(font)
    {
        // A font that no face matched comes back as an empty engine that draws boxes.
        m_usable = m_raw.isValid() && m_raw.pixelSize() > 0;
        if (!m_usable)
            return;
        m_ascent = toFixed(m_raw.ascent());
        const Fixed descent = toFixed(m_raw.descent());
        // QTextLine::height() rounds a line up to whole units.
        m_lineHeight = (m_ascent + descent + 63) / 64 * 64;
    }

    bool usable() const { return m_usable; }
    const QRawFont &rawFont() const { return m_raw; }
    Fixed ascent() const { return m_ascent; }
    Fixed lineHeight() const { return m_lineHeight; }

    const Glyph &glyph(char16_t ch)
    {
        auto &page = m_pages[ch >> 8];
        if (!page)
            page = std::make_unique<std::array<Glyph, 256>>();
        Glyph &glyph = (*page)[ch & 0xFF];
        if (glyph.kind == Glyph::Unknown)
            glyph = lookUp(QChar(ch));
        return glyph;
    }

private:
    static Glyph::Kind kindOf(QChar ch)
    {
        if (ch == u' ')
            return Glyph::Space;
        switch (ch.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Separator_Space:   // other than U+0020: no-break and fixed-width spaces
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            return Glyph::Refused;
        default:
            break;
        }
        // Latin and the characters every script shares are never shaped (the fonts ask
        // for no shaping where a script can do without) and take the same font engine.
        const QChar::Script script = ch.script();
        if (script != QChar::Script_Latin && script != QChar::Script_Common)
            return Glyph::Refused;
        switch (ch.direction()) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirON:
            break;
        default:
            return Glyph::Refused;
        }
        if ((ch.isLetter() && script == QChar::Script_Latin) || (ch >= u'0' && ch <= u'9'))
            return Glyph::Letter;
        return Glyph::Inline;
    }

    Glyph lookUp(QChar ch) const
    {
        Glyph glyph;
        glyph.kind = kindOf(ch);
        if (glyph.kind == Glyph::Refused)
            return glyph;
        int count = 1;
        if (!m_raw.glyphIndexesForChars(&ch, 1, &glyph.index, &count) || count != 1 || glyph.index == 0) {
            glyph.kind = Glyph::Refused;   // drawn from a fallback font, if any has it
            return glyph;
        }
        QPointF advance;
        m_raw.advancesForGlyphIndexes(&glyph.index, &advance, 1);
        const Fixed fixed = toFixed(advance.x());
        if (fromFixed(fixed) != advance.x() || fixed < 0 || fixed > MaxFixed) {
            glyph.kind = Glyph::Refused;
            return glyph;
        }
        glyph.advance = qint32(fixed);
        // QTextLayout lets a line's last glyph reach past the line's width by its right
        // bearing only when that is positive: a glyph whose ink overhangs its advance
        // takes that much more room at a break.
        glyph.overhang = qint32(qMax(Fixed(0), -toFixed(m_metrics.rightBearing(ch))));
        return glyph;
    }

    QFont m_font;
    QRawFont m_raw;
    QFontMetricsF m_metrics;
    bool m_usable = false;
    Fixed m_ascent = 0;
    Fixed m_lineHeight = 0;
    std::array<std::unique_ptr<std::array<Glyph, 256>>, 256> m_pages;
};

// The glyph tables of the fonts laid out in lately, kept for the application's thread
// (fonts and their engines belong to the thread that made them). They are let go from
// the application's destructor, while the font engines still can be: a thread_local
// would go with the thread's storage, which at exit may be before a static application.
struct GlyphTables
{
    QHash<QFont, std::shared_ptr<GlyphTable>> byFont;
    QFont lastFont;
    std::shared_ptr<GlyphTable> last;
};

GlyphTables *glyphTables()
{
    static GlyphTables *tables = nullptr;
    static bool gone = false;
    const QCoreApplication *application = QCoreApplication::instance();
    if (gone || !application || QThread::currentThread() != application->thread())
        return nullptr;
    if (!tables) {
        tables = new GlyphTables;
        qAddPostRoutine([] {
            delete tables;
            tables = nullptr;
            gone = true;
        });
    }
    return tables;
}

// The glyph table of font, or none where there can be none (another thread, an
// application on its way out).
GlyphTable *glyphTable(const QFont &font)
{
    GlyphTables *tables = glyphTables();
    if (!tables)
        return nullptr;
    if (tables->last && font == tables->lastFont)
        return tables->last.get();
    // A long-lived process sees the fonts of every report it laid out (a file may hold
    // thousands of styles): past this many it forgets them all and starts again. A table
    // takes 4 KB for each block of 256 characters its texts touched, at most a megabyte.
    constexpr qsizetype MaxFonts = 32;
    auto found = tables->byFont.find(font);
    if (found == tables->byFont.end()) {
        if (tables->byFont.size() >= MaxFonts)
            tables->byFont.clear();
        found = tables->byFont.insert(font, std::make_shared<GlyphTable>(font));
    }
    tables->lastFont = font;
    tables->last = *found;
    return tables->last.get();
}

bool isDecorated(const QFont &font)
{
    return font.underline() || font.overline() || font.strikeOut();
}

// What QTextLayout would do differently from a plain sum of advances.
bool isSpaced(const QFont &font)
{
    return font.letterSpacing() != 0 || font.wordSpacing() != 0 || font.capitalization() != QFont::MixedCase
        || (font.stretch() != 0 && font.stretch() != QFont::Unstretched);
}

// One line of a text laid out directly: its glyphs (a range in the text's glyph lists,
// trailing spaces left out as QTextLayout leaves them out) and their width.
struct DirectLine
{
    qsizetype firstGlyph = 0;
    qsizetype endGlyph = 0;
    Fixed advance = 0;    // the glyphs' advances together
    Fixed overhang = 0;   // of the last glyph's ink past its advance
    Fixed trailing = 0;   // of the spaces it broke at
};

// What a text laid out directly is made of: its glyphs, with their x from the start of
// their line until the lines are placed, and its lines.
struct DirectGlyphs
{
    QList<quint32> indexes;
    QList<QPointF> positions;
    QVarLengthArray<DirectLine, 8> lines;
    bool cut = false;   // lines left out below the height shown

    void place(const Glyph &glyph, Fixed &pen)
    {
        indexes.append(glyph.index);
        positions.append(QPointF(fromFixed(pen), 0));
        pen += glyph.advance;
    }
};

// The greedy line breaking of QTextLayout for text that breaks only at spaces. Gives up
// (false) where QTextLayout would break inside a word, or where a word's fit is within a
// 64th of a unit of the width.
class DirectBreaker
{
public:
    DirectBreaker(GlyphTable &table, Fixed width, Fixed shownHeight, DirectGlyphs &out)
        : m_table(table), m_width(width), m_shownHeight(shownHeight), m_out(out)
    {
    }

    bool layOut(QStringView text, bool wrap)
    {
        m_out.indexes.reserve(text.size());
        m_out.positions.reserve(text.size());
        return wrap ? wrapLines(text) : oneLine(text);
    }

private:
    bool oneLine(QStringView text)
    {
        Fixed pen = 0;
        Fixed overhang = 0;
        for (const QChar ch : text) {
            const Glyph &glyph = m_table.glyph(ch.unicode());
            if (glyph.kind == Glyph::Refused)
                return false;
            m_out.place(glyph, pen);
            overhang = glyph.overhang;
            if (pen > MaxFixed)
                return false;
        }
        m_out.lines.push_back(DirectLine{0, m_out.indexes.size(), pen, overhang, 0});
        return true;
    }

    bool wrapLines(QStringView text)
    {
        if (text.isEmpty()) {
            m_out.lines.push_back(DirectLine{});
            return true;
        }
        // Spaces that open or close a text are not laid out as those between words are.
        const Glyph &space = m_table.glyph(u' ');
        if (text.front() == u' ' || text.back() == u' ' || space.kind == Glyph::Refused)
            return false;
        DirectLine line;
        Fixed pen = 0;   // after the last word placed
        qsizetype i = 0;
        while (i < text.size()) {
            // The spaces before the word (none before the first) and the word.
            const qsizetype spacesFrom = i;
            Fixed spaces = 0;
            for (; i < text.size() && text[i] == u' '; ++i)
                spaces += space.advance;
            const qsizetype wordFrom = i;
            Fixed word = 0;
            qint32 overhang = 0;
            for (; i < text.size() && text[i] != u' '; ++i) {
                const Glyph &glyph = m_table.glyph(text[i].unicode());
                if (glyph.kind != Glyph::Letter)
                    return false;
                word += glyph.advance;
                overhang = glyph.overhang;
            }
            if (spaces > m_width)
                return false;   // QTextLayout cuts such spaces short
            // QTextLayout breaks a word inside when it passes the width alone, its last
            // glyph's overhang counted only at the end of the text.
            const Fixed alone = word + (i == text.size() ? overhang : 0);
            if (qAbs(alone - m_width) <= 1)
                return false;
            const bool tooLong = alone > m_width;
            if (spacesFrom > 0) {
                const Fixed needed = pen + spaces + word + overhang;
                if (qAbs(needed - m_width) <= 1)
                    return false;
                if (needed > m_width) {
                    // The spaces stay at the end of the line, drawn nowhere.
                    if (endLine(line, pen, spaces))
                        return true;
                } else {
                    for (qsizetype s = spacesFrom; s < wordFrom; ++s)
                        m_out.place(space, pen);
                }
            }
            qsizetype c = wordFrom;
            if (tooLong && !breakWord(text, c, i, word, overhang, line, pen))
                return m_out.cut;
            for (; c < i; ++c)
                m_out.place(m_table.glyph(text[c].unicode()), pen);
            line.endGlyph = m_out.indexes.size();
            line.overhang = overhang;
        }
        line.advance = pen;
        m_out.lines.push_back(line);
        return true;
    }

    // A word longer than a line, from c to end, on lines of its own: broken after the
    // last letter that fits, line after line, until what is left fits on the line it
    // starts, where c is left for the rest to be placed as a word. False when the lines
    // reach the height shown (m_out.cut) or a fit is too close to call.
    bool breakWord(QStringView text, qsizetype &c, qsizetype end, Fixed rest, qint32 overhang, DirectLine &line,
                   Fixed &pen)
    {
        const qint32 last = end == text.size() ? overhang : 0;
        while (rest + last > m_width) {
            if (rest + last - m_width <= 1)
                return false;
            qint32 lastOverhang = 0;
            for (; c < end; ++c) {
                const Glyph &glyph = m_table.glyph(text[c].unicode());
                if (line.endGlyph > line.firstGlyph) {
                    const Fixed needed = pen + glyph.advance + glyph.overhang;
                    if (qAbs(needed - m_width) <= 1)
                        return false;
                    if (needed > m_width)
                        break;
                }
                m_out.place(glyph, pen);
                rest -= glyph.advance;
                lastOverhang = glyph.overhang;
                line.endGlyph = m_out.indexes.size();
            }
            if (c == end || endLine(line, pen, 0, lastOverhang))
                return false;
        }
        return true;
    }

    // Ends line, its glyphs' advances together pen, at spaces trailing; starts the next.
    // True when the lines reach the height shown. QTextLayout counts the last glyph's
    // overhang in a line broken at spaces only when it is the text's last line, but
    // always in one broken inside a word.
    bool endLine(DirectLine &line, Fixed &pen, Fixed trailing, qint32 overhang = 0)
    {
        line.advance = pen;
        line.overhang = overhang;
        line.trailing = trailing;
        m_out.lines.push_back(line);
        line = DirectLine{m_out.indexes.size(), m_out.indexes.size()};
        pen = 0;
        return Fixed(m_out.lines.size()) * m_table.lineHeight() >= m_shownHeight && (m_out.cut = true);
    }

    GlyphTable &m_table;
    Fixed m_width;
    Fixed m_shownHeight;
    DirectGlyphs &m_out;
};

// Where a line of textWidth starts in a box of width, as QTextLayout aligns it (its
// fixed-point halving truncates towards zero).
Fixed lineStart(int alignment, Fixed width, Fixed textWidth)
{
    if (alignment & Qt::AlignRight)
        return width - textWidth;
    if (alignment & Qt::AlignHCenter)
        return (width - textWidth) / 2;
    return 0;
}

// The largest glyph, in device pixels a side, drawn through the painter's glyph cache:
// above it glyphs are filled as outlines. At 1024 a glyph's image is a megabyte as the
// 8-bit mask grey antialiasing keeps and four as a colour image, and the cache holds
// each such glyph for as long as the font is in use; at 100% it is a 770 pt text, so
// headings at the preview's zooms are drawn by the glyph cache, as all other text is,
// pixel for pixel. Qt itself fills glyphs above 64 pixels as outlines, but not a face
// it does not deem smoothly scalable, and not the box it draws for a character no font
// has, which it rasterises at the font's full pixel size whatever the painter's scale
// (a 500 pt text would take hundreds of MB): those are measured by the font's size.
constexpr qreal MaxCachedGlyphPixels = 1024;

// Qt's box for a character no font has: a frame in a square of the font's size,
// standing on the baseline.
void addBox(QPainterPath &path, QPointF baseline, qreal size)
{
    const qreal line = qMax(qreal(1), size / 16);
    const QRectF outer(baseline.x(), baseline.y() - size, size, size);
    path.addRect(outer.adjusted(line, line, -line, -line));
    path.addRect(outer.adjusted(2 * line, 2 * line, -2 * line, -2 * line));
}

// Glyphs Qt rasterises at the font's own pixel size, not the painter's: those of its box
// engine (a character no font has), which answers with no pixel size, and of a face it
// does not deem smoothly scalable.
bool isRasterisedUnscaled(const QRawFont &font)
{
    return font.pixelSize() <= 0 || !QFontDatabase::isSmoothlyScalable(font.familyName(), font.styleName());
}

// The glyph runs of a whole layout, each line's merged into one run per font and flags,
// as QTextLayout::glyphRuns() gives them (in the order the fonts first appear), but in
// time linear in the glyphs: Qt's own copies all it has merged so far for each line it
// adds, so a text of thousands of lines (a long one aligned to the bottom, which is
// laid out whole) took seconds.
QList<QGlyphRun> mergedGlyphRuns(const QTextLayout &layout)
{
    struct Merged
    {
        QGlyphRun run;
        QList<quint32> indexes;
        QList<QPointF> positions;
        QRectF bounds;
    };
    std::vector<Merged> merged;
    for (int i = 0; i < layout.lineCount(); ++i) {
        for (const QGlyphRun &run : layout.lineAt(i).glyphRuns()) {
            const auto same = std::find_if(merged.begin(), merged.end(), [&run](const Merged &each) {
                return each.run.rawFont() == run.rawFont() && each.run.flags() == run.flags();
            });
            if (same == merged.end()) {
                merged.push_back({run, run.glyphIndexes(), run.positions(), run.boundingRect()});
                continue;
            }
            same->indexes += run.glyphIndexes();
            same->positions += run.positions();
            same->bounds = same->bounds.united(run.boundingRect());
        }
    }
    QList<QGlyphRun> runs;
    runs.reserve(qsizetype(merged.size()));
    for (Merged &each : merged) {
        each.run.setGlyphIndexes(each.indexes);
        each.run.setPositions(each.positions);
        each.run.setBoundingRect(each.bounds);
        runs.append(std::move(each.run));
    }
    return runs;
}

// Tells whether a line of a wrapped text starts inside a word far too wide for it.
// Breaking at word boundaries, or else anywhere, QTextLayout finds out that a word does
// not fit only once it has measured the word to its end, and again on every line the
// word fills: the square of a long word's length. A line starting in such a word is
// broken anywhere from the start instead, where the fallback breaks it too.
class LongWords
{
public:
    LongWords(const QString &text, const QFont &font, qreal width)
        : m_text(text), m_metrics(font), m_width(width), m_breaks(QTextBoundaryFinder::Line, text)
    {
    }

    bool startsInside(qsizetype start)
    {
        if (start >= m_wordEnd)
            m_wordEnd = wordEnd(start);
        // Measured piece by piece up to one and a half times the line's width: a margin
        // that what measuring in pieces leaves out (kerning across them) cannot cross.
        qreal width = 0;
        for (qsizetype from = start; from < m_wordEnd;) {
            const qsizetype to = pieceEnd(from);
            width += m_metrics.horizontalAdvance(m_text.mid(from, to - from));
            if (width > 1.5 * m_width)
                return true;
            from = to;
        }
        return false;
    }

private:
    // Where the word that start is in ends: at the next place a line may break, or at
    // white space before it.
    qsizetype wordEnd(qsizetype start)
    {
        m_breaks.setPosition(start);
        qsizetype end = m_breaks.toNextBoundary();
        if (end < 0)
            end = m_text.size();
        const auto space = std::find_if(m_text.cbegin() + start, m_text.cbegin() + end,
                                        [](QChar ch) { return ch.isSpace(); });
        return space - m_text.cbegin();
    }

    // A piece ends before a character that would not be measured on its own as it is
    // drawn: the second half of a surrogate pair, a mark that goes with the letter before.
    qsizetype pieceEnd(qsizetype from) const
    {
        constexpr qsizetype Piece = 32;
        qsizetype to = qMin(from + Piece, m_wordEnd);
        while (to < m_wordEnd && (m_text[to].isLowSurrogate() || m_text[to].isMark()))
            ++to;
        return to;
    }

    QString m_text;   // shares the layout's
    QFontMetricsF m_metrics;
    qreal m_width;
    QTextBoundaryFinder m_breaks;
    qsizetype m_wordEnd = 0;
};

} // namespace

LaidOutText::LaidOutText(QString text, const QFont &font, const Style &style, qreal width, qreal shownHeight)
    : LaidOutText(std::move(text), font,
                  Options{int(style.alignment & Qt::AlignHorizontal_Mask), style.wordWrap, width, shownHeight})
{
    if (auto direct = laidOutDirectly(m_text, font, style, width, shownHeight)) {
        *this = std::move(*direct);
        return;
    }
    layOutWithQt();
}

LaidOutText LaidOutText::laidOutWithQt(QString text, const QFont &font, const Style &style, qreal width,
                                       qreal shownHeight)
{
    LaidOutText laidOut(std::move(text), font,
                        Options{int(style.alignment & Qt::AlignHorizontal_Mask), style.wordWrap, width, shownHeight});
    laidOut.layOutWithQt();
    return laidOut;
}

LaidOutText::LaidOutText(QString text, const QFont &font, Options options)
    : m_text(std::move(text))
    , m_font(font)
    , m_options(options)
{
}

std::optional<LaidOutText> LaidOutText::laidOutDirectly(const QString &text, const QFont &font, const Style &style,
                                                        qreal width, qreal shownHeight)
{
    const int alignment = int(style.alignment & Qt::AlignHorizontal_Mask);
    if (isDecorated(font) || isSpaced(font) || (alignment & Qt::AlignJustify) || !(width >= 0))
        return std::nullopt;
    GlyphTable *found = glyphTable(font);
    if (!found || !found->usable())
        return std::nullopt;
    GlyphTable &table = *found;
    const Fixed boxWidth = toFixed(qMin(width, fromFixed(MaxFixed)));
    const Fixed shown = shownHeight >= fromFixed(MaxFixed) ? MaxFixed : toFixed(shownHeight);

    DirectGlyphs glyphs;
    if (!DirectBreaker(table, boxWidth, shown, glyphs).layOut(text, style.wordWrap))
        return std::nullopt;

    LaidOutText laidOut(text, font, Options{alignment, style.wordWrap, width, shownHeight});
    laidOut.m_direct = true;
    laidOut.m_cut = glyphs.cut;
    laidOut.m_lineCount = int(glyphs.lines.size());
    laidOut.m_height = fromFixed(Fixed(glyphs.lines.size()) * table.lineHeight());
    // QTextLayout's natural width is that of its one line, or, wrapped, that of all its
    // lines side by side, spaces at the breaks included. A line's width includes its last
    // glyph's overhang; where it starts does not. Both parts of a position are exact in a
    // double, so adding them rounds nothing.
    Fixed natural = 0;
    Fixed top = 0;
    for (const DirectLine &line : glyphs.lines) {
        const qreal start = fromFixed(lineStart(alignment, boxWidth, line.advance));
        const qreal baseline = fromFixed(top + table.ascent());
        for (qsizetype g = line.firstGlyph; g < line.endGlyph; ++g)
            glyphs.positions[g] = QPointF(start + glyphs.positions[g].x(), baseline);
        top += table.lineHeight();
        natural += line.advance + line.overhang + line.trailing;
    }
    laidOut.m_naturalWidth = fromFixed(natural);
    if (!glyphs.indexes.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(table.rawFont());
        run.setGlyphIndexes(glyphs.indexes);
        run.setPositions(glyphs.positions);
        laidOut.m_runs.append(run);
    }
    laidOut.m_keepsRuns = true;
    return laidOut;
}

void LaidOutText::layOutWithQt()
{
    // QTextLayout shapes and itemises all of a text before its first line, and breaking
    // a word longer than the line costs it the rest of the word on every line: a long
    // text shown only in part is laid out from a beginning of it, four times longer at
    // each try, until its shown lines are all followed by more of the text. Lines are
    // broken by what comes before them and the word after, so those lines are the
    // whole text's lines.
    if (m_options.shownHeight < AllLines && m_text.size() > LongText) {
        for (qsizetype length = LongText; length < m_text.size(); length *= 4) {
            if (m_text[length - 1].isHighSurrogate())
                ++length;
            if (layOutWithQt(length) && m_cut)
                return;
        }
    }
    layOutWithQt(m_text.size());
}

bool LaidOutText::layOutWithQt(qsizetype length)
{
    const bool part = length < m_text.size();
    m_layout = std::make_unique<QTextLayout>(withLineBreaks(part ? m_text.first(length) : m_text), m_font);
    QTextOption option(Qt::Alignment(m_options.alignment));
    option.setWrapMode(m_options.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // The whole text's direction, which a beginning of it might not show.
    if (part)
        option.setTextDirection(m_text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    m_layout->setTextOption(option);
    // Only a text long enough for the square of its words to matter is looked into.
    std::optional<LongWords> longWords;
    if (m_options.wrap && m_options.width > 0 && length > LongText)
        longWords.emplace(m_layout->text(), m_font, m_options.width);
    m_layout->beginLayout();
    m_height = 0;
    m_lineCount = 0;
    m_cut = false;
    bool followed = !part;
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        if (longWords) {
            const bool anywhere = longWords->startsInside(line.textStart());
            if (anywhere != (option.wrapMode() == QTextOption::WrapAnywhere)) {
                option.setWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
                m_layout->setTextOption(option);
            }
        }
        line.setLineWidth(m_options.width);
        line.setPosition(QPointF(0, m_height));
        m_height += line.height();
        ++m_lineCount;
        if (m_height >= m_options.shownHeight) {
            const qsizetype end = line.textStart() + line.textLength();
            m_cut = end < m_text.size();
            followed = end < length;
            break;
        }
    }
    m_layout->endLayout();
    m_naturalWidth = m_layout->maximumWidth();
    return followed;
}

const QTextLayout &LaidOutText::qtLayout() const
{
    if (!m_layout) {
        LaidOutText again(m_text, m_font, m_options);
        again.layOutWithQt();
        m_layout = std::move(again.m_layout);
    }
    return *m_layout;
}

QList<QGlyphRun> LaidOutText::glyphRuns() const
{
    return m_keepsRuns ? m_runs : mergedGlyphRuns(qtLayout());
}

bool LaidOutText::drawsAsOutlines(const QPainter &painter) const
{
    // Only a raster device keeps glyph images; a PDF keeps the font.
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    const qreal scale = std::sqrt(qAbs(painter.deviceTransform().determinant()));
    if (m_font.pixelSize() * scale > MaxCachedGlyphPixels)
        return true;
    return m_font.pixelSize() > MaxCachedGlyphPixels && hasUnscaledGlyphs();
}

bool LaidOutText::hasUnscaledGlyphs() const
{
    if (!m_unscaledGlyphs) {
        const QList<QGlyphRun> runs = glyphRuns();
        m_unscaledGlyphs = std::any_of(runs.cbegin(), runs.cend(),
                                       [](const QGlyphRun &run) { return isRasterisedUnscaled(run.rawFont()); });
    }
    return *m_unscaledGlyphs;
}

void LaidOutText::draw(QPainter &painter, QPointF topLeft, const QList<QTextLayout::FormatRange> &marks) const
{
    if (drawsAsOutlines(painter))
        return drawOutlines(painter, topLeft, marks);
    if (!m_keepsRuns || !marks.isEmpty()) {
        qtLayout().draw(&painter, topLeft, marks);
        return;
    }
    for (const QGlyphRun &run : m_runs)
        painter.drawGlyphRun(topLeft, run);
}

// Drawn as QTextLayout draws: the lines in the painter's colour, then every marked range
// filled with its background and, clipped to it, the lines again in its own colour.
void LaidOutText::drawOutlines(QPainter &painter, QPointF topLeft, const QList<QTextLayout::FormatRange> &marks) const
{
    const Outlines ink = outlines(topLeft);
    const auto fill = [&](const QColor &colour) {
        painter.fillPath(ink.glyphs, colour);
        painter.fillPath(ink.boxes, colour);
    };
    const QColor colour = painter.pen().color();
    fill(colour);
    for (const QTextLayout::FormatRange &mark : marks) {
        const QPainterPath area = markedArea(mark, topLeft);
        if (area.isEmpty())
            continue;
        painter.fillPath(area, mark.format.background());
        painter.save();
        painter.setClipPath(area, Qt::IntersectClip);
        fill(mark.format.hasProperty(QTextFormat::ForegroundBrush) ? mark.format.foreground().color() : colour);
        painter.restore();
    }
}

LaidOutText::Outlines LaidOutText::outlines(QPointF topLeft) const
{
    Outlines ink;
    ink.glyphs.setFillRule(Qt::WindingFill);
    for (const QGlyphRun &run : glyphRuns()) {
        const QRawFont font = run.rawFont();
        // Both are drawn as Qt's box, from its frame: Qt's box engine answers with no
        // outlines, and a face that is not smoothly scalable would make its outlines
        // from a bitmap at the full size.
        const bool box = isRasterisedUnscaled(font);
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const QPointF at = topLeft + positions[i];
            if (box)
                addBox(ink.boxes, at, m_font.pixelSize());
            else
                ink.glyphs.addPath(font.pathForGlyph(indexes[i]).translated(at));
        }
    }
    addDecorations(ink.glyphs, topLeft);
    return ink;
}

// Underline, overline and strike-out under each line's text, where and as thick as Qt's
// painter draws them for the font.
void LaidOutText::addDecorations(QPainterPath &path, QPointF topLeft) const
{
    if (!isDecorated(m_font))
        return;
    const QFontMetricsF metrics(m_font);
    const qreal thickness = metrics.lineWidth();
    QList<qreal> offsets;   // from the baseline, down
    if (m_font.underline())
        offsets.append(metrics.underlinePos());
    if (m_font.overline())
        offsets.append(-metrics.ascent());
    if (m_font.strikeOut())
        offsets.append(-metrics.ascent() / 3);
    const QTextLayout &layout = qtLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF text = line.naturalTextRect().translated(topLeft);
        const qreal baseline = text.y() + line.ascent();
        for (const qreal offset : offsets)
            path.addRect(QRectF(text.left(), baseline + offset - thickness / 2, text.width(), thickness));
    }
}

// Where QTextLayout would fill a marked range's background: across its part of each line.
QPainterPath LaidOutText::markedArea(const QTextLayout::FormatRange &mark, QPointF topLeft) const
{
    QPainterPath area;
    const QTextLayout &layout = qtLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int from = qMax(mark.start, line.textStart());
        const int to = qMin(mark.start + mark.length, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
        area.addRect(QRectF(topLeft.x() + qMin(x1, x2), topLeft.y() + line.y(), qAbs(x2 - x1), line.height()));
    }
    return area;
}

void LaidOutText::keepGlyphRuns()
{
    if (m_keepsRuns)
        return;
    // Qt 6.4 draws a glyph run's underline, overline and strike-out at the wrong place
    // and length under a scaled painter (which the renderer always is): such a text is
    // still drawn through its layout, kept laid out all the same.
    if (isDecorated(m_font))
        return;
    m_runs = mergedGlyphRuns(qtLayout());
    m_keepsRuns = true;
}

std::size_t LaidOutText::approximateBytes() const
{
    // QTextLayout keeps about 40 bytes a character once laid out (the glyphs with their
    // advances, offsets and attributes, the cluster map, the text itself) and about a
    // kilobyte of engine, items and lines besides; a glyph run holds an index and a
    // position (20 bytes) a glyph.
    std::size_t bytes = 128 + 2 * std::size_t(m_text.size());
    if (m_layout)
        bytes += 1024 + 40 * std::size_t(m_layout->text().size());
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
