// How the prepared pages keep their items and texts: items in chunks, a page's items
// always together, texts of their own and texts in blocks shared with a dataset.

#include "report/preparedreport.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using namespace Report;

namespace {

// Item i of a report carries i in its place, so that one read from the wrong place shows.
Item numbered(std::size_t i)
{
    Item item;
    item.x = int(i);
    item.kind = ItemKind::Rect;
    return item;
}

// A shared block of rows, as a dataset would hand out: its bytes, and the texts in it.
std::shared_ptr<const char[]> block(const QByteArray &bytes)
{
    std::unique_ptr<char[]> data(new char[std::size_t(bytes.size())]);
    std::copy(bytes.cbegin(), bytes.cend(), data.get());
    return std::shared_ptr<const char[]>(std::move(data));
}

QStringList texts(const PreparedReport &report)
{
    QStringList result;
    for (const Item &item : report.items()) {
        if (item.kind == ItemKind::Text)
            result.append(report.text(item));
    }
    return result;
}

} // namespace

class TestPreparedReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pagesKeepTheirItemsTogether_data();
    void pagesKeepTheirItemsTogether();
    void itemsReadBackAsAdded_data();
    void itemsReadBackAsAdded();
    void sharedAndOwnTexts();
    void sharedTextsKeepTheirBytesOnlyWhenUtf8();
    void sharedTextsAreCheckedWhereverALetterFalls_data();
    void sharedTextsAreCheckedWhereverALetterFalls();
    void ownTextsAreTheirUtf8_data();
    void ownTextsAreTheirUtf8();
    void copiesGrowApart();
};

void TestPreparedReport::pagesKeepTheirItemsTogether_data()
{
    QTest::addColumn<std::vector<int>>("pageSizes");
    // Chunks take from 256 up to 32768 items: pages that straddle where a chunk fills up,
    // and pages larger than any chunk.
    QTest::newRow("many small pages") << std::vector<int>(3000, 97);
    QTest::newRow("pages of one item") << std::vector<int>(70000, 1);
    QTest::newRow("empty pages between") << std::vector<int>{0, 300, 0, 0, 5000, 0};
    QTest::newRow("a page larger than a chunk") << std::vector<int>{200, 100000, 30, 40000, 7};
}

void TestPreparedReport::pagesKeepTheirItemsTogether()
{
    QFETCH(std::vector<int>, pageSizes);
    PreparedReport report;
    // Twice: the second time into the memory that reset() kept.
    for (int pass = 0; pass < 2; ++pass) {
        report.reset();
        std::size_t count = 0;
        for (int size : pageSizes) {
            report.beginPage(QSize(100, 100));
            for (int i = 0; i < size; ++i)
                report.addItem(numbered(count++));
        }
        QCOMPARE(report.items().size(), count);
        for (int p = 0; p < report.pageCount(); ++p) {
            const Page &page = report.page(p);
            QCOMPARE(page.itemCount, std::uint32_t(pageSizes[std::size_t(p)]));
            const std::vector<Item> items = report.pageItems(p);
            for (std::uint32_t i = 0; i < page.itemCount; ++i)
                QCOMPARE(items[i].x, int(page.firstItem + i));
        }
        std::size_t walked = 0;
        for (const Item &item : report.items())
            QCOMPARE(item.x, int(walked++));
        QCOMPARE(walked, count);
        for (std::size_t i = 0; i < count; i += 997)
            QCOMPARE(report.items()[i].x, int(i));
    }
}

void TestPreparedReport::itemsReadBackAsAdded_data()
{
    QTest::addColumn<std::vector<Item>>("items");
    using Limits = std::numeric_limits<std::int32_t>;

    // A band of two texts and a line, printed row under row, as data bands are.
    std::vector<Item> rows;
    for (int row = 0; row < 1000; ++row) {
        rows.push_back(Item{1000, 2000 + 450 * row, 1500, 450, std::uint32_t(7 * row), 3, 1, ItemKind::Text, 0});
        rows.push_back(Item{2600, 2000 + 450 * row, 5000, 450, std::uint32_t(7 * row + 3), 4, 2, ItemKind::Text, 0});
        rows.push_back(Item{1000, 2450 + 450 * row, 6600, 0, 0, 0, 3, ItemKind::Line, 0});
    }
    QTest::newRow("the rows of a band") << rows;

    // An item keeps the low half of y, its shape the high half: rows that run on past
    // 655.36 mm (65,536 units) down a long page, and above the page's top, are the same
    // objects at another high half.
    std::vector<Item> longPage;
    for (int row = -20; row < 20; ++row)
        longPage.push_back(Item{1000, 65536 + 450 * row, 1500, 450, std::uint32_t(row + 20), 3, 1, ItemKind::Text, 0});
    for (int row = -3; row < 3; ++row)
        longPage.push_back(Item{1000, 450 * row, 1500, 450, std::uint32_t(row + 60), 3, 1, ItemKind::Text, 0});
    QTest::newRow("rows either side of 655 mm and of the top") << longPage;

    QTest::newRow("texts about as long as the short form holds")
        << std::vector<Item>{Item{0, 0, 10, 10, 5, 0, 0, ItemKind::Text, 0}, Item{0, 10, 10, 10, 5, 65535, 0, ItemKind::Text, 0},
                             Item{0, 20, 10, 10, 5, 65536, 0, ItemKind::Text, 0},
                             Item{0, 30, 10, 10, 5, 0xFFFFFFFFu, 0, ItemKind::Text, 0},
                             Item{0, 40, 10, 10, 9, 65535, 0, ItemKind::Text, 0}};

    QTest::newRow("every kind and flag, far coordinates")
        << std::vector<Item>{Item{Limits::min(), Limits::max(), Limits::max(), Limits::min(), 0xFFFFFFFFu, 2, 0xFFFF,
                                  ItemKind::Picture, 0xFF},
                             Item{-5, -7, -9, -11, 3, 0, 0, ItemKind::Rect, HasTotalPages},
                             Item{-5, -7, -9, -11, 3, 0, 0, ItemKind::Rect, 0},
                             Item{-5, -7, -9, -11, 3, 0, 0, ItemKind::Line, 0}};

    // Each item a shape of its own, more than there are numbers for, between rows that
    // share theirs: past the last number, new shapes are kept whole and old ones still
    // packed.
    std::vector<Item> shapes;
    for (int i = 0; i < 70000; ++i) {
        shapes.push_back(Item{100, i, 200 + i, 450, std::uint32_t(i), 2, 0, ItemKind::Text, 0});
        shapes.push_back(Item{100, i, 50, 450, std::uint32_t(i), 2, 0, ItemKind::Text, 0});
    }
    QTest::newRow("more shapes than can be numbered") << shapes;
}

void TestPreparedReport::itemsReadBackAsAdded()
{
    QFETCH(std::vector<Item>, items);
    const auto compare = [](const ItemList &list, const std::vector<Item> &expected) {
        QCOMPARE(list.size(), expected.size());
        std::vector<Item> page{Item{}};   // replaced, not added to
        list.unpack(0, expected.size(), page);
        std::size_t i = 0;
        for (const Item &item : list) {
            QVERIFY2(item == expected[i] && page[i] == expected[i] && list[i] == expected[i],
                     qPrintable(QStringLiteral("item %1").arg(i)));
            ++i;
        }
    };
    ItemList list;
    for (const Item &item : items)
        list.push(item, 0);
    compare(list, items);
    // Each item replaced by another, so that packed items become whole ones and whole
    // ones packed.
    std::vector<Item> replaced(items.rbegin(), items.rend());
    for (std::size_t i = 0; i < items.size(); ++i)
        list.replace(i, replaced[i]);
    compare(list, replaced);
}

void TestPreparedReport::sharedAndOwnTexts()
{
    // Texts of the report's own and texts in shared blocks, mixed, as a file stores them;
    // a shared text is shown as its bytes read, a noncharacter too; the page-count marker
    // of a text saved by an earlier version is filled in.
    const QByteArray rows = QByteArray("..Reykjavík..") + "A\xff" "B.." + "a\xef\xb7\x90" "b";
    const std::shared_ptr<const char[]> shared = block(rows);
    const auto at = [&rows, &shared](const char *text, qsizetype length) {
        return QByteArrayView(shared.get() + rows.indexOf(text), length);
    };
    PreparedReport report;
    report.beginPage(QSize(100, 100));
    report.addText(QRect(), QStringLiteral("Síða"), 0);
    report.addText(QRect(), at("Reykjavík", qsizetype(qstrlen("Reykjavík"))), shared, std::size_t(rows.size()), 0);
    report.addText(QRect(), QString(), 0);
    report.addText(QRect(), at("A\xff", 3), shared, std::size_t(rows.size()), 0);
    report.addText(QRect(), at("a\xef", 5), shared, std::size_t(rows.size()), 0);
    report.addText(QRect(), QStringLiteral("af %1").arg(QChar(TotalPagesMarker)), 0, HasTotalPages);
    report.beginPage(QSize(100, 100));
    report.addText(QRect(), at("Reykjavík", qsizetype(qstrlen("Reykjavík"))), shared, std::size_t(rows.size()), 0);

    const QStringList expected{QStringLiteral("Síða"), QStringLiteral("Reykjavík"), QString(),
                               QStringLiteral("A\uFFFDB"), QStringLiteral("a\uFDD0b"), QStringLiteral("af 2"),
                               QStringLiteral("Reykjavík")};
    QCOMPARE(texts(report), expected);
    QCOMPARE(report.sharedBytes(), std::size_t(rows.size()));
    QByteArray arena;
    for (const QString &text : expected)
        arena += text.toUtf8();
    arena.replace("af 2", "af \xef\xb7\x90");
    QCOMPARE(report.textArena(), arena);
    QCOMPARE(report.textArenaSize(), std::uint64_t(arena.size()));
}

// A shared text stays as its bytes only when they are UTF-8 as Qt checks it, and is
// otherwise kept as the text they read as: every sequence of one and two bytes, every lead byte of three and four with each
// second byte and a third and fourth at the edges of what may follow, each alone and
// twice over with a letter after.
void TestPreparedReport::sharedTextsKeepTheirBytesOnlyWhenUtf8()
{
    QList<QByteArray> sequences;
    for (int a = 0; a < 256; ++a) {
        sequences.append(QByteArray(1, char(a)));
        for (int b = 0; b < 256; ++b) {
            const QByteArray two = QByteArray(1, char(a)) + char(b);
            sequences.append(two);
            if (a < 0xE0)
                continue;
            for (const char c : {'\x80', '\xBF', '\xC0', 'A'}) {
                sequences.append(two + c);
                if (a >= 0xF0) {
                    for (const char d : {'\x80', '\xBF', 'A'})
                        sequences.append(two + c + d);
                }
            }
        }
    }
    QByteArray rows;
    for (const QByteArray &sequence : std::as_const(sequences))
        rows += sequence + sequence + 'x';
    const std::shared_ptr<const char[]> shared = block(rows);
    PreparedReport report;
    report.beginPage(QSize(100, 100));
    qsizetype at = 0;
    for (const QByteArray &sequence : std::as_const(sequences)) {
        for (const qsizetype length : {sequence.size(), 2 * sequence.size() + 1}) {
            report.addText(QRect(), QByteArrayView(shared.get() + at, length), shared, std::size_t(rows.size()), 0);
        }
        at += 2 * sequence.size() + 1;
    }
    qsizetype i = 0;
    for (const Item &item : report.items()) {
        const QByteArray bytes = sequences[i / 2].repeated(i % 2 ? 2 : 1) + (i % 2 ? "x" : "");
        const QByteArray kept = QByteArrayView(bytes).isValidUtf8() ? bytes : QString::fromUtf8(bytes).toUtf8();
        QVERIFY2(report.textBytes(item) == kept, bytes.toHex(' ').constData());
        ++i;
    }
    QCOMPARE(i, 2 * sequences.size());
}

// The check steps over ASCII eight bytes at a time and goes a letter at a time elsewhere:
// each sequence, behind every length of ASCII or of Icelandic letters up to three words
// of eight and with nothing, one letter or a word after it, starts and ends at every
// place in a word, and a fault in it must show wherever it falls.
void TestPreparedReport::sharedTextsAreCheckedWhereverALetterFalls_data()
{
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<bool>("valid");
    QTest::newRow("two-byte letter") << QByteArray("\xc3\x9e") << true;
    QTest::newRow("two-byte letters back to back") << QByteArray("\xc3\x9e\xc3\xb3\xc3\xb6\xc3\xa1\xc3\x9e") << true;
    QTest::newRow("lowest two-byte letter") << QByteArray("\xc2\x80") << true;
    QTest::newRow("highest two-byte letter") << QByteArray("\xdf\xbf") << true;
    QTest::newRow("three-byte letter") << QByteArray("\xe2\x82\xac") << true;
    QTest::newRow("four-byte letter") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("continuation alone") << QByteArray("\x80") << false;
    QTest::newRow("two-byte letter with a continuation too many") << QByteArray("\xc3\xb3\xb3") << false;
    QTest::newRow("overlong with C0") << QByteArray("\xc0\x80") << false;
    QTest::newRow("overlong with C1") << QByteArray("\xc1\xbf") << false;
    QTest::newRow("lead before ASCII") << QByteArray("\xc3" "A") << false;
    QTest::newRow("lead last") << QByteArray("\xc3") << false;
    QTest::newRow("two leads") << QByteArray("\xc3\xc3\xb3") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("F8 lead") << QByteArray("\xf8\x88\x80\x80\x80") << false;
    QTest::newRow("FF") << QByteArray("\xff") << false;
}

void TestPreparedReport::sharedTextsAreCheckedWhereverALetterFalls()
{
    QFETCH(QByteArray, sequence);
    QFETCH(bool, valid);
    const QByteArray icelandic = QStringLiteral("Þórshöfn á Langanesi").toUtf8();
    QList<QByteArray> texts;
    for (int before = 0; before <= 24; ++before) {
        for (const QByteArray &after : {QByteArray(), QByteArray("x"), QByteArray("Reykjaví")}) {
            texts.append(QByteArray(before, 'a') + sequence + after);
            // Whole letters only: the sequence follows a whole letter.
            qsizetype cut = std::min<qsizetype>(before, icelandic.size());
            while (cut > 0 && cut < icelandic.size() && (static_cast<unsigned char>(icelandic[cut]) & 0xC0) == 0x80)
                --cut;
            texts.append(icelandic.left(cut) + sequence + after);
        }
    }
    QByteArray rows;
    for (const QByteArray &text : std::as_const(texts))
        rows += text;
    const std::shared_ptr<const char[]> shared = block(rows);
    PreparedReport report;
    report.beginPage(QSize(100, 100));
    qsizetype at = 0;
    for (const QByteArray &text : std::as_const(texts)) {
        QCOMPARE(QByteArrayView(text).isValidUtf8(), valid);
        report.addText(QRect(), QByteArrayView(shared.get() + at, text.size()), shared, std::size_t(rows.size()), 0);
        at += text.size();
    }
    qsizetype i = 0;
    for (const Item &item : report.items()) {
        const QByteArray &text = texts[i++];
        const QByteArray kept = valid ? text : QString::fromUtf8(text).toUtf8();
        QVERIFY2(report.textBytes(item) == kept, text.toHex(' ').constData());
    }
    QCOMPARE(i, texts.size());
}

// A text of the report's own is kept as the UTF-8 that QString::toUtf8 gives, which
// files of earlier versions hold: an unpaired surrogate is a '?'.
void TestPreparedReport::ownTextsAreTheirUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QStringLiteral("Page 1");
    QTest::newRow("Icelandic") << QStringLiteral("Síða þrjú, Ærlækjarsel");
    QTest::newRow("three bytes, and the marker") << QStringLiteral("€ %1").arg(QChar(TotalPagesMarker));
    QTest::newRow("a pair of surrogates") << QString::fromUtf16(u"a\U0001F600b");
    QTest::newRow("unpaired surrogates") << QString::fromUtf16(u"\xD800" u"a\xDC00" u"b\xDBFF");
    QTest::newRow("empty") << QString();
}

void TestPreparedReport::ownTextsAreTheirUtf8()
{
    QFETCH(QString, text);
    PreparedReport report;
    report.beginPage(QSize(100, 100));
    report.addText(QRect(), QStringLiteral("before "), 0);
    report.addText(QRect(), text, 0);
    QCOMPARE(report.textArena(), QByteArray("before ") + text.toUtf8());
    QCOMPARE(texts(report).last(), QString::fromUtf8(text.toUtf8()));
}

void TestPreparedReport::copiesGrowApart()
{
    // A copy shares the blocks of rows but not the report's own text: what either adds
    // after the copy is its own.
    const QByteArray rows("Akureyri");
    const std::shared_ptr<const char[]> shared = block(rows);
    PreparedReport original;
    original.beginPage(QSize(100, 100));
    original.addText(QRect(), QStringLiteral("fyrst"), 0);
    original.addText(QRect(), QByteArrayView(shared.get(), rows.size()), shared, std::size_t(rows.size()), 0);
    PreparedReport copy = original;
    original.addText(QRect(), QStringLiteral("frumrit"), 0);
    copy.addText(QRect(), QStringLiteral("afrit"), 0);
    QCOMPARE(texts(original), (QStringList{"fyrst", "Akureyri", "frumrit"}));
    QCOMPARE(texts(copy), (QStringList{"fyrst", "Akureyri", "afrit"}));
    PreparedReport moved = std::move(copy);
    QCOMPARE(texts(moved), (QStringList{"fyrst", "Akureyri", "afrit"}));
}

QTEST_GUILESS_MAIN(TestPreparedReport)
#include "tst_preparedreport.moc"
