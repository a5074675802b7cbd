#include "report/renderer.h"
#include "report/textcache.h"
#include "report/textlayout.h"
#include "testreports.h"

#include <QImage>
#include <QRandomGenerator>
#include <QRawFont>
#include <QTest>

using namespace Report;
using TestReports::paint;
using TestReports::singleText;
using TestReports::textStyle;

namespace {

// A glyph run's contents, for comparing: every glyph with where it goes.
struct Glyphs
{
    QList<quint32> indexes;
    QList<QPointF> positions;
    QList<QRawFont> fonts;   // one per glyph
};

Glyphs glyphsOf(const LaidOutText &text)
{
    Glyphs glyphs;
    for (const QGlyphRun &run : text.glyphRuns()) {
        glyphs.indexes += run.glyphIndexes();
        glyphs.positions += run.positions();
        for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i)
            glyphs.fonts.append(run.rawFont());
    }
    return glyphs;
}

// Words as names and addresses are made of: Icelandic letters in both cases, some other
// Latin ones, digits, now and then punctuation (which wrapped text leaves to QTextLayout),
// one or two spaces between words.
QString randomText(QRandomGenerator &random)
{
    static const QString letters = QStringLiteral("aábdðeéfghiíjklmnoóprstuúvxyýþæöAÁBDÐEÉFGHIÍJKLMNOÓPRSTUÚVXYÝÞÆÖ"
                                                  "cqwzCQWZçàèüßøåÅØñ0123456789");
    static const QString punctuation = QStringLiteral(".,-:/()'&");
    QString text;
    const int words = 1 + int(random.bounded(8));
    for (int w = 0; w < words; ++w) {
        if (w > 0)
            text += random.bounded(5) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
        const int length = 1 + int(random.bounded(12));
        for (int c = 0; c < length; ++c)
            text += letters[random.bounded(letters.size())];
        if (random.bounded(10) == 0)
            text += punctuation[random.bounded(punctuation.size())];
    }
    return text;
}

// A page of texts that all differ, in the styles a report mixes: rows on one line at
// the left and the right, wrapped and centred ones, bold ones.
std::shared_ptr<PreparedReport> distinctTexts()
{
    auto report = std::make_shared<PreparedReport>();
    report->beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    Style bold = textStyle(10, Qt::AlignHCenter, true);
    bold.font.setBold(true);
    const std::uint16_t styles[] = {report->addStyle(textStyle(10)), report->addStyle(textStyle(9, Qt::AlignRight)),
                                    report->addStyle(textStyle(10, Qt::AlignLeft, true)), report->addStyle(bold)};
    QRandomGenerator random(32);
    for (int row = 0; row < 40; ++row) {
        const QString text = QStringLiteral("Staður %1 ").arg(row, 5, 10, QLatin1Char('0')) + randomText(random);
        report->addText(QRect(1500 + 500 * (row % 3), 1500 + 650 * row, 4000 + 600 * (row % 7), 640), text,
                        styles[row % 4]);
    }
    return report;
}

} // namespace

class tst_TextCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cachedPageIsUncachedPage_data();
    void cachedPageIsUncachedPage();
    void directLayoutIsQtLayout_data();
    void directLayoutIsQtLayout();
    void keyTellsLayoutsApart_data();
    void keyTellsLayoutsApart();
    void directTextsAreNotKept();
    void keepsWithinItsBudget();
    void givesUpTheLeastRecentlyPainted();
};

void tst_TextCache::cachedPageIsUncachedPage_data()
{
    QTest::addColumn<std::shared_ptr<PreparedReport>>("report");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("markedItem");   // -1: nothing found on the page

    const auto invoice = TestReports::invoiceList(2, 40);
    // A word too long for its box, wrapped around a line break, right-aligned: the lines
    // break and clip where they did without the cache.
    const auto wrapped = singleText(QRect(2000, 2000, 2600, 2500), QStringLiteral("Höfn í Hornafirði\nKeflavíkurflugvöllur"),
                                    textStyle(12, Qt::AlignRight | Qt::AlignBottom, true));
    const auto centred = singleText(QRect(1000, 5000, 9000, 800), QStringLiteral("Síða 1 af 2"),
                                    textStyle(9, Qt::AlignHCenter | Qt::AlignVCenter));
    QTest::newRow("invoice at 100%") << invoice << 96 / 2540.0 << -1;
    QTest::newRow("invoice at 300%") << invoice << 3 * 96 / 2540.0 << -1;
    QTest::newRow("invoice, a row found") << invoice << 96 / 2540.0 << 9;
    QTest::newRow("wrapped and clipped, right and bottom") << wrapped << 0.1 << -1;
    QTest::newRow("wrapped, a word found") << wrapped << 0.1 << 0;
    QTest::newRow("centred, small") << centred << 0.02 << -1;
    Style decorated = textStyle(14);
    decorated.font.setUnderline(true);
    decorated.font.setStrikeOut(true);
    QTest::newRow("underlined and struck out")
        << singleText(QRect(1000, 1000, 12000, 1200), QStringLiteral("Egilsstaðir"), decorated) << 0.1 << -1;
    Style heading = decorated;
    heading.font.setPointSize(36);
    QTest::newRow("underlined and struck out heading, 36 pt, found, at 100%")
        << singleText(QRect(1000, 1000, 15000, 2000), QStringLiteral("Egilsstaðir"), heading) << 96 / 2540.0 << 0;
    QTest::newRow("distinct texts at 100%") << distinctTexts() << 96 / 2540.0 << -1;
    QTest::newRow("distinct texts at 300%, a row found") << distinctTexts() << 3 * 96 / 2540.0 << 6;
    // Many lines in several fonts (Tifinagh is not in the monospaced face, and no face
    // has the last two), kept as one run per font across the lines; aligned to the
    // bottom, so every line is laid out.
    Style mono = textStyle(10, Qt::AlignLeft | Qt::AlignBottom, true);
    mono.font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    QTest::newRow("many lines in several fonts, bottom")
        << singleText(QRect(1000, 1000, 5000, 20000),
                      QStringLiteral("Reykjavík ⵜⴰⵎⴰⵣⵉⵖⵜ Москва 東京 \U0001FABF ").repeated(30), mono)
        << 0.1 << -1;
    // Arabic is shaped even where Latin is not, and runs right to left.
    QTest::newRow("right to left, shaped")
        << singleText(QRect(1000, 1000, 12000, 1200), QStringLiteral("Reykjavík مرحبا بالعالم"), textStyle(14))
        << 0.1 << -1;
}

// What the renderer paints from its cache, or from texts laid out directly, is what it
// paints laying every text out anew through QTextLayout, pixel for pixel, the first time
// and every time after.
void tst_TextCache::cachedPageIsUncachedPage()
{
    QFETCH(std::shared_ptr<PreparedReport>, report);
    QFETCH(qreal, scale);
    QFETCH(int, markedItem);
    const Highlight match{markedItem, 0, 4};
    const Highlight *highlight = markedItem >= 0 ? &match : nullptr;

    // Every text through QTextLayout, laid out anew: the way the renderer painted before
    // it kept texts or laid any out directly.
    Renderer uncached(0, TextPath::QTextLayoutOnly);
    Renderer cached;
    const QImage expected = paint(*report, 0, scale, highlight, &uncached);
    QCOMPARE(paint(*report, 0, scale, highlight, &cached), expected);
    const std::size_t laidOut = cached.texts().misses();
    QVERIFY(laidOut + cached.texts().direct() > 0);
    QCOMPARE(paint(*report, 0, scale, highlight, &cached), expected);
    QCOMPARE(cached.texts().misses(), laidOut);
    QCOMPARE(uncached.texts().size(), std::size_t(0));
    QCOMPARE(uncached.texts().direct(), std::size_t(0));
}

void tst_TextCache::directLayoutIsQtLayout_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<Style>("style");
    QTest::addColumn<int>("taken");   // at least this many of every hundred laid out directly

    // What the example prints, and rows of the distinct form the benchmarks use.
    const QStringList example = {QStringLiteral("Tolvik Verovidevi"), QStringLiteral("Skyndi reikningur · 2.1.2027"),
                                 QStringLiteral("Yfirlit yfir póstnúmer og staði"), QStringLiteral("Dagsetning: 2.1.2027"),
                                 QStringLiteral("Póstnúmer"), QStringLiteral("Staður"), QStringLiteral("101"),
                                 QStringLiteral("Reykjavík"), QStringLiteral("Vík í Mýrdal"), QStringLiteral("Síða 12 af 2273"),
                                 QStringLiteral("Fjöldi póstnúmera: 195"), QStringLiteral("Staður 01234 Þórshöfn"),
                                 QStringLiteral("Staður 99999 Þórshöfn"), QString()};
    QRandomGenerator random(33);
    QStringList randomTexts;
    for (int i = 0; i < 300; ++i)
        randomTexts.append(randomText(random));

    Style bold = textStyle(10);
    bold.font.setBold(true);
    Style italicWrapped = textStyle(13.5, Qt::AlignRight, true);
    italicWrapped.font.setItalic(true);
    Style serif = textStyle(8, Qt::AlignHCenter, true);
    serif.font.setFamily(QStringLiteral("DejaVu Serif"));
    QTest::newRow("the example, one line") << example << textStyle(10) << 90;
    QTest::newRow("the example, bold, right") << example << [&] { Style s = bold; s.alignment = Qt::AlignRight; return s; }() << 90;
    QTest::newRow("the example, wrapped") << example << textStyle(10, Qt::AlignLeft, true) << 60;
    QTest::newRow("random, one line, centred") << randomTexts << textStyle(10, Qt::AlignHCenter) << 90;
    QTest::newRow("random, one line, right, bold") << randomTexts << [&] { Style s = bold; s.alignment = Qt::AlignRight; return s; }() << 90;
    QTest::newRow("random, wrapped, left") << randomTexts << textStyle(10, Qt::AlignLeft, true) << 60;
    QTest::newRow("random, wrapped, right, italic") << randomTexts << italicWrapped << 60;
    QTest::newRow("random, wrapped, centred, serif") << randomTexts << serif << 60;
}

// Wherever the direct way takes a text, it gives what QTextLayout gives: the same lines,
// the same height and width, the same glyphs in the same font at the same positions, at
// widths from narrower than a word to wider than the text. Positions are compared
// exactly: both add the same fixed-point advances.
void tst_TextCache::directLayoutIsQtLayout()
{
    QFETCH(QStringList, texts);
    QFETCH(Style, style);
    QFETCH(int, taken);
    const QFont font = fontInUnits(style);
    int tried = 0, direct = 0;
    for (const QString &text : texts) {
        const qreal oneLine = LaidOutText::laidOutWithQt(text, font, style, 1e6).naturalWidth();
        for (const qreal width : {300.0, 600.0, 1000.0, 1500.0, 2600.0, 4000.0, 9000.0, std::floor(oneLine), std::ceil(oneLine),
                                  std::floor(oneLine / 2), std::floor(oneLine / 3) + 0.5}) {
            for (const qreal shown : {LaidOutText::AllLines, 500.0}) {
                ++tried;
                const auto fast = LaidOutText::laidOutDirectly(text, font, style, width, shown);
                if (!fast)
                    continue;
                ++direct;
                const LaidOutText twin = LaidOutText::laidOutWithQt(text, font, style, width, shown);
                const QString where = QStringLiteral("\"%1\" in %2, shown %3").arg(text).arg(width).arg(shown);
                const auto differ = [&](const char *what, qreal mine, qreal theirs) {
                    return qPrintable(QStringLiteral("%1: %2 %3 against QTextLayout's %4")
                                          .arg(where, QLatin1String(what)).arg(mine, 0, 'f', 6).arg(theirs, 0, 'f', 6));
                };
                QVERIFY2(fast->isDirect() && !twin.isDirect(), qPrintable(where));
                QVERIFY2(fast->lineCount() == twin.lineCount(), differ("lines", fast->lineCount(), twin.lineCount()));
                QVERIFY2(fast->height() == twin.height(), differ("height", fast->height(), twin.height()));
                QVERIFY2(fast->naturalWidth() == twin.naturalWidth(), differ("width", fast->naturalWidth(), twin.naturalWidth()));
                QVERIFY2(fast->isCut() == twin.isCut(), differ("cut", fast->isCut(), twin.isCut()));
                const Glyphs mine = glyphsOf(*fast), theirs = glyphsOf(twin);
                QVERIFY2(mine.indexes == theirs.indexes, differ("glyphs", mine.indexes.size(), theirs.indexes.size()));
                for (qsizetype i = 0; i < mine.positions.size(); ++i) {
                    QVERIFY2(mine.positions[i].x() == theirs.positions[i].x(), differ("x", mine.positions[i].x(), theirs.positions[i].x()));
                    QVERIFY2(mine.positions[i].y() == theirs.positions[i].y(), differ("y", mine.positions[i].y(), theirs.positions[i].y()));
                }
                QVERIFY2(mine.fonts == theirs.fonts, qPrintable(where));
            }
        }
    }
    // Not a test that passes by taking nothing.
    QVERIFY2(direct * 100 >= taken * tried, qPrintable(QStringLiteral("%1 of %2 laid out directly").arg(direct).arg(tried)));
}

void tst_TextCache::keyTellsLayoutsApart_data()
{
    QTest::addColumn<Style>("other");
    QTest::addColumn<int>("width");
    QTest::addColumn<qreal>("shown");
    QTest::addColumn<bool>("same");   // laid out already: the first one's layout
    const qreal all = LaidOutText::AllLines;

    const Style base = textStyle(10);
    Style bold = base;
    bold.font.setBold(true);
    Style red = base;
    red.textColor = Qt::red;
    red.fillColor = Qt::yellow;
    QTest::newRow("the same") << base << 3000 << all << true;
    QTest::newRow("another vertical alignment") << textStyle(10, Qt::AlignLeft | Qt::AlignBottom) << 3000 << all << true;
    QTest::newRow("other colours") << red << 3000 << all << true;
    QTest::newRow("another width") << base << 3001 << all << false;
    QTest::newRow("right-aligned") << textStyle(10, Qt::AlignRight | Qt::AlignTop) << 3000 << all << false;
    QTest::newRow("wrapped") << textStyle(10, Qt::AlignLeft | Qt::AlignTop, true) << 3000 << all << false;
    QTest::newRow("bold") << bold << 3000 << all << false;
    QTest::newRow("larger") << textStyle(11) << 3000 << all << false;
    QTest::newRow("laid out less far down") << base << 3000 << 400.0 << false;
}

// Whatever moves a text's lines or glyphs is in the key; what is painted around them
// (colours, the vertical place) is not, so it shares the layout.
void tst_TextCache::keyTellsLayoutsApart()
{
    QFETCH(Style, other);
    QFETCH(int, width);
    QFETCH(qreal, shown);
    QFETCH(bool, same);
    // Two lines: a text the cache keeps (one laid out directly it would not keep).
    const QString text = QStringLiteral("Vestmannaeyjar\nÞórshöfn");
    const Style base = textStyle(10);

    TextCache cache(Renderer::DefaultTextCacheBytes);
    const QFont baseFont = fontInUnits(base);
    cache.layout(text, baseFont, cache.fontId(baseFont), base, 3000);
    const QFont otherFont = fontInUnits(other);
    const LaidOutText &laidOut = cache.layout(text, otherFont, cache.fontId(otherFont), other, width, shown);
    QCOMPARE(cache.hits(), std::size_t(same ? 1 : 0));
    QCOMPARE(cache.size(), std::size_t(same ? 1 : 2));
    // And the layout handed out is the one that font, style and width give.
    const LaidOutText fresh(text, otherFont, other, width, shown);
    QCOMPARE(laidOut.lineCount(), fresh.lineCount());
    QCOMPARE(laidOut.height(), fresh.height());
    QCOMPARE(laidOut.naturalWidth(), fresh.naturalWidth());
}

// A text laid out directly costs about what finding it would: it is laid out each time
// and takes none of the budget, which stays with the texts that need QTextLayout.
void tst_TextCache::directTextsAreNotKept()
{
    const Style style = textStyle(10);
    const QFont font = fontInUnits(style);
    TextCache cache(Renderer::DefaultTextCacheBytes);
    const int id = cache.fontId(font);
    for (int i = 0; i < 3; ++i)
        QVERIFY(cache.layout(QStringLiteral("Staður 01234 Þórshöfn"), font, id, style, 9000).isDirect());
    QCOMPARE(cache.direct(), std::size_t(3));
    QCOMPARE(cache.size(), std::size_t(0));
    QCOMPARE(cache.bytes(), std::size_t(0));
    QVERIFY(!cache.layout(QStringLiteral("Staður\n01234"), font, id, style, 9000).isDirect());
    QCOMPARE(cache.size(), std::size_t(1));

    // Asked to lay out every text through QTextLayout, it keeps them all.
    TextCache twin(Renderer::DefaultTextCacheBytes, TextPath::QTextLayoutOnly);
    QVERIFY(!twin.layout(QStringLiteral("Staður 01234 Þórshöfn"), font, id, style, 9000).isDirect());
    QCOMPARE(twin.direct(), std::size_t(0));
    QCOMPARE(twin.size(), std::size_t(1));
}

// The texts of the two tests below hold a line break, which takes them through
// QTextLayout and so into the cache.
void tst_TextCache::keepsWithinItsBudget()
{
    const Style style = textStyle(10);
    const QFont font = fontInUnits(style);
    constexpr std::size_t Budget = 64 * 1024;
    TextCache cache(Budget);
    const int id = cache.fontId(font);
    for (int i = 0; i < 1000; ++i)
        cache.layout(QStringLiteral("Póstnúmer\n%1").arg(i), font, id, style, 4000);
    QVERIFY2(cache.bytes() <= Budget, qPrintable(QString::number(cache.bytes())));
    QVERIFY(cache.size() > 10);
    QVERIFY(cache.size() < 1000);
    QCOMPARE(cache.misses(), std::size_t(1000));

    // A text larger than the whole budget is still handed out whole, and then given up.
    const QString huge = QStringLiteral("Kirkjubæjarklaustur ").repeated(2000) + QStringLiteral("\nVík");
    QCOMPARE(cache.layout(huge, font, id, style, 4000).lineCount(), 2);
    cache.layout(QStringLiteral("Vík\nÍ Mýrdal"), font, id, style, 4000);
    QVERIFY(cache.bytes() <= Budget);
}

// Least recently painted, not first laid out: a page header's words, painted on every
// page, stay while the rows' texts come and go.
void tst_TextCache::givesUpTheLeastRecentlyPainted()
{
    const Style style = textStyle(10);
    const QFont font = fontInUnits(style);
    TextCache cache(32 * 1024);
    const int id = cache.fontId(font);
    const QString header = QStringLiteral("Skyndi\nreikningur");
    const QString first = QStringLiteral("Póstnúmer\n0");
    cache.layout(first, font, id, style, 4000);
    for (int i = 1; i < 1000; ++i) {
        cache.layout(header, font, id, style, 4000);
        cache.layout(QStringLiteral("Póstnúmer\n%1").arg(i), font, id, style, 4000);
    }
    const std::size_t hits = cache.hits();
    QCOMPARE(hits, std::size_t(998));   // the header, every time but the first
    cache.layout(header, font, id, style, 4000);
    QCOMPARE(cache.hits(), hits + 1);
    cache.layout(first, font, id, style, 4000);
    QCOMPARE(cache.hits(), hits + 1);
}

QTEST_MAIN(tst_TextCache)
#include "tst_textcache.moc"
