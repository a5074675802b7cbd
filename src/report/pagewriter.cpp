#include "report/pagewriter.h"

#include "report/groupwalker.h"
#include "report/preparedreport.h"
#include "report/reporterror.h"
#include "report/reporttemplate.h"
#include "report/textlayout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace Report {

namespace {

// The part of a box inside the area; false when nothing is. A box of no width or height
// (a frame that is one line) inside the area is kept.
inline bool clipBox(const Area &area, QRect &box)
{
    const int x0 = std::max(box.x(), area.left);
    const int y0 = std::max(box.y(), area.top);
    const int x1 = std::min(box.x() + box.width(), area.right);
    const int y1 = std::min(box.y() + box.height(), area.bottom);
    if (x1 < x0 || y1 < y0)
        return false;
    box = QRect(x0, y0, x1 - x0, y1 - y0);
    return true;
}

// The part of a line inside the area (Liang and Barsky's clipping of a segment by each
// edge in turn); false when nothing is.
bool clipLine(const Area &area, Item &line)
{
    const double x = line.x, y = line.y, dx = line.w, dy = line.h;
    double from = 0, to = 1;
    // Keeps the part of the line where p * t <= q.
    const auto edge = [&from, &to](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0)
            from = std::max(from, t);
        else
            to = std::min(to, t);
        return from <= to;
    };
    if (!edge(-dx, x - area.left) || !edge(dx, area.right - x) || !edge(-dy, y - area.top) || !edge(dy, area.bottom - y))
        return false;
    const int x0 = int(std::lround(x + from * dx));
    const int y0 = int(std::lround(y + from * dy));
    line.w = int(std::lround(x + to * dx)) - x0;
    line.h = int(std::lround(y + to * dy)) - y0;
    line.x = x0;
    line.y = y0;
    return true;
}

// The height a text needs in its width, laid out as the renderer lays it out (same font
// in layout units, same wrapping), so that a growing text fits what is painted.
int textHeight(const QFont &font, const Style &style, int width, QString text)
{
    return int(std::ceil(LaidOutText(std::move(text), font, style, width).height()));
}

} // namespace

PageWriter::PageWriter(const Template &tmpl, const PreparationInput &input, const Plan &plan, PreparedReport &out,
                       Evaluator &evaluator)
    : m_tmpl(tmpl), m_input(input), m_plan(plan), m_out(out), m_evaluator(evaluator), m_texts(size_t(plan.bandCount))
{
    const auto size = [this](const BoundBand &band) {
        if (band.index < 0)
            return;
        m_texts[size_t(band.index)].texts.resize(band.objects.size());
        m_texts[size_t(band.index)].heights.resize(band.objects.size());
        m_texts[size_t(band.index)].shown.resize(band.objects.size(), 1);
    };
    for (const BoundPage &page : plan.pages) {
        for (const BoundBand &band : page.bands)
            size(band);
        for (const BoundGroup &group : page.groups) {
            size(group.header);
            size(group.footer);
        }
    }
}

// Works out which of the band's objects print and their texts; returns its height,
// which growing texts that print may raise.
int PageWriter::evaluateBand(const BoundBand &band)
{
    BandText *const texts = m_texts[size_t(band.index)].texts.data();
    int *const heights = m_texts[size_t(band.index)].heights.data();
    char *const shown = m_texts[size_t(band.index)].shown.data();
    Evaluator &evaluator = m_evaluator;
    int height = band.band->height;
    for (size_t i = 0; i < band.objects.size(); ++i) {
        const BoundObject &object = band.objects[i];
        // Most bands have no conditions: their rows cost no look at each object's.
        if (band.objectConditions) {
            shown[i] = evaluator.holds(object);
            if (!shown[i])
                continue;
        }
        if (object.object->kind != TemplateObject::Kind::Text)
            continue;
        BandText &text = texts[i];
        evaluator.textOf(object, text);
        if (!object.font)
            continue;
        const QRect &rect = object.object->rect;
        heights[i] = std::max(rect.height(), textHeight(*object.font, object.object->style, rect.width(), text.text));
        height = std::max(height, rect.y() + heights[i]);
    }
    return height;
}

int PageWriter::bandHeight(const BoundBand &band)
{
    return band.grows ? evaluateBand(band) : band.band->height;
}

// The page's printable part for a band whose objects may reach down to `bottom`.
Area PageWriter::area(int bottom) const
{
    const TemplatePage &page = *m_page->page;
    return Area{page.margins.left(), page.margins.top(), page.paper.width() - page.margins.right(), bottom};
}

// The template's picture, decoded now that a page shows it, in the prepared report.
std::uint32_t PageWriter::picture(const BoundObject &object)
{
    const auto found = m_pictures.find(&object);
    if (found != m_pictures.end())
        return found->second;
    const std::uint32_t index = m_out.addPicture(decoded(object.object->picture));
    m_pictures.emplace(&object, index);
    return index;
}

QImage PageWriter::decoded(std::uint32_t index) const
{
    const TemplatePicture &picture = m_tmpl.pictures[index];
    QString error;
    QImage image = picture.image(&error);
    if (image.isNull())
        throw EReportError(QStringLiteral("The picture at %1 of the template cannot be read: %2").arg(picture.place(), error));
    return image;
}

// The part of a picture that shows when its box is cut to `shown`, kept once for all
// the pages that cut it alike.
std::uint32_t PageWriter::croppedPicture(const BoundObject &object, const QRect &box, const QRect &shown)
{
    const QImage image = decoded(object.object->picture);
    const double sx = double(image.width()) / box.width();
    const double sy = double(image.height()) / box.height();
    const QRect part = QRect(int((shown.x() - box.x()) * sx), int((shown.y() - box.y()) * sy),
                             std::max(1, int(std::lround(shown.width() * sx))), std::max(1, int(std::lround(shown.height() * sy))))
                           .intersected(image.rect());
    const auto key = std::make_tuple(object.object->picture, part.x(), part.y(), part.width(), part.height());
    const auto found = m_croppedPictures.find(key);
    if (found != m_croppedPictures.end())
        return found->second;
    const std::uint32_t index = m_out.addPicture(image.copy(part));
    m_croppedPictures.emplace(key, index);
    return index;
}

// Fills in a line, rectangle or picture item cut to the area; false when none of it shows.
bool PageWriter::shapeItem(const BoundObject &object, const Area &area, Item &item)
{
    const TemplateObject &tmpl = *object.object;
    if (tmpl.kind == TemplateObject::Kind::Line) {
        item.kind = ItemKind::Line;
        return clipLine(area, item);
    }
    const QRect box(item.x, item.y, item.w, item.h);
    QRect shown = box;
    if (!clipBox(area, shown))
        return false;
    item.x = shown.x();
    item.y = shown.y();
    item.w = shown.width();
    item.h = shown.height();
    if (tmpl.kind == TemplateObject::Kind::Rect) {
        item.kind = ItemKind::Rect;
        return true;
    }
    item.kind = ItemKind::Picture;
    if (shown == box) {
        item.ref = picture(object);
        return true;
    }
    if (shown.isEmpty())
        return false;
    item.ref = croppedPicture(object, box, shown);
    return true;
}

// Adds the band's objects at `top`, cut off at `bottom` and at the side margins.
void PageWriter::emitBand(const BoundBand &band, int top, int bottom)
{
    const Area printable = area(bottom);
    const int left = m_page->page->margins.left();
    // Taken once: the calls below could change what a reference into m_texts reaches, so
    // the compiler would read it anew for every object.
    const BandText *const texts = m_texts[size_t(band.index)].texts.data();
    const char *const shown = m_texts[size_t(band.index)].shown.data();
    for (size_t i = 0; i < band.objects.size(); ++i) {
        const BoundObject &object = band.objects[i];
        const TemplateObject &tmpl = *object.object;
        if (band.objectConditions && !shown[i])
            continue;
        QRect rect = tmpl.rect.translated(left, top);
        if (tmpl.kind == TemplateObject::Kind::Text) {
            if (tmpl.grow)
                rect.setHeight(m_texts[size_t(band.index)].heights[i]);
            // A text cut short shows its first lines: the renderer clips it to its box.
            if (!clipBox(printable, rect))
                continue;
            const BandText &text = texts[i];
            if (text.field.block) {
                m_out.addText(rect, text.field.utf8, *text.field.block, text.field.blockSize, object.style);
                continue;
            }
            if (text.fills.empty()) {
                m_out.addText(rect, text.text, object.style);
                continue;
            }
            const std::size_t waiting = m_out.addText(rect, text.text, object.style, text.fills);
            if (m_evaluator.band().headerGroup >= 0)
                m_groups->waitForTotals(m_evaluator.band().headerGroup, waiting);
            continue;
        }
        Item item;
        item.x = rect.x();
        item.y = rect.y();
        item.w = rect.width();
        item.h = rect.height();
        item.style = object.style;
        if (shapeItem(object, printable, item))
            m_out.addItem(item);
    }
}

void PageWriter::printBand(BandType type)
{
    printBand(m_page->bands[int(type)]);
}

// A band fits when its objects do, those that reach below its height too; one that does
// not fit even on a page of its own is cut off at the page footer.
void PageWriter::printBand(const BoundBand &band, bool mayBreak)
{
    if (!band.band || !m_evaluator.holds(band))
        return;
    int height = band.grows ? evaluateBand(band) : band.band->height;
    if (mayBreak && !fits(std::max(height, band.objectsBottom))) {
        breakPage();
        if (band.grows)
            height = evaluateBand(band);   // again: [Page] and the like have moved on
    }
    if (!band.grows)
        evaluateBand(band);
    emitBand(band, m_y, m_limit);
    m_y += height;
}

void PageWriter::startPage()
{
    if (m_input.progress && !m_input.progress(m_pageNumber + 1))
        throw Cancelled{};
    m_evaluator.setPage(++m_pageNumber);
    const TemplatePage &page = *m_page->page;
    m_out.beginPage(page.paper);
    m_pageOpen = true;
    m_y = page.margins.top();
    const Band *footer = page.band(BandType::PageFooter);
    m_limit = page.paper.height() - page.margins.bottom() - (footer ? footer->height : 0);
    m_evaluator.resetTotals(m_page->pageAggregates, m_plan.pageScope());
    {
        // A page may start inside a group's header or footer: the page's own bands print
        // no group's totals. Names inside variables read the rows the band breaking the
        // page reads.
        const auto frame = m_evaluator.enter(BandContext{m_evaluator.band().data});
        for (const BandTraits &kind : BandKinds) {
            if (kind.placement == Placement::PageTop || (kind.placement == Placement::PageTopInData && m_inData))
                printBand(m_page->bands[int(kind.type)], false);
        }
    }
    if (m_inData)
        m_groups->repeatHeaders();
    m_bodyTop = m_y;
    m_rowsOnPage = 0;
}

void PageWriter::finishPage()
{
    if (!m_pageOpen)
        return;
    m_pageOpen = false;
    const BoundBand &footer = m_page->bands[int(BandType::PageFooter)];
    if (!footer.band)
        return;
    // No row, and no group's totals, whatever band broke the page. Left out, the footer
    // leaves its room empty: the room was set aside when the page began.
    const auto frame = m_evaluator.enter(BandContext{});
    if (!m_evaluator.holds(footer))
        return;
    evaluateBand(footer);
    const TemplatePage &page = *m_page->page;
    emitBand(footer, m_limit, page.paper.height() - page.margins.bottom());
}

// In place of the page footer, the last-page footer ends at the bottom margin too. The
// page's bands had the room above the page footer: where they leave too little for it,
// the page breaks as for any band, so that it prints whole, at the foot of a page of its
// own; one taller than that page below its header prints there, cut off at the margin.
void PageWriter::finishLastPage()
{
    const BoundBand &footer = m_page->bands[int(BandType::LastPageFooter)];
    if (!footer.band) {
        finishPage();
        return;
    }
    const auto frame = m_evaluator.enter(BandContext{});
    if (!m_evaluator.holds(footer)) {
        m_pageOpen = false;   // nor does the page footer print in its place
        return;
    }
    const TemplatePage &page = *m_page->page;
    const int bottom = page.paper.height() - page.margins.bottom();
    const int top = bottom - footer.band->height;
    if (m_y > top && m_y > m_bodyTop)
        breakPage();
    m_pageOpen = false;
    evaluateBand(footer);
    emitBand(footer, std::max(m_y, top), bottom);
}

} // namespace Report
