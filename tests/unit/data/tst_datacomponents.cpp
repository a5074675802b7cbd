#include "data/dataerrors.h"
#include "data/datathread_p.h"
#include "data/sqliteengine.h"
#include "walkrows.h"
#include "memorydataset.h"
#include "sqlitefixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace {

// Whether another connection can write the file at once (no busy time-out): it cannot
// while anything of ours still holds a lock on it.
bool anotherConnectionCanWrite(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const bool ok = sqlite3_exec(db, "CREATE TABLE probe(x); DROP TABLE probe;", nullptr,
                                 nullptr, nullptr)
        == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool canRead(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const bool ok = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                                 nullptr)
        == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QString sqliteProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

// Another process, the sqlite3 program, holding an exclusive lock on a database until
// the holder is destroyed.
class ExclusiveLockHolder
{
public:
    explicit ExclusiveLockHolder(const QString &path)
    {
        m_process.start(sqliteProgram(), {path});
        m_process.waitForStarted();
        m_process.write("BEGIN EXCLUSIVE;\n");
        m_process.waitForBytesWritten();
        // The program's output may sit in its buffer, so the lock is seen from outside:
        // once it is held, not even a read gets through.
        QElapsedTimer timer;
        timer.start();
        while (canRead(path) && timer.elapsed() < 10000)
            QThread::msleep(20);
    }
    ~ExclusiveLockHolder()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

QString kindText(TFieldType type)
{
    switch (type) {
    case ftString: return QStringLiteral("String");
    case ftMemo: return QStringLiteral("Memo");
    case ftBoolean: return QStringLiteral("Boolean");
    case ftLargeint: return QStringLiteral("Largeint");
    case ftFloat: return QStringLiteral("Float");
    case ftBCD: return QStringLiteral("BCD");
    case ftDate: return QStringLiteral("Date");
    case ftTime: return QStringLiteral("Time");
    case ftDateTime: return QStringLiteral("DateTime");
    case ftBlob: return QStringLiteral("Blob");
    case ftUnknown: break;
    }
    return QStringLiteral("Unknown");
}

// "name:Kind(size)" for each field, size only where the kind has one.
QStringList describeFields(const TSQLQuery &query)
{
    QStringList fields;
    for (int i = 0; i < query.FieldCount(); ++i) {
        const TSQLField *field = query.Fields(i);
        QString text = field->FieldName() % u':' % kindText(field->DataType());
        if (field->DataType() == ftString)
            text += u'(' % QString::number(field->Size()) % u')';
        fields.append(text);
    }
    return fields;
}

// The QVariant type a field of each kind must hand to readers such as the report.
QMetaType valueTypeOf(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftMemo: return QMetaType::fromType<QString>();
    case ftBoolean: return QMetaType::fromType<bool>();
    case ftLargeint: return QMetaType::fromType<qint64>();
    case ftFloat:
    case ftBCD: return QMetaType::fromType<double>();
    case ftDate: return QMetaType::fromType<QDate>();
    case ftTime: return QMetaType::fromType<QTime>();
    case ftDateTime: return QMetaType::fromType<QDateTime>();
    case ftBlob: return QMetaType::fromType<QByteArray>();
    case ftUnknown: break;
    }
    return {};
}

// A field whose IsNull() and Value() disagree, or whose value is not of its kind's type,
// named for the failure message; empty when every field of the current row is consistent.
QString inconsistentField(const TSQLQuery &query)
{
    for (int i = 0; i < query.FieldCount(); ++i) {
        const TSQLField *field = query.Fields(i);
        const QVariant value = field->Value();
        if (field->IsNull() != value.isNull())
            return field->FieldName() % QStringLiteral(": IsNull() disagrees with Value()");
        if (!value.isNull() && value.metaType() != valueTypeOf(field->DataType()))
            return field->FieldName() % QStringLiteral(": value of type ")
                % QString::fromLatin1(value.typeName());
    }
    return {};
}

// A failure as the user and the program see it: its message, and for a database error the
// engine's result code and extended result code (0 where the engine reported nothing).
struct Failure
{
    QString message;
    int resultCode = 0;
    int extendedResultCode = 0;

    friend bool operator==(const Failure &, const Failure &) = default;
};

char *toString(const Failure &failure)
{
    return QTest::toString(QStringLiteral("\"%1\" (%2, %3)")
                               .arg(failure.message)
                               .arg(failure.resultCode)
                               .arg(failure.extendedResultCode));
}

Failure failureOf(const EDatabaseError &e)
{
    return {e.message(), e.resultCode(), e.extendedResultCode()};
}

struct Outcome
{
    Failure error;
    QStringList fields;
    QStringList rows;
    QString inconsistency;
};

// Runs the window's start-up, reads every row, and runs the end sequence.
Outcome openAndWalk(const QString &path)
{
    Outcome outcome;
    try {
        LoadedInvoiceComponents components(path);
        TSQLQuery &query = components.SQLQuery1;
        outcome.fields = describeFields(query);
        for (; !query.Eof() && outcome.inconsistency.isEmpty(); query.Next())
            outcome.inconsistency = inconsistentField(query);
        query.First();
        outcome.rows = walkRows(query);
    } catch (const EDatabaseError &e) {
        outcome.error = failureOf(e);
    } catch (const Exception &e) {
        outcome.error = {e.message()};
    }
    return outcome;
}

const QString GoodSchema = QStringLiteral("CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR);");

QByteArray goodTable()
{
    return (GoodSchema
            + QStringLiteral("INSERT INTO postalcode VALUES ('101', 'Reykjavík'), "
                             "('600', 'Akureyri'), ('900', 'Vestmannaeyjar');"))
        .toUtf8();
}

QStringList goodFields()
{
    return {QStringLiteral("pcode:String(255)"), QStringLiteral("name:String(255)")};
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Overwrites, with text that is no page, the page of the file that holds `marker`, as a
// failing disk or a stray write would.
void overwritePageHolding(const QString &path, const QByteArray &marker, int pageSize)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qsizetype at = file.readAll().indexOf(marker);
    QVERIFY2(at >= 0, "the marker is not in the file");
    QVERIFY(file.seek(at / pageSize * pageSize));
    file.write(QByteArray("overwritten ").repeated(pageSize).left(pageSize));
}

const QString InvoiceQuery = QStringLiteral("select pcode, name from postalcode");

// A connection, a transaction and a query on one database, wired by hand for the cases
// about the components themselves (the window's own wiring is InvoiceComponents').
void wireByHand(TSQLite3Connection &connection, TSQLTransaction &transaction, TSQLQuery &query,
                const QString &path, const QString &sql = InvoiceQuery)
{
    connection.setObjectName(QStringLiteral("DBConnection"));
    query.setObjectName(QStringLiteral("SQLQuery1"));
    connection.DatabaseName = path;
    transaction.Database = &connection;
    query.Database = &connection;
    query.Transaction = &transaction;
    query.SQL = QStringList{sql};
}

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestDataComponents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openDatabase_data();
    void openDatabase();
    void missingEngineLibrary_data();
    void missingEngineLibrary();
    void fileUnchangedByAFullRun();
    void otherProcessCannotCommitWhileOpen();
    void secondPassReadsNothing();
    void fetchesAFewRowsAtATime();
    void textBytesFollowTheCursor();
    void fetchFailureIsRaisedOnEveryPass_data();
    void fetchFailureIsRaisedOnEveryPass();
    void constructorFailureLeavesNothingOpen();
    void endSequenceReleasesStepByStep();
    void beginFailureCarriesTheEngineMessage();
    void querySettings_data();
    void querySettings();
    void closeFailureStillClosesTheConnection();
    void fieldDefinitionsAreReadOnly();
    void fieldNamesMatchAsInTheTestDataSet_data();
    void fieldNamesMatchAsInTheTestDataSet();
    void dataLayerBelongsToTheApplicationThread();

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

void TestDataComponents::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("db"));
}

void TestDataComponents::cleanup()
{
    // Every case must leave the engine unloaded: a component that forgot to close would
    // keep it loaded (and the next case's library name unchangeable).
    QCOMPARE(SqliteEngine::useCount(), 0);
    SqliteEngine::setLibraryName(SqliteEngine::defaultLibraryName());
    m_dir.reset();
}

void TestDataComponents::openDatabase_data()
{
    QTest::addColumn<QByteArray>("schema");     // SQL that builds "db"; null for no database
    QTest::addColumn<QByteArray>("rawFile");    // bytes to write as "db" instead
    QTest::addColumn<bool>("lockedByAnotherProcess");
    QTest::addColumn<Failure>("error");         // none when the start-up succeeds
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("rows");

    const QByteArray none;
    const QStringList noRows;

    QTest::newRow("good table") << goodTable() << none << false << Failure() << goodFields()
                                << QStringList{"101 | Reykjavík", "600 | Akureyri",
                                               "900 | Vestmannaeyjar"};
    QTest::newRow("empty table") << GoodSchema.toUtf8() << none << false << Failure()
                                 << goodFields() << noRows;
    QTest::newRow("no file") << none << none << false
                             << Failure{"DBConnection : unable to open database file", SQLITE_CANTOPEN, SQLITE_CANTOPEN} << QStringList()
                             << noRows;
    QTest::newRow("file that is not a database")
        << none << QByteArray("pcode,name\n101,Reykjavík\n").repeated(20) << false
        << Failure{"file is not a database", SQLITE_NOTADB, SQLITE_NOTADB} << QStringList() << noRows;
    // An empty file is a valid, empty database to the engine.
    QTest::newRow("empty file") << none << QByteArray("") << false
                                << Failure{"no such table: postalcode", SQLITE_ERROR, SQLITE_ERROR} << QStringList() << noRows;
    QTest::newRow("no postalcode table")
        << QByteArray("CREATE TABLE postalcodes (pcode VARCHAR, name VARCHAR);") << none
        << false << Failure{"no such table: postalcode", SQLITE_ERROR, SQLITE_ERROR} << QStringList() << noRows;
    QTest::newRow("no name column")
        << QByteArray("CREATE TABLE postalcode (pcode VARCHAR, town VARCHAR);") << none
        << false << Failure{"no such column: name", SQLITE_ERROR, SQLITE_ERROR} << QStringList() << noRows;
    QTest::newRow("view named postalcode")
        << QByteArray("CREATE TABLE places (code VARCHAR(3), town TEXT, extra INTEGER);"
                      "INSERT INTO places VALUES ('101', 'Reykjavík', 1);"
                      "CREATE VIEW postalcode AS SELECT code AS pcode, town AS name FROM places;")
        << none << false << Failure()
        << QStringList{"pcode:String(3)", "name:Memo"} << QStringList{"101 | Reykjavík"};
    QTest::newRow("VARCHAR(3) holding 5 bytes")
        << QByteArray("CREATE TABLE postalcode (pcode VARCHAR(3), name VARCHAR);"
                      "INSERT INTO postalcode VALUES ('12345', 'Hella');")
        << none << false << Failure() << QStringList{"pcode:String(3)", "name:String(255)"}
        << QStringList{"123 | Hella"};
    // Þ and ó are two bytes each: three bytes end inside the ó, so only Þ is kept; four
    // bytes end exactly after it.
    QTest::newRow("VARCHAR(3) and VARCHAR(4) holding Þórshöfn")
        << QByteArray("CREATE TABLE postalcode (pcode VARCHAR(3), name VARCHAR(4));"
                      "INSERT INTO postalcode VALUES ('Þórshöfn', 'Þórshöfn');")
        << none << false << Failure() << QStringList{"pcode:String(3)", "name:String(4)"}
        << QStringList{"Þ | Þó"};
    QTest::newRow("declared lengths past the limit and none")
        << QByteArray("CREATE TABLE postalcode (pcode CHAR(100000), name NVARCHAR);"
                      "INSERT INTO postalcode VALUES ('101', 'Reykjavík');")
        << none << false << Failure()
        << QStringList{"pcode:String(8192)", "name:String(255)"} << QStringList{"101 | Reykjavík"};
    QTest::newRow("TEXT holding 10,000 bytes")
        << (QByteArray("CREATE TABLE postalcode (pcode VARCHAR, name TEXT);"
                       "INSERT INTO postalcode VALUES ('701', '")
            + QByteArray("ð").repeated(5000) + "');")
        << none << false << Failure() << QStringList{"pcode:String(255)", "name:Memo"}
        << QStringList{"701 | " + QString(5000, u'ð')};
    QTest::newRow("null name")
        << (GoodSchema + "INSERT INTO postalcode VALUES ('101', NULL), ('102', '');").toUtf8()
        << none << false << Failure() << goodFields()
        << QStringList{"101 | <null>", "102 | "};
    // Typeless columns take their kind from the first row; later rows are read as that kind.
    QTest::newRow("typeless columns, integer and real first")
        << QByteArray("CREATE TABLE postalcode (pcode, name);"
                      "INSERT INTO postalcode VALUES (101, 2.5), (102, 3);")
        << none << false << Failure() << QStringList{"pcode:Largeint", "name:Float"}
        << QStringList{"101 | 2.5", "102 | 3"};
    QTest::newRow("typeless columns, text and null first")
        << QByteArray("CREATE TABLE postalcode (pcode, name);"
                      "INSERT INTO postalcode VALUES ('101', NULL), ('102', 'Garðabær');")
        << none << false << Failure() << goodFields()
        << QStringList{"101 | <null>", "102 | Garðabær"};
    QTest::newRow("unknown declared type, typeless empty table")
        << QByteArray("CREATE TABLE postalcode (pcode WHATEVER, name);") << none << false
        << Failure() << goodFields() << noRows;
    QTest::newRow("Icelandic text unchanged")
        << (GoodSchema
            + "INSERT INTO postalcode VALUES ('710', 'Seyðisfjörður'), ('400', 'Ísafjörður'),"
              "('720', 'Borgarfjörður eystri'), ('ÆÖÞ', 'æðardúnn ÐÞÆÖÁÉÍÓÚÝ');")
               .toUtf8()
        << none << false << Failure() << goodFields()
        << QStringList{"710 | Seyðisfjörður", "400 | Ísafjörður", "720 | Borgarfjörður eystri",
                       "ÆÖÞ | æðardúnn ÐÞÆÖÁÉÍÓÚÝ"};
    QTest::newRow("date and date-time columns")
        << QByteArray("CREATE TABLE postalcode (pcode DATE, name DATETIME);"
                      "INSERT INTO postalcode VALUES ('2024-02-29', '2024-02-29 13:45:30'),"
                      "(2460370.5, julianday('2000-01-01 06:00:00')), ('not a date', 'x');")
        << none << false << Failure() << QStringList{"pcode:Date", "name:DateTime"}
        << QStringList{"2024-02-29 | 2024-02-29 13:45:30", "2024-03-01 | 2000-01-01 06:00:00",
                       "<null> | <null>"};
    QTest::newRow("time and numeric columns")
        << QByteArray("CREATE TABLE postalcode (pcode TIME, name NUMERIC(10,2));"
                      "INSERT INTO postalcode VALUES ('07:05:09', 12.5), ('23:59', '7');")
        << none << false << Failure() << QStringList{"pcode:Time", "name:BCD"}
        << QStringList{"07:05:09 | 12.5", "23:59:00 | 7"};
    QTest::newRow("boolean and blob columns")
        << QByteArray("CREATE TABLE postalcode (pcode BOOLEAN, name BLOB);"
                      "INSERT INTO postalcode VALUES (1, x'00ff'), (0, NULL);")
        << none << false << Failure() << QStringList{"pcode:Boolean", "name:Blob"}
        << QStringList{"True | (BLOB)", "False | <null>"};
    QTest::newRow("step fails at the first row")
        << QByteArray("CREATE VIEW postalcode AS "
                      "SELECT '101' AS pcode, abs(-9223372036854775807 - 1) AS name;")
        << none << false << Failure{"integer overflow", SQLITE_ERROR, SQLITE_ERROR} << QStringList() << noRows;
    // The opening fetches the first rows, so a failure among them fails the opening too.
    QTest::newRow("step fails at the second row")
        << QByteArray("CREATE VIEW postalcode AS SELECT '101' AS pcode, 'Reykjavík' AS name "
                      "UNION ALL SELECT '102', abs(-9223372036854775807 - 1);")
        << none << false << Failure{"integer overflow", SQLITE_ERROR, SQLITE_ERROR} << QStringList() << noRows;
    QTest::newRow("locked by another process")
        << goodTable() << none << true << Failure{"database is locked", SQLITE_BUSY, SQLITE_BUSY} << QStringList() << noRows;
}

void TestDataComponents::openDatabase()
{
    QFETCH(QByteArray, schema);
    QFETCH(QByteArray, rawFile);
    QFETCH(bool, lockedByAnotherProcess);
    QFETCH(Failure, error);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, rows);

    if (!schema.isNull())
        writeDatabase(m_path, schema);
    if (!rawFile.isNull()) {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rawFile);
    }
    const bool fileExisted = QFileInfo::exists(m_path);
    std::unique_ptr<ExclusiveLockHolder> lock;
    if (lockedByAnotherProcess) {
        if (sqliteProgram().isEmpty())
            QSKIP("the sqlite3 program is not installed");
        lock = std::make_unique<ExclusiveLockHolder>(m_path);
        QVERIFY(!canRead(m_path));
    }

    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = openAndWalk(m_path);
    // No busy time-out and no retry: a locked file fails at once, not after some wait.
    // The bound is far above a real open and far below any wait worth having.
    QVERIFY2(timer.elapsed() < 3000, "the open waited for the lock");
    lock.reset();

    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.fields, fields);
    QCOMPARE(outcome.rows, rows);
    QVERIFY2(outcome.inconsistency.isEmpty(), qPrintable(outcome.inconsistency));

    // A missing file stays missing; an existing one is left free for others to write,
    // whichever step failed: nothing of ours still holds it.
    QCOMPARE(QFileInfo::exists(m_path), fileExisted);
    if (fileExisted && !rawFile.startsWith("pcode"))
        QVERIFY(anotherConnectionCanWrite(m_path));
}

void TestDataComponents::missingEngineLibrary_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("no file") << false;
    QTest::newRow("good file") << true;
}

void TestDataComponents::missingEngineLibrary()
{
    QFETCH(bool, fileExists);
    if (fileExists)
        writeDatabase(m_path, goodTable());
    const QByteArray before = fileBytes(m_path);
    SqliteEngine::setLibraryName(QStringLiteral("libsqlite3-not-installed.so.0"));

    const Outcome outcome = openAndWalk(m_path);

    QCOMPARE(outcome.error, Failure{"Can not load SQLite client library "
                                    "\"libsqlite3-not-installed.so.0\". Check your installation."});
    QCOMPARE(QFileInfo::exists(m_path), fileExists);
    QCOMPARE(fileBytes(m_path), before);
}

void TestDataComponents::fileUnchangedByAFullRun()
{
    writeDatabase(m_path, goodTable());
    const QByteArray before = fileBytes(m_path);
    const QDateTime modifiedBefore = QFileInfo(m_path).lastModified();
    {
        LoadedInvoiceComponents components(m_path);
        QCOMPARE(walkRows(components.SQLQuery1).size(), 3);
        components.SQLQuery1.First();
        QCOMPARE(walkRows(components.SQLQuery1).size(), 3);
    }
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(QFileInfo(m_path).lastModified(), modifiedBefore);
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-journal")));
}

void TestDataComponents::otherProcessCannotCommitWhileOpen()
{
    if (sqliteProgram().isEmpty())
        QSKIP("the sqlite3 program is not installed");
    writeDatabase(m_path, goodTable());
    const auto insertFromAnotherProcess = [this] {
        QProcess sqlite;
        sqlite.start(sqliteProgram(),
                     {m_path, QStringLiteral("INSERT INTO postalcode VALUES ('999', 'Prófun');")});
        sqlite.waitForFinished();
        return std::pair(sqlite.exitCode(), QString::fromUtf8(sqlite.readAllStandardError()));
    };
    {
        LoadedInvoiceComponents components(m_path);
        const auto [exitCode, stderrText] = insertFromAnotherProcess();
        QVERIFY(exitCode != 0);
        QVERIFY2(stderrText.contains(QStringLiteral("database is locked")), qPrintable(stderrText));
        // Reading is still open to others.
        QVERIFY(canRead(m_path));
    }
    const auto [exitCode, stderrText] = insertFromAnotherProcess();
    QVERIFY2(exitCode == 0, qPrintable(stderrText));
}

void TestDataComponents::secondPassReadsNothing()
{
    writeDatabase(m_path, goodTable());
    LoadedInvoiceComponents components(m_path);
    TSQLQuery &query = components.SQLQuery1;
    const QStringList firstPass = walkRows(query);
    QCOMPARE(firstPass.size(), 3);

    const qint64 steps = TSQLQuery::stepCalls();
    query.First();
    QCOMPARE(walkRows(query), firstPass);
    query.Prior();
    QCOMPARE(query.Fields(1)->DisplayText(), QStringLiteral("Akureyri"));
    query.Open(); // already open: must not run the statement again
    QCOMPARE(TSQLQuery::stepCalls(), steps);
}

namespace {

// Whether the current row's name, as TextBytes hands it out, is the text its value reads
// as and lies inside the block handed out with it; a null name has no bytes.
bool nameBytesHold(const TSQLQuery &query)
{
    const TField *name = query.Fields(1);
    StoredText bytes;
    if (!name->TextBytes(bytes))
        return name->IsNull();
    const char *start = bytes.block->get();
    return QString::fromUtf8(bytes.utf8) == name->DisplayText() && bytes.utf8.data() >= start
        && bytes.utf8.data() + bytes.utf8.size() <= start + bytes.blockSize;
}

} // namespace

// The row a field reads is decoded once, when a field first asks: moving on, moving back,
// going to the first row and fetching more rows (into blocks of their own, past the
// first few) must each make the fields read the row the cursor is on.
void TestDataComponents::textBytesFollowTheCursor()
{
    writeDatabase(m_path,
                  GoodSchema.toUtf8()
                      + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                        " INSERT INTO postalcode SELECT printf('%03d', i), CASE WHEN i % 7 = 0 THEN NULL"
                        " ELSE 'Staður ' || substr('ÞÓRSHÖFNÁLANGANESIÐÆ', 1, i % 20) || i END FROM n;");
    LoadedInvoiceComponents components(m_path);
    TSQLQuery &query = components.SQLQuery1;
    int row = 0;
    for (query.First(); !query.Eof(); query.Next(), ++row)
        QVERIFY2(nameBytesHold(query), qPrintable(QStringLiteral("forward, row %1").arg(row)));
    QCOMPARE(row, 3000);
    for (int back = 1; back < 200; ++back) {
        query.Prior();
        QVERIFY2(nameBytesHold(query), qPrintable(QStringLiteral("back, row %1").arg(2999 - back)));
        QCOMPARE(query.Fields(0)->DisplayText().toInt(), 3000 - back);
    }
    query.First();
    QVERIFY(nameBytesHold(query));
    QCOMPARE(query.Fields(1)->DisplayText(), QStringLiteral("Staður Þ1"));
    query.Next();
    QVERIFY(nameBytesHold(query));
    QCOMPARE(query.Fields(1)->DisplayText(), QStringLiteral("Staður ÞÓ2"));
}

void TestDataComponents::fetchesAFewRowsAtATime()
{
    writeDatabase(m_path,
                  GoodSchema.toUtf8()
                      + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                        " INSERT INTO postalcode SELECT printf('%03d', i), 'Staður ' || i FROM n;");
    LoadedInvoiceComponents components(m_path);
    TSQLQuery &query = components.SQLQuery1;
    // Opening fetches the first few rows only; the rest come as the cursor moves on.
    QVERIFY(query.RecordCount() > 0);
    QVERIFY(query.RecordCount() < 100);
    const QStringList rows = walkRows(query);
    QCOMPARE(rows.size(), 1000);
    QCOMPARE(query.RecordCount(), 1000);
    QCOMPARE(rows.last(), QStringLiteral("1000 | Staður 1000"));
}

void TestDataComponents::fetchFailureIsRaisedOnEveryPass_data()
{
    QTest::addColumn<QByteArray>("schema");
    QTest::addColumn<QByteArray>("overwritePageOf"); // text of the row whose page is damaged
    QTest::addColumn<int>("rowsRead");               // before the failure
    QTest::addColumn<Failure>("error");

    // Rows 1 to 60; the view's expression overflows at one of them.
    const auto failingView = [](int row) -> QByteArray {
        return "CREATE TABLE numbers (i INTEGER);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
               " INSERT INTO numbers SELECT i FROM n;"
               "CREATE VIEW postalcode AS SELECT i AS pcode, "
               "abs(CASE WHEN i = " + QByteArray::number(row)
            + " THEN -9223372036854775807 - 1 ELSE i END) AS name FROM numbers;";
    };
    const Failure overflow{"integer overflow", SQLITE_ERROR, SQLITE_ERROR};
    QTest::newRow("view fails at row 26") << failingView(26) << QByteArray() << 25 << overflow;
    QTest::newRow("view fails at row 50, packets later")
        << failingView(50) << QByteArray() << 49 << overflow;
    // Small pages and long rows: each row has a page of its own, so overwriting the page
    // that holds row 26 damages that row alone.
    QTest::newRow("overwritten page at row 26")
        << QByteArray("PRAGMA page_size = 512;"
                      "CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
                      " INSERT INTO postalcode SELECT printf('%03d', i),"
                      " printf('Staður %03d ', i) || replace(zeroblob(300), x'00', '.') FROM n;")
        << QByteArray("Staður 026 ") << 25
        << Failure{"database disk image is malformed", SQLITE_CORRUPT, SQLITE_CORRUPT};
}

void TestDataComponents::fetchFailureIsRaisedOnEveryPass()
{
    QFETCH(QByteArray, schema);
    QFETCH(QByteArray, overwritePageOf);
    QFETCH(int, rowsRead);
    QFETCH(Failure, error);
    writeDatabase(m_path, schema);
    if (!overwritePageOf.isEmpty())
        overwritePageHolding(m_path, overwritePageOf, 512);

    LoadedInvoiceComponents components(m_path);
    TSQLQuery &query = components.SQLQuery1;
    qint64 stepsAfterFirstPass = 0;
    // Every pass, not only the first, stops at the failure with the engine's message:
    // the rows before it are never offered as the whole result.
    for (int pass = 1; pass <= 3; ++pass) {
        query.First();
        int rows = 0;
        Failure raised;
        try {
            for (; !query.Eof(); query.Next())
                ++rows;
        } catch (const EDatabaseError &e) {
            raised = failureOf(e);
        }
        QCOMPARE(raised, error);
        QCOMPARE(rows, rowsRead);
        QVERIFY(!query.Eof());
        QCOMPARE(query.Fields(0)->DisplayText().toInt(), rowsRead);
        if (pass == 1)
            stepsAfterFirstPass = TSQLQuery::stepCalls();
    }
    // The statement is not stepped again after its failure (that would start it over).
    QCOMPARE(TSQLQuery::stepCalls(), stepsAfterFirstPass);
    QCOMPARE(query.RecordCount(), rowsRead);
}

void TestDataComponents::constructorFailureLeavesNothingOpen()
{
    // A failure thrown from a later loading step, after the database is open, the
    // transaction begun and the query's shared lock taken: the members already built are
    // destroyed in reverse order and must release all of it.
    writeDatabase(m_path, goodTable());
    struct FailingWindow
    {
        explicit FailingWindow(const QString &path)
            : components(path)
        {
            throw EDatabaseError(QStringLiteral("later step failed"));
        }
        LoadedInvoiceComponents components;
    };
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, FailingWindow{m_path});
    QVERIFY(anotherConnectionCanWrite(m_path));
}

void TestDataComponents::endSequenceReleasesStepByStep()
{
    writeDatabase(m_path, goodTable());
    // Each component owned apart, so that each can go on its own.
    auto DBConnection = std::make_unique<TSQLite3Connection>();
    auto SQLQuery1 = std::make_unique<TSQLQuery>();
    auto SQLTransaction1 = std::make_unique<TSQLTransaction>();
    wireByHand(*DBConnection, *SQLTransaction1, *SQLQuery1, m_path);
    SQLQuery1->Open();
    QVERIFY(SQLQuery1->Active());
    QVERIFY(!anotherConnectionCanWrite(m_path));

    // The transaction goes first: it closes the query and rolls back, which gives up the
    // shared lock although the connection stays open.
    SQLTransaction1.reset();
    QVERIFY(!SQLQuery1->Active());
    QVERIFY(DBConnection->Connected());
    QVERIFY(anotherConnectionCanWrite(m_path));

    SQLQuery1.reset();
    QCOMPARE(SqliteEngine::useCount(), 1);
    DBConnection.reset();
    QCOMPARE(SqliteEngine::useCount(), 0);
}

void TestDataComponents::beginFailureCarriesTheEngineMessage()
{
    writeDatabase(m_path, goodTable());
    LoadedInvoiceComponents components(m_path);
    // A second transaction on the same connection: the engine refuses a BEGIN inside one.
    TSQLTransaction second;
    second.setObjectName(QStringLiteral("SQLTransaction2"));
    second.Database = &components.DBConnection;
    Failure error;
    try {
        second.StartTransaction();
    } catch (const EDatabaseError &e) {
        error = failureOf(e);
    }
    QCOMPARE(error, (Failure{"cannot start a transaction within a transaction",
                             SQLITE_ERROR, SQLITE_ERROR}));
    QVERIFY(!second.Active());
    QVERIFY(components.SQLTransaction1.Active());
}

void TestDataComponents::querySettings_data()
{
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<bool>("withTransaction");
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<Failure>("error");

    const QStringList query{InvoiceQuery};
    QTest::newRow("complete") << true << true << query << Failure();
    QTest::newRow("statement over lines, trailing white space")
        << true << true << QStringList{"select pcode,", "  name from postalcode  ", "\t", ""}
        << Failure();
    // The component's own checks carry no engine codes.
    QTest::newRow("no database") << false << true << query
                                 << Failure{"SQLQuery1 : no database is assigned"};
    QTest::newRow("no transaction") << true << false << query
                                    << Failure{"SQLQuery1 : no transaction is assigned"};
    QTest::newRow("only white space") << true << true << QStringList{" ", "\n"}
                                      << Failure{"SQLQuery1 : the SQL statement is empty"};
    // An extended code that says more than its result code.
    QTest::newRow("unknown collation")
        << true << true << QStringList{"select pcode, name from postalcode order by name collate nosuch"}
        << Failure{"no such collation sequence: nosuch", SQLITE_ERROR,
                   SQLITE_ERROR_MISSING_COLLSEQ};
}

void TestDataComponents::querySettings()
{
    QFETCH(bool, withDatabase);
    QFETCH(bool, withTransaction);
    QFETCH(QStringList, sql);
    QFETCH(Failure, error);
    writeDatabase(m_path, goodTable());

    TSQLite3Connection connection;
    TSQLTransaction transaction;
    TSQLQuery query;
    wireByHand(connection, transaction, query, m_path);
    if (!withDatabase)
        query.Database = nullptr;
    if (!withTransaction)
        query.Transaction = nullptr;
    query.SQL = sql;

    Failure raised;
    try {
        query.Open();
    } catch (const EDatabaseError &e) {
        raised = failureOf(e);
    }
    QCOMPARE(raised, error);
    QCOMPARE(query.Active(), error.message.isEmpty());
    if (query.Active())
        QCOMPARE(walkRows(query).size(), 3);
}

void TestDataComponents::closeFailureStillClosesTheConnection()
{
    // A query on one connection under a transaction begun on another: ending the
    // connection's own transactions leaves the query's statement running, and the engine
    // will not close a connection that has one.
    writeDatabase(m_path,
                  GoodSchema.toUtf8()
                      + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
                        " INSERT INTO postalcode SELECT i, 'Staður ' || i FROM n;");
    TSQLite3Connection DBConnection;
    TSQLite3Connection other;
    TSQLTransaction transaction;
    TSQLQuery query;
    wireByHand(DBConnection, transaction, query, m_path);
    other.DatabaseName = m_path;
    transaction.Database = &other;
    query.Open();
    QCOMPARE(SqliteEngine::useCount(), 3);

    Failure raised;
    try {
        DBConnection.Close();
    } catch (const EDatabaseError &e) {
        raised = failureOf(e);
    }
    QCOMPARE(raised, (Failure{"DBConnection : unable to close due to unfinalized statements or "
                              "unfinished backups",
                              SQLITE_BUSY, SQLITE_BUSY}));
    // Closed all the same: the connection has let go of its handle and of the engine.
    QVERIFY(!DBConnection.Connected());
    QCOMPARE(SqliteEngine::useCount(), 2);
    // The half-read statement still holds the file, until the query finalizes it.
    QVERIFY(!anotherConnectionCanWrite(m_path));
    query.Close();
    QVERIFY(anotherConnectionCanWrite(m_path));
    QCOMPARE(SqliteEngine::useCount(), 1);
}

void TestDataComponents::fieldDefinitionsAreReadOnly()
{
    // The query stores and reads its rows by its field definitions, so that nothing may
    // change them under it: they are there to read, not to assign.
    static_assert(!std::is_assignable_v<decltype(std::declval<TSQLQuery &>().FieldDefs()),
                                        QList<TFieldDef>>);
    writeDatabase(m_path, goodTable());
    LoadedInvoiceComponents components(m_path);
    TSQLQuery &query = components.SQLQuery1;
    const QList<TFieldDef> defs = query.FieldDefs();
    QCOMPARE(defs.size(), query.FieldCount());
    for (int i = 0; i < query.FieldCount(); ++i) {
        QCOMPARE(defs.at(i).Name, query.Fields(i)->FieldName());
        QCOMPARE(defs.at(i).DataType, query.Fields(i)->DataType());
    }

    // Closed, there are no fields; opened again, the same ones over the same rows.
    query.Close();
    QVERIFY(query.FieldDefs().isEmpty());
    QCOMPARE(query.FieldCount(), 0);
    query.Open();
    QCOMPARE(query.FieldDefs(), defs);
    QCOMPARE(walkRows(query).size(), 3);
}

void TestDataComponents::fieldNamesMatchAsInTheTestDataSet_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("field"); // -1 for none

    QTest::newRow("as it is") << "pcode" << 0;
    QTest::newRow("ASCII upper case") << "PCODE" << 0;
    QTest::newRow("ASCII mixed case") << "pCoDe" << 0;
    QTest::newRow("Icelandic as it is") << "Þórshöfn" << 1;
    QTest::newRow("only its ASCII letters in upper case") << "ÞóRSHöFN" << 1;
    QTest::newRow("Icelandic letters in lower case") << "þórshöfn" << -1;
    QTest::newRow("Icelandic letters in upper case") << "ÞÓRSHÖFN" << -1;
    QTest::newRow("a prefix") << "pcod" << -1;
    QTest::newRow("trailing space") << "pcode " << -1;
}

void TestDataComponents::fieldNamesMatchAsInTheTestDataSet()
{
    // The report's tests stand a dataset in memory in for the query: it must find fields
    // by the same names as the query, and no others.
    QFETCH(QString, name);
    QFETCH(int, field);
    writeDatabase(m_path, goodTable());
    TSQLite3Connection connection;
    TSQLTransaction transaction;
    TSQLQuery query;
    wireByHand(connection, transaction, query, m_path,
               QStringLiteral("select pcode, name as \"Þórshöfn\" from postalcode"));
    query.Open();
    MemoryDataSet memory(nullptr, QStringLiteral("SQLQuery1"), {QStringLiteral("pcode"), QStringLiteral("Þórshöfn")}, {});

    const TField *expected = field < 0 ? nullptr : query.Fields(field);
    QCOMPARE(query.FindField(name), expected);
    const TField *inMemory = memory.FindField(name);
    QCOMPARE(inMemory ? inMemory->FieldName() : QString(), expected ? expected->FieldName() : QString());
}

void TestDataComponents::dataLayerBelongsToTheApplicationThread()
{
    QVERIFY(onDataLayerThread());
    bool onWorker = true;
    std::unique_ptr<QThread> worker(QThread::create([&onWorker] { onWorker = onDataLayerThread(); }));
    worker->start();
    QVERIFY(worker->wait());
    QVERIFY(!onWorker);
}

QTEST_GUILESS_MAIN(TestDataComponents)
#include "tst_datacomponents.moc"
