#pragma once

#include <functional>
#include <vector>

class QIODevice;
class QPagedPaintDevice;
class QPrinter;
class QString;

// Prepared pages onto paper and into PDF, through the same renderer as the preview.
namespace Report {

class PreparedReport;
class Renderer;

// Told after each sheet of a long run how many are done of how many; returning false
// stops the run there. It is where the progress window lets events through.
using SheetProgress = std::function<bool(int done, int total)>;

enum class PrintOutcome { Done, Failed, Cancelled };

// The sheets in the order they come out: pages (0-based) copies times over, the whole
// run repeated when collated, each page repeated in place when not.
std::vector<int> sheetOrder(const std::vector<int> &pages, int copies, bool collate);

// Paints the sheets (page indices, in order) onto a device that has not been begun, each
// on paper of the page's own size with no margins. The device's painter origin must be
// the paper's corner (a QPrinter in full-page mode, a QPdfWriter without margins). Failed
// when the device could not be painted on; Cancelled when progress said stop (the device
// has then been ended with the sheets painted so far: the caller throws them away).
// Without a renderer, the run has one of its own, so that each of its texts is laid out
// once.
//
// Qt's PDF engine (which a printer on Linux goes through too) compresses every page
// through two 16 MB buffers that it allocates and frees again. Where the C library would
// map such blocks afresh each time (glibc), HeapUse::KeepLargeBlocks has it keep them in
// the heap for the run, and gives the memory back when the run ends.
enum class HeapUse { AsTheSystemDoes, KeepLargeBlocks };
PrintOutcome printSheets(const PreparedReport &report, QPagedPaintDevice &device, const std::vector<int> &sheets,
                         Renderer *renderer = nullptr, HeapUse heap = HeapUse::KeepLargeBlocks,
                         const SheetProgress &progress = {});

// Pages first..last (0-based, inclusive, cut to the report), copies times over; false
// when the device could not be painted on.
bool printPages(const PreparedReport &report, QPagedPaintDevice &device, int first, int last,
                int copies = 1, bool collate = true, Renderer *renderer = nullptr,
                HeapUse heap = HeapUse::KeepLargeBlocks);

// The pages (0-based, ascending, within the report) that the print dialog left chosen
// on printer: all of them, or its page ranges ("2-3", "1,3,5-7", from–to).
std::vector<int> chosenPages(const QPrinter &printer, int pageCount);

// Prints what the print dialog chose on printer: its pages, copies and collation. The
// pages are chosen here and only these are sent, so the spooler is told nothing of the
// choice (Qt's CUPS engine would pass it on for the spooler to apply a second time, to
// a job that holds only the chosen pages already). A cancelled run sends no job where
// the print system lets one be stopped (see printing.cpp).
PrintOutcome printReport(const PreparedReport &report, QPrinter &printer, const SheetProgress &progress = {});

// Writes every page to a PDF file through QSaveFile, so a failed or cancelled export
// leaves any file already there as it was. False when progress said stop. Throws
// Exception with a message for the user, also for a report without pages, which would
// make an empty file and no PDF.
bool exportPdf(const PreparedReport &report, const QString &fileName, const QString &title,
               const SheetProgress &progress = {});

// Replaces fileName with what write puts into the device, or leaves it as it was: write
// returns false to give up (nothing is written then, and false is returned). Throws
// Exception("Cannot save “name”: reason.") with the system's reason when the file cannot
// be written, a full disk included.
bool saveWhole(const QString &fileName, const std::function<bool(QIODevice &)> &write);

} // namespace Report
