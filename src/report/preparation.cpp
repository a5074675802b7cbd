#include "report/preparation.h"

#include "base/dataset.h"
#include "report/binding.h"
#include "report/frdbdataset.h"
#include "report/preparedreport.h"
#include "report/reporterror.h"
#include "report/reporttemplate.h"
#include "report/textlayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace Report {

namespace {

// Rows between two calls of the progress callback: often enough for a window to repaint
// and take Cancel, rarely enough that the call costs nothing measurable.
constexpr int RowsPerProgress = 256;
// Variables may use variables, in a chain up to this long (docs/template-format.md): each
// link is a few calls deep on the stack, which the limit keeps well inside it.
constexpr int MaxVariableDepth = 256;

// Gives a member of the preparer another value for the length of a scope, and puts the
// old one back however the scope ends: the state of the band being printed cannot leak
// into the next through an exception or an early return.
template<typename T>
class ScopedValue
{
public:
    ScopedValue(T &at, T value) : m_at(at), m_old(std::exchange(at, std::move(value))) {}
    ~ScopedValue() { m_at = std::move(m_old); }
    ScopedValue(const ScopedValue &) = delete;
    ScopedValue &operator=(const ScopedValue &) = delete;

private:
    T &m_at;
    T m_old;
};

// Silent, as any abandoned action: Cancel needs no box.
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

    bool holds(int x0, int y0, int x1, int y1) const { return x0 >= left && y0 >= top && x1 <= right && y1 <= bottom; }
};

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

// The height a text needs in its width, laid out as the renderer lays it out (same font
// in layout units, same wrapping), so that a growing text fits what is painted.
int textHeight(const QFont &font, const Style &style, int width, QString text)
{
    return int(std::ceil(LaidOutText(std::move(text), font, style, width).height()));
}

class Preparer final : public EvalContext
{
public:
    Preparer(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
        : m_tmpl(tmpl), m_input(input), m_out(out), m_binder(tmpl, input, out),
          m_date(Value::ofDateTimePrinted(Value::Kind::Date, input.now)),
          m_time(Value::ofDateTimePrinted(Value::Kind::Time, input.now))
    {
    }

    bool run()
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

    Value name(const Node &node) override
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
    Value aggregate(const Node &node) override
    {
        // A group header is printed before its group's rows are read: closeGroups fills
        // the total in.
        if (m_headerGroup >= 0)
            return Value::ofFill(TextFill::What::GroupTotal, node.slot);
        return m_binder.accumulator(node.slot, m_scope).result();
    }

private:
    // --- evaluation ---------------------------------------------------------------------

    // A variable's value, worked out once for each evaluation (see startEvaluation): a
    // chain of variables, each using the next twice, costs its length, not two to its
    // power. A variable met again while it is being worked out uses itself.
    Value variable(int index)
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
    void startEvaluation()
    {
        for (const int index : m_memoized)
            m_variableMemo[size_t(index)].reset();
        m_memoized.clear();
    }

    Value builtin(Builtin which) const
    {
        switch (which) {
        case Builtin::Page:
            return Value::ofNumber(m_pageNumber);
        case Builtin::TotalPages:
            // Known only when the last page is formed: fillPageCount fills it in.
            return Value::ofFill(TextFill::What::TotalPages);
        case Builtin::Line:
            return Value::ofNumber(double(m_line));
        case Builtin::Date:
            return m_date;
        case Builtin::Time:
            return m_time;
        case Builtin::ReportTitle:
            return Value::ofText(m_input.title);
        }
        return {};
    }

    Value bandField(const Node &node)
    {
        Binding &binding = m_binder.binding(node.slot);
        if (m_currentData && m_currentData->Active() && binding.dataSet != m_currentData) {
            binding.dataSet = m_currentData;
            binding.field = m_currentData->FindField(node.name);
        }
        if (binding.field && binding.dataSet == m_currentData) {
            if (std::optional<Value> kept = keptValue(binding.field))
                return std::move(*kept);
            return m_currentData->Eof() ? Value() : Value::fromVariant(binding.field->Value());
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
    std::optional<Value> keptValue(const TField *field) const
    {
        if (!m_keptRow)
            return std::nullopt;
        for (const KeptField &kept : *m_keptRow) {
            if (kept.field == field)
                return kept.block ? Value::ofText(QString::fromUtf8(kept.utf8)) : Value::fromVariant(kept.value);
        }
        return std::nullopt;
    }

    // A field's bytes on the row, read once for all that read them.
    struct FieldBytes
    {
        const TField *field = nullptr;
        bool read = false;
        StoredText bytes;
    };

    // The bytes of the row that `read` takes its text from (see FieldRead), or nothing
    // where the text must be evaluated.
    std::optional<QByteArrayView> fieldBytes(const FieldRead &read, FieldBytes &field) const
    {
        if (read.slot < 0 || m_keptRow)
            return std::nullopt;
        const Binding &binding = m_binder.binding(read.slot);
        if (field.field != binding.field) {
            field.field = binding.field;
            field.read = !binding.dataSet->Eof() && binding.field->TextBytes(field.bytes);
        }
        if (!field.read)
            return std::nullopt;
        return readField(read, field.bytes.utf8);
    }

    // A field prints as its value does anywhere else in an expression (a decimal comma,
    // dates as dd.mm.yyyy), not as the dataset would show it. A bare field, the common
    // case, is taken straight from its value: a text needs no Value around it. Appended
    // to `out`, the values still to come to `fills`.
    void appendText(const Node &node, QString &out, TextFills &fills)
    {
        FieldBytes field;
        if (const std::optional<QByteArrayView> bytes = fieldBytes(m_binder.fieldRead(node), field)) {
            out += QString::fromUtf8(*bytes);
            return;
        }
        if (node.op == Node::Op::Name && !m_keptRow) {
            const Binding &binding = m_binder.binding(node.slot);
            if (binding.kind == Binding::Kind::Field && !binding.dataSet->Eof()) {
                const QVariant value = binding.field->Value();
                out += value.typeId() == QMetaType::QString ? value.toString() : Value::fromVariant(value).toText();
                return;
            }
        }
        const Value value = evaluate(node, *this);
        for (TextFill fill : value.fills) {
            fill.at += out.size();
            fills.push_back(fill);
        }
        out += value.toText();
    }

    // A text that is a field of a known dataset and nothing else, where the dataset keeps
    // it: printed as it is, no QString made and no byte copied. It is what text() would
    // give: a text field's value is its text.
    bool fieldText(const BoundObject &prepared, StoredText &out) const
    {
        if (!prepared.field || !prepared.problem.isEmpty() || m_keptRow)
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
    void objectText(const BoundObject &prepared, QString &out, TextFills &fills)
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
            for (size_t i = 0; i < object.lines.size(); ++i) {
                if (i > 0)
                    out += u'\n';
                for (const TextPart &part : object.lines[i]) {
                    if (part.expr)
                        appendText(*part.expr, out, fills);
                    else
                        out += part.literal;   // no copy of it on the way
                }
            }
        } catch (const EvalError &error) {
            throw CalculationFailed{object.sourceLines, error.message()};
        }
    }

    // The totals a row adds to: the page's and those of the groups it is in.
    struct RowTotal
    {
        Accumulator *accumulator;
        const AggregateUse *use;
    };

    std::vector<RowTotal> rowTotals(const BoundPage &page)
    {
        std::vector<RowTotal> totals;
        const auto add = [&](const std::vector<AggregateUse> &uses) {
            for (const AggregateUse &use : uses)
                totals.push_back({&m_binder.accumulator(use.slot, use.scope), &use});
        };
        add(page.aggregates);
        for (const BoundGroup &group : page.groups)
            add(group.aggregates);
        return totals;
    }

    void accumulate(const std::vector<RowTotal> &totals)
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

    // --- layout -------------------------------------------------------------------------

    // Evaluates the band's texts; returns its height, which growing texts may raise.
    int evaluateBand(BoundBand &band)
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
    Area area(int bottom) const
    {
        const TemplatePage &page = *m_page->page;
        return Area{page.margins.left(), page.margins.top(), page.paper.width() - page.margins.right(), bottom};
    }

    // The template's picture, decoded now that a page shows it, in the prepared report.
    std::uint32_t picture(BoundObject &prepared)
    {
        if (prepared.picture == NoPicture)
            prepared.picture = m_out.addPicture(decoded(prepared.object->picture));
        return prepared.picture;
    }

    QImage decoded(std::uint32_t index) const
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
    std::uint32_t croppedPicture(BoundObject &prepared, const QRect &box, const QRect &shown)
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
    bool shapeItem(BoundObject &prepared, const Area &area, Item &item)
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
    void emitBand(BoundBand &band, int top, int bottom)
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
                if (m_headerGroup >= 0)
                    m_page->groups[size_t(m_headerGroup)].waiting.push_back(waiting);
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
    void printBand(BandType type, bool mayBreak = true)
    {
        printBand(m_page->bands[int(type)], mayBreak);
    }

    void printBand(BoundBand &band, bool mayBreak = true)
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

    void startPage()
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
        printBand(BandType::PageHeader, false);
        if (m_inData) {
            printBand(BandType::ColumnHeader, false);
            repeatGroupHeaders();
        }
        m_bodyTop = m_y;
        m_rowsOnPage = 0;
    }

    // The headers of the groups that run on to this page, outermost first, where the
    // group asks for it. Each prints its group's first row, as it did where the group
    // began: the data has moved on, so the fields of that row were kept when it opened.
    // A group being closed is no longer open.
    void repeatGroupHeaders()
    {
        const ScopedValue<TDataSet *> data(m_currentData, m_page->data);
        for (size_t g = 0; g < m_page->groups.size(); ++g) {
            BoundGroup &group = m_page->groups[g];
            if (!group.open || !group.group->repeatHeader)
                continue;
            const ScopedValue<const KeptRow *> kept(m_keptRow, &group.firstRow);
            printGroupHeader(g, false);
        }
    }

    void finishPage()
    {
        if (!m_pageOpen)
            return;
        m_pageOpen = false;
        BoundBand &footer = m_page->bands[int(BandType::PageFooter)];
        if (!footer.band)
            return;
        {
            const ScopedValue<TDataSet *> noRow(m_currentData, nullptr);
            evaluateBand(footer);
        }
        const TemplatePage &page = *m_page->page;
        emitBand(footer, m_limit, page.paper.height() - page.margins.bottom());
    }

    void runPage(BoundPage &page)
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
        m_currentData = nullptr;
        // On the first row before the page begins: a query named in the page header or
        // the title reads the row the page starts with, in every preparation alike.
        if (page.link)
            page.link->First();
        startPage();
        printBand(BandType::ReportTitle);
        printBand(BandType::MasterHeader);
        m_inData = page.page->band(BandType::MasterData) != nullptr;
        printBand(BandType::ColumnHeader);
        for (const AggregateUse &use : page.aggregates)
            m_binder.accumulator(use.slot, use.scope).reset();
        for (BoundGroup &group : page.groups)
            group.open = false;
        m_line = 0;
        if (page.link)
            walkRows(page);
        m_inData = false;
        m_currentData = page.data;
        printBand(BandType::MasterFooter);
        m_currentData = nullptr;
        printBand(BandType::ReportSummary);
        finishPage();
    }

    void walkRows(BoundPage &page)
    {
        m_currentData = page.data;
        int sinceProgress = 0;
        const std::vector<RowTotal> totals = rowTotals(page);
        for (; !page.link->Eof(); page.link->Next()) {
            m_rowBytes = {};
            if (!page.groups.empty())
                changeGroups(page);
            ++m_line;
            accumulate(totals);
            printBand(BandType::MasterData);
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

    // --- groups -------------------------------------------------------------------------

    // Two keys are the same when they are the same kind of value and print alike; a
    // group has no reason to tell 1 from 1.0, but does tell 1 from '1'.
    static bool sameKey(const Value &a, const Value &b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Value::Kind::Null:
            return true;
        case Value::Kind::Number:
        case Value::Kind::Bool:
            return a.number == b.number;
        case Value::Kind::Text:
            return a.text == b.text;
        case Value::Kind::Date:
        case Value::Kind::Time:
        case Value::Kind::DateTime:
            return a.dateTime == b.dateTime;
        }
        return false;
    }

    // Whether the open group's key was made from these bytes. Keys are a few bytes: a
    // call to compare them would cost more than the comparison.
    static bool sameKeyBytes(const BoundGroup &group, std::optional<QByteArrayView> bytes)
    {
        if (!group.open || !group.keyFromBytes || !bytes || qsizetype(group.keyBytes.size()) != bytes->size())
            return false;
        for (qsizetype i = 0; i < bytes->size(); ++i) {
            if (group.keyBytes[size_t(i)] != (*bytes)[i])
                return false;
        }
        return true;
    }

    static void rememberKeyBytes(BoundGroup &group, std::optional<QByteArrayView> bytes)
    {
        group.keyFromBytes = bytes.has_value();
        if (bytes)
            group.keyBytes.assign(bytes->data(), size_t(bytes->size()));
    }

    Value groupKey(const BoundGroup &group)
    {
        const Group &tmpl = *group.group;
        if (!group.keyProblem.isEmpty())
            throw CalculationFailed{QStringList{tmpl.keySource}, group.keyProblem};
        try {
            startEvaluation();
            return evaluate(*tmpl.key, *this);
        } catch (const EvalError &error) {
            throw CalculationFailed{QStringList{tmpl.keySource}, error.message()};
        }
    }

    // On a row about to print: the outermost group whose key changed closes, with every
    // group inside it, and they open again with this row. Keys read from bytes that did
    // not change are not made at all: most rows change no group.
    void changeGroups(BoundPage &page)
    {
        const size_t count = page.groups.size();
        FieldBytes &field = m_rowBytes;
        size_t g = 0;
        while (g < count && sameKeyBytes(page.groups[g], fieldBytes(page.groups[g].keyRead, field)))
            ++g;
        if (g == count)
            return;
        // From the first group whose key is not read as the same bytes, each key is made.
        size_t changed = count;
        m_keys.resize(count);
        m_keyBytes.resize(count);
        for (; g < count; ++g) {
            BoundGroup &group = page.groups[g];
            m_keyBytes[g] = fieldBytes(group.keyRead, field);
            m_keys[g] = m_keyBytes[g] ? Value::ofText(QString::fromUtf8(*m_keyBytes[g])) : groupKey(group);
            if (changed == count && (!group.open || !sameKey(m_keys[g], group.key)))
                changed = g;
            if (changed == count)   // open still, its key made from other bytes this time
                rememberKeyBytes(group, m_keyBytes[g]);
        }
        if (changed == count)
            return;
        closeGroups(page, changed);
        openGroups(page, changed);
    }

    // Closes the groups from `outer` in, innermost first, each printing its footer over
    // its own rows. Footers come after the group's last row, with no row of their own.
    // All of them are closed before the first footer prints, so that a footer running
    // on to a new page repeats only the headers of groups that go on there.
    void closeGroups(BoundPage &page, size_t outer)
    {
        size_t open = outer;
        for (size_t g = outer; g < page.groups.size() && page.groups[g].open; ++g) {
            page.groups[g].open = false;
            open = g + 1;
        }
        const ScopedValue<TDataSet *> noRow(m_currentData, nullptr);
        for (size_t g = open; g-- > outer;) {
            const ScopedValue<int> scope(m_scope, 1 + int(g));
            fillHeaderTotals(page.groups[g], m_scope);
            printBand(page.groups[g].footer);
        }
    }

    // Opens the groups from `outer` in with the row the data stands on: a new page when
    // a group asks for one and the page has rows already, or when the headers and the
    // first row would not fit together; then their headers, outermost first.
    void openGroups(BoundPage &page, size_t outer)
    {
        bool newPage = false;
        bool keep = false;
        for (size_t g = outer; g < page.groups.size(); ++g) {
            const BoundGroup &group = page.groups[g];
            newPage = newPage || group.group->newPage;
            keep = keep || (group.group->keepWithFirstRow && group.header.band);
        }
        if ((newPage && m_rowsOnPage > 0) || (keep && m_y + keptHeight(page, outer) > m_limit && m_y > m_bodyTop)) {
            finishPage();
            startPage();
        }
        for (size_t g = outer; g < page.groups.size(); ++g) {
            BoundGroup &group = page.groups[g];
            for (const AggregateUse &use : group.aggregates)
                m_binder.accumulator(use.slot, use.scope).reset();
            group.key = std::move(m_keys[g]);
            rememberKeyBytes(group, m_keyBytes[g]);
            if (group.group->repeatHeader && group.header.band)
                keepFirstRow(page, group);
            printGroupHeader(g, true);
            group.open = true;
        }
    }

    // The fields of the row a group opens with, for its header to print again: a group
    // opens every few rows, so a text is kept as the bytes the dataset holds, not copied.
    static void keepFirstRow(const BoundPage &page, BoundGroup &group)
    {
        const int count = page.data ? page.data->FieldCount() : 0;
        group.firstRow.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            KeptField &kept = group.firstRow[size_t(i)];
            kept.field = page.data->Fields(i);
            StoredText bytes;
            if (kept.field->TextBytes(bytes)) {
                kept.block = *bytes.block;
                kept.utf8 = bytes.utf8;
                kept.value.clear();
            } else {
                kept.block.reset();
                kept.value = kept.field->Value();
            }
        }
    }

    // How tall the headers of the groups from `outer` in and the row after them print,
    // growing texts grown: what keep-with-first-row keeps on one page.
    int keptHeight(BoundPage &page, size_t outer)
    {
        int height = 0;
        for (size_t g = outer; g < page.groups.size(); ++g) {
            BoundBand &header = page.groups[g].header;
            if (!header.band)
                continue;
            if (!header.grows) {
                height += header.band->height;
                continue;
            }
            const ScopedValue<int> scope(m_scope, 1 + int(g));
            const ScopedValue<int> headerGroup(m_headerGroup, int(g));
            height += evaluateBand(header);
        }
        BoundBand &data = page.bands[int(BandType::MasterData)];
        return height + std::max(data.grows ? evaluateBand(data) : data.band->height, data.objectsBottom);
    }

    // A group's header, whose totals wait for the group's rows. It may start a page that
    // repeats other groups' headers, so what it sets is put back after it.
    void printGroupHeader(size_t g, bool mayBreak)
    {
        const ScopedValue<int> scope(m_scope, 1 + int(g));
        const ScopedValue<int> headerGroup(m_headerGroup, int(g));
        printBand(m_page->groups[g].header, mayBreak);
    }

    // Puts the group's totals, now known, into the headers that wait for them.
    void fillHeaderTotals(BoundGroup &group, int scope)
    {
        for (const std::size_t waiting : group.waiting) {
            m_out.fill(waiting, [&](const TextFill &fill) -> std::optional<QString> {
                if (fill.what != TextFill::What::GroupTotal)
                    return std::nullopt;
                return m_binder.accumulator(fill.slot, scope).result().toText();
            });
        }
        group.waiting.clear();
    }

    // Puts the number of pages, now known, wherever a text shows it.
    void fillPageCount()
    {
        const QString count = QString::number(m_out.pageCount());
        m_out.fillAll([&count](const TextFill &fill) -> std::optional<QString> {
            if (fill.what != TextFill::What::TotalPages)
                return std::nullopt;
            return count;
        });
    }

    const Template &m_tmpl;
    const PreparationInput &m_input;
    PreparedReport &m_out;
    Binder m_binder;
    const Value m_date, m_time;   // the same on every page, printed once
    std::vector<BoundPage> m_pages;
    std::map<std::tuple<std::uint32_t, int, int, int, int>, std::uint32_t> m_croppedPictures;

    BoundPage *m_page = nullptr;
    TDataSet *m_currentData = nullptr;
    int m_pageNumber = 0;
    qint64 m_line = 0;
    int m_variableDepth = 0;
    std::vector<std::optional<Value>> m_variableMemo;   // by variable, for one evaluation
    std::vector<char> m_variableBusy;                   // being worked out
    std::vector<int> m_memoized;                        // which m_variableMemo holds
    int m_headerGroup = -1;          // the group whose header is printing, its totals not yet known
    int m_scope = 0;                 // whose totals an expression reads: 0 the page's, 1 + g group g's
    int m_rowsOnPage = 0;            // data rows printed on the page being formed
    const KeptRow *m_keptRow = nullptr;   // while a repeated header prints: its group's first row
    std::vector<Value> m_keys;       // the row's key of each group, while groups change
    std::vector<std::optional<QByteArrayView>> m_keyBytes;   // and the bytes it was made from
    // A field of the row being walked as its groups' keys read it, for its data band to
    // print: kept from the row's start to the next move of the data, empty elsewhere.
    FieldBytes m_rowBytes;
    bool m_pageOpen = false;
    bool m_inData = false;
    int m_y = 0;
    int m_limit = 0;
    int m_bodyTop = 0;
};

} // namespace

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
