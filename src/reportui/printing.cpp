#include "reportui/printing.h"

#include "base/exception.h"
#include "report/preparedreport.h"
#include "report/renderer.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Report {

namespace {

QPageLayout layoutFor(const Page &page)
{
    // QPageSize wants the portrait size; the orientation turns it.
    const bool landscape = page.size.width() > page.size.height();
    const QSizeF mm(qMin(page.size.width(), page.size.height()) / qreal(UnitsPerMm),
                    qMax(page.size.width(), page.size.height()) / qreal(UnitsPerMm));
    return QPageLayout(QPageSize(mm, QPageSize::Millimeter), landscape ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

// For as long as it lives, freed blocks up to 32 MB stay in the heap to be used again.
// glibc serves a block of 128 KB or more with a mapping of its own and unmaps it when it
// is freed (or trims the heap's top): for the PDF engine's two 16 MB buffers a page, that
// was mapping, faulting in and unmapping them on every page, a third of an export's time.
// The limits are put back to glibc's defaults afterwards, and what the run freed is given
// back to the system. Elsewhere it does nothing.
class KeepLargeBlocks
{
public:
    KeepLargeBlocks()
    {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, 32 << 20);   // glibc's upper limit for it
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
    }
    ~KeepLargeBlocks()
    {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
        malloc_trim(0);
#endif
    }
    KeepLargeBlocks(const KeepLargeBlocks &) = delete;
    KeepLargeBlocks &operator=(const KeepLargeBlocks &) = delete;
};

} // namespace

bool printPages(const PreparedReport &report, QPagedPaintDevice &device, int first, int last,
                int copies, bool collate, Renderer *renderer, HeapUse heap)
{
    first = qMax(first, 0);
    last = qMin(last, report.pageCount() - 1);
    if (first > last)
        return true;
    // Collated copies repeat the whole run; uncollated ones repeat each page.
    const int runs = collate ? copies : 1;
    const int repeats = collate ? 1 : copies;
    device.setPageLayout(layoutFor(report.page(first)));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const qreal scale = pixelsPerUnit(device);
    std::optional<KeepLargeBlocks> keepBlocks;
    if (heap == HeapUse::KeepLargeBlocks)
        keepBlocks.emplace();
    std::optional<Renderer> ownRenderer;
    if (!renderer)
        renderer = &ownRenderer.emplace();
    bool firstSheet = true;
    for (int run = 0; run < runs; ++run) {
        for (int index = first; index <= last; ++index) {
            for (int repeat = 0; repeat < repeats; ++repeat) {
                if (!firstSheet) {
                    device.setPageLayout(layoutFor(report.page(index)));
                    if (!device.newPage())
                        return false;
                }
                firstSheet = false;
                renderer->paintPage(report, index, painter, scale);
            }
        }
    }
    return painter.end();
}

bool printReport(const PreparedReport &report, QPrinter &printer)
{
    printer.setFullPage(true);
    int first = 0;
    int last = report.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = printer.toPage() > 0 ? printer.toPage() - 1 : last;
    }
    // A printer driver that makes copies itself is given one; otherwise we repeat.
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    return printPages(report, printer, first, last, copies, printer.collateCopies());
}

void exportPdf(const PreparedReport &report, const QString &fileName, const QString &title)
{
    if (report.pageCount() == 0)
        throw Exception(QCoreApplication::translate("Report", "The report has no pages, so “%1” was not written.")
                            .arg(fileName));
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Tolvik Verovidevi"));
        written = printPages(report, writer, 0, report.pageCount() - 1);
    }
    if (!written || !file.commit())
        throw Exception(QCoreApplication::translate("Report", "Cannot save “%1”: %2.")
                            .arg(fileName, file.errorString()));
}

} // namespace Report
