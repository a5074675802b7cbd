// The example template over the example database, through the data layer, as the
// invoice view prepares it: the two must fit each other, and the pages must look right.

#include "app/invoicecomponents.h"
#include "pagetexts.h"
#include "report/frpfile.h"
#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/templatereader.h"
#include "templatexml.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace TemplateXml;

// The window's query, opened again over `sql`.
void requery(LoadedInvoiceComponents &window, const QString &sql)
{
    window.SQLQuery1.Close();
    window.SQLQuery1.SQL = QStringList{sql};
    window.SQLQuery1.Open();
}

// Every item of every page as one line: kind, box, style and text.
QStringList itemLines(const Report::PreparedReport &pages)
{
    QStringList lines;
    for (int page = 0; page < pages.pageCount(); ++page) {
        for (const Report::Item &item : pages.pageItems(page)) {
            lines.append(QStringLiteral("%1: %2 %3 %4 %5 %6 %7 %8")
                             .arg(page)
                             .arg(int(item.kind))
                             .arg(item.x)
                             .arg(item.y)
                             .arg(item.w)
                             .arg(item.h)
                             .arg(item.style)
                             .arg(item.kind == Report::ItemKind::Text ? pages.text(item) : QString::number(item.ref)));
        }
    }
    return lines;
}

} // namespace

class TestExampleReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TfrReport::errorBox = [](const QString &text) { QFAIL(qPrintable(text)); };
        // A copy: the transaction holds a lock on the file while the query is open.
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(EXAMPLE_DB), m_dir.filePath(QStringLiteral("db"))));
    }

    void preparesOverThePostalCodes()
    {
        LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
        TfrReport *report = &window.frReport1;
        TSQLQuery *query = &window.SQLQuery1;
        report->LoadFromFile(QStringLiteral(SOURCE_DIR "/example/reikningur.lrf"));
        QCOMPARE(report->Title, QStringLiteral("Skyndi reikningur"));
        QCOMPARE(report->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *report->PreparedPages();
        QVERIFY(pages.pageCount() > 1);

        int rows = 0;
        for (int page = 0; page < pages.pageCount(); ++page) {
            const Report::Page &paper = pages.page(page);
            QCOMPARE(paper.size, QSize(21000, 29700));
            QStringList texts;
            const std::vector<Report::Item> items = pages.pageItems(page);
            // Every item lies on the paper inside the margins (20, 15, 15, 12 mm).
            for (std::uint32_t i = 0; i < paper.itemCount; ++i) {
                const Report::Item &item = items[i];
                QVERIFY(item.x >= 2000 && item.x + item.w <= 21000 - 1500);
                QVERIFY(item.y >= 1500 && item.y + item.h <= 29700 - 1200);
                if (item.kind == Report::ItemKind::Text)
                    texts.append(pages.text(item));
            }
            QVERIFY(texts.contains(QStringLiteral("Síða %1 af %2").arg(page + 1).arg(pages.pageCount())));
            QVERIFY(texts.contains(QStringLiteral("Póstnúmer")));
            QCOMPARE(texts.contains(QStringLiteral("Yfirlit yfir póstnúmer og staði")), page == 0);
            rows += int(texts.filter(QRegularExpression(QStringLiteral("^\\d{3}$"))).size());
        }
        QCOMPARE(qsizetype(rows), query->RecordCount());
        const std::vector<Report::Item> last = pages.pageItems(pages.pageCount() - 1);
        QStringList lastTexts;
        for (std::uint32_t i = 0; i < pages.page(pages.pageCount() - 1).itemCount; ++i)
            lastTexts.append(pages.text(last[i]));
        QVERIFY(lastTexts.contains(QStringLiteral("Fjöldi póstnúmera: %1").arg(rows)));
        QVERIFY(query->Active());
    }

    // The grouped example: a group for each region (the first digit of the code), headed
    // by its number and count and ending with its count, as a GROUP BY over the same rows
    // gives them; a region running over a page break is headed again on the next page.
    void groupedExampleAgreesWithGroupBy()
    {
        LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
        window.frReport1.LoadFromFile(QStringLiteral(SOURCE_DIR "/example/postnumer-svaedi.lrf"));
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1.PreparedPages();

        TSQLQuery counts(&window);
        counts.Database = &window.DBConnection;
        counts.Transaction = &window.SQLTransaction1;
        counts.SQL = QStringList{QStringLiteral(
            "select substr(pcode, 1, 1) as region, count(*) as n from postalcode group by region order by region")};
        counts.Open();
        QStringList expected;
        qsizetype all = 0;
        for (; !counts.Eof(); counts.Next()) {
            const QString region = counts.FindField(QStringLiteral("region"))->Value().toString();
            const qint64 n = counts.FindField(QStringLiteral("n"))->Value().toLongLong();
            expected << QStringLiteral("Svæði %1 (%2 póstnúmer)").arg(region).arg(n)
                     << QStringLiteral("Póstnúmer á svæðinu: %1").arg(n);
            all += n;
        }
        QVERIFY(expected.size() > 2);

        static const QRegularExpression Row(QStringLiteral("^\\d{3}$"));
        QStringList groups;
        QString openHeader;
        int repeated = 0;
        for (int page = 0; page < pages.pageCount(); ++page) {
            bool headed = false;
            const std::vector<Report::Item> items = pages.pageItems(page);
            for (std::uint32_t i = 0; i < pages.page(page).itemCount; ++i) {
                if (items[i].kind != Report::ItemKind::Text)
                    continue;
                const QString text = pages.text(items[i]);
                if (text.startsWith(QStringLiteral("Svæði "))) {
                    headed = true;
                    if (text == openHeader) {
                        ++repeated;
                        continue;
                    }
                    openHeader = text;
                    groups.append(text);
                } else if (text.startsWith(QStringLiteral("Póstnúmer á svæðinu"))) {
                    openHeader.clear();
                    groups.append(text);
                } else if (Row.match(text).hasMatch()) {
                    QVERIFY2(headed, qPrintable(QStringLiteral("page %1 starts with a row under no header").arg(page + 1)));
                }
            }
        }
        QCOMPARE(groups, expected);
        QVERIFY(repeated > 0);
        QVERIFY(allTexts(pages).contains(QStringLiteral("Fjöldi póstnúmera: %1").arg(all)));

        // The headers' totals were filled in after the headers were added: a file of the
        // pages holds the totals, and opens to the same texts.
        const Report::PreparedReport opened =
            Report::decodePreparedReport(Report::encodePreparedReport(pages), QStringLiteral("svaedi.frp"));
        QCOMPARE(allTexts(opened), allTexts(pages));
        QCOMPARE(opened.textArena(), pages.textArena());
    }

    // The grouped example's page footer counts the codes its page shows and those shown
    // so far, and each later page's header the codes of the pages before: counted here
    // from the rows each page prints. The last page's footer gives the count of all in
    // place of carrying it forward.
    void groupedExampleCountsEachPage()
    {
        LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
        window.frReport1.LoadFromFile(QStringLiteral(SOURCE_DIR "/example/postnumer-svaedi.lrf"));
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1.PreparedPages();
        QVERIFY(pages.pageCount() >= 3);

        static const QRegularExpression Row(QStringLiteral("^\\d{3}$"));
        int before = 0;
        for (int page = 0; page < pages.pageCount(); ++page) {
            QStringList texts;
            const std::vector<Report::Item> items = pages.pageItems(page);
            for (std::uint32_t i = 0; i < pages.page(page).itemCount; ++i) {
                if (items[i].kind == Report::ItemKind::Text)
                    texts.append(pages.text(items[i]));
            }
            const int rows = int(texts.filter(Row).size());
            const bool last = page == pages.pageCount() - 1;
            QCOMPARE(texts.contains(QStringLiteral("Frá fyrri síðu: %1 póstnúmer").arg(before)), page > 0);
            QVERIFY2(texts.contains(QStringLiteral("Á síðunni: %1 póstnúmer").arg(rows)), qPrintable(texts.join(u'|')));
            before += rows;
            QCOMPARE(texts.contains(QStringLiteral("Flutt á næstu síðu: %1").arg(before)), !last);
            QCOMPARE(texts.contains(QStringLiteral("Samtals: %1 póstnúmer").arg(before)), last);
        }
        QCOMPARE(qsizetype(before), window.SQLQuery1.RecordCount());
    }

    // A group's key that is a field, or Copy of one, is read from the query's bytes; it
    // must form the groups that evaluating the same key forms (here forced by If). The
    // rows hold what the bytes make hard: letters of two bytes, a mark joining the last
    // letter of the copy, CR LF, null and empty, a number in a text column (which reads
    // as its digits), invalid UTF-8, and two byte sequences for the same text ("A\xff"
    // reads as "A\uFFFD"). Each group prints its count in its header and its footer.
    void groupKeysFromBytesAgreeWithEvaluation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<int>>("counts");
        const QList<int> byCopy{2, 1, 2, 2, 2, 2, 2, 2, 2};
        const QList<int> byName{2, 1, 2, 2, 3, 2, 3, 2};
        QTest::newRow("Copy of a code, from bytes") << "Copy(pcode, 1, 2)" << byCopy;
        QTest::newRow("Copy of a code, evaluated") << "If(1 = 1, Copy(pcode, 1, 2), '')" << byCopy;
        QTest::newRow("a name, from bytes") << "name" << byName;
        QTest::newRow("a name, evaluated") << "If(1 = 1, name, name)" << byName;
    }

    void groupKeysFromBytesAgreeWithEvaluation()
    {
        QFETCH(QString, key);
        QFETCH(QList<int>, counts);
        const QString file = writeTemplate(
            m_dir, QStringLiteral("groups.lrf"),
            document(26, page(group(key, band(QStringLiteral("group-header"), text(QStringLiteral("h[COUNT()]")))
                                             + band(QStringLiteral("group-footer"), text(QStringLiteral("f[COUNT()]"))))
                              + band(QStringLiteral("master-data"), {}, 5, QStringLiteral("frDBDataSet1")))));

        LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
        window.SQLQuery1.Close();
        window.SQLQuery1.SQL = QStringList{QStringLiteral(
            "select column1 as pcode, column2 as name from (values ('101', 'Reykjavík'), ('102', 'Reykjavík'), ('111', 'Akranes'),"
            " ('ab' || char(769) || 'x', null), ('ab' || char(769) || 'y', null), ('abz', ''), ('ab', ''),"
            " ('Þór', cast(x'41ff' as text)), ('Þóra', cast(x'41ff' as text)), (null, 'A' || char(65533)),"
            " ('', 'Öræfi'), (12, 'Öræfi'), ('12', 12), ('a' || char(13, 10) || 'b', '12'),"
            " ('a' || char(13, 10) || 'c', '12'), (cast(x'6162ff' as text), null), ('abc', null))")};
        window.SQLQuery1.Open();
        window.frReport1.LoadFromFile(file);
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        QStringList expected;
        for (const int count : counts)
            expected << QStringLiteral("h%1").arg(count) << QStringLiteral("f%1").arg(count);
        QCOMPARE(allTexts(*window.frReport1.PreparedPages()), expected);
    }

    // Preparation reads texts and group keys straight from the bytes the query keeps
    // wherever it can; each such shortcut has an evaluated twin, which the preparation
    // takes for every text and key with evaluateAll. Over the example data, and over rows
    // that make the bytes hard (letters of two bytes, a combining mark at the end of a
    // copy, CR LF, null and empty, invalid UTF-8, a number in a text column), both ways
    // print the same items in the same places.
    void shortcutsAgreeWithTheirEvaluatedTwins_data()
    {
        QTest::addColumn<QString>("templateFile");
        QTest::addColumn<QString>("sql");   // empty: the example's own query
        const QString hardRows = QStringLiteral(
            "select column1 as pcode, column2 as name from (values ('101', 'Reykjavík'), ('102', 'Reykjavík'),"
            " ('111', 'Akranes'), ('1' || char(769) || '1', null), ('1' || char(769) || '2', null), ('11z', ''),"
            " ('2Þór', cast(x'41ff' as text)), ('2Þóra', cast(x'41ff' as text)), (null, 'A' || char(65533)),"
            " ('', 'Öræfi'), (12, 'Öræfi'), ('12', 12), ('3' || char(13, 10) || 'b', '12'),"
            " ('3' || char(13, 10) || 'c', '12'), (cast(x'3362ff' as text), null), ('3bc', null))");
        const QStringList templates{QStringLiteral(SOURCE_DIR "/example/reikningur.lrf"),
                                    QStringLiteral(SOURCE_DIR "/example/postnumer-svaedi.lrf"),
                                    QStringLiteral(SOURCE_DIR "/bench/report/grouped.lrf")};
        for (const QString &file : templates) {
            const QString name = QFileInfo(file).completeBaseName();
            QTest::newRow(qPrintable(name + ", the example data")) << file << QString();
            QTest::newRow(qPrintable(name + ", hard rows")) << file << hardRows;
        }
    }

    void shortcutsAgreeWithTheirEvaluatedTwins()
    {
        QFETCH(QString, templateFile);
        QFETCH(QString, sql);
        QFile xml(templateFile);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        const Report::TemplateReadResult read = Report::readTemplate(xml.readAll());
        QVERIFY(read.tmpl);
        QStringList printed[2];
        for (const bool evaluateAll : {false, true}) {
            LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
            if (!sql.isEmpty())
                requery(window, sql);
            Report::PreparationInput input;
            input.owner = &window;
            input.reportDataSet = &window.frDBDataSet1;
            input.now = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
            input.evaluateAll = evaluateAll;
            Report::PreparedReport pages;
            const Report::PreparationResult result = Report::prepare(*read.tmpl, input, pages);
            QCOMPARE(result.outcome, Report::PreparationResult::Outcome::Finished);
            printed[evaluateAll] = itemLines(pages);
        }
        QVERIFY(printed[0].size() > 10);
        QCOMPARE(printed[1], printed[0]);
    }

    // Expressions over the example's columns, which are both text (VARCHAR): what a
    // template writer sees printed on the first row, or in the summary.
    void expressionsOverTheExampleData_data()
    {
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("printed");

        QTest::newRow("+ adds to a code") << "master-data" << "pcode + 1" << "102";
        QTest::newRow("& joins") << "master-data" << "pcode & 1" << "1011";
        QTest::newRow("+ joins to a name") << "master-data" << "name + 1" << "Reykjavík1";
        QTest::newRow("Length counts letters") << "master-data" << "Length(name)" << "9";
        QTest::newRow("Copy counts letters") << "master-data" << "Copy(name, 5, 4)" << "javí";
        QTest::newRow("Copy to past the end") << "master-data" << "Copy(name, 8, 9)" << "ík";
        QTest::newRow("MAX of names, Icelandic order") << "report-summary" << "MAX(name)" << "Öræfi";
        QTest::newRow("MIN of names, Icelandic order") << "report-summary" << "MIN(name)" << "Akranes";
        QTest::newRow("MAX of codes, as numbers") << "report-summary" << "MAX(pcode)" << "902";
    }

    void expressionsOverTheExampleData()
    {
        QFETCH(QString, band);
        QFETCH(QString, expression);
        QFETCH(QString, printed);
        // The rows are walked by a master-data band, which prints nothing when the
        // expression is elsewhere.
        const QString rows = band == u"master-data" ? QString() : TemplateXml::band(QStringLiteral("master-data"), {}, {});
        const QString printing = TemplateXml::band(band, text(QStringLiteral("=[%1]").arg(expression.toHtmlEscaped()), 100));
        const QString file = writeTemplate(m_dir, QStringLiteral("expression.lrf"), document(25, page(rows + printing)));

        LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
        window.frReport1.LoadFromFile(file);
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1.PreparedPages();
        QVERIFY(pages.pageCount() > 0);
        QCOMPARE(pages.text(pages.pageItems(0)[0]), u'=' + printed);
    }

    // The pages print a field's text where the query keeps it instead of a copy: they
    // still read the same once the query has closed, a file of them holds the texts
    // themselves, and a value that is no valid UTF-8, or that holds a noncharacter,
    // prints as it would from a copy.
    void fieldTextsOutliveTheQuery()
    {
        LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
        requery(window, QStringLiteral("select pcode, name from postalcode union all "
                                       "select cast(x'41ff42' as text), 'a' || char(64976) || 'b' union all "
                                       "select null, ''"));
        window.frReport1.LoadFromFile(QStringLiteral(SOURCE_DIR "/example/reikningur.lrf"));
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport pages = *window.frReport1.PreparedPages();   // shares the query's rows
        QVERIFY(pages.sharedBytes() > 0);
        const QStringList texts = allTexts(pages);
        QVERIFY(texts.contains(QStringLiteral("Reykjavík")));
        QVERIFY(texts.contains(QStringLiteral("A\uFFFDB")));
        QVERIFY(texts.contains(QStringLiteral("a\uFDD0b")));

        // The query lets go of its rows, and the report's own pages are prepared again
        // over none, in the memory they had.
        window.SQLQuery1.Close();
        window.SQLQuery1.SQL = QStringList{QStringLiteral("select pcode, name from postalcode where 0")};
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        QCOMPARE(allTexts(pages), texts);

        const QByteArray file = Report::encodePreparedReport(pages);
        const Report::PreparedReport opened = Report::decodePreparedReport(file, QStringLiteral("pages.frp"));
        QCOMPARE(allTexts(opened), texts);
        const QByteArray arena = opened.textArena();
        QCOMPARE(arena, pages.textArena());
        QVERIFY(QByteArrayView(arena).isValidUtf8());
        qsizetype length = 0;
        for (const Report::Item &item : opened.items())
            length += item.kind == Report::ItemKind::Text ? qsizetype(item.length) : 0;
        QCOMPARE(arena.size(), length);
    }

    // Text from the database prints as it is, whatever it holds: the noncharacters
    // U+FDD0 to U+FDD2 are legal in SQLite and in UTF-8, and none of them is taken for
    // the page count or a group's total, by the example template, by Copy or in a group
    // header, on the pages or in a saved file opened again.
    void noncharactersInTheDataPrintAsTheyAre()
    {
        LoadedInvoiceComponents window(m_dir.filePath(QStringLiteral("db")));
        requery(window, QStringLiteral("select '101' as pcode, 'x' || char(64976) || 'y' as name union all "
                                       "select '102', char(64977) || '0' || char(64978) union all "
                                       "select '103', 'ab' || char(64976) || 'c'"));
        const QString xy = QStringLiteral("x\uFDD0y"), total = QStringLiteral("\uFDD1""0\uFDD2"), abc = QStringLiteral("ab\uFDD0c");

        window.frReport1.LoadFromFile(QStringLiteral(SOURCE_DIR "/example/reikningur.lrf"));
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        QStringList texts = allTexts(*window.frReport1.PreparedPages());
        for (const QString &name : {xy, total, abc, QStringLiteral("Síða 1 af 1")})
            QVERIFY2(texts.contains(name), qPrintable(texts.join(u'|')));
        const QString saved = m_dir.filePath(QStringLiteral("noncharacters.frp"));
        Report::savePreparedReport(*window.frReport1.PreparedPages(), saved);
        QCOMPARE(allTexts(Report::loadPreparedReport(saved)), texts);

        const QString file = writeTemplate(
            m_dir, QStringLiteral("noncharacters.lrf"),
            document(26, page(group(QStringLiteral("Copy(pcode, 1, 1)"),
                                    band(QStringLiteral("group-header"), text(QStringLiteral("h [name] [COUNT()]"), 100)))
                              + band(QStringLiteral("master-data"), text(QStringLiteral("[Copy(name, 1, 3)]"), 100)))));
        window.frReport1.LoadFromFile(file);
        QCOMPARE(window.frReport1.PrepareReport(), TfrReport::Outcome::Finished);
        texts = allTexts(*window.frReport1.PreparedPages());
        QCOMPARE(texts, (QStringList{QStringLiteral("h ") + xy + QStringLiteral(" 3"), xy, total, QStringLiteral("ab\uFDD0")}));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestExampleReport)
#include "tst_examplereport.moc"
