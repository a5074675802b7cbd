// Preparing the example template over a large postal-code table, against a bare loop over
// the engine's C interface on the same file in the same run. Prints rows per second, their
// ratio, and what the prepared pages cost in memory per printed text (their own, and with
// the blocks of rows they share with the query, which keep the texts of fields). The
// names of the rows all differ; the same rows with names that repeat, at the same
// lengths, are prepared in the same turns for comparison.
//
//   bench_report [rows [template]]    (default 1,000,000 rows, example/reikningur.lrf)
//
// bench/report/grouped.lrf is the same template with two levels of groups (the first
// digit and the first two of the code, a header and a footer each): the codes here run
// 100 to 999 over and over, so a group of ten rows closes and opens on every tenth row,
// and both keys are read on every row. Given a template other than the example, the
// example is prepared in the same run too, and the ratios to it are printed last.
//
// bench/report/totals.lrf prints invoice lines with 15 totals over their amounts (held
// as INTEGER, REAL and TEXT, in every scope of totals); it is prepared over a table of
// the same number of lines against its twin with every total written as 0, in the same
// turns, and what the totals add is printed per total and row.
//
// The first preparation of a process is measured apart, in fresh processes (this program
// started again with --first): whether it is fast depends on how the system hands out
// memory that no one has touched yet, which a loop inside one process never sees again.

#include "app/invoicecomponents.h"
#include "report/preparedreport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int FreshProcesses = 7;
const QString DefaultTemplate = QStringLiteral(SOURCE_DIR "/example/reikningur.lrf");
const QString TotalsTemplate = QStringLiteral(SOURCE_DIR "/bench/report/totals.lrf");
constexpr int TotalsInTemplate = 15;
const QString InvoiceLines = QStringLiteral("select pcode, name, amount_i, amount_r, amount_t from invoiceline");

// Codes of three digits and names of about twenty bytes with Icelandic letters, made by
// the engine itself in one statement: names that all differ (the row's number in them),
// as real customer lists have, or the same form with the number taken modulo 195 and
// zero-filled to the row number's length, so that 195 names repeat at exactly the
// distinct names' lengths. Beside the distinct ones, as many invoice lines with the
// codes and an amount that differs from line to line, refunds among them: whole krónur
// as INTEGER, two decimals as REAL, and as TEXT with two decimals, one or none.
enum class Names { Distinct, Repeated };

bool makeDatabase(const QByteArray &path, int rows, Names names = Names::Distinct)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return false;
    const QByteArray numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n LIMIT "
                             + QByteArray::number(rows) + ") ";
    const QByteArray invoiceLines =
        "CREATE TABLE invoiceline (pcode VARCHAR, name VARCHAR, amount_i INTEGER, amount_r REAL, amount_t TEXT);"
        "INSERT INTO invoiceline " + numbers + "SELECT 100 + i % 900, 'Vara ' || i, i * 7919 % 250000 - 20000,"
        " (i * 104729 % 10000000 - 500000) / 100.0,"
        " CASE i % 3 WHEN 0 THEN printf('%.2f', (i * 7907 % 3000000 - 100000) / 100.0)"
        " WHEN 1 THEN printf('%.1f', (i * 7907 % 300000 - 10000) / 10.0)"
        " ELSE printf('%d', i * 7907 % 30000 - 1000) END FROM n;";
    const QByteArray sql = "CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR);"
                           "INSERT INTO postalcode " + numbers
                         + (names == Names::Distinct ? "SELECT 100 + i % 900, 'Þórshöfn á Langanesi ' || i FROM n;"
                                                     : "SELECT 100 + i % 900, 'Þórshöfn á Langanesi ' || "
                                                       "printf('%0*d', length(i), i % 195) FROM n;")
                         + (names == Names::Distinct ? invoiceLines : QByteArray());
    char *error = nullptr;
    const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "%s\n", error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

double bareLoop(const QByteArray &path, qint64 &rows)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "select pcode, name from postalcode", -1, &statement, nullptr);
    qint64 bytes = 0;
    rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        bytes += qint64(std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        bytes += qint64(std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))));
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (bytes == 0)   // used, so that the reads stay
        rows = -1;
    return double(timer.nsecsElapsed()) / 1e9;
}


// The data layer's share of a first preparation: walking a fresh query fetches and
// buffers its rows.
double walkQuery(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    LoadedInvoiceComponents window(path);
    window.SQLQuery1.Open();
    for (window.SQLQuery1.First(); !window.SQLQuery1.Eof(); window.SQLQuery1.Next())
        (void)window.SQLQuery1.Fields(1)->DisplayText();
    return double(timer.nsecsElapsed()) / 1e9;
}

double prepare(TfrReport &report)
{
    QElapsedTimer timer;
    timer.start();
    if (report.PrepareReport() != TfrReport::Outcome::Finished)
        std::exit(1);
    return double(timer.nsecsElapsed()) / 1e9;
}

// In a fresh process: the bare read, then the first preparation, of the same file.
// Prints both times and the process's peak resident memory in KiB (the query's rows and
// the prepared pages at their largest) on one line for the parent to collect.
int firstPreparationOnly(const QString &path, const QString &templateFile)
{
    qint64 rows = 0;
    const double bare = bareLoop(path.toUtf8(), rows);
    LoadedInvoiceComponents window(path);
    window.frReport1.LoadFromFile(templateFile);
    window.SQLQuery1.Open();
    const double first = prepare(window.frReport1);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %.6f %ld\n", bare, first, usage.ru_maxrss);
    return 0;
}

struct Spread
{
    double median, low, high;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Runs this program FreshProcesses times with --first over the same file.
bool measureFreshProcesses(const QString &path, const QString &templateFile, Spread &bareSpread, Spread &firstSpread,
                           Spread &peakSpread)
{
    std::vector<double> bare, first, peak;
    for (int run = 0; run < FreshProcesses; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first"), path, templateFile});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return false;
        const QList<QByteArray> times = child.readAllStandardOutput().trimmed().split(' ');
        if (times.size() != 3)
            return false;
        bare.push_back(times[0].toDouble());
        first.push_back(times[1].toDouble());
        peak.push_back(times[2].toDouble() / 1024);
    }
    bareSpread = spreadOf(bare);
    firstSpread = spreadOf(first);
    peakSpread = spreadOf(peak);
    return true;
}

// The best times of one template's preparations, and what its pages hold.
struct Figures
{
    double first = 1e300, repeat = 1e300;
    int pages = 0;
    qint64 texts = 0;
    std::size_t memory = 0, shared = 0;

    // Over the window's own query, or `sql` instead.
    void measure(const QString &path, const QString &templateFile, const QString &sql = QString())
    {
        LoadedInvoiceComponents window(path);
        if (!sql.isEmpty()) {
            window.SQLQuery1.Close();
            window.SQLQuery1.SQL = QStringList{sql};
            window.SQLQuery1.Open();
        }
        window.frReport1.LoadFromFile(templateFile);
        window.SQLQuery1.Open();
        first = std::min(first, prepare(window.frReport1));
        for (int i = 0; i < 3; ++i)
            repeat = std::min(repeat, prepare(window.frReport1));
        const Report::PreparedReport &prepared = *window.frReport1.PreparedPages();
        pages = prepared.pageCount();
        memory = prepared.memoryBytes();
        shared = prepared.sharedBytes();
        texts = std::count_if(prepared.items().begin(), prepared.items().end(),
                              [](const Report::Item &item) { return item.kind == Report::ItemKind::Text; });
    }
};

// The totals template with each total written as 0: the same bands, texts and lines,
// nothing totalled.
bool writeWithoutTotals(const QString &to)
{
    QFile in(TotalsTemplate);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QString xml = QString::fromUtf8(in.readAll());
    xml.replace(QRegularExpression(QStringLiteral("\\[(SUM|AVG|MIN|MAX|COUNT)\\([a-z_]*\\)\\]")), QStringLiteral("0"));
    return out.write(xml.toUtf8()) > 0;
}

// What the totals add to a preparation, in all and per total and row.
void printTotalsCost(const char *what, double with, double without, int rows)
{
    std::printf("%d totals over amounts, %s %.3f s, without them %.3f s: %+.3f s, %.1f ns per total per row\n",
                TotalsInTemplate, what, with, without, with - without, 1e9 * (with - without) / TotalsInTemplate / rows);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--first") == 0) {
        TfrReport::errorBox = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
        return firstPreparationOnly(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString templateFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : DefaultTemplate;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db"));
    const QString repeatedPath = dir.filePath(QStringLiteral("repeated"));
    if (!dir.isValid() || rows <= 0 || !makeDatabase(path.toUtf8(), rows)
        || !makeDatabase(repeatedPath.toUtf8(), rows, Names::Repeated))
        return 1;
    TfrReport::errorBox = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };

    // Best of three for each; the loops take turns so that a change in the machine's load
    // weighs on all alike. The first preparation of a window reads the rows from the file
    // (as the first "Skoða skýrslu" of a run does); a repeat walks the query's buffer, and
    // being short it is timed three times in each turn. With a template other than the
    // example, the example is prepared in the same turns, as the baseline of its ratios.
    const bool compared = templateFile != DefaultTemplate;
    const QString withoutTotals = dir.filePath(QStringLiteral("totals-none.lrf"));
    if (!writeWithoutTotals(withoutTotals))
        return 1;
    double bare = 1e300, walk = 1e300;
    Figures figures, baseline, repeated, totals, noTotals;
    qint64 bareRows = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bare = std::min(bare, bareLoop(path.toUtf8(), bareRows));
        walk = std::min(walk, walkQuery(path));
        figures.measure(path, templateFile);
        repeated.measure(repeatedPath, templateFile);
        if (compared)
            baseline.measure(path, DefaultTemplate);
        totals.measure(path, TotalsTemplate, InvoiceLines);
        noTotals.measure(path, withoutTotals, InvoiceLines);
    }
    if (bareRows != rows) {
        std::fprintf(stderr, "the bare loop read %lld rows of %d\n", static_cast<long long>(bareRows), rows);
        return 1;
    }
    std::printf("rows: %d, pages: %d, text objects: %lld (best of 3 each)\n", rows, figures.pages,
                static_cast<long long>(figures.texts));
    std::printf("bare sqlite3_step loop:           %.3f s, %.0f rows/s\n", bare, rows / bare);
    std::printf("TSQLQuery open + walk alone:      %.3f s, %.0f rows/s, ratio to bare %.2f\n", walk, rows / walk, walk / bare);
    std::printf("preparation, rows from the file:  %.3f s, %.0f rows/s, ratio to bare %.2f\n", figures.first,
                rows / figures.first, figures.first / bare);
    std::printf("preparation, rows buffered:       %.3f s, %.0f rows/s, ratio to bare %.2f\n", figures.repeat,
                rows / figures.repeat, figures.repeat / bare);
    std::printf("prepared pages: %zu bytes, %.1f bytes per text object; with the row blocks they share with "
                "the query %.1f\n",
                figures.memory, double(figures.memory) / double(figures.texts),
                double(figures.memory + figures.shared) / double(figures.texts));

    std::printf("the same rows with 195 names repeated at the same lengths: from the file %.3f s, buffered %.3f s; "
                "distinct names take %.2fx and %.2fx of that\n",
                repeated.first, repeated.repeat, figures.first / repeated.first, figures.repeat / repeated.repeat);

    Spread freshBare, freshFirst, freshPeak, baselineBare, baselineFirst, baselinePeak, repeatedBare, repeatedFirst,
        repeatedPeak;
    if (!measureFreshProcesses(path, templateFile, freshBare, freshFirst, freshPeak)
        || !measureFreshProcesses(repeatedPath, templateFile, repeatedBare, repeatedFirst, repeatedPeak)
        || (compared && !measureFreshProcesses(path, DefaultTemplate, baselineBare, baselineFirst, baselinePeak))) {
        std::fprintf(stderr, "a fresh process failed\n");
        return 1;
    }
    const Spread &f = freshFirst;
    std::printf("first preparation, %d fresh processes: median %.3f s (%.3f to %.3f, spread %.0f%%), "
                "median bare read %.3f s, ratio %.2f; peak resident memory median %.1f MiB\n",
                FreshProcesses, f.median, f.low, f.high, 100 * (f.high - f.low) / f.median, freshBare.median,
                f.median / freshBare.median, freshPeak.median);
    const Spread &r = repeatedFirst;
    std::printf("  names repeated: median %.3f s (spread %.0f%%), ratio to its bare read %.2f, peak %.1f MiB; "
                "distinct names take %.2fx\n",
                r.median, 100 * (r.high - r.low) / r.median, r.median / repeatedBare.median, repeatedPeak.median,
                f.median / r.median);
    if (compared) {
        std::printf("against the example in the same run (%d pages): rows from the file %.3f s, ratio %.2f; "
                    "buffered %.3f s, ratio %.2f; first preparation in fresh processes %.3f s, ratio %.2f\n",
                    baseline.pages, baseline.first, figures.first / baseline.first, baseline.repeat,
                    figures.repeat / baseline.repeat, baselineFirst.median, f.median / baselineFirst.median);
    }
    printTotalsCost("rows from the file:", totals.first, noTotals.first, rows);
    printTotalsCost("rows buffered:     ", totals.repeat, noTotals.repeat, rows);
    return 0;
}
