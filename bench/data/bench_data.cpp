// Opening and fully fetching a large postal-code table through TSQLQuery, against a bare
// loop over the engine's C interface on the same file in the same run. Prints rows per
// second for both, their ratio and what the query's row buffer costs per row.
//
//   bench_data [rows [bare|query]]    (default 1,000,000 rows, both loops)
//
// Naming one loop runs that one alone, for a profiler.

#include "data/sqlite3connection.h"
#include "data/sqlquery.h"
#include "data/sqltransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace {

const char *const InvoiceQuery = "select pcode, name from postalcode";

bool check(int rc, sqlite3 *db, const char *what)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE)
        return true;
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

// Short codes and names of about twenty bytes, some of them Icelandic letters, like the
// real table but much longer.
bool makeDatabase(const QByteArray &path, int rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = check(sqlite3_exec(db, "CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR); BEGIN",
                                 nullptr, nullptr, nullptr),
                    db, "create");
    sqlite3_stmt *insert = nullptr;
    ok = ok && check(sqlite3_prepare_v2(db, "INSERT INTO postalcode VALUES (?, ?)", -1, &insert, nullptr),
                     db, "prepare insert");
    for (int i = 0; ok && i < rows; ++i) {
        const QByteArray pcode = QByteArray::number(100 + i % 900);
        const QByteArray name = "Staður númer " + QByteArray::number(i).rightJustified(7, '0');
        sqlite3_bind_text(insert, 1, pcode.constData(), int(pcode.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        ok = check(sqlite3_step(insert), db, "insert") && check(sqlite3_reset(insert), db, "reset");
    }
    sqlite3_finalize(insert);
    ok = ok && check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    return ok;
}

// Open, compile, step to the end reading both columns' text, close.
qint64 bareLoop(const QByteArray &path)
{
    sqlite3 *db = nullptr;
    // The flags the connection opens with, so that both loops pay the same per call.
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, InvoiceQuery, -1, &statement, nullptr);
    qint64 rows = 0;
    qint64 bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < 2; ++column) {
            const unsigned char *text = sqlite3_column_text(statement, column);
            bytes += sqlite3_column_bytes(statement, column) + (text ? 1 : 0);
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Used, so that the compiler cannot drop the reads.
    return bytes > 0 ? rows : -1;
}

struct QueryRun
{
    qint64 rows = 0;
    qint64 bufferBytes = 0;
};

// The same work through the components: connect, begin, open, and move to the end, which
// fetches every row into the buffer.
QueryRun queryLoop(const QString &path)
{
    TSQLite3Connection connection;
    TSQLTransaction transaction;
    TSQLQuery query;
    connection.setObjectName(QStringLiteral("DBConnection"));
    connection.DatabaseName = path;
    transaction.Database = &connection;
    query.Database = &connection;
    query.Transaction = &transaction;
    query.SQL = QStringList{QString::fromLatin1(InvoiceQuery)};
    query.Open();
    while (!query.Eof())
        query.Next();
    return {query.RecordCount(), query.bufferBytes()};
}

struct Timing
{
    double wall = 1e300;
    // Processor time (std::clock: the process's, on Linux), which other work on a shared
    // machine disturbs much less than the wall clock.
    double cpu = 1e300;

    void keepBest(const std::function<void()> &run)
    {
        QElapsedTimer timer;
        const std::clock_t cpuStart = std::clock();
        timer.start();
        run();
        wall = std::min(wall, double(timer.nsecsElapsed()) / 1e9);
        cpu = std::min(cpu, double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
    }
};

void printRate(const char *what, const Timing &timing, int rows)
{
    std::printf("%s: %.0f rows/s (%.3f s processor time), %.0f rows/s (%.3f s wall)\n", what,
                rows / timing.cpu, timing.cpu, rows / timing.wall, timing.wall);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db"));
    if (!dir.isValid() || rows <= 0 || !makeDatabase(path.toUtf8(), rows))
        return 1;

    // The two loops take turns, so that a change in the machine's load while the
    // benchmark runs weighs on both alike; the best of three is kept for each.
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const bool runBare = mode != "query";
    const bool runQuery = mode != "bare";
    qint64 bareRows = rows;
    QueryRun queryRun{rows, 0};
    Timing bare;
    Timing viaQuery;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (runBare)
            bare.keepBest([&] { bareRows = bareLoop(path.toUtf8()); });
        if (runQuery)
            viaQuery.keepBest([&] { queryRun = queryLoop(path); });
    }
    if (bareRows != rows || queryRun.rows != rows) {
        std::fprintf(stderr, "row counts differ: %lld bare, %lld query, %d made\n",
                     static_cast<long long>(bareRows), static_cast<long long>(queryRun.rows), rows);
        return 1;
    }

    std::printf("rows: %d (best of 3 each)\n", rows);
    if (runBare)
        printRate("bare sqlite3_step loop", bare, rows);
    if (runQuery) {
        printRate("TSQLQuery open + fetch", viaQuery, rows);
        std::printf("row buffer: %lld bytes, %.1f bytes per row\n",
                    static_cast<long long>(queryRun.bufferBytes), double(queryRun.bufferBytes) / rows);
    }
    if (runBare && runQuery)
        std::printf("ratio (query time / bare time): %.2f processor, %.2f wall\n",
                    viaQuery.cpu / bare.cpu, viaQuery.wall / bare.wall);
    return 0;
}
