// Lays out in the preview whatever the prepared-report reader accepts, at every kind of
// zoom, and pages through it as a user would: first, last, a page in the middle, the
// scroll bar dragged to its ends. Whatever the file, the page counter must name a page
// that is in view, and nothing may overflow, however tall the pages are in all.
#include "fuzzinput.h"
#include "report/preparedreport.h"
#include "reportui/pageview.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

namespace {

using Report::PageView;

struct Zoom
{
    PageView::Zoom mode;
    qreal scale;
};
constexpr Zoom Zooms[] = {
    {PageView::Zoom::Scale, 0.25}, {PageView::Zoom::Scale, 1.0}, {PageView::Zoom::Scale, 3.0},
    {PageView::Zoom::Scale, 8.0},  {PageView::Zoom::PageWidth, 0}, {PageView::Zoom::WholePage, 0},
    {PageView::Zoom::TwoPages, 0},
};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The current page is the one in view, and the counter agrees with where the view is:
// its row (two pages side by side in the two-page zoom) reaches into the view. Only down
// the pages: across, a page narrower than the widest is centred and may lie beside the
// part in view.
void checkInView(const PageView &view)
{
    const int current = view.currentPage();
    require(current >= 0 && current < view.report()->pageCount());
    int bottom = view.pageRect(current).bottom();
    if (view.zoomMode() == PageView::Zoom::TwoPages && current % 2 == 0 && current + 1 < view.report()->pageCount())
        bottom = qMax(bottom, view.pageRect(current + 1).bottom());
    require(view.pageRect(current).top() < view.viewport()->height() && bottom >= 0);
}

void pageThrough(PageView &view)
{
    const int last = view.report()->pageCount() - 1;
    for (int page : {last, last / 2, 0}) {
        view.goToPage(page);
        require(view.currentPage() == page);
        checkInView(view);
    }
    QScrollBar *bar = view.verticalScrollBar();
    for (int value : {bar->maximum(), bar->maximum() / 2, 0}) {
        bar->setValue(value);
        checkInView(view);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_frp_preview";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);

    std::shared_ptr<const Report::PreparedReport> report;
    try {
        report = std::make_shared<Report::PreparedReport>(
            Report::decodePreparedReport(frpInput(data, size), QStringLiteral("fuzz.frp")));
    } catch (const Report::EPreparedReportFile &) {
        return 0;
    }
    // Shown, so that it has the size it is given, as in a preview; one for the whole run.
    static PageView *view = [] {
        auto *shown = new PageView;
        shown->resize(160, 120);
        shown->show();
        return shown;
    }();
    view->setReport(report);
    if (report->pageCount() > 0) {
        QImage screen(view->viewport()->size(), QImage::Format_RGB32);
        for (const Zoom &zoom : Zooms) {
            view->setZoom(zoom.mode, zoom.scale);
            pageThrough(*view);
            // Painting only at the true size and the fitting modes keeps the run fast;
            // the layout is checked at every zoom.
            if (zoom.mode != PageView::Zoom::Scale || zoom.scale == 1.0)
                view->viewport()->render(&screen);
        }
    }
    view->setReport(nullptr);
    // No event loop runs here, and Qt's scroll area hears of every range change through a
    // queued call: delivered now, as the preview's loop would, or they pile up in memory
    // from input to input until the run is out of memory.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return 0;
}
