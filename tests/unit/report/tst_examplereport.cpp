// The example template over the example database, through the data layer, as the
// invoice view prepares it: the two must fit each other, and the pages must look right.

#include "data/sqlite3connection.h"
#include "data/sqlquery.h"
#include "data/sqltransaction.h"
#include "report/frreport.h"
#include "report/preparedreport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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
        TSQLite3Connection connection;
        TSQLTransaction transaction;
        QObject window;
        connection.DatabaseName = m_dir.filePath(QStringLiteral("db"));
        transaction.Database = &connection;
        auto *query = new TSQLQuery(&window);
        query->setObjectName(QStringLiteral("SQLQuery1"));
        query->Database = &connection;
        query->Transaction = &transaction;
        query->SQL = QStringList{QStringLiteral("select pcode, name from postalcode")};
        auto *link = new TfrDBDataSet(&window);
        link->DataSet = query;
        auto *report = new TfrReport(&window);
        report->Dataset = link;
        query->Open();

        report->LoadFromFile(QStringLiteral(SOURCE_DIR "/example/reikningur.lrf"));
        QCOMPARE(report->Title, QStringLiteral("Skyndi reikningur"));
        QVERIFY(report->PrepareReport());
        const Report::PreparedReport &pages = *report->EMFPages;
        QVERIFY(pages.pageCount() > 1);

        int rows = 0;
        for (int page = 0; page < pages.pageCount(); ++page) {
            const Report::Page &paper = pages.page(page);
            QCOMPARE(paper.size, QSize(21000, 29700));
            QStringList texts;
            const Report::Item *items = pages.pageItems(page);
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
        const Report::Item *last = pages.pageItems(pages.pageCount() - 1);
        QStringList lastTexts;
        for (std::uint32_t i = 0; i < pages.page(pages.pageCount() - 1).itemCount; ++i)
            lastTexts.append(pages.text(last[i]));
        QVERIFY(lastTexts.contains(QStringLiteral("Fjöldi póstnúmera: %1").arg(rows)));
        QVERIFY(query->Active());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestExampleReport)
#include "tst_examplereport.moc"
