// The renderer with and without its text cache, in the same run: PDF export of a whole
// report, and a page of the preview painted at 100% and at 300%. The report is a
// template (the example by default) over rows held in memory (100,000 by default):
//
//   - the example's 195 postal codes repeated to the row count, as a large invoice
//     database repeats its values (the cache's figures);
//   - "Staður 01234 Þórshöfn": names that all differ, the row's number in the digits,
//     as real customer lists are;
//   - the same form with the number taken modulo 195, so the same 195 names repeat at
//     exactly the same lengths.
//
// The last two are exported and painted in turns, with every text laid out as the
// program does and through QTextLayout only (as before texts were laid out directly),
// and their ratios printed: a distinct text should cost little more than a repeated one.
//
//   bench_textcache [rows[:data] [template [folder [mode [zoom [off]]]]]]
//
// data is "postal" (the default), "distinct" or "repeated", for the modes below. An
// empty template or folder stands for the default. With a folder, the two PDFs of the
// last turn are left there as uncached.pdf and cached.pdf, to compare their text page by
// page (pdftotext) and check them (qpdf). Each figure is the median of several turns, the
// ways taking turns so that a change in the machine's load weighs on all alike. To
// profile one way alone (perf record, valgrind --tool=callgrind), give "export-only" as
// the mode (the PDF export with the cache on, three times) or "paint-only" (pages at the
// zoom in percent, 300 by default, with the cache on or, given "off", without it, seven
// times); "export-both" writes the two PDFs once each and stops (compare-pdf-texts.sh
// beside this file uses it): uncached.pdf with every text laid out anew through
// QTextLayout, as the renderer painted before it kept or laid out any text itself, and
// cached.pdf as the program exports.
//
// The pages are painted as the preview paints them: into a 32-bit image, through a
// painter clipped to what is shown. The preview paints straight into its window's
// backing store, which is ARGB32_Premultiplied under X11 (as here) and RGB32 on Windows
// and Qt's offscreen platform; Qt blends glyphs into all three with the same loop, and
// painting a page at 300% costs the same instructions in each (callgrind, within 1%).
#include "report/preparedreport.h"
#include "report/renderer.h"
#include "report/textcache.h"
#include "reportui/printing.h"

#include "memorydataset.h"
#include "memoryreport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int ExportTurns = 3;
constexpr int PaintTurns = 7;
constexpr int PagesPainted = 100;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QList<QStringList> examplePostalCodes()
{
    QFile file(QStringLiteral(EXAMPLE_CSV));
    QList<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    file.readLine();   // the column names
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine().trimmed()).split(u',');
        if (fields.size() == 2)
            rows.append(fields);
    }
    return rows;
}

enum class Rows { Postal, Distinct, Repeated };

// "Staður 01234 Þórshöfn", the number zero-filled to as many digits as the largest takes.
QString placeName(qsizetype number, int digits)
{
    return QStringLiteral("Staður %1 Þórshöfn").arg(number, digits, 10, QLatin1Char('0'));
}

std::shared_ptr<const Report::PreparedReport> prepare(int rows, Rows kind, const QString &templateFile)
{
    QObject owner;
    const QList<QStringList> codes = examplePostalCodes();
    if (codes.isEmpty())
        return {};
    const int digits = qMax(5, int(QString::number(rows - 1).size()));
    auto *data = new MemoryDataSet(&owner, QStringLiteral("SQLQuery1"), {QStringLiteral("pcode"), QStringLiteral("name")},
                                   rows, [codes, kind, digits](qsizetype row, int field) -> QVariant {
                                       const QStringList &code = codes[row % codes.size()];
                                       if (field == 0 || kind == Rows::Postal)
                                           return code[field];
                                       return placeName(kind == Rows::Distinct ? row : row % codes.size(), digits);
                                   });
    TfrReport *report = memoryReport(&owner, data, templateFile);
    if (report->PrepareReport() != TfrReport::Outcome::Finished)
        return {};
    return report->PreparedPages();
}

// One export of every page, through a renderer that keeps texts or not; seconds.
double exportAll(const Report::PreparedReport &report, const QString &file, std::size_t cacheBytes,
                 Report::HeapUse heap, Report::Renderer *keep = nullptr,
                 Report::TextPath path = Report::TextPath::DirectWhereItCan)
{
    Report::Renderer own(cacheBytes, path);
    Report::Renderer &renderer = keep ? *keep : own;
    QElapsedTimer timer;
    timer.start();
    QPdfWriter writer(file);
    writer.setCreator(QStringLiteral("Tolvik Verovidevi"));
    if (!Report::printPages(report, writer, 0, report.pageCount() - 1, 1, true, &renderer, heap))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Milliseconds per page painted at a zoom (1 is 100% on a 96-dpi screen) into what a
// preview of 1280 × 1000 pixels shows of it, the page's top left: all of it at 100%, a
// ninth of it at 300%. PagesPainted pages spread over the report, through one renderer,
// as an open preview paints them. Only the renderer is timed, not the white paper the
// preview puts under each page (at 300% filling the paper alone takes about as long as
// painting what is on it).
double paintPages(const Report::PreparedReport &report, qreal zoom, std::size_t cacheBytes,
                  Report::TextPath path = Report::TextPath::DirectWhereItCan)
{
    const qreal scale = zoom * 96 / 2540.0;
    const QSize page(qCeil(21000 * scale), qCeil(29700 * scale));
    QImage image(page.boundedTo(QSize(1280, 1000)), QImage::Format_ARGB32_Premultiplied);
    Report::Renderer renderer(cacheBytes, path);
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (int i = 0; i < PagesPainted; ++i) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(image.rect());
        timer.start();
        renderer.paintPage(report, int((qint64(i) * 97) % report.pageCount()), painter, scale);
        nanoseconds += timer.nsecsElapsed();
    }
    return nanoseconds / 1e6 / PagesPainted;
}

constexpr std::size_t Cached = Report::Renderer::DefaultTextCacheBytes;

// Distinct rows against repeated rows of the same lengths, each figure the median of its
// turns, the two data and the two ways of laying texts out taking turns.
bool compareDistinctWithRepeated(int rows, const QString &templateFile, const QString &folder)
{
    const auto distinct = prepare(rows, Rows::Distinct, templateFile);
    const auto repeated = prepare(rows, Rows::Repeated, templateFile);
    if (!distinct || !repeated)
        return false;
    const QString pdf = QDir(folder).filePath(QStringLiteral("rows.pdf"));
    using Report::TextPath;
    const TextPath paths[] = {TextPath::DirectWhereItCan, TextPath::QTextLayoutOnly};
    const char *names[] = {"as the program lays texts out", "through QTextLayout only (before)"};
    std::printf("distinct rows (\"%s\") against %d names repeated, same lengths; %d and %d pages:\n",
                qPrintable(placeName(rows - 1, qMax(5, int(QString::number(rows - 1).size())))),
                int(repeated->pageCount() ? 195 : 0), distinct->pageCount(), repeated->pageCount());
    for (int way = 0; way < 2; ++way) {
        std::vector<double> exportDistinct, exportRepeated;
        for (int turn = 0; turn < ExportTurns; ++turn) {
            exportRepeated.push_back(exportAll(*repeated, pdf, Cached, Report::HeapUse::KeepLargeBlocks, nullptr, paths[way]));
            exportDistinct.push_back(exportAll(*distinct, pdf, Cached, Report::HeapUse::KeepLargeBlocks, nullptr, paths[way]));
        }
        const double d = median(exportDistinct), r = median(exportRepeated);
        std::printf("  PDF export, %s: repeated %.3f s, distinct %.3f s: %.2fx\n", names[way], r, d, d / r);
    }
    for (const qreal zoom : {1.0, 3.0}) {
        for (int way = 0; way < 2; ++way) {
            std::vector<double> paintDistinct, paintRepeated;
            for (int turn = 0; turn < PaintTurns; ++turn) {
                paintRepeated.push_back(paintPages(*repeated, zoom, Cached, paths[way]));
                paintDistinct.push_back(paintPages(*distinct, zoom, Cached, paths[way]));
            }
            const double d = median(paintDistinct), r = median(paintRepeated);
            std::printf("  paint a preview page at %3.0f%%, %s: repeated %.3f ms, distinct %.3f ms: %.2fx\n",
                        zoom * 100, names[way], r, d, d / r);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList rowsArgument = (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("100000")).split(u':');
    const int rows = rowsArgument[0].toInt();
    const QString data = rowsArgument.value(1, QStringLiteral("postal"));
    const Rows kind = data == u"distinct" ? Rows::Distinct : data == u"repeated" ? Rows::Repeated : Rows::Postal;
    if (rows <= 0 || (kind == Rows::Postal && data != u"postal")) {
        std::fprintf(stderr, "rows are a count, and then :postal, :distinct or :repeated\n");
        return 1;
    }
    const QString givenTemplate = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString templateFile = givenTemplate.isEmpty() ? QStringLiteral(EXAMPLE_TEMPLATE) : givenTemplate;
    const QString keepIn = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QByteArray only = argc > 4 ? QByteArray(argv[4]) : QByteArray();
    TfrReport::errorBox = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };

    const auto report = prepare(rows, kind, templateFile);
    if (!report || report->pageCount() == 0) {
        std::fprintf(stderr, "the report was not prepared\n");
        return 1;
    }
    const int pages = report->pageCount();
    std::printf("%d rows (%s), %d pages, %zu items (%s)\n", rows, qPrintable(data), pages, report->items().size(),
                qPrintable(QFileInfo(templateFile).fileName()));

    QTemporaryDir scratch;
    const QString folder = keepIn.isEmpty() ? scratch.path() : keepIn;
    QDir().mkpath(folder);
    const QString uncachedPdf = QDir(folder).filePath(QStringLiteral("uncached.pdf"));
    const QString cachedPdf = QDir(folder).filePath(QStringLiteral("cached.pdf"));
    if (only == "paint-only") {
        const int percent = argc > 5 ? QString::fromLocal8Bit(argv[5]).toInt() : 300;
        const bool off = argc > 6 && QByteArray(argv[6]) == "off";
        if (percent <= 0) {
            std::fprintf(stderr, "the zoom is a percentage, such as 100 or 300\n");
            return 1;
        }
        for (int turn = 0; turn < PaintTurns; ++turn)
            std::printf("paint at %d%%, cache %s: %.3f ms\n", percent, off ? "off" : "on",
                        paintPages(*report, percent / 100.0, off ? 0 : Cached,
                                   off ? Report::TextPath::QTextLayoutOnly : Report::TextPath::DirectWhereItCan));
        return 0;
    }
    if (only == "export-both") {
        const bool written = exportAll(*report, uncachedPdf, 0, Report::HeapUse::AsTheSystemDoes, nullptr,
                                       Report::TextPath::QTextLayoutOnly) >= 0
                          && exportAll(*report, cachedPdf, Cached, Report::HeapUse::KeepLargeBlocks) >= 0;
        return written ? 0 : 1;
    }
    if (only == "export-only") {
        for (int turn = 0; turn < ExportTurns; ++turn)
            std::printf("PDF export, cache on: %.3f s\n",
                        exportAll(*report, cachedPdf, Cached, Report::HeapUse::KeepLargeBlocks));
        return 0;
    }
    // Three ways: as before (every text laid out anew through QTextLayout, the heap as
    // the system keeps it), with the text cache and the direct layout, and with the large
    // blocks kept as well (as exportPdf does now).
    std::vector<double> before, cacheAlone, now;
    Report::Renderer counted;
    for (int turn = 0; turn < ExportTurns; ++turn) {
        before.push_back(exportAll(*report, uncachedPdf, 0, Report::HeapUse::AsTheSystemDoes, nullptr,
                                   Report::TextPath::QTextLayoutOnly));
        cacheAlone.push_back(exportAll(*report, cachedPdf, Cached, Report::HeapUse::AsTheSystemDoes));
        now.push_back(exportAll(*report, cachedPdf, Cached, Report::HeapUse::KeepLargeBlocks,
                                turn == 0 ? &counted : nullptr));
        if (before.back() < 0 || cacheAlone.back() < 0 || now.back() < 0) {
            std::fprintf(stderr, "the PDF could not be written\n");
            return 1;
        }
    }
    const double a = median(before), b = median(cacheAlone), c = median(now);
    std::printf("PDF export of %d pages, median of %d:\n", pages, ExportTurns);
    std::printf("  before (QTextLayout, no cache, system heap): %.3f s, %.3f ms/page\n", a, a * 1e3 / pages);
    std::printf("  text cache and direct layout:  %.3f s, %.3f ms/page, %.2fx faster\n", b, b * 1e3 / pages, a / b);
    std::printf("  as well, large blocks kept:    %.3f s, %.3f ms/page, %.2fx faster\n", c, c * 1e3 / pages, a / c);
    const Report::TextCache &texts = counted.texts();
    std::printf("  the cache in one export: %zu texts laid out directly, %zu through QTextLayout, %zu painted again "
                "from it, %zu kept in %.2f MB of %.1f MB\n",
                texts.direct(), texts.misses(), texts.hits(), texts.size(), texts.bytes() / 1e6, texts.budget() / 1e6);
    std::printf("  file size: before %.2f MB, now %.2f MB\n", QFileInfo(uncachedPdf).size() / 1e6,
                QFileInfo(cachedPdf).size() / 1e6);

    for (const qreal zoom : {1.0, 3.0}) {
        std::vector<double> paintOff, paintOn;
        for (int turn = 0; turn < PaintTurns; ++turn) {
            paintOff.push_back(paintPages(*report, zoom, 0, Report::TextPath::QTextLayoutOnly));
            paintOn.push_back(paintPages(*report, zoom, Cached));
        }
        const double off = median(paintOff), on = median(paintOn);
        std::printf("paint a preview page at %3.0f%% (mean of %d pages, median of %d turns): before (QTextLayout, no cache) %.3f ms, "
                    "on %.3f ms: %.2fx faster\n",
                    zoom * 100, PagesPainted, PaintTurns, off, on, off / on);
    }
    if (!compareDistinctWithRepeated(rows, templateFile, folder)) {
        std::fprintf(stderr, "the distinct or repeated rows were not prepared\n");
        return 1;
    }
    return 0;
}
