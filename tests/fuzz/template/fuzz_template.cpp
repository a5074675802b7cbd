// Reads any bytes as a report template; what reads as one is prepared over a few rows,
// so that the layout sees whatever geometry, expressions and pictures a file may hold,
// and its pages are painted at a few scales, so that the renderer sees what the layout
// cut off at the margins.
//
// Checked on every input, beyond what the sanitizers see: the pictures a template keeps
// stay within the budget for all of them together, no prepared item lies outside its
// paper, and the pages print the same whether the rows offer their texts' bytes or not.

#include "memorydataset.h"
#include "pagetexts.h"
#include "report/frdbdataset.h"
#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/renderer.h"
#include "report/templatereader.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Codes as numbers and as texts (as the invoice database holds them), names with
// Icelandic letters and with noncharacters (legal text, never a value to come), an
// amount with decimals, and a row of nothing.
struct Fixture
{
    QObject owner;
    MemoryDataSet *query = new MemoryDataSet(&owner, QStringLiteral("SQLQuery1"),
                                             {QStringLiteral("pcode"), QStringLiteral("name"), QStringLiteral("amount")},
                                             {{qint64(101), QStringLiteral("Reykjavík"), 101.5},
                                              {QStringLiteral("600"), QStringLiteral("Öræfi \uFDD0\uFDD1""0\uFDD2"), -0.25},
                                              {QVariant(), QString(), QVariant()}});
    TfrDBDataSet *link = new TfrDBDataSet(&owner);
};

void checkPictureBudget(const Report::Template &tmpl)
{
    qint64 pixels = 0;
    for (const Report::TemplatePicture &picture : tmpl.pictures)
        pixels += qint64(picture.size().width()) * picture.size().height();
    if (pixels > Report::MaxTemplatePicturePixels)
        std::abort();
}

// `whole`: the preparation finished or was cancelled, so the pages are a report; after
// a failure they are not, and may hold a group header still waiting for its totals.
void checkItemsOnTheirPaper(const Report::PreparedReport &pages, bool whole)
{
    for (int page = 0; page < pages.pageCount(); ++page) {
        const QRect paper(QPoint(0, 0), pages.page(page).size);
        const std::vector<Report::Item> items = pages.pageItems(page);
        for (std::uint32_t i = 0; i < pages.page(page).itemCount; ++i) {
            const QRect box = QRect(items[i].x, items[i].y, items[i].w, items[i].h).normalized();
            if (box.x() < 0 || box.y() < 0 || box.x() + box.width() > paper.width() || box.y() + box.height() > paper.height())
                std::abort();
        }
    }
    // The page count and a group header's totals are filled in when the preparation
    // ends, finished or cancelled.
    if (whole && pages.pendingFills() != 0)
        std::abort();
}

// A few pages, each at a thumbnail's scale and at a scale that magnifies, into a small
// image: enough for every item to be laid out and clipped, not enough to cost much.
void paintSomePages(const Report::PreparedReport &pages)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int page = 0; page < std::min(pages.pageCount(), 3); ++page) {
        for (const qreal scale : {0.002, 0.05}) {
            QPainter painter(&image);
            Report::paintPage(pages, page, painter, scale);
        }
    }
}

} // namespace

// Fontconfig keeps its caches until the process ends, which the leak check at exit
// would report as ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Report::TemplateReadResult result =
        Report::readTemplate(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!result.tmpl)
        return 0;
    checkPictureBudget(*result.tmpl);
    // Pages of a hostile template are bounded by the rows, not by the file: stop early.
    static Fixture fixture;
    fixture.link->DataSet = fixture.query;
    Report::PreparationInput input;
    input.owner = &fixture.owner;
    input.reportDataSet = fixture.link;
    input.progress = [](int page) { return page <= 50; };
    // Once reading texts as values, once from the bytes the rows offer, and once with
    // those bytes offered but every shortcut through them (texts, keys, totals over a
    // field) left for its evaluated twin: all three print the same.
    QStringList printed[3];
    bool whole[3] = {false, false, false};
    for (const int run : {0, 1, 2}) {
        const bool bytes = run > 0;
        fixture.query->offersTextBytes = bytes;
        input.evaluateAll = run == 2;
        Report::PreparedReport pages;
        using Outcome = Report::PreparationResult::Outcome;
        const Outcome outcome = Report::prepare(*result.tmpl, input, pages).outcome;
        whole[run] = outcome == Outcome::Finished || outcome == Outcome::Cancelled;
        checkItemsOnTheirPaper(pages, whole[run]);
        printed[run] = allTexts(pages);
        if (run == 1)
            paintSomePages(pages);
    }
    for (const int run : {1, 2}) {
        if (whole[0] != whole[run] || (whole[0] && printed[0] != printed[run]))
            std::abort();
    }
    return 0;
}
