// Amounts as an invoice's database holds them, in REAL, INTEGER and TEXT columns of a
// real SQLite file, read through the data layer and printed by a prepared report as
// the invoice view prepares it: what the bookkeeper reads on the page.

#include "app/invoicecomponents.h"
#include "pagetexts.h"
#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/templatereader.h"
#include "sqlitefixtures.h"
#include "templatexml.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// One row band over the amounts and a footer: `data` prints on every row, `footer`
// once after them. Expressions hold no character that XML would need escaped.
QByteArray amountsTemplate(const QString &data, const QString &footer)
{
    using namespace TemplateXml;
    return document(25, page(band(QStringLiteral("master-data"), text(data, 150), 5, QStringLiteral("frDBDataSet1"))
                             + band(QStringLiteral("master-footer"), text(footer, 150))));
}

// `count` rows of the same REAL, INTEGER and TEXT amount.
QByteArray rows(int count, const char *real, const char *integer, const char *text)
{
    return QByteArray("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ")
        + QByteArray::number(count) + ") INSERT INTO amounts SELECT " + real + ", " + integer + ", '" + text
        + "' FROM n;";
}

} // namespace

class TestAmounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TfrReport::errorBox = [this](const QString &text) { m_boxes.append(text); };
    }

    void printedFromTheDatabase_data()
    {
        QTest::addColumn<QByteArray>("inserts");
        QTest::addColumn<QString>("data");     // printed on the first row
        QTest::addColumn<QString>("footer");   // printed after the rows
        QTest::addColumn<QStringList>("printed");   // the first row's text and the footer's

        const QByteArray tenths = rows(1000, "0.1", "1", "0.1");
        QTest::newRow("SUM of a thousand REAL 0.1") << tenths << "[r]" << "[SUM(r)]" << QStringList{"0,1", "100"};
        QTest::newRow("SUM of a thousand TEXT 0.1") << tenths << "[t]" << "[SUM(t)]" << QStringList{"0.1", "100"};
        QTest::newRow("AVG of REAL 0.1") << tenths << "[r * 3]" << "[AVG(r)]" << QStringList{"0,3", "0,1"};
        QTest::newRow("AVG of TEXT 0.1") << tenths << "[t * 3]" << "[AVG(t)]" << QStringList{"0,3", "0,1"};
        QTest::newRow("the sum compares equal")
            << tenths << "[r + t = 0.2]" << "[IF(SUM(r) = 100, 'já', 'nei')]" << QStringList{"True", "já"};
        QTest::newRow("the sum less 100 is zero") << tenths << "[Line]" << "[SUM(r) - 100] [SUM(t) - SUM(i) / 10]"
                                                  << QStringList{"1", "0 0"};
        QTest::newRow("three INTEGER 999999999999999")
            << rows(3, "999999999999999.0", "999999999999999", "999999999999999") << "[i]"
            << "[SUM(i)] [SUM(r)] [SUM(t)]" << QStringList{"999999999999999", "2999999999999997 2999999999999997 2999999999999997"};
        QTest::newRow("INTEGER 2^53 + 1") << rows(1, "0", "9007199254740993", "9007199254740993") << "[i + 0]"
                                          << "[MAX(i) + 0] [MAX(t) + 0]" << QStringList{"9007199254740993", "9007199254740993 9007199254740993"};
        QTest::newRow("a sum past 64 bits") << rows(7, "0", "9223372036854775807", "9223372036854775807") << "[i]"
                                            << "[SUM(i)] [SUM(t)]" << QStringList{"9223372036854775807", "64563604257983430649 64563604257983430649"};
        QTest::newRow("Round halves of REAL and TEXT")
            << rows(1, "1.005", "-1", "0.285") << "[Round(r, 2)] [Round(t, 2)] [Round(-r, 2)]"
            << "[Round(MAX(r) * MIN(i), 2)]" << QStringList{"1,01 0,29 -1,01", "-1,01"};
        QTest::newRow("FormatFloat of REAL and TEXT")
            << rows(1, "1.005", "1", "1.115") << "[FormatFloat('0.00', r)]" << "[FormatFloat('#,##0.00', MAX(t))]"
            << QStringList{"1,01", "1,12"};
        // A REAL is its shortest decimal: what the file's double reads back as.
        QTest::newRow("a REAL's shortest decimal") << rows(1, "0.1 + 0.2", "0", "0") << "[r]" << "[SUM(r) - 0.3]"
                                                   << QStringList{"0,30000000000000004", "0,00000000000000004"};
        QTest::newRow("a wide REAL prints no exponent") << rows(1, "1e20", "0", "0") << "[r]" << "[SUM(r) / 4]"
                                                        << QStringList{"100000000000000000000", "25000000000000000000"};
        // The literals of an invoice's arithmetic, beside the amounts.
        QTest::newRow("literals add up") << rows(1, "0", "0", "0") << "[0.3 - 0.1 - 0.2] [0.1 + 0.2 = 0.3]"
                                         << "[9007199254740993 + 0] [Round(1.005, 2)] [Round(0.285, 2)] [Round(-1.005, 2)]"
                                         << QStringList{"0 True", "9007199254740993 1,01 0,29 -1,01"};
        QTest::newRow("FormatFloat of literals") << rows(1, "0", "0", "0") << "[FormatFloat('0.00', 1.005)]"
                                                 << "[FormatFloat('#,##0.00', 1.115)]" << QStringList{"1,01", "1,12"};
        QTest::newRow("a quotient prints to 15 digits") << rows(3, "1", "1", "2") << "[i / 3]" << "[SUM(r) / SUM(t)]"
                                                        << QStringList{"0,333333333333333", "0,5"};
    }

    void printedFromTheDatabase()
    {
        QFETCH(QByteArray, inserts);
        QFETCH(QString, data);
        QFETCH(QString, footer);
        QFETCH(QStringList, printed);
        QCOMPARE(prepare(inserts, data, footer), TfrReport::Outcome::Finished);
        QCOMPARE(m_boxes, QStringList());
        QCOMPARE((QStringList{m_texts.first(), m_texts.last()}), printed);
    }

    // A REAL that no Decimal holds stops the report with the calculation error, as any
    // text that cannot be worked out does, rather than print a number it is not.
    void aRealThatDoesNotFitIsACalculationError()
    {
        QCOMPARE(prepare(rows(1, "1e300", "0", "0"), QStringLiteral("[r]"), QStringLiteral("x")), TfrReport::Outcome::Failed);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes.first().contains(QStringLiteral("An error occured during calculating")), qPrintable(m_boxes.first()));
    }

    // A total over a field adds the number it reads from the row's bytes, with no Value
    // made, and leaves to evaluation what it cannot read so; evaluated (evaluateAll),
    // every total prints the same pages or fails for the same reason. Each total over
    // REAL, INTEGER and TEXT amounts, in every scope at once (a group's, the page's and
    // so far, every row, and through a variable), over amounts of every scale with
    // refunds, nulls and sums past 64 bits; texts that are no number or only perhaps one;
    // a REAL that no number holds; and lines enough for groups and pages to turn.
    void totalsAgreeWithTheirEvaluatedTwins_data()
    {
        QTest::addColumn<QByteArray>("inserts");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("finishes");   // or fails, either way alike

        const QByteArray amounts = "INSERT INTO amounts VALUES ('a', 0.1, 1, '0.1'), ('a', -2.5, -3, '-2,50'),"
            " ('a', NULL, NULL, NULL), ('b', 1234.56, 100000, ' 7 '), ('b', 1e-7, 0, '0.000'),"
            " ('b', 123456789012.25, 9223372036854775807, '99999999999999999999.5'), ('c', -0.0, 9223372036854775807, '-18446744073709551616'),"
            " ('c', 0.1 + 0.2, -9223372036854775807, '12'), ('c', 1e20, 5, '0.30');";
        const QByteArray texts = "INSERT INTO amounts VALUES ('a', 1, 1, '5'), ('a', 2, 2, 'abc'), ('a', 3, 3, ''), ('b', 4, 4, '1e5'),"
            " ('b', 5, 5, '12' || char(160)), ('b', 6, 6, 'Þór'), ('c', 7, 7, '" + QByteArray(40, '9') + "'),"
            " ('c', 8, 8, cast(x'31ff' as text)), ('c', 9, 9, ' -3 ');";
        const QByteArray wideReal = "INSERT INTO amounts VALUES ('a', 0.5, 1, '1'), ('a', 1e300, 2, '2');";
        const QByteArray lines = "INSERT INTO amounts WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
            " SELECT i / 70, (i * 7919 % 100000 - 20000) / 100.0, i * 104729 % 2000000 - 500000,"
            " CASE i % 3 WHEN 0 THEN printf('%.2f', (i * 7907 % 300000 - 1000) / 100.0) WHEN 1 THEN printf('%d', i * 31 % 900)"
            " ELSE printf('%.1f', i / 7.0) END FROM n;";
        // Which totals fail, both ways: over texts, SUM and AVG of a text that is no
        // number, and MAX of one with more digits than a number holds, which is compared
        // with the numbers as a number (MIN meets it only beside 'abc', as a text).
        // Over the wide REAL, every total of it, COUNT too: the value is no number.
        const auto failsOverTexts = [](const QString &total) {
            return total == u"SUM(t)" || total == u"AVG(t)" || total == u"MAX(t)";
        };
        const auto failsOverTheWideReal = [](const QString &total) { return total.endsWith(u"(r)"); };
        const auto never = [](const QString &) { return false; };
        const struct
        {
            const char *name;
            QByteArray inserts;
            std::function<bool(const QString &)> fails;
        } data[] = {{"amounts", amounts, never}, {"texts", texts, failsOverTexts},
                    {"a wide REAL", wideReal, failsOverTheWideReal}, {"lines", lines, never}};
        for (const auto &[name, inserts, fails] : data) {
            for (const char *function : {"SUM", "AVG", "MIN", "MAX", "COUNT"}) {
                for (const char *column : {"r", "i", "t"}) {
                    const QString total = QStringLiteral("%1(%2)").arg(QLatin1String(function), QLatin1String(column));
                    QTest::newRow(qPrintable(total + u", " + QLatin1String(name))) << inserts << total << !fails(total);
                }
            }
        }
    }

    void totalsAgreeWithTheirEvaluatedTwins()
    {
        QFETCH(QByteArray, inserts);
        QFETCH(QString, total);
        QFETCH(bool, finishes);
        using namespace TemplateXml;
        const QString inScope = u'[' + total + u']';
        const auto ofPage = [](const QString &totals, const QString &content) {
            return QStringLiteral("<text width=\"100\" height=\"5\" totals=\"%1\"><p>%2</p></text>").arg(totals, content);
        };
        const QString body = QStringLiteral("<variable name=\"Total\">%1</variable>").arg(total)
            + page(band(QStringLiteral("page-header"), ofPage(QStringLiteral("running"), inScope))
                   + group(QStringLiteral("g"), band(QStringLiteral("group-header"), text(QStringLiteral("[g]")))
                                                    + band(QStringLiteral("group-footer"), text(inScope + QStringLiteral(" [Total]"))))
                   + band(QStringLiteral("master-data"), text(QStringLiteral("[Line]")), 5, QStringLiteral("frDBDataSet1"))
                   + band(QStringLiteral("report-summary"), text(inScope + QStringLiteral(" [Total]")))
                   + band(QStringLiteral("page-footer"), ofPage(QStringLiteral("page"), inScope + QStringLiteral(" [Total]"))
                                                             + ofPage(QStringLiteral("running"), QStringLiteral("[Total]"))));
        const Report::TemplateReadResult read = Report::readTemplate(document(27, body));
        QVERIFY(read.tmpl);

        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("db"));
        writeDatabase(db, "CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR);"
                          "CREATE TABLE amounts (g TEXT, r REAL, i INTEGER, t TEXT);" + inserts);
        QStringList printed[2];
        for (const bool evaluateAll : {false, true}) {
            LoadedInvoiceComponents window(db);
            window.SQLQuery1.Close();
            window.SQLQuery1.SQL = QStringList{QStringLiteral("SELECT g, r, i, t FROM amounts")};
            window.SQLQuery1.Open();
            Report::PreparationInput input;
            input.owner = &window;
            input.reportDataSet = &window.frDBDataSet1;
            input.evaluateAll = evaluateAll;
            Report::PreparedReport pages;
            const Report::PreparationResult result = Report::prepare(*read.tmpl, input, pages);
            printed[evaluateAll] = result.outcome == Report::PreparationResult::Outcome::Finished
                ? allTexts(pages)
                : QStringList{QStringLiteral("failed: ") + result.reason};
        }
        QCOMPARE(printed[0], printed[1]);
        QCOMPARE(!printed[0].first().startsWith(QStringLiteral("failed: ")), finishes);
    }

private:
    // Writes the amounts to a database file and prepares the template over them, as
    // the invoice view does; the boxes shown and the texts printed are kept.
    TfrReport::Outcome prepare(const QByteArray &inserts, const QString &data, const QString &footer)
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("db"));
        // The window's own query reads postal codes: the file has that table too.
        writeDatabase(db, "CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR);"
                          "CREATE TABLE amounts (r REAL, i INTEGER, t TEXT);" + inserts);
        const QString lrf = TemplateXml::writeTemplate(dir, QStringLiteral("amounts.lrf"), amountsTemplate(data, footer));

        LoadedInvoiceComponents window(db);
        window.SQLQuery1.Close();
        window.SQLQuery1.SQL = QStringList{QStringLiteral("SELECT r, i, t FROM amounts")};
        window.SQLQuery1.Open();
        window.frReport1.LoadFromFile(lrf);
        m_boxes.clear();
        const TfrReport::Outcome outcome = window.frReport1.PrepareReport();
        m_texts = window.frReport1.PreparedPages() ? allTexts(*window.frReport1.PreparedPages()) : QStringList();
        return outcome;
    }

    QStringList m_texts;
    QStringList m_boxes;
};

QTEST_MAIN(TestAmounts)
#include "tst_amounts.moc"
