#include "report/preparation.h"

#include "base/dataset.h"
#include "report/frreport.h"
#include "report/preparedreport.h"
#include "report/renderer.h"
#include "report/reporttemplate.h"

#include <QTextLayout>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace Report {

namespace {

// Rows between two calls of the progress callback: often enough for a window to repaint
// and take Cancel, rarely enough that the call costs nothing measurable.
constexpr int RowsPerProgress = 256;
// Variables may use variables; deeper than this they are using themselves.
constexpr int MaxVariableDepth = 16;

enum class Builtin : std::uint8_t { Page, TotalPages, Line, Date, Time, ReportTitle };

constexpr std::pair<const char *, Builtin> Builtins[] = {
    {"Page", Builtin::Page}, {"TotalPages", Builtin::TotalPages}, {"Line", Builtin::Line},
    {"Date", Builtin::Date}, {"Time", Builtin::Time}, {"ReportTitle", Builtin::ReportTitle},
};

std::optional<Builtin> findBuiltin(const QString &name)
{
    for (const auto &[word, builtin] : Builtins) {
        if (name.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return builtin;
    }
    return std::nullopt;
}

// What a name in an expression stands for, settled once when preparation starts.
struct Binding
{
    enum class Kind : std::uint8_t {
        Unresolved,   // a calculation error when evaluated
        Variable,
        Field,        // a field of a known dataset
        BandField,    // a field of whatever band is printing: names inside variables
        Builtin,
    };
    Kind kind = Kind::Unresolved;
    bool fieldsOnly = false;          // BandField after an unknown qualifier
    Builtin builtin = Builtin::Page;
    int variable = -1;
    TDataSet *dataSet = nullptr;      // Field; BandField: the dataset `field` was found in
    TField *field = nullptr;
    QString reason;                   // Unresolved
};

// Silent, as any abandoned action: Cancel needs no box.
struct Cancelled : EAbort
{
    Cancelled() : EAbort(QStringLiteral("the report was cancelled")) {}
};

constexpr std::uint32_t NoPicture = std::numeric_limits<std::uint32_t>::max();

struct PreparedObject
{
    const TemplateObject *object = nullptr;
    std::uint16_t style = 0;
    std::uint32_t picture = NoPicture;   // in the prepared report, once a page shows it
    std::optional<QFont> font;       // growing text only: the font in layout units
    QString problem;                 // Text: why it cannot be printed, found before any row
    const Node *field = nullptr;     // Text that is one name and nothing else, not growing
};

// An object's text on the row being printed: a field's text where its dataset keeps it,
// when field.block is set, or else a QString.
struct BandText
{
    TTextBytes field;
    QString text;
};

struct PreparedBand
{
    const Band *band = nullptr;
    std::vector<PreparedObject> objects;
    bool grows = false;
    int objectsBottom = 0;           // how far below the band's top its objects reach
    std::vector<BandText> texts;     // reused from row to row
    std::vector<int> heights;
};

// What an expression reaches through the variables it names.
enum TotalsFlag : std::uint8_t {
    ReachesTotal = 1,   // a total: printable only where the rows are done
    NestsTotal = 2,     // a total inside the argument of a total, which is never known
};

// What a variable's flags make of the expression naming it, there or inside a total.
int carried(int variableFlags, bool insideTotal)
{
    int flags = variableFlags & NestsTotal;
    if (variableFlags & ReachesTotal)
        flags |= insideTotal ? NestsTotal : ReachesTotal;
    return flags;
}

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

struct AggregateUse
{
    int slot = -1;
    const Node *arg = nullptr;       // null for COUNT()
    const QStringList *ownerLines = nullptr;
};

struct PreparedPage
{
    const TemplatePage *page = nullptr;
    PreparedBand bands[BandTypeCount];
    TfrDBDataSet *link = nullptr;
    TDataSet *data = nullptr;        // the link's dataset, when open
    std::vector<AggregateUse> aggregates;
};

// The height a text needs in its width, laid out as the renderer lays it out (same font
// in layout units, same wrapping), so that a growing text fits what is painted.
int textHeight(const QFont &font, const Style &style, int width, QString text)
{
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option(style.alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(style.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

class Preparer final : public EvalContext
{
public:
    Preparer(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
        : m_tmpl(tmpl), m_input(input), m_out(out), m_bindings(size_t(tmpl.slotCount)),
          m_accumulators(size_t(tmpl.slotCount)), m_variableFlags(tmpl.variables.size(), 0),
          m_variableVisit(tmpl.variables.size(), 0)
    {
    }

    bool run()
    {
        // Data first: opening it makes its fields known, to the variables too.
        m_pages.resize(m_tmpl.pages.size());
        for (size_t i = 0; i < m_tmpl.pages.size(); ++i)
            openData(m_tmpl.pages[i], m_pages[i]);
        bindVariables();
        findVariableTotals();
        for (PreparedPage &page : m_pages)
            bindPage(page);
        try {
            for (PreparedPage &page : m_pages)
                runPage(page);
        } catch (const Cancelled &) {
            finishPage();
            return false;
        }
        return true;
    }

    Value name(const Node &node) override
    {
        const Binding &binding = m_bindings[size_t(node.slot)];
        switch (binding.kind) {
        case Binding::Kind::Field:
            return binding.dataSet->Eof() ? Value() : Value::fromVariant(binding.field->Value());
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
        return m_accumulators[size_t(node.slot)].result();
    }

private:
    // --- binding ------------------------------------------------------------------------

    // Component names, like every name in a template, are not case-sensitive.
    QObject *component(const QString &name) const
    {
        if (!m_input.owner || name.isEmpty())
            return nullptr;
        for (QObject *child : m_input.owner->children()) {
            if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return child;
        }
        return nullptr;
    }

    // The dataset a qualifier names: a query itself or the dataset of a data source.
    TDataSet *qualifiedDataSet(const QString &qualifier) const
    {
        QObject *found = component(qualifier);
        if (auto *dataSet = qobject_cast<TDataSet *>(found))
            return dataSet;
        if (auto *source = qobject_cast<TDatasource *>(found))
            return source->DataSet;
        return nullptr;
    }

    int findVariable(const QString &name) const
    {
        for (size_t i = 0; i < m_tmpl.variables.size(); ++i) {
            if (m_tmpl.variables[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    }

    static Binding fieldBinding(TDataSet *dataSet, const QString &name)
    {
        Binding binding;
        binding.reason = QStringLiteral("no field %1").arg(name);
        if (!dataSet || !dataSet->Active())
            return binding;
        if (TField *field = dataSet->FindField(name)) {
            binding.kind = Binding::Kind::Field;
            binding.dataSet = dataSet;
            binding.field = field;
        }
        return binding;
    }

    // `bandData` is the dataset whose fields bare names reach; `dynamic` is for names
    // inside variables, which mean what the band using the variable makes them mean.
    Binding bindName(const Node &node, TDataSet *bandData, bool dynamic) const
    {
        if (!node.qualifier.isEmpty()) {
            if (TDataSet *dataSet = qualifiedDataSet(node.qualifier)) {
                Binding binding = fieldBinding(dataSet, node.name);
                if (binding.kind == Binding::Kind::Unresolved)
                    binding.reason = QStringLiteral("no field %1 in open %2").arg(node.name, node.qualifier);
                return binding;
            }
            // A qualifier that names no query or data source is ignored: the band's own
            // data is searched, and only for fields.
            if (dynamic) {
                Binding binding;
                binding.kind = Binding::Kind::BandField;
                binding.fieldsOnly = true;
                return binding;
            }
            return fieldBinding(bandData, node.name);
        }
        Binding binding;
        if ((binding.variable = findVariable(node.name)) >= 0) {
            binding.kind = Binding::Kind::Variable;
            return binding;
        }
        if (dynamic) {
            binding.kind = Binding::Kind::BandField;
            return binding;
        }
        binding = fieldBinding(bandData, node.name);
        if (binding.kind == Binding::Kind::Unresolved) {
            if (const auto found = findBuiltin(node.name)) {
                binding.kind = Binding::Kind::Builtin;
                binding.builtin = *found;
            } else {
                binding.reason = QStringLiteral("unknown name %1").arg(node.name);
            }
        }
        return binding;
    }

    // Binds every name under `node`; the argument of a total takes its names from the
    // page's data rows, whatever band the total prints in.
    void bindTree(const Node &node, TDataSet *bandData, bool dynamic, const PreparedPage *page)
    {
        if (node.op == Node::Op::Name) {
            m_bindings[size_t(node.slot)] = bindName(node, bandData, dynamic);
        } else if (node.op == Node::Op::Call && isAggregate(node.function)) {
            m_accumulators[size_t(node.slot)] = Accumulator(node.function);
            bandData = page ? page->data : nullptr;
        }
        for (const NodePtr &arg : node.args)
            bindTree(*arg, bandData, dynamic, page);
    }

    void bindVariables()
    {
        for (const Variable &variable : m_tmpl.variables)
            bindTree(*variable.expr, nullptr, true, nullptr);
    }

    // --- totals -------------------------------------------------------------------------

    // Walks one expression, calling useVariable(index, insideTotal) for each variable it
    // names and useTotal(node) for each total; returns ReachesTotal when it holds one.
    // Variables are not entered: what they reach is in m_variableFlags.
    template<typename UseVariable, typename UseTotal>
    int scanTree(const Node &node, bool insideTotal, UseVariable &&useVariable, UseTotal &&useTotal) const
    {
        int flags = 0;
        if (node.op == Node::Op::Name) {
            const Binding &binding = m_bindings[size_t(node.slot)];
            if (binding.kind == Binding::Kind::Variable)
                useVariable(binding.variable, insideTotal);
        } else if (node.op == Node::Op::Call && isAggregate(node.function)) {
            useTotal(node);
            flags = ReachesTotal;
            insideTotal = true;
        }
        for (const NodePtr &arg : node.args)
            flags |= scanTree(*arg, insideTotal, useVariable, useTotal);
        return flags;
    }

    // Which variables reach a total, or nest one in another, through any chain of
    // variables: each variable's own totals, carried to the variables that name it until
    // nothing changes. Each variable gains at most two flags, so this is linear in the
    // template, and it needs no recursion that a long chain of variables could exhaust.
    void findVariableTotals()
    {
        const size_t count = m_tmpl.variables.size();
        std::vector<std::vector<std::pair<int, bool>>> namedBy(count);   // (variable, inside a total)
        std::vector<int> changed;
        for (size_t v = 0; v < count; ++v) {
            const auto named = [&namedBy, v](int w, bool insideTotal) { namedBy[size_t(w)].emplace_back(int(v), insideTotal); };
            m_variableFlags[v] = std::uint8_t(scanTree(*m_tmpl.variables[v].expr, false, named, [](const Node &) {}));
            if (m_variableFlags[v])
                changed.push_back(int(v));
        }
        while (!changed.empty()) {
            const int w = changed.back();
            changed.pop_back();
            for (const auto &[v, insideTotal] : namedBy[size_t(w)]) {
                const auto flags = std::uint8_t(m_variableFlags[size_t(v)] | carried(m_variableFlags[size_t(w)], insideTotal));
                if (flags != m_variableFlags[size_t(v)]) {
                    m_variableFlags[size_t(v)] = flags;
                    changed.push_back(v);
                }
            }
        }
    }

    template<typename Visit>
    static void forEachExpression(const TemplateObject &object, Visit &&visit)
    {
        for (const auto &line : object.lines) {
            for (const TextPart &part : line) {
                if (part.expr)
                    visit(*part.expr);
            }
        }
    }

    // Why a text cannot print its totals in its band, directly or through variables;
    // empty when it can. Found before any row, so that a template fails the same way
    // whatever the data.
    QString totalsProblem(const TemplateObject &object, bool totalsAllowed) const
    {
        int flags = 0;
        const auto named = [this, &flags](int w, bool insideTotal) { flags |= carried(m_variableFlags[size_t(w)], insideTotal); };
        forEachExpression(object, [&](const Node &root) { flags |= scanTree(root, false, named, [](const Node &) {}); });
        if (flags & NestsTotal)
            return QStringLiteral("a total inside a total");
        if ((flags & ReachesTotal) && !totalsAllowed)
            return QStringLiteral("totals belong in the master footer or the report summary");
        return {};
    }

    // Keeps for the page every total the object prints, its own and those of the
    // variables it names, each once. A total that fails on a row shows the first object
    // on the page that prints it.
    void collectTotals(const TemplateObject &object, PreparedPage &page)
    {
        std::vector<int> pending;
        const auto named = [this, &pending](int w, bool) {
            if ((m_variableFlags[size_t(w)] & ReachesTotal) && m_variableVisit[size_t(w)] != m_visitStamp) {
                m_variableVisit[size_t(w)] = m_visitStamp;
                pending.push_back(w);
            }
        };
        const auto keep = [&page, &object](const Node &total) {
            page.aggregates.push_back(AggregateUse{total.slot, total.args.empty() ? nullptr : total.args[0].get(), &object.sourceLines});
        };
        forEachExpression(object, [&](const Node &root) { scanTree(root, false, named, keep); });
        while (!pending.empty()) {
            const int v = pending.back();
            pending.pop_back();
            scanTree(*m_tmpl.variables[size_t(v)].expr, false, named, keep);
        }
    }

    TfrDBDataSet *dataLink(const Band &band) const
    {
        QObject *found = component(band.dataName);
        if (!found)
            return m_input.reportDataSet;
        if (auto *link = qobject_cast<TfrDBDataSet *>(found))
            return link;
        throw EReportError(QStringLiteral("The data band names \"%1\", which is a %2, not a report data set: "
                                          "name a TfrDBDataSet such as frDBDataSet1.")
                               .arg(band.dataName, QLatin1String(found->metaObject()->className())));
    }

    void openData(const TemplatePage &page, PreparedPage &prepared)
    {
        prepared.page = &page;
        const Band *data = page.band(BandType::MasterData);
        if (!data)
            return;
        prepared.link = dataLink(*data);
        if (prepared.link) {
            prepared.link->Open();
            TDataSet *dataSet = prepared.link->DataSet;
            prepared.data = dataSet && dataSet->Active() ? dataSet : nullptr;
        }
    }

    void bindPage(PreparedPage &prepared)
    {
        ++m_visitStamp;   // variables whose totals the page keeps, once each
        for (int type = 0; type < BandTypeCount; ++type) {
            if (const Band *band = prepared.page->bands[type].get())
                bindBand(*band, prepared, prepared.bands[type]);
        }
    }

    void bindBand(const Band &band, PreparedPage &page, PreparedBand &prepared)
    {
        prepared.band = &band;
        const bool rows = band.type == BandType::MasterData || band.type == BandType::MasterFooter;
        const bool totals = band.type == BandType::MasterFooter || band.type == BandType::ReportSummary;
        TDataSet *bandData = rows ? page.data : nullptr;
        for (const TemplateObject &object : band.objects) {
            PreparedObject &preparedObject = prepared.objects.emplace_back();
            preparedObject.object = &object;
            preparedObject.style = m_out.addStyle(object.style);
            // A line's height runs either way; every other object's is not negative.
            prepared.objectsBottom = std::max(prepared.objectsBottom, object.rect.y() + std::max(0, object.rect.height()));
            if (object.kind != TemplateObject::Kind::Text)
                continue;
            if (object.grow) {
                prepared.grows = true;
                preparedObject.font = fontInUnits(object.style);
            } else if (object.lines.size() == 1 && object.lines[0].size() == 1 && object.lines[0][0].expr
                       && object.lines[0][0].expr->op == Node::Op::Name) {
                preparedObject.field = object.lines[0][0].expr.get();
            }
            forEachExpression(object, [&](const Node &root) { bindTree(root, bandData, false, &page); });
            preparedObject.problem = totalsProblem(object, totals);
            if (totals && preparedObject.problem.isEmpty())
                collectTotals(object, page);
        }
        prepared.texts.resize(band.objects.size());
        prepared.heights.resize(band.objects.size());
    }

    // --- evaluation ---------------------------------------------------------------------

    Value variable(int index)
    {
        if (m_variableDepth >= MaxVariableDepth)
            throw EvalError{QStringLiteral("the variable %1 uses itself").arg(m_tmpl.variables[size_t(index)].name)};
        ++m_variableDepth;
        struct Leave { int &depth; ~Leave() { --depth; } } leave{m_variableDepth};
        return evaluate(*m_tmpl.variables[size_t(index)].expr, *this);
    }

    Value builtin(Builtin which) const
    {
        switch (which) {
        case Builtin::Page:
            return Value::ofNumber(m_pageNumber);
        case Builtin::TotalPages:
            // Known only when the last page is formed: the prepared text keeps a marker.
            return Value::ofText(QString(QChar(TotalPagesMarker)));
        case Builtin::Line:
            return Value::ofNumber(double(m_line));
        case Builtin::Date:
            return Value::ofDateTime(Value::Kind::Date, m_input.now);
        case Builtin::Time:
            return Value::ofDateTime(Value::Kind::Time, m_input.now);
        case Builtin::ReportTitle:
            return Value::ofText(m_input.title);
        }
        return {};
    }

    Value bandField(const Node &node)
    {
        Binding &binding = m_bindings[size_t(node.slot)];
        if (m_currentData && m_currentData->Active() && binding.dataSet != m_currentData) {
            binding.dataSet = m_currentData;
            binding.field = m_currentData->FindField(node.name);
        }
        if (binding.field && binding.dataSet == m_currentData)
            return m_currentData->Eof() ? Value() : Value::fromVariant(binding.field->Value());
        if (!binding.fieldsOnly) {
            if (const auto found = findBuiltin(node.name))
                return builtin(*found);
        }
        if (m_input.ignoreUnknownNames)
            return {};
        throw EvalError{QStringLiteral("unknown name %1").arg(node.name)};
    }

    // A field prints as its value does anywhere else in an expression (a decimal comma,
    // dates as dd.mm.yyyy), not as the dataset would show it. A bare field, the common
    // case, is taken straight from its value: a text needs no Value around it.
    QString text(const Node &node)
    {
        if (node.op == Node::Op::Name) {
            const Binding &binding = m_bindings[size_t(node.slot)];
            if (binding.kind == Binding::Kind::Field && !binding.dataSet->Eof()) {
                const QVariant value = binding.field->Value();
                return value.typeId() == QMetaType::QString ? value.toString() : Value::fromVariant(value).toText();
            }
        }
        return evaluate(node, *this).toText();
    }

    // A text that is a field of a known dataset and nothing else, where the dataset keeps
    // it: printed as it is, no QString made and no byte copied. It is what text() would
    // give: a text field's value is its text.
    bool fieldText(const PreparedObject &prepared, TTextBytes &out) const
    {
        if (!prepared.field || !prepared.problem.isEmpty())
            return false;
        const Binding &binding = m_bindings[size_t(prepared.field->slot)];
        return binding.kind == Binding::Kind::Field && !binding.dataSet->Eof() && binding.field->TextBytes(out);
    }

    QString objectText(const PreparedObject &prepared)
    {
        const TemplateObject &object = *prepared.object;
        if (!prepared.problem.isEmpty())
            throw CalculationFailed{object.sourceLines, prepared.problem};
        try {
            if (object.lines.size() == 1 && object.lines[0].size() == 1) {
                const TextPart &part = object.lines[0][0];
                return part.expr ? text(*part.expr) : part.literal;
            }
            QString result;
            for (size_t i = 0; i < object.lines.size(); ++i) {
                if (i > 0)
                    result += u'\n';
                for (const TextPart &part : object.lines[i])
                    result += part.expr ? text(*part.expr) : part.literal;
            }
            return result;
        } catch (const EvalError &error) {
            throw CalculationFailed{object.sourceLines, error.message()};
        }
    }

    void accumulate(const PreparedPage &page)
    {
        for (const AggregateUse &use : page.aggregates) {
            Accumulator &accumulator = m_accumulators[size_t(use.slot)];
            if (!use.arg) {
                accumulator.addRow();
                continue;
            }
            try {
                accumulator.add(evaluate(*use.arg, *this));
            } catch (const EvalError &error) {
                throw CalculationFailed{*use.ownerLines, error.message()};
            }
        }
    }

    // --- layout -------------------------------------------------------------------------

    // Evaluates the band's texts; returns its height, which growing texts may raise.
    int evaluateBand(PreparedBand &band)
    {
        int height = band.band->height;
        for (size_t i = 0; i < band.objects.size(); ++i) {
            const PreparedObject &object = band.objects[i];
            if (object.object->kind != TemplateObject::Kind::Text)
                continue;
            BandText &text = band.texts[i];
            text.field.block = nullptr;
            if (fieldText(object, text.field))
                continue;
            text.text = objectText(object);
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
    std::uint32_t picture(PreparedObject &prepared)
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
    std::uint32_t croppedPicture(PreparedObject &prepared, const QRect &box, const QRect &shown)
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
    bool shapeItem(PreparedObject &prepared, const Area &area, Item &item)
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
    void emitBand(PreparedBand &band, int top, int bottom)
    {
        const Area printable = area(bottom);
        const int left = m_page->page->margins.left();
        for (size_t i = 0; i < band.objects.size(); ++i) {
            PreparedObject &prepared = band.objects[i];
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
                const std::uint8_t flags = text.text.contains(QChar(TotalPagesMarker)) ? HasTotalPages : 0;
                m_out.addText(rect, text.text, prepared.style, flags);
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
        PreparedBand &band = m_page->bands[int(type)];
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
        if (m_inData)
            printBand(BandType::ColumnHeader, false);
        m_bodyTop = m_y;
    }

    void finishPage()
    {
        if (!m_pageOpen)
            return;
        m_pageOpen = false;
        PreparedBand &footer = m_page->bands[int(BandType::PageFooter)];
        if (!footer.band)
            return;
        TDataSet *const data = std::exchange(m_currentData, nullptr);
        evaluateBand(footer);
        m_currentData = data;
        const TemplatePage &page = *m_page->page;
        emitBand(footer, m_limit, page.paper.height() - page.margins.bottom());
    }

    void runPage(PreparedPage &page)
    {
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
            m_accumulators[size_t(use.slot)].reset();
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

    void walkRows(PreparedPage &page)
    {
        m_currentData = page.data;
        int sinceProgress = 0;
        for (; !page.link->Eof(); page.link->Next()) {
            ++m_line;
            accumulate(page);
            printBand(BandType::MasterData);
            if (++sinceProgress == RowsPerProgress) {
                sinceProgress = 0;
                if (m_input.progress && !m_input.progress(m_pageNumber))
                    throw Cancelled{};
            }
        }
    }

    const Template &m_tmpl;
    const PreparationInput &m_input;
    PreparedReport &m_out;
    std::vector<Binding> m_bindings;
    std::vector<Accumulator> m_accumulators;
    std::vector<std::uint8_t> m_variableFlags;   // TotalsFlag bits of each variable
    std::vector<int> m_variableVisit;            // the page that last kept the variable's totals
    int m_visitStamp = 0;
    std::vector<PreparedPage> m_pages;
    std::map<std::tuple<std::uint32_t, int, int, int, int>, std::uint32_t> m_croppedPictures;

    PreparedPage *m_page = nullptr;
    TDataSet *m_currentData = nullptr;
    int m_pageNumber = 0;
    qint64 m_line = 0;
    int m_variableDepth = 0;
    bool m_pageOpen = false;
    bool m_inData = false;
    int m_y = 0;
    int m_limit = 0;
    int m_bodyTop = 0;
};

} // namespace

bool prepare(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
{
    Preparer preparer(tmpl, input, out);
    return preparer.run();
}

} // namespace Report
