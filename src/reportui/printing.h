#pragma once

class QPagedPaintDevice;
class QPrinter;
class QString;

// Prepared pages onto paper and into PDF, through the same renderer as the preview.
namespace Report {

class PreparedReport;
class Renderer;

// Paints pages first..last (0-based, inclusive) onto a device that has not been begun,
// each on paper of the page's own size with no margins, copies times over (collated
// when asked). The device's painter origin must be the paper's corner (a QPrinter in
// full-page mode, a QPdfWriter without margins). Returns false when the device could
// not be painted on. Without a renderer, the run has one of its own, so that each of its
// texts is laid out once.
//
// Qt's PDF engine (which a printer on Linux goes through too) compresses every page
// through two 16 MB buffers that it allocates and frees again. Where the C library would
// map such blocks afresh each time (glibc), HeapUse::KeepLargeBlocks has it keep them in
// the heap for the run, and gives the memory back when the run ends.
enum class HeapUse { AsTheSystemDoes, KeepLargeBlocks };
bool printPages(const PreparedReport &report, QPagedPaintDevice &device, int first, int last,
                int copies = 1, bool collate = true, Renderer *renderer = nullptr,
                HeapUse heap = HeapUse::KeepLargeBlocks);

// Prints what the print dialog chose on printer: its page range, copies and collation.
bool printReport(const PreparedReport &report, QPrinter &printer);

// Writes every page to a PDF file through QSaveFile, so a failed export leaves any
// file already there as it was. Throws Exception with a message for the user, also for
// a report without pages, which would make an empty file and no PDF.
void exportPdf(const PreparedReport &report, const QString &fileName, const QString &title);

} // namespace Report
