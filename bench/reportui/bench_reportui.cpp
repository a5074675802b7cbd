// Figures for the prepared pages' life after preparation: the .frp file, painting,
// finding, and the preview scrolling through a large report. The report is the example
// template prepared by the engine over rows held in memory (1,000,000 by default; give
// another count as the first argument). Run a Release build.
#include "report/frpfile.h"
#include "report/frreport.h"
#include "report/preparedreport.h"
#include "report/renderer.h"
#include "report/reporttemplate.h"
#include "reportui/pageview.h"
#include "reportui/printing.h"
#include "reportui/previewform.h"
#include "reportui/progressform.h"
#include "reportui/textfinder.h"

#include "memorydataset.h"
#include "memoryreport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPdfWriter>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

std::shared_ptr<const Report::PreparedReport> prepare(int rows, double *preparing, double *preview,
                                                      double *again, double *withProgress)
{
    QObject owner;
    const QStringList places = {QStringLiteral("Reykjavík"), QStringLiteral("Þorlákshöfn"),
                                QStringLiteral("Ísafjörður"), QStringLiteral("Akureyri"),
                                QStringLiteral("Egilsstaðir"), QStringLiteral("Vík í Mýrdal")};
    // The last row's place is a word no other row has, for the find benchmark.
    auto *data = postalRows(&owner, rows, places, QStringLiteral("Kópasker"));
    TfrReport *report = memoryReport(&owner, data, QStringLiteral(EXAMPLE_TEMPLATE));

    // From "Skoða skýrslu" to the first page on screen, less the progress window:
    // preparation, then a preview of the usual size painting its first screenful.
    QElapsedTimer timer;
    timer.start();
    report->PrepareReport();
    *preparing = seconds(timer);
    {
        TfrPreviewForm form(report->PreparedPages(), report->Title);
        form.resize(1280, 1000);
        form.show();
        QImage screen(form.view()->viewport()->size(), QImage::Format_RGB32);
        form.view()->viewport()->render(&screen);
    }
    *preview = seconds(timer);

    // Again without and with the progress window taking its time slices. Both after the
    // first, which paid for touching fresh memory that later preparations reuse.
    timer.start();
    report->PrepareReport();
    *again = seconds(timer);
    TfrProgressForm progress(report->Title);
    progress.start();
    timer.start();
    report->PrepareReport([&progress](int page) { return progress.step(page); });
    *withProgress = seconds(timer);
    return report->PreparedPages();
}

// Scrolling a screenful down in steps of the mouse wheel from the given scroll position,
// each step painted into the window as the event loop paints it; milliseconds. With
// whole set, every step paints the whole view, as the preview did before it moved the
// pixels already painted (PageView::scrollContentsBy calling update()).
double scrollScreenful(Report::PageView &view, int from, bool whole)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(from);
    view.viewport()->update();
    QCoreApplication::processEvents();
    const int steps = view.viewport()->height() / bar->singleStep();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i) {
        bar->setValue(bar->value() + bar->singleStep());
        if (whole)
            view.viewport()->update();
        QCoreApplication::processEvents();
    }
    return timer.nsecsElapsed() / 1e6;
}

// The preview's view as it scrolled before: plain scroll bars, which paint themselves on
// every step, and every step painting the whole view (see scrollScreenful).
void scrollAsBefore(Report::PageView &view)
{
    const int step = view.verticalScrollBar()->singleStep();
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        auto *bar = new QScrollBar(orientation);
        bar->setSingleStep(step);
        if (orientation == Qt::Vertical)
            view.setVerticalScrollBar(bar);
        else
            view.setHorizontalScrollBar(bar);
    }
}

// The median over screenfuls spread through the report, the two views taking turns.
void benchScrolling(Report::PageView &view, Report::PageView &before, qreal zoom)
{
    for (Report::PageView *each : {&view, &before})
        each->setZoom(Report::PageView::Zoom::Scale, zoom);
    QCoreApplication::processEvents();
    constexpr int Screens = 15;
    std::vector<double> moved, whole;
    const int maximum = view.verticalScrollBar()->maximum();
    for (int i = 0; i < Screens; ++i) {
        const int from = int(qint64(maximum - 2 * view.viewport()->height()) * i / (Screens - 1));
        whole.push_back(scrollScreenful(before, from, true));
        moved.push_back(scrollScreenful(view, from, false));
    }
    std::sort(moved.begin(), moved.end());
    std::sort(whole.begin(), whole.end());
    const double now = moved[Screens / 2], then = whole[Screens / 2];
    std::printf("scroll a screenful in wheel steps at %3.0f%% (median of %d): as before (plain scroll bars, "
                "each step painted whole) %.1f ms, now %.1f ms: %.2fx faster\n",
                zoom * 100, Screens, then, now, then / now);
}

// The preview showing report at every zoom it offers and at the most it allows (800%):
// milliseconds for the first screenful at each, then the process's peak resident memory.
int showAtEveryZoom(std::shared_ptr<const Report::PreparedReport> report)
{
    Report::PageView view;
    view.resize(1280, 1000);
    view.show();
    view.setReport(std::move(report));
    QImage screen(view.viewport()->size(), QImage::Format_RGB32);
    std::vector<int> zooms(Report::PageView::ZoomSteps.begin(), Report::PageView::ZoomSteps.end());
    zooms.push_back(800);
    for (const int percent : zooms) {
        view.setZoom(Report::PageView::Zoom::Scale, percent / 100.0);
        QElapsedTimer timer;
        timer.start();
        view.viewport()->render(&screen);
        std::printf("%d%%: %.1f ms\n", percent, seconds(timer) * 1e3);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

// One wrapped text of about a megabyte (UTF-16 units) of piece in a box that shows a few
// of its lines: the first ones at the top, where only they are laid out; the last ones
// at the bottom, where every line is.
std::shared_ptr<const Report::PreparedReport> longText(const QString &piece, Qt::Alignment alignment = Qt::AlignTop)
{
    auto report = std::make_shared<Report::PreparedReport>();
    report->beginPage(Report::A4Paper);
    Report::Style style;
    style.font = QFont(QStringLiteral("DejaVu Sans"));
    style.font.setPointSize(10);
    style.wordWrap = true;
    style.alignment = Qt::AlignLeft | alignment;
    report->addText(QRect(2000, 2000, 17000, 25000), piece.repeated((qsizetype(1) << 20) / piece.size()),
                    report->addStyle(style));
    return report;
}

} // namespace

// With --show FILE, the .frp is opened as the preview opens one and shown at every zoom;
// with --long-text, a megabyte of wrapped words, then of one long word, at the top of their
// boxes; then aligned to the bottom (each shown as above).
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--show") == 0)
        return showAtEveryZoom(std::make_shared<Report::PreparedReport>(
            Report::loadPreparedReport(QString::fromLocal8Bit(argv[2]))));
    if (argc == 2 && qstrcmp(argv[1], "--long-text") == 0) {
        std::printf("a megabyte of words, wrapped:\n");
        showAtEveryZoom(longText(QStringLiteral("Staður Þórshöfn, Vík-Mýrdal ")));
        std::printf("a megabyte of one word, wrapped:\n");
        showAtEveryZoom(longText(QStringLiteral("x")));
        std::printf("a megabyte of words, wrapped, at the bottom:\n");
        showAtEveryZoom(longText(QStringLiteral("Staður Þórshöfn, Vík-Mýrdal "), Qt::AlignBottom));
        // Cyrillic goes through QTextLayout, whose line breaking scans a word to its end
        // for every line: this one costs the square of its length.
        std::printf("a megabyte of one Cyrillic word, wrapped, at the bottom:\n");
        return showAtEveryZoom(longText(QStringLiteral("ж"), Qt::AlignBottom));
    }
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1'000'000;

    double preparing150 = 0, preview150 = 0, preparing = 0, preview = 0, again = 0, withProgress = 0;
    prepare(150, &preparing150, &preview150, &again, &withProgress);
    const auto report = prepare(rows, &preparing, &preview, &again, &withProgress);
    const int pages = report->pageCount();
    const auto items = report->items().size();
    std::printf("report: %d rows, %d pages, %zu items, %.1f MB in memory (%.1f bytes per item)\n", rows,
                pages, items, report->memoryBytes() / 1e6, double(report->memoryBytes()) / double(items));
    std::printf("press to first page painted, 150 rows:   %8.1f ms (preparing %.1f ms)\n", preview150 * 1e3,
                preparing150 * 1e3);
    std::printf("press to first page painted, %d rows: %8.1f ms (preparing %.1f ms)\n", rows, preview * 1e3,
                preparing * 1e3);
    std::printf("preparing again: %.1f ms without the progress window, %.1f ms with it (%+.1f%%)\n",
                again * 1e3, withProgress * 1e3, (withProgress / again - 1) * 100);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.frp"));
    QElapsedTimer timer;
    // Saving is encoding, then handing the file to the kernel, which takes from 20 to
    // 200 ms for these 80 MB as its page cache and the disk's other writers have it: the
    // encoding alone is the figure that changes with this code.
    timer.start();
    const qsizetype encodedBytes = Report::encodePreparedReport(*report).size();
    const double encoding = seconds(timer);
    timer.start();
    Report::savePreparedReport(*report, file);
    const double saving = seconds(timer);
    const double megabytes = QFileInfo(file).size() / 1e6;
    timer.start();
    const Report::PreparedReport loaded = Report::loadPreparedReport(file);
    const double loading = seconds(timer);
    std::printf(".frp file: %.1f MB, %.1f bytes per item on disk\n", megabytes,
                QFileInfo(file).size() / double(items));
    std::printf(".frp save: %8.1f ms, %7.1f MB/s (encoding %.1f MB alone: %.1f ms)\n", saving * 1e3,
                megabytes / saving, encodedBytes / 1e6, encoding * 1e3);
    std::printf(".frp load: %8.1f ms, %7.1f MB/s\n", loading * 1e3, megabytes / loading);

    // One A4 page at 100% on a 96-dpi screen: 794 × 1123 pixels.
    const qreal scale = 96 / 2540.0;
    QImage image(qCeil(21000 * scale), qCeil(29700 * scale), QImage::Format_ARGB32_Premultiplied);
    constexpr int painted = 200;
    timer.start();
    for (int i = 0; i < painted; ++i) {
        image.fill(Qt::white);
        QPainter painter(&image);
        Report::paintPage(loaded, (i * 97) % pages, painter, scale);
    }
    std::printf("paint one page at 100%%: %.2f ms (mean of %d pages)\n", seconds(timer) * 1e3 / painted, painted);

    // PDF export, text shaping and font embedding included: 50 pages into a file, five
    // times; the median and the spread.
    std::vector<double> exports;
    for (int turn = 0; turn < 5; ++turn) {
        QPdfWriter writer(dir.filePath(QStringLiteral("bench.pdf")));
        timer.start();
        Report::printPages(*report, writer, 0, qMin(pages, 50) - 1);
        exports.push_back(seconds(timer));
    }
    std::sort(exports.begin(), exports.end());
    std::printf("export 50 pages to PDF: %.1f ms (median of 5, %.1f to %.1f)\n", exports[2] * 1e3,
                exports.front() * 1e3, exports.back() * 1e3);

    timer.start();
    const Report::TextMatch found = Report::findText(*report, QStringLiteral("kópasker"), Qt::CaseInsensitive, 0);
    std::printf("find a word on the last page only, without case: %.1f ms (found on page %d of %d)\n",
                seconds(timer) * 1e3, found.page + 1, pages);
    timer.start();
    const Report::TextMatch first = Report::findText(*report, QStringLiteral("Akureyri"), Qt::CaseSensitive, 0);
    std::printf("find a word near the start, with case: %.3f ms (page %d)\n", seconds(timer) * 1e3, first.page + 1);

    // Scrolling: the preview at 100%, jumping a screenful at a time through the whole
    // report, each screen painted as the viewport would be.
    Report::PageView view;
    view.resize(1280, 1000);
    view.show();
    view.setReport(report);
    QScrollBar *bar = view.verticalScrollBar();
    QImage screen(view.viewport()->size(), QImage::Format_RGB32);
    const int screens = 300;
    timer.start();
    for (int i = 0; i < screens; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / (screens - 1)));
        view.viewport()->render(&screen);
    }
    std::printf("paint a screenful while scrolling (1280 × 1000, 100%%): %.2f ms (mean of %d across %d pages)\n",
                seconds(timer) * 1e3 / screens, screens, pages);
    view.setZoom(Report::PageView::Zoom::Scale, 0.25);
    timer.start();
    for (int i = 0; i < screens; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / (screens - 1)));
        view.viewport()->render(&screen);
    }
    std::printf("paint a screenful while scrolling at 25%% (about 15 pages a screen): %.2f ms\n",
                seconds(timer) * 1e3 / screens);
    Report::PageView before;
    scrollAsBefore(before);
    before.resize(view.size());
    before.show();
    before.setReport(report);
    for (const qreal zoom : {1.0, 3.0})
        benchScrolling(view, before, zoom);
    return 0;
}
