#include "report/renderer.h"
#include "report/textcache.h"
#include "report/textlayout.h"
#include "testreports.h"

#include <QImage>
#include <QTest>

using namespace Report;
using TestReports::paint;
using TestReports::singleText;
using TestReports::textStyle;

class tst_TextCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cachedPageIsUncachedPage_data();
    void cachedPageIsUncachedPage();
    void keyTellsLayoutsApart_data();
    void keyTellsLayoutsApart();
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
    // Arabic is shaped even where Latin is not, and runs right to left.
    QTest::newRow("right to left, shaped")
        << singleText(QRect(1000, 1000, 12000, 1200), QStringLiteral("Reykjavík مرحبا بالعالم"), textStyle(14))
        << 0.1 << -1;
}

// What the renderer paints from its cache is what it paints laying every text out anew,
// pixel for pixel, the first time and every time after.
void tst_TextCache::cachedPageIsUncachedPage()
{
    QFETCH(std::shared_ptr<PreparedReport>, report);
    QFETCH(qreal, scale);
    QFETCH(int, markedItem);
    const Highlight match{markedItem, 0, 4};
    const Highlight *highlight = markedItem >= 0 ? &match : nullptr;

    Renderer uncached(0);
    Renderer cached;
    const QImage expected = paint(*report, 0, scale, highlight, &uncached);
    QCOMPARE(paint(*report, 0, scale, highlight, &cached), expected);
    const std::size_t laidOut = cached.texts().misses();
    QVERIFY(laidOut > 0);
    QCOMPARE(paint(*report, 0, scale, highlight, &cached), expected);
    QCOMPARE(cached.texts().misses(), laidOut);
    QCOMPARE(uncached.texts().size(), std::size_t(0));
}

void tst_TextCache::keyTellsLayoutsApart_data()
{
    QTest::addColumn<Style>("other");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("same");   // laid out already: the first one's layout

    const Style base = textStyle(10);
    Style bold = base;
    bold.font.setBold(true);
    Style red = base;
    red.textColor = Qt::red;
    red.fillColor = Qt::yellow;
    QTest::newRow("the same") << base << 3000 << true;
    QTest::newRow("another vertical alignment") << textStyle(10, Qt::AlignLeft | Qt::AlignBottom) << 3000 << true;
    QTest::newRow("other colours") << red << 3000 << true;
    QTest::newRow("another width") << base << 3001 << false;
    QTest::newRow("right-aligned") << textStyle(10, Qt::AlignRight | Qt::AlignTop) << 3000 << false;
    QTest::newRow("wrapped") << textStyle(10, Qt::AlignLeft | Qt::AlignTop, true) << 3000 << false;
    QTest::newRow("bold") << bold << 3000 << false;
    QTest::newRow("larger") << textStyle(11) << 3000 << false;
}

// Whatever moves a text's lines or glyphs is in the key; what is painted around them
// (colours, the vertical place) is not, so it shares the layout.
void tst_TextCache::keyTellsLayoutsApart()
{
    QFETCH(Style, other);
    QFETCH(int, width);
    QFETCH(bool, same);
    const QString text = QStringLiteral("Vestmannaeyjar Þórshöfn");
    const Style base = textStyle(10);

    TextCache cache(Renderer::DefaultTextCacheBytes);
    const QFont baseFont = fontInUnits(base);
    cache.layout(text, baseFont, cache.fontId(baseFont), base, 3000);
    const QFont otherFont = fontInUnits(other);
    const LaidOutText &laidOut = cache.layout(text, otherFont, cache.fontId(otherFont), other, width);
    QCOMPARE(cache.hits(), std::size_t(same ? 1 : 0));
    QCOMPARE(cache.size(), std::size_t(same ? 1 : 2));
    // And the layout handed out is the one that font, style and width give.
    const LaidOutText fresh(text, otherFont, other, width);
    QCOMPARE(laidOut.lineCount(), fresh.lineCount());
    QCOMPARE(laidOut.height(), fresh.height());
    QCOMPARE(laidOut.naturalWidth(), fresh.naturalWidth());
}

void tst_TextCache::keepsWithinItsBudget()
{
    const Style style = textStyle(10);
    const QFont font = fontInUnits(style);
    constexpr std::size_t Budget = 64 * 1024;
    TextCache cache(Budget);
    const int id = cache.fontId(font);
    for (int i = 0; i < 1000; ++i)
        cache.layout(QStringLiteral("Póstnúmer %1").arg(i), font, id, style, 4000);
    QVERIFY2(cache.bytes() <= Budget, qPrintable(QString::number(cache.bytes())));
    QVERIFY(cache.size() > 10);
    QVERIFY(cache.size() < 1000);
    QCOMPARE(cache.misses(), std::size_t(1000));

    // A text larger than the whole budget is still handed out whole, and then given up.
    const QString huge = QStringLiteral("Kirkjubæjarklaustur ").repeated(2000);
    QCOMPARE(cache.layout(huge, font, id, style, 4000).lineCount(), 1);
    cache.layout(QStringLiteral("Vík"), font, id, style, 4000);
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
    const QString header = QStringLiteral("Skyndi reikningur");
    const QString first = QStringLiteral("Póstnúmer 0");
    cache.layout(first, font, id, style, 4000);
    for (int i = 1; i < 1000; ++i) {
        cache.layout(header, font, id, style, 4000);
        cache.layout(QStringLiteral("Póstnúmer %1").arg(i), font, id, style, 4000);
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
