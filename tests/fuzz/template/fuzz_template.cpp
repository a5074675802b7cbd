// Reads any bytes as a report template; what reads as one is prepared over a few rows,
// so that the layout sees whatever geometry and expressions a file may hold.

#include "memorydataset.h"
#include "report/frreport.h"
#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/templatereader.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

namespace {

struct Fixture
{
    QObject owner;
    MemoryDataSet *query = new MemoryDataSet(&owner, QStringLiteral("SQLQuery1"), {QStringLiteral("pcode"), QStringLiteral("name")},
                                             {{qint64(101), QStringLiteral("Reykjavík")}, {qint64(600), QStringLiteral("Akureyri")},
                                              {QVariant(), QString()}});
    TfrDBDataSet *link = new TfrDBDataSet(&owner);
};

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
    // Pages of a hostile template are bounded by the rows, not by the file: stop early.
    static Fixture fixture;
    fixture.link->DataSet = fixture.query;
    Report::PreparationInput input;
    input.owner = &fixture.owner;
    input.reportDataSet = fixture.link;
    input.progress = [](int page) { return page <= 50; };
    Report::PreparedReport pages;
    try {
        Report::prepare(*result.tmpl, input, pages);
    } catch (const Report::CalculationFailed &) {
    } catch (const EReportError &) {
    }
    for (int page = 0; page < pages.pageCount(); ++page) {
        const Report::Item *items = pages.pageItems(page);
        for (std::uint32_t i = 0; i < pages.page(page).itemCount; ++i) {
            if (items[i].kind == Report::ItemKind::Text)
                (void)pages.text(items[i]);
        }
    }
    return 0;
}
