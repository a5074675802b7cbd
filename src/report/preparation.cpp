#include "report/preparation.h"

#include "base/dataset.h"
#include "report/binding.h"
#include "report/evaluator.h"
#include "report/frdbdataset.h"
#include "report/groupwalker.h"
#include "report/pagewriter.h"
#include "report/preparedreport.h"
#include "report/reporterror.h"
#include "report/reporttemplate.h"

#include <vector>

// Preparation: the template bound into a plan, then for each of its pages the sequence
// of bands over the rows. The parts do the work: the evaluator makes texts and keys, the
// page writer places bands on pages, the group walker opens and closes groups.
namespace Report {

namespace {

// Rows between two calls of the progress callback: often enough for a window to repaint
// and take Cancel, rarely enough that the call costs nothing measurable.
constexpr int RowsPerProgress = 256;

class Preparation
{
public:
    Preparation(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
        : m_input(input), m_out(out), m_plan(Binder(tmpl, input, out).bind()), m_evaluator(tmpl, input, m_plan),
          m_pages(tmpl, input, m_plan, out, m_evaluator), m_groups(out, m_evaluator, m_pages)
    {
        m_pages.setGroupWalker(m_groups);
    }

    // True when every page was laid out, false when the progress callback cancelled.
    bool run();

private:
    void runPage(const BoundPage &page);
    void walkRows(const BoundPage &page);
    void fillPageCount();

    const PreparationInput &m_input;
    PreparedReport &m_out;
    const Plan m_plan;
    Evaluator m_evaluator;
    PageWriter m_pages;
    GroupWalker m_groups;
};

bool Preparation::run()
{
    try {
        for (const BoundPage &page : m_plan.pages)
            runPage(page);
    } catch (const Cancelled &) {
        m_evaluator.startRow();
        m_pages.finishPage();
        m_groups.fillCutShortHeaders();
        fillPageCount();
        return false;
    }
    fillPageCount();
    return true;
}

// What a page of the template prints, in order: its first page with the title, the
// master header and the column header; the rows, each in its groups; the master footer
// and the report summary; the last page's footer.
void Preparation::runPage(const BoundPage &page)
{
    // What a group footer cannot print is refused before the first row, rows or none.
    for (const BoundGroup &group : page.groups) {
        for (const BoundObject &object : group.footer.objects) {
            if (!object.problem.isEmpty())
                throw CalculationFailed{object.object->sourceLines, object.problem};
        }
    }
    m_pages.beginTemplatePage(page);
    m_groups.beginTemplatePage(page);
    const auto noRow = m_evaluator.enter(BandContext{});
    // The totals so far start with the page of the template, before its first header.
    m_evaluator.resetTotals(page.pageAggregates);
    // On the first row before the page begins: a query named in the page header or
    // the title reads the row the page starts with, in every preparation alike.
    if (page.link)
        page.link->First();
    m_pages.startPage();
    m_pages.printBand(BandType::ReportTitle);
    m_pages.printBand(BandType::MasterHeader);
    m_pages.setInData(page.page->band(BandType::MasterData) != nullptr);
    m_pages.printBand(BandType::ColumnHeader);
    m_evaluator.resetTotals(page.aggregates);
    m_evaluator.setLine(0);
    if (page.link)
        walkRows(page);
    m_pages.setInData(false);
    {
        // After the last row: a name reaching the rows finds none current.
        const auto footer = m_evaluator.enter(BandContext{page.data});
        m_pages.printBand(BandType::MasterFooter);
    }
    m_pages.printBand(BandType::ReportSummary);
    m_pages.finishLastPage();
}

void Preparation::walkRows(const BoundPage &page)
{
    const auto rows = m_evaluator.enter(BandContext{page.data});
    int sinceProgress = 0;
    const std::vector<RowTotal> totals = m_evaluator.rowTotals(page);
    const std::vector<RowTotal> pageTotals = m_evaluator.rowTotals(page.pageAggregates);
    for (; !page.link->Eof(); page.link->Next()) {
        m_evaluator.startRow();
        if (!page.groups.empty())
            m_groups.changeGroups();
        m_evaluator.setLine(m_evaluator.line() + 1);
        m_evaluator.accumulate(totals);
        m_pages.printBand(BandType::MasterData);
        // Only now is it known which page the row printed on.
        if (!pageTotals.empty())
            m_evaluator.accumulate(pageTotals);
        m_pages.rowPrinted();
        if (++sinceProgress == RowsPerProgress) {
            sinceProgress = 0;
            if (m_input.progress && !m_input.progress(m_pages.pageNumber()))
                throw Cancelled{};
        }
    }
    m_evaluator.startRow();
    m_groups.closeGroups();
}

// Puts the number of pages, now known, wherever a text shows it.
void Preparation::fillPageCount()
{
    const QString count = QString::number(m_out.pageCount());
    m_out.fillAll([&count](const TextFill &fill) -> std::optional<QString> {
        if (fill.what != TextFill::What::TotalPages)
            return std::nullopt;
        return count;
    });
}

} // namespace

PreparationResult prepare(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
{
    using Outcome = PreparationResult::Outcome;
    try {
        Preparation preparation(tmpl, input, out);
        return {preparation.run() ? Outcome::Finished : Outcome::Cancelled, {}, {}};
    } catch (const CalculationFailed &failure) {
        return {Outcome::Failed, failure.objectLines, failure.message()};
    } catch (const EReportError &refusal) {
        return {Outcome::Refused, {}, refusal.message()};
    }
}

} // namespace Report
