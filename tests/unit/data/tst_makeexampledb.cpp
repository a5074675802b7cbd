#include "walkrows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// scripts/make-example-db, run as the build runs it, and its database read through the
// data components as the program reads it.
class TestMakeExampleDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void buildsThePostalCodeTable();
    void leavesAnUpToDateDatabaseAlone();
    void rebuildsAStaleDatabase();

private:
    QString runScript();

    QTemporaryDir m_dir;
};

void TestMakeExampleDb::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 program is not installed");
    QVERIFY(m_dir.isValid());
}

// The script's error output; empty when it succeeded.
QString TestMakeExampleDb::runScript()
{
    QProcess script;
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(TOLVIK_SOURCE_DIR "/scripts/make-example-db"), m_dir.path()});
    if (!script.waitForFinished(60000))
        return QStringLiteral("the script did not finish");
    const QString errors = QString::fromUtf8(script.readAllStandardError());
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return errors.isEmpty() ? QStringLiteral("the script failed silently") : errors;
    return {};
}

void TestMakeExampleDb::buildsThePostalCodeTable()
{
    QCOMPARE(runScript(), QString());
    // Only the database: no temporary file left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"db"});

    LoadedInvoiceComponents components(m_dir.filePath(QStringLiteral("db")));
    TSQLQuery &query = components.SQLQuery1;
    // The fields the report's template was made for.
    QCOMPARE(query.FieldDefs(), (QList<TFieldDef>{{QStringLiteral("pcode"), ftString, 255, -1},
                                                {QStringLiteral("name"), ftString, 255, -1}}));
    const QStringList rows = walkRows(query);
    QCOMPARE(rows.size(), 195);
    QCOMPARE(rows.first(), QStringLiteral("101 | Reykjavík"));
    QVERIFY(rows.contains(QStringLiteral("720 | Borgarfjörður eystri")));
    QVERIFY(rows.contains(QStringLiteral("710 | Seyðisfjörður")));
}

void TestMakeExampleDb::leavesAnUpToDateDatabaseAlone()
{
    const QString db = m_dir.filePath(QStringLiteral("db"));
    QCOMPARE(runScript(), QString());
    const QDateTime built = QFileInfo(db).lastModified();
    QCOMPARE(runScript(), QString());
    QCOMPARE(QFileInfo(db).lastModified(), built);
}

void TestMakeExampleDb::rebuildsAStaleDatabase()
{
    const QString db = m_dir.filePath(QStringLiteral("db"));
    {
        QFile stale(db);
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("an old, broken database");
        // Written out now, or the write at close would make the file new again.
        QVERIFY(stale.flush());
        QVERIFY(stale.setFileTime(QDateTime::fromSecsSinceEpoch(0), QFileDevice::FileModificationTime));
    }
    QCOMPARE(runScript(), QString());
    LoadedInvoiceComponents components(db);
    QCOMPARE(walkRows(components.SQLQuery1).size(), 195);
}

QTEST_GUILESS_MAIN(TestMakeExampleDb)
#include "tst_makeexampledb.moc"
