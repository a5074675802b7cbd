#include "report/preparation.h"

#include "base/dataset.h"
#include "report/binding.h"
#include "report/formatting.h"
#include "report/frdbdataset.h"
#include "report/preparer_p.h"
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

// Rows between two calls of the progress callback: often enough for a window to repaint
// and take Cancel, rarely enough that the call costs nothing measurable.
constexpr int RowsPerProgress = 256;
// Variables may use variables, in a chain up to this long (docs/template-format.md): each
// link is a few calls deep on the stack, which the limit keeps well inside it.
constexpr int MaxVariableDepth = 256;

// The part of a box inside the area; false when nothing is. A box of no width or height
// (a frame that is one line) inside the area is kept.
bool clipBox(const Area &area, QRect &box)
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

// Appends a field's text: its UTF-8 read as QString::fromUtf8 reads it, without a
// QString made for it where it is ASCII, as codes and keys are.
void appendFieldText(QString &out, QByteArrayView utf8)
{
    if (isAscii(utf8))
        out += QLatin1StringView(utf8);
    else
        out += QString::fromUtf8(utf8);
}

// The height a text needs in its width, laid out as the renderer lays it out (same font
// in layout units, same wrapping), so that a growing text fits what is painted.
int textHeight(const QFont &font, const Style &style, int width, QString text)
{
    return int(std::ceil(LaidOutText(std::move(text), font, style, width).height()));
}

} // namespace

// The members defined `inline` below run for every row and are called from this file
// only (groupwalk.cpp has no use for them): inline, the compiler folds them into their
// callers as it did when the whole preparer was one file, which the row loop needs.

bool Preparer::run()
{
    m_pages.resize(m_tmpl.pages.size());
    m_binder.bind(m_pages);
    try {
        for (BoundPage &page : m_pages)
            runPage(page);
    } catch (const Cancelled &) {
        m_rowBytes = {};
        finishPage();
        // The headers of the groups cut short show the totals of the rows read.
        for (size_t g = 0; m_page && g < m_page->groups.size(); ++g)
            fillHeaderTotals(m_page->groups[g], 1 + int(g));
        fillPageCount();
        return false;
    }
    fillPageCount();
    return true;
}

Value Preparer::name(const Node &node)
{
    const Binding &binding = m_binder.binding(node.slot);
    switch (binding.kind) {
    case Binding::Kind::Field: {
        if (std::optional<Value> kept = keptValue(binding.field))
            return std::move(*kept);
        if (binding.dataSet->Eof())
            return {};
        // A text where the dataset keeps it is the text its value would be, made
        // without a QVariant around it: group keys read fields on every row.
        StoredText bytes;
        if (binding.field->TextBytes(bytes))
            return Value::ofText(QString::fromUtf8(bytes.utf8));
        return Value::fromVariant(binding.field->Value());
    }
    case Binding::Kind::Variable:
        return variable(binding.variable);
    case Binding::Kind::Builtin:
        return builtin(binding.builtin);
    case Binding::Kind::BandField:
        return bandField(node);
    case Binding::Kind::Unresolved:
        break;
    }
    if (m_input.ignoreUnknownNames)
        return {};
    throw EvalError{binding.reason};
}

// Only objects whose totals were found printable before the rows (see totalsProblem)
// get this far, and their totals are kept for the page they print on.
Value Preparer::aggregate(const Node &node)
{
    // A group header is printed before its group's rows are read: closeGroups fills
    // the total in.
    if (m_band.headerGroup >= 0)
        return Value::ofFill(TextFill::What::GroupTotal, node.slot);
    return m_binder.accumulator(node.slot, m_band.scope).result();
}

// A variable's value, worked out once for each evaluation (see startEvaluation): a
// chain of variables, each using the next twice, costs its length, not two to its
// power. A variable met again while it is being worked out uses itself.
Value Preparer::variable(int index)
{
    const auto at = size_t(index);
    if (m_variableMemo.empty()) {
        m_variableMemo.resize(m_tmpl.variables.size());
        m_variableBusy.resize(m_tmpl.variables.size());
    }
    if (m_variableMemo[at])
        return *m_variableMemo[at];
    const QString &name = m_tmpl.variables[at].name;
    if (m_variableBusy[at])
        throw EvalError{QStringLiteral("the variable %1 uses itself").arg(name)};
    if (m_variableDepth >= MaxVariableDepth)
        throw EvalError{QStringLiteral("the variable %1 ends a chain of variables longer than %2").arg(name).arg(MaxVariableDepth)};
    const ScopedValue<int> depth(m_variableDepth, m_variableDepth + 1);
    const ScopedValue<char> busy(m_variableBusy[at], 1);
    m_variableMemo[at] = evaluate(*m_tmpl.variables[at].expr, *this);
    m_memoized.push_back(index);
    return *m_variableMemo[at];
}

// Forgets the variables worked out: called before each object's text, each total's
// argument and each key, so that a variable never carries a value from one band,
// row or scope of totals into another.
void Preparer::startEvaluation()
{
    for (const int index : m_memoized)
        m_variableMemo[size_t(index)].reset();
    m_memoized.clear();
}

Value Preparer::builtin(Builtin which) const
{
    switch (which) {
    case Builtin::Page:
        return Value::ofNumber(m_pageNumber);
    case Builtin::TotalPages:
        // Known only when the last page is formed: fillPageCount fills it in.
        return Value::ofFill(TextFill::What::TotalPages);
    case Builtin::Line:
        return Value::ofNumber(m_line);
    case Builtin::Date:
        return m_date;
    case Builtin::Time:
        return m_time;
    case Builtin::ReportTitle:
        return Value::ofText(m_input.title);
    }
    return {};
}

Value Preparer::bandField(const Node &node)
{
    Binding &binding = m_binder.binding(node.slot);
    if (m_band.data && m_band.data->Active() && binding.dataSet != m_band.data) {
        binding.dataSet = m_band.data;
        binding.field = m_band.data->FindField(node.name);
    }
    if (binding.field && binding.dataSet == m_band.data) {
        if (std::optional<Value> kept = keptValue(binding.field))
            return std::move(*kept);
        return m_band.data->Eof() ? Value() : Value::fromVariant(binding.field->Value());
    }
    if (!binding.fieldsOnly) {
        if (const auto found = findBuiltin(node.name))
            return builtin(*found);
    }
    if (m_input.ignoreUnknownNames)
        return {};
    throw EvalError{QStringLiteral("unknown name %1").arg(node.name)};
}

// The value a field had on the row kept for a repeated group header, if one is
// printing and the field is of the rows.
std::optional<Value> Preparer::keptValue(const TField *field) const
{
    if (!m_band.keptRow)
        return std::nullopt;
    for (const KeptField &kept : *m_band.keptRow) {
        if (kept.field == field)
            return kept.block ? Value::ofText(QString::fromUtf8(kept.utf8)) : Value::fromVariant(kept.value);
    }
    return std::nullopt;
}

// A field prints as its value does anywhere else in an expression (a decimal comma,
// dates as dd.mm.yyyy), not as the dataset would show it. A bare field, the common
// case, is taken straight from its value: a text needs no Value around it. Appended
// to `out`, the values still to come to `fills`.
void Preparer::appendText(const Node &node, const FieldRead &read, QString &out, TextFills &fills)
{
    // A group's header reads the field its key read on this row: the bytes are at hand.
    FieldBytes other;
    FieldBytes &field = read.slot >= 0 && m_binder.binding(read.slot).field == m_rowBytes.field ? m_rowBytes : other;
    if (const std::optional<QByteArrayView> bytes = fieldBytes(read, field)) {
        appendFieldText(out, *bytes);
        return;
    }
    if (node.op == Node::Op::Name && !m_band.keptRow) {
        const Binding &binding = m_binder.binding(node.slot);
        if (binding.kind == Binding::Kind::Field && !binding.dataSet->Eof()) {
            const QVariant value = binding.field->Value();
            out += value.typeId() == QMetaType::QString ? value.toString() : Value::fromVariant(value).toText();
            return;
        }
    }
    const Value value = evaluate(node, *this);
    if (value.kind() == Value::Kind::Number) {   // a count, most often
        appendNumber(out, value.number());
        return;
    }
    for (TextFill fill : value.fills()) {
        fill.at += out.size();
        fills.push_back(fill);
    }
    out += value.toText();
}

// A text that is a field of a known dataset and nothing else, where the dataset keeps
// it: printed as it is, no QString made and no byte copied. It is what text() would
// give: a text field's value is its text.
inline bool Preparer::fieldText(const BoundObject &prepared, StoredText &out) const
{
    if (!prepared.field || !prepared.problem.isEmpty() || m_band.keptRow)
        return false;
    const Binding &binding = m_binder.binding(prepared.field->slot);
    if (binding.kind != Binding::Kind::Field)
        return false;
    if (binding.field == m_rowBytes.field) {
        if (m_rowBytes.read)
            out = m_rowBytes.bytes;
        return m_rowBytes.read;
    }
    return !binding.dataSet->Eof() && binding.field->TextBytes(out);
}

// The object's text on this row, written over `out`: a text of several parts is put
// together in the memory it had on the last row.
void Preparer::objectText(const BoundObject &prepared, QString &out, TextFills &fills)
{
    const TemplateObject &object = *prepared.object;
    if (!prepared.problem.isEmpty())
        throw CalculationFailed{object.sourceLines, prepared.problem};
    fills.clear();
    startEvaluation();
    try {
        if (object.lines.size() == 1 && object.lines[0].size() == 1 && !object.lines[0][0].expr) {
            out = object.lines[0][0].literal;
            return;
        }
        out.resize(0);
        const FieldRead *read = prepared.reads.data();
        for (size_t i = 0; i < object.lines.size(); ++i) {
            if (i > 0)
                out += u'\n';
            for (const TextPart &part : object.lines[i]) {
                if (part.expr)
                    appendText(*part.expr, *read++, out, fills);
                else
                    out += part.literal;   // no copy of it on the way
            }
        }
    } catch (const EvalError &error) {
        throw CalculationFailed{object.sourceLines, error.message()};
    }
}

// The totals a row adds to before its data band prints: every row's and those of the
// groups it is in.
std::vector<Preparer::RowTotal> Preparer::rowTotals(const BoundPage &page)
{
    std::vector<RowTotal> totals = rowTotals(page.aggregates);
    for (const BoundGroup &group : page.groups) {
        const std::vector<RowTotal> ofGroup = rowTotals(group.aggregates);
        totals.insert(totals.end(), ofGroup.begin(), ofGroup.end());
    }
    return totals;
}

std::vector<Preparer::RowTotal> Preparer::rowTotals(const std::vector<AggregateUse> &uses)
{
    std::vector<RowTotal> totals;
    for (const AggregateUse &use : uses)
        totals.push_back({&m_binder.accumulator(use.slot, use.scope), &use});
    return totals;
}

void Preparer::resetTotals(const std::vector<AggregateUse> &uses, int scope)
{
    for (const AggregateUse &use : uses) {
        if (scope < 0 || use.scope == scope)
            m_binder.accumulator(use.slot, use.scope).reset();
    }
}

inline void Preparer::accumulate(const std::vector<Preparer::RowTotal> &totals)
{
    for (const auto &[accumulator, use] : totals) {
        if (!use->arg) {
            accumulator->addRow();
            continue;
        }
        try {
            startEvaluation();
            accumulator->add(evaluate(*use->arg, *this));
        } catch (const EvalError &error) {
            throw CalculationFailed{*use->ownerLines, error.message()};
        }
    }
}

// Evaluates the band's texts; returns its height, which growing texts may raise.
int Preparer::evaluateBand(BoundBand &band)
{
    int height = band.band->height;
    for (size_t i = 0; i < band.objects.size(); ++i) {
        const BoundObject &object = band.objects[i];
        if (object.object->kind != TemplateObject::Kind::Text)
            continue;
        BandText &text = band.texts[i];
        text.field.block = nullptr;
        if (fieldText(object, text.field))
            continue;
        // Totals of the page or so far, in the page header or footer.
        std::optional<ScopedValue<BandContext>> totals;
        if (object.totalsScope >= 0)
            totals.emplace(m_band, BandContext{m_band.data, object.totalsScope});
        objectText(object, text.text, text.fills);
        if (!object.font)
            continue;
        const QRect &rect = object.object->rect;
        band.heights[i] = std::max(rect.height(), textHeight(*object.font, object.object->style, rect.width(), text.text));
        height = std::max(height, rect.y() + band.heights[i]);
    }
    return height;
}

// The page's printable part for a band whose objects may reach down to `bottom`.
Area Preparer::area(int bottom) const
{
    const TemplatePage &page = *m_page->page;
    return Area{page.margins.left(), page.margins.top(), page.paper.width() - page.margins.right(), bottom};
}

// The template's picture, decoded now that a page shows it, in the prepared report.
std::uint32_t Preparer::picture(BoundObject &prepared)
{
    if (prepared.picture == NoPicture)
        prepared.picture = m_out.addPicture(decoded(prepared.object->picture));
    return prepared.picture;
}

QImage Preparer::decoded(std::uint32_t index) const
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
std::uint32_t Preparer::croppedPicture(BoundObject &prepared, const QRect &box, const QRect &shown)
{
    const QImage image = decoded(prepared.object->picture);
    const double sx = double(image.width()) / box.width();
    const double sy = double(image.height()) / box.height();
    const QRect part = QRect(int((shown.x() - box.x()) * sx), int((shown.y() - box.y()) * sy),
                             std::max(1, int(std::lround(shown.width() * sx))), std::max(1, int(std::lround(shown.height() * sy))))
                           .intersected(image.rect());
    const auto key = std::make_tuple(prepared.object->picture, part.x(), part.y(), part.width(), part.height());
    const auto found = m_croppedPictures.find(key);
    if (found != m_croppedPictures.end())
        return found->second;
    const std::uint32_t index = m_out.addPicture(image.copy(part));
    m_croppedPictures.emplace(key, index);
    return index;
}

// Fills in a line, rectangle or picture item cut to the area; false when none of it shows.
bool Preparer::shapeItem(BoundObject &prepared, const Area &area, Item &item)
{
    const TemplateObject &object = *prepared.object;
    if (object.kind == TemplateObject::Kind::Line) {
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
    if (object.kind == TemplateObject::Kind::Rect) {
        item.kind = ItemKind::Rect;
        return true;
    }
    item.kind = ItemKind::Picture;
    if (shown == box) {
        item.ref = picture(prepared);
        return true;
    }
    if (shown.isEmpty())
        return false;
    item.ref = croppedPicture(prepared, box, shown);
    return true;
}

// Adds the band's objects at `top`, cut off at `bottom` and at the side margins.
inline void Preparer::emitBand(BoundBand &band, int top, int bottom)
{
    const Area printable = area(bottom);
    const int left = m_page->page->margins.left();
    for (size_t i = 0; i < band.objects.size(); ++i) {
        BoundObject &prepared = band.objects[i];
        const TemplateObject &object = *prepared.object;
        QRect rect = object.rect.translated(left, top);
        if (object.kind == TemplateObject::Kind::Text) {
            if (object.grow)
                rect.setHeight(band.heights[i]);
            // A text cut short shows its first lines: the renderer clips it to its box.
            if (!clipBox(printable, rect))
                continue;
            const BandText &text = band.texts[i];
            if (text.field.block) {
                m_out.addText(rect, text.field.utf8, *text.field.block, text.field.blockSize, prepared.style);
                continue;
            }
            if (text.fills.empty()) {
                m_out.addText(rect, text.text, prepared.style);
                continue;
            }
            const std::size_t waiting = m_out.addText(rect, text.text, prepared.style, text.fills);
            if (m_band.headerGroup >= 0)
                m_page->groups[size_t(m_band.headerGroup)].waiting.push_back(waiting);
            continue;
        }
        Item item;
        item.x = rect.x();
        item.y = rect.y();
        item.w = rect.width();
        item.h = rect.height();
        item.style = prepared.style;
        if (shapeItem(prepared, printable, item))
            m_out.addItem(item);
    }
}

// Prints a band where the page has room, or at the top of a new page. Bands of the
// page's own frame (header, column header) never break: they start the page. A band
// fits when its objects do, those that reach below its height too; one that does not
// fit even on a page of its own is cut off at the page footer.
void Preparer::printBand(BandType type, bool mayBreak)
{
    printBand(m_page->bands[int(type)], mayBreak);
}

void Preparer::printBand(BoundBand &band, bool mayBreak)
{
    if (!band.band)
        return;
    int height = band.grows ? evaluateBand(band) : band.band->height;
    if (mayBreak && m_y + std::max(height, band.objectsBottom) > m_limit && m_y > m_bodyTop) {
        finishPage();
        startPage();
        if (band.grows)
            height = evaluateBand(band);   // again: [Page] and the like have moved on
    }
    if (!band.grows)
        evaluateBand(band);
    emitBand(band, m_y, m_limit);
    m_y += height;
}

void Preparer::startPage()
{
    if (m_input.progress && !m_input.progress(m_pageNumber + 1))
        throw Cancelled{};
    ++m_pageNumber;
    const TemplatePage &page = *m_page->page;
    m_out.beginPage(page.paper);
    m_pageOpen = true;
    m_y = page.margins.top();
    const Band *footer = page.band(BandType::PageFooter);
    m_limit = page.paper.height() - page.margins.bottom() - (footer ? footer->height : 0);
    resetTotals(m_page->pageAggregates, m_binder.pageScope());
    {
        // A page may start inside a group's header or footer: the page's own bands print
        // no group's totals. Names inside variables read the rows the band breaking the
        // page reads.
        const ScopedValue<BandContext> frame(m_band, BandContext{m_band.data});
        printBand(BandType::PageHeader, false);
        if (m_inData)
            printBand(BandType::ColumnHeader, false);
    }
    if (m_inData)
        repeatGroupHeaders();
    m_bodyTop = m_y;
    m_rowsOnPage = 0;
}

void Preparer::finishPage()
{
    if (!m_pageOpen)
        return;
    m_pageOpen = false;
    BoundBand &footer = m_page->bands[int(BandType::PageFooter)];
    if (!footer.band)
        return;
    // No row, and no group's totals, whatever band broke the page.
    const ScopedValue<BandContext> frame(m_band, BandContext{});
    evaluateBand(footer);
    const TemplatePage &page = *m_page->page;
    emitBand(footer, m_limit, page.paper.height() - page.margins.bottom());
}

void Preparer::runPage(BoundPage &page)
{
    // What a group footer cannot print is refused before the first row, rows or none.
    for (const BoundGroup &group : page.groups) {
        for (const BoundObject &object : group.footer.objects) {
            if (!object.problem.isEmpty())
                throw CalculationFailed{object.object->sourceLines, object.problem};
        }
    }
    m_page = &page;
    m_inData = false;
    const ScopedValue<BandContext> noRow(m_band, BandContext{});
    // The totals so far start with the page of the template, before its first header.
    resetTotals(page.pageAggregates, -1);
    // On the first row before the page begins: a query named in the page header or
    // the title reads the row the page starts with, in every preparation alike.
    if (page.link)
        page.link->First();
    startPage();
    printBand(BandType::ReportTitle);
    printBand(BandType::MasterHeader);
    m_inData = page.page->band(BandType::MasterData) != nullptr;
    printBand(BandType::ColumnHeader);
    resetTotals(page.aggregates, -1);
    for (BoundGroup &group : page.groups)
        group.open = false;
    m_line = 0;
    if (page.link)
        walkRows(page);
    m_inData = false;
    {
        // After the last row: a name reaching the rows finds none current.
        const ScopedValue<BandContext> footer(m_band, BandContext{page.data});
        printBand(BandType::MasterFooter);
    }
    printBand(BandType::ReportSummary);
    finishPage();
}

void Preparer::walkRows(BoundPage &page)
{
    const ScopedValue<BandContext> rows(m_band, BandContext{page.data});
    int sinceProgress = 0;
    const std::vector<RowTotal> totals = rowTotals(page);
    const std::vector<RowTotal> pageTotals = rowTotals(page.pageAggregates);
    for (; !page.link->Eof(); page.link->Next()) {
        m_rowBytes = {};
        if (!page.groups.empty())
            changeGroups(page);
        ++m_line;
        accumulate(totals);
        printBand(BandType::MasterData);
        // Only now is it known which page the row printed on.
        if (!pageTotals.empty())
            accumulate(pageTotals);
        ++m_rowsOnPage;
        if (++sinceProgress == RowsPerProgress) {
            sinceProgress = 0;
            if (m_input.progress && !m_input.progress(m_pageNumber))
                throw Cancelled{};
        }
    }
    m_rowBytes = {};
    closeGroups(page, 0);
}

// Puts the number of pages, now known, wherever a text shows it.
void Preparer::fillPageCount()
{
    const QString count = QString::number(m_out.pageCount());
    m_out.fillAll([&count](const TextFill &fill) -> std::optional<QString> {
        if (fill.what != TextFill::What::TotalPages)
            return std::nullopt;
        return count;
    });
}

PreparationResult prepare(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
{
    using Outcome = PreparationResult::Outcome;
    try {
        Preparer preparer(tmpl, input, out);
        return {preparer.run() ? Outcome::Finished : Outcome::Cancelled, {}, {}};
    } catch (const CalculationFailed &failure) {
        return {Outcome::Failed, failure.objectLines, failure.message()};
    } catch (const EReportError &refusal) {
        return {Outcome::Refused, {}, refusal.message()};
    }
}

} // namespace Report
