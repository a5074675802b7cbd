// Feeds arbitrary bytes to the prepared-report reader: whatever it is given, it must
// either hand back a report whose every item can be painted and that saves and opens
// again unchanged, or refuse with EPreparedReportFile — never crash, read out of bounds
// or allocate without bound.
#include "fuzzinput.h"
#include "report/picturedecoding.h"
#include "report/preparedreport.h"
#include "report/renderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <vector>

namespace {

// What the reader promises about pictures: only those an item shows are kept, and
// together they fit the budget.
void checkPictures(const Report::PreparedReport &report)
{
    std::vector<bool> shown(report.pictures().size());
    for (const Report::Item &item : report.items()) {
        if (item.kind == Report::ItemKind::Picture)
            shown[item.ref] = true;
    }
    qint64 pixels = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!shown[i])
            std::abort();
        pixels += qint64(report.pictures()[i].width()) * report.pictures()[i].height();
    }
    if (pixels > Report::PicturePixelBudget)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Fonts and images need a GUI application; one for the whole run.
    static int argc = 1;
    static char name[] = "fuzz_frp";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // One renderer for the whole run, its cache small enough that texts of earlier inputs
    // are given up while later ones are painted.
    static Report::Renderer renderer(16 * 1024);

    try {
        const Report::PreparedReport report = Report::decodePreparedReport(frpInput(data, size),
                                                                           QStringLiteral("fuzz.frp"));
        checkPictures(report);
        // What was accepted saves, and the saved file opens as the same report: saved
        // once more, it gives the same bytes.
        const QByteArray saved = Report::encodePreparedReport(report);
        if (Report::encodePreparedReport(Report::decodePreparedReport(saved, QStringLiteral("again.frp"))) != saved)
            std::abort();
        // What was accepted must be safe to show: paint the first pages small.
        QImage image(64, 90, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int page = 0; page < qMin(report.pageCount(), 2); ++page)
            renderer.paintPage(report, page, painter, 64.0 / 21000);
    } catch (const Report::EPreparedReportFile &) {
    }
    return 0;
}
