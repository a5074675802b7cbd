#include "reportui/printing.h"

#include "base/exception.h"
#include "report/preparedreport.h"
#include "report/renderer.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryFile>

#include <numeric>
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

// Qt's CUPS engine keeps what it hands the spooler as a property of its own: option names
// and values one after the other. The key is Qt's own (qcups_p.h), unchanged since Qt 4;
// other engines have no such property and answer with an empty list.
constexpr auto SpoolerOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

void setSpoolerOption(QPrinter &printer, const QString &name, const QString *value)
{
    QPrintEngine *engine = printer.printEngine();
    QStringList options = engine->property(SpoolerOptions).toStringList();
    const qsizetype before = options.size();
    for (qsizetype i = 0; i + 1 < options.size();) {
        if (options[i] == name)
            options.remove(i, 2);
        else
            i += 2;
    }
    if (value)
        options << name << *value;
    if (value || options.size() != before)
        engine->setProperty(SpoolerOptions, options);
}

bool hasSpooler(const QPrinter &printer)
{
    return printer.outputFormat() == QPrinter::NativeFormat
           && printer.printEngine()->property(SpoolerOptions).isValid();
}

// Qt's CUPS engine has nothing to stop a job once it has begun (its abort() does nothing)
// and hands the spooler what was painted when the painter ends. For a cancelled run it is
// handed a job the spooler refuses outright, one copy asked for as none: no job is made,
// and nothing of the run reaches the printer. Other engines are asked to abort.
void discardJob(QPrinter &printer)
{
    if (!hasSpooler(printer)) {
        printer.abort();
        return;
    }
    printer.printEngine()->setProperty(QPrintEngine::PPK_CopyCount, 1);
    const QString none = QStringLiteral("0");
    setSpoolerOption(printer, QStringLiteral("copies"), &none);
}

Exception cannotSave(const QString &fileName, const QString &reason)
{
    return Exception(QCoreApplication::translate("Report", "Cannot save “%1”: %2.").arg(fileName, reason));
}

} // namespace

std::vector<int> sheetOrder(const std::vector<int> &pages, int copies, bool collate)
{
    copies = qMax(1, copies);
    std::vector<int> sheets;
    sheets.reserve(pages.size() * size_t(copies));
    // Collated copies repeat the whole run; uncollated ones repeat each page.
    for (int run = 0; run < (collate ? copies : 1); ++run) {
        for (int page : pages)
            sheets.insert(sheets.end(), size_t(collate ? 1 : copies), page);
    }
    return sheets;
}

PrintOutcome printSheets(const PreparedReport &report, QPagedPaintDevice &device, const std::vector<int> &sheets,
                         Renderer *renderer, HeapUse heap, const SheetProgress &progress)
{
    if (sheets.empty())
        return PrintOutcome::Done;
    device.setPageLayout(layoutFor(report.page(sheets.front())));
    QPainter painter;
    if (!painter.begin(&device))
        return PrintOutcome::Failed;
    const qreal scale = pixelsPerUnit(device);
    std::optional<KeepLargeBlocks> keepBlocks;
    if (heap == HeapUse::KeepLargeBlocks)
        keepBlocks.emplace();
    std::optional<Renderer> ownRenderer;
    if (!renderer)
        renderer = &ownRenderer.emplace();
    const int total = int(sheets.size());
    for (int done = 0; done < total; ++done) {
        const int index = sheets[size_t(done)];
        if (done > 0) {
            device.setPageLayout(layoutFor(report.page(index)));
            if (!device.newPage())
                return PrintOutcome::Failed;
        }
        renderer->paintPage(report, index, painter, scale);
        if (progress && !progress(done + 1, total)) {
            painter.end();
            return PrintOutcome::Cancelled;
        }
    }
    return painter.end() ? PrintOutcome::Done : PrintOutcome::Failed;
}

bool printPages(const PreparedReport &report, QPagedPaintDevice &device, int first, int last,
                int copies, bool collate, Renderer *renderer, HeapUse heap)
{
    first = qMax(first, 0);
    last = qMin(last, report.pageCount() - 1);
    std::vector<int> pages(size_t(qMax(0, last - first + 1)));
    std::iota(pages.begin(), pages.end(), first);
    return printSheets(report, device, sheetOrder(pages, copies, collate), renderer, heap) == PrintOutcome::Done;
}

std::vector<int> chosenPages(const QPrinter &printer, int pageCount)
{
    std::vector<int> pages;
    if (printer.printRange() != QPrinter::PageRange || printer.pageRanges().isEmpty()) {
        pages.resize(size_t(qMax(0, pageCount)));
        std::iota(pages.begin(), pages.end(), 0);
        return pages;
    }
    // Qt keeps the ranges sorted and merged; a range past the last page is cut to it.
    for (const QPageRanges::Range &range : printer.pageRanges().toRangeList()) {
        for (int page = qMax(1, range.from); page <= qMin(range.to, pageCount); ++page)
            pages.push_back(page - 1);
    }
    return pages;
}

// A printer that writes a file (print to file) writes into one beside it, which takes
// the file's place only when the run is done: a failed or cancelled run leaves what was
// there.
PrintOutcome printToFile(const PreparedReport &report, QPrinter &printer, const std::vector<int> &sheets,
                         const SheetProgress &progress)
{
    const QString target = printer.outputFileName();
    QTemporaryFile part(target + QStringLiteral(".XXXXXX"));
    if (!part.open())
        return PrintOutcome::Failed;
    part.close();
    printer.setOutputFileName(part.fileName());
    const PrintOutcome outcome = printSheets(report, printer, sheets, nullptr, HeapUse::KeepLargeBlocks, progress);
    printer.setOutputFileName(target);
    if (outcome != PrintOutcome::Done)
        return outcome;
    QFile::remove(target);
    if (!part.rename(target))
        return PrintOutcome::Failed;
    part.setAutoRemove(false);
    return PrintOutcome::Done;
}

PrintOutcome printReport(const PreparedReport &report, QPrinter &printer, const SheetProgress &progress)
{
    printer.setFullPage(true);
    const std::vector<int> pages = chosenPages(printer, report.pageCount());
    setSpoolerOption(printer, QStringLiteral("page-ranges"), nullptr);
    // A printer driver that makes copies itself is given one; otherwise we repeat.
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    const std::vector<int> sheets = sheetOrder(pages, copies, printer.collateCopies());
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return printToFile(report, printer, sheets, progress);
    // The job is thrown away before the painter ends, which is when it would be sent.
    const SheetProgress orDiscard = [&](int done, int total) {
        if (!progress || progress(done, total))
            return true;
        discardJob(printer);
        return false;
    };
    return printSheets(report, printer, sheets, nullptr, HeapUse::KeepLargeBlocks, orDiscard);
}

bool saveWhole(const QString &fileName, const std::function<bool(QIODevice &)> &write)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotSave(fileName, file.errorString());
    if (!write(file)) {
        file.cancelWriting();
        return false;
    }
    // The reason is taken before commit(): it closes the file, and closing forgets what a
    // failed write or flush said ("No space left on device"), leaving "Unknown error".
    // A file not committed is removed with the QSaveFile.
    if (file.error() != QFileDevice::NoError || !file.flush() || !file.commit())
        throw cannotSave(fileName, file.errorString());
    return true;
}

bool exportPdf(const PreparedReport &report, const QString &fileName, const QString &title,
               const SheetProgress &progress)
{
    if (report.pageCount() == 0)
        throw Exception(QCoreApplication::translate("Report", "The report has no pages, so “%1” was not written.")
                            .arg(fileName));
    std::vector<int> pages(size_t(report.pageCount()));
    std::iota(pages.begin(), pages.end(), 0);
    return saveWhole(fileName, [&](QIODevice &file) {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Tolvik Verovidevi"));
        switch (printSheets(report, writer, pages, nullptr, HeapUse::KeepLargeBlocks, progress)) {
        case PrintOutcome::Done:
            return true;
        case PrintOutcome::Cancelled:
            return false;
        case PrintOutcome::Failed:
            break;
        }
        throw cannotSave(fileName, file.errorString());
    });
}

} // namespace Report
