#include "report/frpfile.h"
#include "report/preparedreport.h"
#include "report/renderer.h"
#include "report/textlayout.h"
#include "testreports.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

using namespace Report;
using TestReports::inkBounds;
using TestReports::paint;
using TestReports::singleText;
using TestReports::textStyle;

namespace {

// The most memory the process has held at once, in KiB.
qint64 peakResidentKiB()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return qint64(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;   // KiB on Linux
#endif
}

// At this scale one layout unit is a tenth of a pixel: an A4 page is 2100 × 2970.
constexpr qreal Scale = 0.1;

// Rounds outward to whole pixels, so that ink in a partly covered edge pixel still counts as
// inside the box. A rectangle at 2000, 3000 of 10000 × 2000 units becomes 200, 300 of 1000 × 200
// pixels at a scale of 0.1.
QRect scaled(QRect units, qreal scale)
{
    return QRectF(units.x() * scale, units.y() * scale, units.width() * scale, units.height() * scale)
        .toAlignedRect();
}

// Counts exact matches only: a pixel blended at an antialiased edge is not counted. The rectangle
// must lie within the image, since each of its pixels is read.
int countPixels(const QImage &image, QRect within, QRgb colour)
{
    int count = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <= and
    // not <.
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

// The rows across which a text's ink is solid (an underline, an overline, a strike-out:
// no letter is), as the middle row of each run of such rows. Ink is the text's colour,
// red or black, at least half covering white or a mark's yellow.
QList<int> solidLines(const QImage &image)
{
    const auto inked = [&](int x, int y) { return qGreen(image.pixel(x, y)) < 128; };
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (inked(x, y))
                left = qMin(left, x), right = qMax(right, x);
    QList<int> lines;
    int runStart = -1;
    for (int y = 0; y <= image.height(); ++y) {
        int count = 0;
        for (int x = left; y < image.height() && x <= right; ++x)
            count += inked(x, y);
        const bool solid = right >= left && count >= (right - left + 1) * 9 / 10;
        if (solid && runStart < 0)
            runStart = y;
        if (!solid && runStart >= 0) {
            lines.append((runStart + y - 1) / 2);
            runStart = -1;
        }
    }
    return lines;
}

// How many pixels are exactly the colour.
int pixelsOf(const QImage &image, QRgb colour)
{
    return countPixels(image, image.rect(), colour);
}

} // namespace

class tst_Renderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void textKeepsToItsAlignment_data();
    void textKeepsToItsAlignment();
    void proportionalAtAnyScale();
    void wrapsOrClipsToItsRect_data();
    void wrapsOrClipsToItsRect();
    void measuredHeightIsPaintedHeight_data();
    void measuredHeightIsPaintedHeight();
    void fillAndFrameSides();
    void lineAndPicture();
    void totalPagesFilledIn();
    void highlightMarksTheMatch();
    void itemsOutsideTheClipAreSkipped();
    void fontSizeInUnits_data();
    void fontSizeInUnits();
    void longTextIsLaidOutAsFarAsItShows_data();
    void longTextIsLaidOutAsFarAsItShows();
    void longWordsBreakWhereQtBreaksThem_data();
    void longWordsBreakWhereQtBreaksThem();
    void hugeGlyphsAreFilledAsOutlines_data();
    void hugeGlyphsAreFilledAsOutlines();
    void largeTextIsDecoratedAndMarkedAtAnyZoom_data();
    void largeTextIsDecoratedAndMarkedAtAnyZoom();
};

// Runs once before the other slots; a skip here skips them all. QFontInfo tells which font was
// really found, where QFont would only repeat the name asked for.
void tst_Renderer::initTestCase()
{
    // The geometry checks below assume a real scalable font; DejaVu Sans comes with
    // every Debian that has fontconfig.
    if (!QFontInfo(QFont(QStringLiteral("DejaVu Sans"))).family().startsWith(QLatin1String("DejaVu")))
        QSKIP("DejaVu Sans is not installed");
}

void tst_Renderer::textKeepsToItsAlignment_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("edge");   // which side of the rectangle the ink must touch

    // The edge words are looked for one by one, so "left top" checks two sides; "centre" is
    // compared whole and checks both axes.
    QTest::newRow("left top") << int(Qt::AlignLeft | Qt::AlignTop) << "left top";
    QTest::newRow("right top") << int(Qt::AlignRight | Qt::AlignTop) << "right top";
    QTest::newRow("centre") << int(Qt::AlignHCenter | Qt::AlignVCenter) << "centre";
    QTest::newRow("left bottom") << int(Qt::AlignLeft | Qt::AlignBottom) << "left bottom";
}

// Compares the bounds of the ink with the box in pixels. As the ink is first shown to lie inside
// the box, each distance below is zero or more, and an upper limit is enough to show that it
// touches the side.
void tst_Renderer::textKeepsToItsAlignment()
{
    QFETCH(int, alignment);
    QFETCH(QString, edge);
    const QRect rect(2000, 3000, 10000, 2000);   // 100 × 20 mm
    const auto report = singleText(rect, QStringLiteral("Þórshöfn 680"),
                                   textStyle(12, Qt::Alignment(alignment)));
    const QImage image = paint(*report, 0, Scale);
    const QRect box = scaled(rect, Scale);
    const QRect ink = inkBounds(image);
    QVERIFY(!ink.isNull());
    QVERIFY2(box.contains(ink), "the text stays inside its rectangle");
    // Slack for side bearings and the space above capitals in a line's height.
    constexpr int slack = 8;
    if (edge.contains(QLatin1String("left")))
        QVERIFY(ink.left() - box.left() < slack);
    if (edge.contains(QLatin1String("right")))
        QVERIFY(box.right() - ink.right() < slack);
    if (edge.contains(QLatin1String("top")))
        QVERIFY(ink.top() - box.top() < slack);
    // The line's descent stays below letters without descenders: 0.24 em of 42 px.
    if (edge.contains(QLatin1String("bottom")))
        QVERIFY(box.bottom() - ink.bottom() < slack + 10);
    // Centring is compared between midpoints, so the side bearings and the space above the letters
    // shift it by only a few pixels; the vertical limit is the looser one.
    if (edge == QLatin1String("centre")) {
        QVERIFY(qAbs(ink.center().x() - box.center().x()) < 3);
        QVERIFY(qAbs(ink.center().y() - box.center().y()) < 4);
    }
}

// Paints one report at two scales and expects the ink bounds of the second to be twice those of
// the first, which fails if positions scale but glyphs do not, or the other way round.
void tst_Renderer::proportionalAtAnyScale()
{
    const auto report = TestReports::invoiceList(1, 10);
    const QImage small = paint(*report, 0, Scale);
    const QImage large = paint(*report, 0, 2 * Scale);
    const QRect a = inkBounds(small);
    const QRect b = inkBounds(large);
    QVERIFY(!a.isNull());
    // Everything on the page doubles, to within the rounding of a glyph's edge.
    QVERIFY2(qAbs(b.left() - 2 * a.left()) <= 3, qPrintable(QStringLiteral("%1 %2").arg(a.left()).arg(b.left())));
    QVERIFY(qAbs(b.top() - 2 * a.top()) <= 3);
    // The right and bottom bounds name the last inked pixel, so exact doubling is already one off:
    // ink ending at pixel 99 fills 100 pixels, which become 200 and end at 199, not 198. The wider
    // tolerance leaves room for that.
    QVERIFY(qAbs(b.right() - 2 * a.right()) <= 4);
    QVERIFY(qAbs(b.bottom() - 2 * a.bottom()) <= 4);
    // A single row's text, too, which shows the font is scaled and not just placed.
    const QRect row = scaled(QRect(2000, 3600, 4000, 500), Scale);
    const QRect rowLarge = scaled(QRect(2000, 3600, 4000, 500), 2 * Scale);
    // Only widths and heights are compared here, so a shift of the whole row does not matter,
    // while a glyph of the wrong size does.
    const QRect smallInk = inkBounds(small, row);
    const QRect largeInk = inkBounds(large, rowLarge);
    QVERIFY(qAbs(largeInk.width() - 2 * smallInk.width()) <= 3);
    QVERIFY(qAbs(largeInk.height() - 2 * smallInk.height()) <= 3);
}

void tst_Renderer::wrapsOrClipsToItsRect_data()
{
    QTest::addColumn<bool>("wordWrap");
    QTest::addColumn<int>("minimumLines");

    QTest::newRow("word wrap: several lines inside") << true << 3;
    QTest::newRow("no wrap: one line, cut at the edge") << false << 1;
}

// The text is far wider than the box of 400 × 300 pixels. Wrapped, it must grow downwards;
// unwrapped, it must be cut at the right edge. In both cases no ink may leave the box.
void tst_Renderer::wrapsOrClipsToItsRect()
{
    QFETCH(bool, wordWrap);
    QFETCH(int, minimumLines);
    const QRect rect(2000, 2000, 4000, 3000);
    const QString text = QStringLiteral("Ísafjörður Þorlákshöfn Egilsstaðir Reykjavík Akureyri");
    const auto report = singleText(rect, text, textStyle(10, Qt::AlignLeft | Qt::AlignTop, wordWrap));
    const QImage image = paint(*report, 0, Scale);
    const QRect box = scaled(rect, Scale);
    const QRect ink = inkBounds(image);
    // QRect::contains() is false for a null rectangle, so a blank page fails here too.
    QVERIFY(box.contains(ink));
    // 10 pt is 10 × 2540 / 72 = 352.8 units, or 35.3 pixels at this scale.
    const qreal lineHeight = 10 * 2540 / 72.0 * Scale;   // at least the font's size per line
    // Three lines have at least two line heights between the top of the first and the bottom of
    // the last: 70.6 pixels. For one line the bound is zero, and the check on the right edge does
    // the work.
    QVERIFY(ink.height() >= (minimumLines - 1) * lineHeight);
    if (!wordWrap)
        QVERIFY2(ink.right() >= box.right() - 1, "the unwrapped line runs to the edge and is cut there");
}

void tst_Renderer::measuredHeightIsPaintedHeight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wordWrap");   // in a width of one and a half words
    QTest::addColumn<int>("lines");

    QTest::newRow("one line") << "Höfn" << false << 1;
    QTest::newRow("LF") << "Höfn\nHöfn" << false << 2;
    QTest::newRow("CR LF") << "Höfn\r\nHöfn" << false << 2;
    // Without wrapping, a lone CR does not end a line; only LF does, with or without a CR before
    // it.
    QTest::newRow("lone CR") << "Höfn\rHöfn" << false << 1;
    QTest::newRow("CR, CR LF") << "Höfn\r\r\nHöfn" << false << 2;
    QTest::newRow("empty line between") << "Höfn\r\n\r\nHöfn" << false << 3;
    // A break at the very end opens one more line, which is empty but counts towards the height.
    QTest::newRow("ends with CR LF") << "Höfn\r\n" << false << 2;
    QTest::newRow("wrapped") << "Höfn Höfn Höfn" << true << 3;
    // The explicit break gives two paragraphs, and each wraps into two lines, as the width holds a
    // single word.
    QTest::newRow("wrapped around CR LF") << "Höfn Höfn\r\nHöfn Höfn" << true << 4;
    // When wrapping is on, the same lone CR is a place where the line may break, so the count
    // differs from the unwrapped row above.
    QTest::newRow("wrapped at a lone CR") << "Höfn\rHöfn" << true << 2;
    QTest::newRow("too long, not wrapped") << "Höfn Höfn Höfn" << false << 1;
}

// Holds the measuring of a text and its painting to the same line count, since a box sized by the
// one is filled by the other. The two styles differ only in alignment, so one font and one
// measured height serve both.
void tst_Renderer::measuredHeightIsPaintedHeight()
{
    QFETCH(QString, text);
    QFETCH(bool, wordWrap);
    QFETCH(int, lines);
    const Style top = textStyle(10, Qt::AlignLeft | Qt::AlignTop, wordWrap);
    const Style bottom = textStyle(10, Qt::AlignLeft | Qt::AlignBottom, wordWrap);
    const QFont font = fontInUnits(top);
    // One word fits into one and a half word widths, while two words with a space between them do
    // not, so each wrapped word takes a line of its own.
    const int width = qCeil(1.5 * QFontMetricsF(font).horizontalAdvance(QStringLiteral("Höfn")));

    // Measured as preparation measures a growing text.
    const LaidOutText measured(text, font, top, width);
    QCOMPARE(measured.lineCount(), lines);
    // Rounded up, so that the box is never shorter than the lines. This adds less than one unit, a
    // tenth of a pixel, well within the one pixel allowed below.
    const QRect rect(2000, 2000, width, qCeil(measured.height()));

    // Painted in a box of just that height, the lines fill it: put at its top or at its
    // bottom, they land in the same place. A line more or less painted than measured
    // would move them a line's height (some 40 pixels here) apart.
    const QRect atTop = inkBounds(paint(*singleText(rect, text, top), 0, Scale));
    const QRect atBottom = inkBounds(paint(*singleText(rect, text, bottom), 0, Scale));
    QVERIFY(!atTop.isNull());
    QVERIFY2(qAbs(atTop.top() - atBottom.top()) <= 1 && qAbs(atTop.bottom() - atBottom.bottom()) <= 1,
             qPrintable(QStringLiteral("top-aligned %1..%2, bottom-aligned %3..%4")
                            .arg(atTop.top()).arg(atTop.bottom()).arg(atBottom.top()).arg(atBottom.bottom())));
    QVERIFY(scaled(rect, Scale).contains(atTop));
}

// The text is empty, so the only colours on the page are the fill, the frame and the white paper.
void tst_Renderer::fillAndFrameSides()
{
    Style style = textStyle(10);
    style.fillColor = QColor(255, 0, 0);
    style.frameColor = QColor(0, 0, 255);
    style.frameSides = FrameLeft | FrameBottom;
    style.frameWidth = 50;   // half a millimetre: 5 px at this scale
    const QRect rect(3000, 3000, 6000, 3000);
    const auto report = singleText(rect, QString(), style);
    const QImage image = paint(*report, 0, Scale);
    const QRect box = scaled(rect, Scale);
    QCOMPARE(image.pixel(box.center()), qRgb(255, 0, 0));
    // The frame is drawn within the rectangle: the outermost column and the last row inside the
    // box already have its colour.
    QCOMPARE(image.pixel(box.left(), box.center().y()), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(box.center().x(), box.bottom()), qRgb(0, 0, 255));
    // No frame on the sides not asked for: the fill reaches them.
    QCOMPARE(image.pixel(box.right() - 3, box.center().y()), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(box.center().x(), box.top() + 3), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(box.right() + 5, box.center().y()), qRgb(255, 255, 255));
}

// Samples single pixels at places worked out from the items' units, with the thickness of the line
// taken from the style's frame width.
void tst_Renderer::lineAndPicture()
{
    PreparedReport report;
    report.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    Style lineStyle;
    lineStyle.frameColor = QColor(0, 128, 0);
    lineStyle.frameWidth = 40;
    const auto lineIndex = report.addStyle(lineStyle);
    const auto plain = report.addStyle(Style());
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 0, 255));
    const auto pictureIndex = report.addPicture(picture);
    report.addItem(Item{1000, 1000, 10000, 0, 0, 0, lineIndex, ItemKind::Line, 0});
    report.addItem(Item{2000, 4000, 4000, 2000, pictureIndex, 0, plain, ItemKind::Picture, 0});
    report.addItem(Item{8000, 4000, 4000, 2000, pictureIndex, 0, plain, ItemKind::Picture, 0});

    const QImage image = paint(report, 0, Scale);
    // The line starts at 1000, 1000 and is 10000 long, so in pixels it runs from 100 to 1100 at
    // row 100, and 600 is its middle. It is 4 pixels thick, so row 110 is clear of it.
    QCOMPARE(image.pixel(600, 100), qRgb(0, 128, 0));
    QCOMPARE(image.pixel(600, 110), qRgb(255, 255, 255));
    // The picture is stretched over its rectangle: left half red, right half blue,
    // and the same picture serves both items.
    for (int x : {200, 800}) {
        // The items cover 200 to 600 and 800 to 1200 pixels across, and 400 to 600 down. Offsets
        // of 50 and 350 fall well inside the left and right halves, away from the middle, where
        // scaling may blend the two colours.
        QCOMPARE(QColor(image.pixel(x + 50, 500)).red() > 200, true);
        QCOMPARE(QColor(image.pixel(x + 350, 500)).blue() > 200, true);
    }
}

void tst_Renderer::totalPagesFilledIn()
{
    // A marked text and the same text with the count written out paint alike.
    const QRect rect(2000, 2000, 8000, 800);
    auto marked = TestReports::invoiceList(3, 1);
    PreparedReport literal;
    literal.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    const auto style = literal.addStyle(TestReports::textStyle(10));
    literal.addText(rect, QStringLiteral("Síða 1 af 3"), style);

    PreparedReport withMarker;
    withMarker.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    withMarker.addText(rect, QStringLiteral("Síða 1 af ") + QChar(TotalPagesMarker),
                       withMarker.addStyle(TestReports::textStyle(10)), HasTotalPages);
    // Two more pages after the text bring the count to three. The text was added while there was
    // one page, so the number has to be filled in when it is painted, not when it is added.
    withMarker.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    withMarker.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    QCOMPARE(paint(withMarker, 0, Scale), paint(literal, 0, Scale));
    // Pages count from 0, so page 2 is the third; its last item is the page number. This checks
    // that text() fills in the count as well as painting does.
    QCOMPARE(marked->text(marked->pageItems(2)[marked->page(2).itemCount - 1]),
             QStringLiteral("Síða 3 af 3"));
}

void tst_Renderer::highlightMarksTheMatch()
{
    const QRect rect(2000, 2000, 10000, 1000);
    const auto report = singleText(rect, QStringLiteral("Akureyri Þórshöfn"), textStyle(12));
    // Item 0 of the page, from character 9, 8 characters long: "Akureyri " with its space takes up
    // 0 to 8.
    const Highlight match{0, 9, 8};   // "Þórshöfn"
    const QImage plain = paint(*report, 0, Scale);
    const QImage marked = paint(*report, 0, Scale, &match);
    const QRect box = scaled(rect, Scale);
    const QRgb mark = qRgb(255, 200, 0);
    // The mark's colour must be absent from the plain page, or the count below would prove
    // nothing.
    QCOMPARE(countPixels(plain, box, mark), 0);
    const int markedPixels = countPixels(marked, box, mark);
    QVERIFY(markedPixels > 100);
    // The mark sits over the second word only: "Akureyri " before it stays unmarked.
    QRect markBounds;
    // Grows the bounds by one pixel at a time; uniting with the null rectangle at the start gives
    // just the first pixel found.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (marked.pixel(x, y) == mark)
                markBounds |= QRect(x, y, 1, 1);
    const QRect ink = inkBounds(plain, box);
    QVERIFY(markBounds.left() > ink.left() + 150);
    QVERIFY(qAbs(markBounds.right() - ink.right()) < 6);
    const Highlight elsewhere{5, 0, 3};   // an item the page does not have
    // A highlight for an item that is not there leaves the page as it is, to the last pixel.
    QCOMPARE(paint(*report, 0, Scale, &elsewhere), plain);
}

void tst_Renderer::itemsOutsideTheClipAreSkipped()
{
    const auto report = TestReports::invoiceList(1, 40);
    QImage image(2100, 2970, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it must be filled before ink can be told from paper.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Set before the page is painted and in the image's own pixels, as the scale is handed to
    // paintPage separately.
    painter.setClipRect(QRect(0, 0, 2100, 100));   // only the top centimetre
    paintPage(*report, 0, painter, Scale);
    painter.end();
    QVERIFY(inkBounds(image).isNull() || inkBounds(image).bottom() < 100);
    // Everything from row 100 down to the last, 2969, must be blank, for which inkBounds gives a
    // null rectangle.
    QCOMPARE(inkBounds(image, QRect(0, 100, 2100, 2870)), QRect());
}

void tst_Renderer::fontSizeInUnits_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<int>("units");

    // With 2540 units to the inch, 10 pt gives 352.8, rounded to 353, and 7.5 pt gives 264.6,
    // rounded to 265. A -1 means that the size is not given in that measure.
    QTest::newRow("10 pt") << -1 << 10.0 << 353;   // 10/72 inch = 3.53 mm
    QTest::newRow("7.5 pt") << -1 << 7.5 << 265;
    QTest::newRow("pixel size is units already") << 400 << -1.0 << 400;
}

void tst_Renderer::fontSizeInUnits()
{
    QFETCH(int, pixelSize);
    QFETCH(qreal, pointSize);
    QFETCH(int, units);
    Style style;
    // A QFont holds its size either in pixels or in points, so only one is set; setPixelSize()
    // must be given more than zero. The fractional setter is needed for 7.5.
    if (pixelSize > 0)
        style.font.setPixelSize(pixelSize);
    else
        style.font.setPointSizeF(pointSize);
    QCOMPARE(fontInUnits(style).pixelSize(), units);
}

void tst_Renderer::longTextIsLaidOutAsFarAsItShows_data()
{
    QTest::addColumn<QString>("piece");   // repeated to a megabyte

    QTest::newRow("words, laid out directly") << QStringLiteral("Staður Þórshöfn ");
    QTest::newRow("punctuated words, through QTextLayout") << QStringLiteral("Þórs-höfn, Vík/Mýrdal; ");
    QTest::newRow("one word, broken anywhere, laid out directly") << QStringLiteral("x");
    // Cyrillic, which the direct way leaves to QTextLayout.
    QTest::newRow("one word, broken anywhere, through QTextLayout") << QStringLiteral("ж");
    QTest::newRow("lines") << QStringLiteral("Höfn\n");
    QTest::newRow("right to left, shaped") << QStringLiteral("مرحبا بالعالم ");
}

// A wrapped text a megabyte long (UTF-16 units), at the top of a box that shows a few of
// its lines: only those lines are laid out (laying out all of it took minutes, as
// QTextLayout breaks a long word in time that grows with the square of its length),
// and they are the lines the whole text has, painted where they were.
void tst_Renderer::longTextIsLaidOutAsFarAsItShows()
{
    QFETCH(QString, piece);
    const QString text = piece.repeated((qsizetype(1) << 20) / piece.size()) + QStringLiteral("Höfn");
    const Style style = textStyle(10, Qt::AlignLeft | Qt::AlignTop, true);
    const QFont font = fontInUnits(style);
    const QRect box(2000, 2000, 5000, 2000);

    const LaidOutText shown(text, font, style, box.width(), box.height());
    const LaidOutText line(QStringLiteral("Höfn"), font, style, box.width());
    QVERIFY(shown.isCut());
    QCOMPARE(shown.lineCount(), qCeil(box.height() / line.height()));
    // The first lines of the whole text are those of a beginning of it long enough to
    // hold them and more.
    const QString beginning = text.first(20000);
    const LaidOutText whole = LaidOutText::laidOutWithQt(beginning, font, style, box.width());
    QVERIFY(whole.lineCount() > shown.lineCount());
    const auto glyphs = [](const LaidOutText &laidOut) {
        QList<QPointF> positions;
        for (const QGlyphRun &run : laidOut.glyphRuns())
            positions += run.positions();
        return positions;
    };
    const QList<QPointF> shownGlyphs = glyphs(shown);
    QVERIFY(!shownGlyphs.isEmpty());
    QCOMPARE(shownGlyphs, glyphs(whole).first(shownGlyphs.size()));

    // Painted, the megabyte looks as the beginning does.
    QCOMPARE(paint(*singleText(box, text, style), 0, Scale), paint(*singleText(box, beginning, style), 0, Scale));
}

void tst_Renderer::longWordsBreakWhereQtBreaksThem_data()
{
    QTest::addColumn<QString>("text");

    // Words of a few letters with, now and then, one of hundreds or thousands: a line
    // may start in a long word, end in one, or hold a word just wider than itself.
    QRandomGenerator random(20270102);
    const auto words = [&random](const QString &letters, const QString &between) {
        QString text;
        while (text.size() < 12000) {
            const int roll = random.bounded(40);
            const int length = roll == 0 ? random.bounded(300, 3000) : roll == 1 ? random.bounded(15, 60)
                                                                              : random.bounded(1, 12);
            for (int i = 0; i < length; ++i)
                text += letters[random.bounded(int(letters.size()))];
            text += between[random.bounded(int(between.size()))];
        }
        return text;
    };
    QTest::newRow("Cyrillic") << words(QStringLiteral("абвгдежзийклмнопрстуфхцчшщъыьэюяЖШЮ"), QStringLiteral("  ,"));
    QTest::newRow("Latin with punctuation")
        << words(QStringLiteral("aábdðeéfghiíjklmnoóprstuúvxyýþæöWM"), QStringLiteral(" -/, "));
    QTest::newRow("Arabic, shaped, right to left")
        << words(QStringLiteral("ابتثجحخدذرزسشصضطظعغفقكلمنهوي"), QStringLiteral(" "));
    QTest::newRow("letters with marks") << words(QStringLiteral("e\u0301o\u0308a"), QStringLiteral(" "));
    QTest::newRow("characters no font has, in pairs") << words(QStringLiteral("\U0001FABF\U0001FAC0a"), QStringLiteral(" "));
}

// A line that starts in a word far wider than itself is broken anywhere from its start,
// which spares measuring the word to its end on every line: the lines are still those
// QTextLayout breaks, breaking at word boundaries or else anywhere, at every width.
void tst_Renderer::longWordsBreakWhereQtBreaksThem()
{
    QFETCH(QString, text);
    const Style style = textStyle(10, Qt::AlignLeft | Qt::AlignTop, true);
    const QFont font = fontInUnits(style);
    for (const qreal width : {700.0, 2500.0, 9000.0, 17000.0}) {
        QTextLayout qt(text, font);
        // Made from the alignment, as the layouts of text items are: that takes the
        // application's direction, where a default QTextOption takes the text's own.
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qt.setTextOption(option);
        qt.beginLayout();
        QList<QPointF> expected;
        qreal y = 0;
        int lines = 0;
        for (QTextLine line = qt.createLine(); line.isValid(); line = qt.createLine(), ++lines) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        qt.endLayout();
        for (int i = 0; i < qt.lineCount(); ++i) {
            for (const QGlyphRun &run : qt.lineAt(i).glyphRuns())
                expected += run.positions();
        }

        const LaidOutText laidOut = LaidOutText::laidOutWithQt(text, font, style, width);
        QList<QPointF> positions;
        for (const QGlyphRun &run : laidOut.glyphRuns())
            positions += run.positions();
        // Runs are merged by font, so where a line takes glyphs from several fonts (a
        // fallback for a character the face lacks) the order differs; the places do not.
        const auto byPlace = [](QPointF a, QPointF b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); };
        std::sort(positions.begin(), positions.end(), byPlace);
        std::sort(expected.begin(), expected.end(), byPlace);
        QCOMPARE(laidOut.lineCount(), lines);
        QCOMPARE(laidOut.height(), y);
        QCOMPARE(positions, expected);
    }
}

void tst_Renderer::hugeGlyphsAreFilledAsOutlines_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");   // what is in it, for a fresh report
    QTest::addColumn<int>("pixelSize");

    // One text holding a character no installed font has (U+070F, Syriac): Qt draws a
    // box for it through its glyph cache at the font's whole pixel size, whatever the
    // painter's scale. 500 pt is the most a template can make; 65,535 units came in a
    // 199-byte file that took 4 GB to show.
    const QString missing = QString(QChar(0x070F));
    QTest::newRow("a missing glyph at 500 pt, from a .frp")
        << QStringLiteral(FRP_DIR "/missing-glyph-500pt.frp") << missing << 17639;
    // The file of that size (frp/missing-glyph-65535-units.frp) is for the reader, which
    // takes sizes only up to what a template can make; painted, the size comes from a
    // report made here.
    QTest::newRow("a missing glyph at 65,535 units") << QString() << missing << 65535;
    QTest::newRow("letters and a missing glyph at 500 pt") << QString() << QStringLiteral("Þ") + missing + QStringLiteral("ö")
                                                          << 17639;
}

// A text whose glyphs would be huge on a raster device is filled as outlines, at every
// zoom the preview has and beyond: the process stays far below the hundreds of
// megabytes a glyph image of that size takes, and the glyphs (the box of a missing one
// too) are drawn where they stand.
void tst_Renderer::hugeGlyphsAreFilledAsOutlines()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    std::shared_ptr<PreparedReport> report;
    if (file.isEmpty()) {
        Style style = textStyle();
        style.font.setPixelSize(pixelSize);
        report = singleText(QRect(1000, 1000, 19000, 27000), text, style);
    } else {
        report = std::make_shared<PreparedReport>(loadPreparedReport(file));   // as the preview opens it
        QCOMPARE(report->text(report->item(0, 0)), text);
        QCOMPARE(report->style(report->item(0, 0).style).font.pixelSize(), pixelSize);
    }
    Renderer renderer;   // one for every zoom, as an open preview has
    for (const int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400, 800}) {
        const qreal scale = percent / 100.0 * 96 / 2540;
        // What a preview window shows of the page, scrolled to where the first glyph's
        // left edge is (for a box, its frame's left side) half way down its box.
        QImage window(600, 600, QImage::Format_ARGB32_Premultiplied);
        window.fill(Qt::white);
        QPainter painter(&window);
        painter.setClipRect(window.rect());
        painter.translate(-(1000 + pixelSize / 16) * scale, -(1000 + qMin(pixelSize, 26000) / 2) * scale);
        renderer.paintPage(*report, 0, painter, scale);
        painter.end();
        QVERIFY2(!inkBounds(window).isNull(), qPrintable(QStringLiteral("nothing drawn at %1%").arg(percent)));
    }
    const qint64 peak = peakResidentKiB();
    QVERIFY2(peak < 200 * 1024, qPrintable(QStringLiteral("peak %1 KiB").arg(peak)));
}

void tst_Renderer::largeTextIsDecoratedAndMarkedAtAnyZoom_data()
{
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("decorated");   // underlined and struck out
    QTest::addColumn<bool>("marked");      // "ö" found

    // Glyphs up to 1024 device pixels come from the glyph cache, as all other text.
    QTest::newRow("36 pt heading at 100%") << 36.0 << 100 << true << false;
    QTest::newRow("36 pt heading at 100%, marked") << 36.0 << 100 << true << true;
    QTest::newRow("72 pt at 800%") << 72.0 << 800 << true << true;
    // Above, they are filled as outlines.
    QTest::newRow("36 pt heading at 3000%") << 36.0 << 3000 << true << false;
    QTest::newRow("36 pt heading at 3000%, marked") << 36.0 << 3000 << true << true;
    QTest::newRow("36 pt plain at 3000%, marked") << 36.0 << 3000 << false << true;
}

// A large text looks as QTextLayout draws it at every zoom: where its glyphs are small
// enough for the glyph cache, pixel for pixel; where they are filled as outlines, with
// its underline and strike-out on the same rows and a found word in the mark's colours.
void tst_Renderer::largeTextIsDecoratedAndMarkedAtAnyZoom()
{
    QFETCH(qreal, pointSize);
    QFETCH(int, percent);
    QFETCH(bool, decorated);
    QFETCH(bool, marked);
    Style style = textStyle(pointSize);
    style.font.setUnderline(decorated);
    style.font.setStrikeOut(decorated);
    const QFont font = fontInUnits(style);
    const QString text = QStringLiteral("Hö");
    const qreal width = 4 * font.pixelSize();
    const qreal scale = percent / 100.0 * 96 / 2540;
    QList<QTextLayout::FormatRange> marks;
    if (marked) {
        QTextLayout::FormatRange mark;
        mark.start = 1;
        mark.length = 1;
        mark.format.setBackground(QColor(255, 200, 0));
        mark.format.setForeground(Qt::black);
        marks.append(mark);
    }
    const QSize size = QSizeF(1.6 * font.pixelSize() * scale, 1.4 * font.pixelSize() * scale).toSize();
    const auto drawn = [&](const std::function<void(QPainter &)> &draw) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(scale, scale);
        painter.setPen(Qt::red);
        draw(painter);
        return image;
    };

    const QImage ours = drawn([&](QPainter &painter) {
        LaidOutText(text, font, style, width).draw(painter, QPointF(0, 0), marks);
    });
    const QImage expected = drawn([&](QPainter &painter) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine().setLineWidth(width);
        layout.endLayout();
        layout.draw(&painter, QPointF(0, 0), marks);
    });

    const bool cached = font.pixelSize() * scale <= 1024;
    if (cached)
        QCOMPARE(ours, expected);
    const QList<int> lines = solidLines(ours);
    const QList<int> expectedLines = solidLines(expected);
    QCOMPARE(lines.size(), decorated ? 2 : 0);
    QCOMPARE(lines.size(), expectedLines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(qAbs(lines[i] - expectedLines[i]) <= 1, qPrintable(QStringLiteral("line at %1, not %2")
                                                                         .arg(lines[i]).arg(expectedLines[i])));
    // Each colour covers about as much as it does in QTextLayout's drawing.
    const QList<QRgb> colours{qRgb(255, 0, 0), qRgb(0, 0, 0), qRgb(255, 200, 0)};
    for (const QRgb colour : colours) {
        const int count = pixelsOf(ours, colour), expectedCount = pixelsOf(expected, colour);
        QCOMPARE(count > 0, colour == colours[0] || marked);
        QVERIFY2(qAbs(count - expectedCount) <= expectedCount / 50,
                 qPrintable(QStringLiteral("%1 pixels of %2, not %3").arg(count).arg(colour, 0, 16).arg(expectedCount)));
    }
}

// Fonts and text painting need a GUI application object, which this macro creates before the tests
// run.
QTEST_MAIN(tst_Renderer)
#include "tst_renderer.moc"
