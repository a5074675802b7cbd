// What a person reads when "db" is damaged or odd: the error box at start-up, or the one
// that "Skoða skýrslu" brings up when a row fails only once the report reads on. The
// statement's failures are SQLite's own words, nothing in front; only the connection's
// own failures name it.
#include "app/uskodareikning.h"
#include "ui_uskodareikning.h"
#include "appkit/application.h"
#include "modalboxes.h"
#include "sqlitefixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

const QByteArray TableSchema = "CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR);";

// Rows 1 to 60 of a view whose `name` overflows at `row`. The window's opening fetches the
// first few rows, so an early row fails the start-up and a later one the report.
QByteArray viewFailingAtRow(int row)
{
    return "CREATE TABLE numbers (i INTEGER);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
           " INSERT INTO numbers SELECT i FROM n;"
           "CREATE VIEW postalcode AS SELECT i AS pcode, abs(CASE WHEN i = "
        + QByteArray::number(row) + " THEN -9223372036854775807 - 1 ELSE i END) AS name FROM numbers;";
}

// Another connection holding the engine's exclusive lock on a file, as a program writing
// to it would, until the holder is destroyed.
class ExclusiveLock
{
public:
    explicit ExclusiveLock(const QString &path)
    {
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~ExclusiveLock() { sqlite3_close(m_db); }
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

private:
    sqlite3 *m_db = nullptr;
};

// The error box as a person reads it for `message`: Qt's box shows the carriage returns
// between its parts as line breaks.
QString errorBox(const QString &message)
{
    return message
        + QStringLiteral(".\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.");
}

// The texts of the boxes shown so far, each as a person reads it.
QStringList shownTexts(const ModalBoxes &boxes)
{
    QStringList texts;
    for (const ModalBoxes::Box &box : boxes.boxes())
        texts << box.text;
    return texts;
}

} // namespace

class TestDatabaseMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void damagedOrOddDatabase_data();
    void damagedOrOddDatabase();

private:
    QString m_template;
    std::optional<QTemporaryDir> m_dir;
};

void TestDatabaseMessages::initTestCase()
{
    // Made absolute while the working folder is still the one the test started in: under
    // Windows a path without a drive is read on the working folder's drive, and the cases
    // move between folders on different drives.
    m_template = QFileInfo(QStringLiteral(EXAMPLE_TEMPLATE)).absoluteFilePath();
}

void TestDatabaseMessages::init()
{
    // The invoice view window opens "db" and loads "reikningur.lrf" in the working folder.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    QVERIFY(QFile::copy(m_template, m_dir->filePath(QStringLiteral("reikningur.lrf"))));
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestDatabaseMessages::cleanup()
{
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

void TestDatabaseMessages::damagedOrOddDatabase_data()
{
    QTest::addColumn<QByteArray>("schema");   // SQL that builds "db"; null for none
    QTest::addColumn<QByteArray>("rawFile");  // bytes to write as "db" instead; null for none
    QTest::addColumn<qint64>("cutTo");        // bytes "db" is cut to; 0 keeps it whole
    QTest::addColumn<bool>("locked");         // another connection holds an exclusive lock
    QTest::addColumn<QString>("atStartUp");   // the start-up's message; empty when it succeeds
    QTest::addColumn<QString>("onReport");    // the message "Skoða skýrslu" brings

    const QByteArray none;
    // A hundred rows over many small pages: cut short, the file loses most of the table.
    const QByteArray manyPages = "PRAGMA page_size = 512;" + TableSchema
        + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
          " INSERT INTO postalcode SELECT i, 'Staður ' || i || replace(zeroblob(200), x'00', '.') FROM n;";

    // The only failure that names its component: the connection's, for a file not there.
    QTest::newRow("no file") << none << none << qint64(0) << false
                             << QStringLiteral("DBConnection : unable to open database file") << QString();
    // Zero bytes are an empty database to the engine.
    QTest::newRow("zero bytes") << none << QByteArray("") << qint64(0) << false
                                << QStringLiteral("no such table: postalcode") << QString();
    QTest::newRow("not a database")
        << none << QByteArray("pcode,name\n101,Reykjavík\n").repeated(40) << qint64(0) << false
        << QStringLiteral("file is not a database") << QString();
    QTest::newRow("no postalcode table")
        << QByteArray("CREATE TABLE postalcodes (pcode VARCHAR, name VARCHAR);") << none << qint64(0)
        << false << QStringLiteral("no such table: postalcode") << QString();
    QTest::newRow("no name column")
        << QByteArray("CREATE TABLE postalcode (pcode VARCHAR, town VARCHAR);") << none << qint64(0)
        << false << QStringLiteral("no such column: name") << QString();
    // The engine names the missing table with its schema.
    QTest::newRow("view over a missing table")
        << QByteArray("CREATE TABLE places (code VARCHAR, town VARCHAR);"
                      "CREATE VIEW postalcode AS SELECT code AS pcode, town AS name FROM places;"
                      "DROP TABLE places;")
        << none << qint64(0) << false << QStringLiteral("no such table: main.places") << QString();
    QTest::newRow("truncated file") << manyPages << none << qint64(4096) << false
                                    << QStringLiteral("database disk image is malformed") << QString();
    QTest::newRow("locked by another connection")
        << TableSchema + "INSERT INTO postalcode VALUES ('101', 'Reykjavík');" << none << qint64(0) << true
        << QStringLiteral("database is locked") << QString();
    QTest::newRow("row fails among the first fetched")
        << viewFailingAtRow(2) << none << qint64(0) << false << QStringLiteral("integer overflow")
        << QString();
    QTest::newRow("row fails while the report fetches")
        << viewFailingAtRow(26) << none << qint64(0) << false << QString()
        << QStringLiteral("integer overflow");
}

void TestDatabaseMessages::damagedOrOddDatabase()
{
    QFETCH(QByteArray, schema);
    QFETCH(QByteArray, rawFile);
    QFETCH(qint64, cutTo);
    QFETCH(bool, locked);
    QFETCH(QString, atStartUp);
    QFETCH(QString, onReport);

    const QString path = QStringLiteral("db");
    if (!schema.isNull())
        writeDatabase(path, schema);
    if (!rawFile.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rawFile);
    }
    if (cutTo > 0)
        QVERIFY(QFile::resize(path, cutTo));
    std::optional<ExclusiveLock> lock;
    if (locked)
        lock.emplace(path);

    ModalBoxes boxes(ModalBoxes::press(QMessageBox::Ok));
    TApplication application;
    application.Initialize();
    application.CreateForm(frmSkodaReikning);
    QCOMPARE(shownTexts(boxes), atStartUp.isEmpty() ? QStringList() : QStringList{errorBox(atStartUp)});
    if (!frmSkodaReikning) {
        QVERIFY(!atStartUp.isEmpty());
        return;
    }

    boxes.clear();
    frmSkodaReikning->Show();
    QVERIFY(QTest::qWaitForWindowExposed(frmSkodaReikning));
    QTest::mouseClick(frmSkodaReikning->ui->Button2, Qt::LeftButton);
    QCOMPARE(shownTexts(boxes), QStringList{errorBox(onReport)});
}

QTEST_MAIN(TestDatabaseMessages)
#include "tst_databasemessages.moc"
