#pragma once

// The page writer: where the bands go. It begins and ends pages with their own bands
// (page header and column header at the top, page footer at the foot), places a band
// where the page has room or breaks to a new page, cuts objects off at the printable
// area, decodes and crops pictures, and writes the items into the prepared report. The
// texts come from the evaluator; which band prints when is preparation's sequence
// (preparation.cpp) and the group walker's.

#include "base/exception.h"
#include "report/binding.h"
#include "report/evaluator.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Report {

class GroupWalker;
class PreparedReport;
struct Item;

// Silent, as any abandoned action: Cancel needs no box. Thrown where the progress
// callback says stop: at a page's start, and every few hundred rows.
struct Cancelled : EAbort
{
    Cancelled() : EAbort(QStringLiteral("the report was cancelled")) {}
};

// The printable part of a page: objects are cut off at its edges, so that nothing prints
// in the margins or over the page footer. Right and bottom are the first units outside.
struct Area
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class PageWriter
{
public:
    PageWriter(const Template &tmpl, const PreparationInput &input, const Plan &plan, PreparedReport &out,
               Evaluator &evaluator);

    // The group walker repeats its headers at the top of a page that starts inside the
    // data, and keeps the header texts that wait for its totals.
    void setGroupWalker(GroupWalker &groups) { m_groups = &groups; }

    // The template page whose bands print from now on; `inData` once its rows are walked.
    void beginTemplatePage(const BoundPage &page) { m_page = &page; m_inData = false; }
    void setInData(bool inData) { m_inData = inData; }
    const BoundPage &page() const { return *m_page; }

    void startPage();
    void finishPage();
    // Ends the template page's last page, with its last-page footer where it has one.
    void finishLastPage();
    void breakPage()
    {
        finishPage();
        startPage();
    }

    // Prints the page's band of that type, breaking the page first where it does not fit;
    // a band its condition leaves out takes no room. (The bands of the page's own frame
    // never break there: they start the page.)
    void printBand(BandType type);
    void printBand(const BoundBand &band, bool mayBreak = true);
    // The band's height on this row, growing texts grown, as printing it would take
    // (objects reaching below it aside).
    int bandHeight(const BoundBand &band);
    // Whether `height` more fits on the page, or the page has nothing but its frame yet.
    bool fits(int height) const { return m_y + height <= m_limit || m_y <= m_bodyTop; }

    int pageNumber() const { return m_pageNumber; }
    int rowsOnPage() const { return m_rowsOnPage; }
    void rowPrinted() { ++m_rowsOnPage; }

private:
    // The texts of one band on the row being printed, reused from row to row, and which
    // of its objects print there.
    struct BandTexts
    {
        std::vector<BandText> texts;
        std::vector<int> heights;
        std::vector<char> shown;
    };

    int evaluateBand(const BoundBand &band);
    Area area(int bottom) const;
    std::uint32_t picture(const BoundObject &object);
    QImage decoded(std::uint32_t index) const;
    std::uint32_t croppedPicture(const BoundObject &object, const QRect &box, const QRect &shown);
    bool shapeItem(const BoundObject &object, const Area &area, Item &item);
    void emitBand(const BoundBand &band, int top, int bottom);

    const Template &m_tmpl;
    const PreparationInput &m_input;
    const Plan &m_plan;
    PreparedReport &m_out;
    Evaluator &m_evaluator;
    GroupWalker *m_groups = nullptr;
    const BoundPage *m_page = nullptr;
    std::vector<BandTexts> m_texts;      // by BoundBand::index
    // A picture object's picture in the prepared report, once a page shows it.
    std::unordered_map<const BoundObject *, std::uint32_t> m_pictures;
    std::map<std::tuple<std::uint32_t, int, int, int, int>, std::uint32_t> m_croppedPictures;
    int m_pageNumber = 0;
    int m_rowsOnPage = 0;                // data rows printed on the page being formed
    bool m_pageOpen = false;
    bool m_inData = false;
    int m_y = 0;
    int m_limit = 0;
    int m_bodyTop = 0;
};

} // namespace Report
