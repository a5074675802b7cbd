#include "report/preparation.h"

#include "base/dataset.h"
#include "report/frreport.h"
#include "report/preparedreport.h"
#include "report/renderer.h"
#include "report/reporttemplate.h"

#include <QTextLayout>

#include <cmath>
#include <list>
#include <optional>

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

struct PreparedObject
{
    const TemplateObject *object = nullptr;
    std::uint16_t style = 0;
    std::uint32_t picture = 0;
    std::optional<QFont> font;       // growing text only: the font in layout units
};

struct PreparedBand
{
    const Band *band = nullptr;
    std::vector<PreparedObject> objects;
    bool grows = false;
    std::vector<QString> texts;      // reused from row to row
    std::vector<int> heights;
};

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
          m_accumulators(size_t(tmpl.slotCount)), m_aggregateAllowed(size_t(tmpl.slotCount), false)
    {
    }

    bool run()
    {
        // Data first: opening it makes its fields known, to the variables too.
        m_pages.resize(m_tmpl.pages.size());
        for (size_t i = 0; i < m_tmpl.pages.size(); ++i)
            openData(m_tmpl.pages[i], m_pages[i]);
        bindVariables();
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

    Value aggregate(const Node &node) override
    {
        if (!m_aggregateAllowed[size_t(node.slot)])
            throw EvalError{QStringLiteral("totals belong in the master footer or the report summary")};
        return m_accumulators[size_t(node.slot)].result();
    }

private:
    // --- binding ------------------------------------------------------------------------

    QObject *component(const QString &name) const
    {
        if (!m_input.owner || name.isEmpty())
            return nullptr;
        return m_input.owner->findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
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

    // Binds every name under `node`; aggregates take their argument from the page's data
    // rows, and are counted only where a total can be known (`aggregates` not null).
    void bindTree(const Node &node, TDataSet *bandData, bool dynamic, PreparedPage *page,
                  std::vector<AggregateUse> *aggregates, const QStringList *ownerLines)
    {
        if (node.op == Node::Op::Name) {
            m_bindings[size_t(node.slot)] = bindName(node, bandData, dynamic);
        } else if (node.op == Node::Op::Call && isAggregate(node.function)) {
            m_accumulators[size_t(node.slot)] = Accumulator(node.function);
            if (aggregates) {
                m_aggregateAllowed[size_t(node.slot)] = true;
                aggregates->push_back(AggregateUse{node.slot, node.args.empty() ? nullptr : node.args[0].get(), ownerLines});
            }
            bandData = page ? page->data : nullptr;
        }
        for (const NodePtr &arg : node.args)
            bindTree(*arg, bandData, dynamic, page, aggregates, ownerLines);
    }

    void bindVariables()
    {
        for (const Variable &variable : m_tmpl.variables) {
            m_variableLines.push_back(QStringList{variable.source});
            bindTree(*variable.expr, nullptr, true, nullptr, &m_variableAggregates, &m_variableLines.back());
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
        for (const AggregateUse &use : m_variableAggregates)
            prepared.aggregates.push_back(use);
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
            if (object.kind == TemplateObject::Kind::Picture)
                preparedObject.picture = m_out.addPicture(object.picture);
            if (object.kind != TemplateObject::Kind::Text)
                continue;
            if (object.grow) {
                prepared.grows = true;
                preparedObject.font = fontInUnits(object.style);
            }
            for (const auto &line : object.lines) {
                for (const TextPart &part : line) {
                    if (part.expr)
                        bindTree(*part.expr, bandData, false, &page, totals ? &page.aggregates : nullptr, &object.sourceLines);
                }
            }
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

    QString text(const Node &node)
    {
        // The common case, a bare field: printed as the dataset shows it.
        if (node.op == Node::Op::Name) {
            const Binding &binding = m_bindings[size_t(node.slot)];
            if (binding.kind == Binding::Kind::Field)
                return binding.dataSet->Eof() ? QString() : binding.field->DisplayText();
        }
        return evaluate(node, *this).toText();
    }

    QString objectText(const TemplateObject &object)
    {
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
            band.texts[i] = objectText(*object.object);
            if (!object.font)
                continue;
            const QRect &rect = object.object->rect;
            band.heights[i] = std::max(rect.height(), textHeight(*object.font, object.object->style, rect.width(), band.texts[i]));
            height = std::max(height, rect.y() + band.heights[i]);
        }
        return height;
    }

    void emitBand(const PreparedBand &band, int top)
    {
        const int left = m_page->page->margins.left();
        for (size_t i = 0; i < band.objects.size(); ++i) {
            const PreparedObject &prepared = band.objects[i];
            const TemplateObject &object = *prepared.object;
            QRect rect = object.rect.translated(left, top);
            if (object.kind == TemplateObject::Kind::Text) {
                if (object.grow)
                    rect.setHeight(band.heights[i]);
                const QString &text = band.texts[i];
                const std::uint8_t flags = text.contains(QChar(TotalPagesMarker)) ? HasTotalPages : 0;
                m_out.addText(rect, text, prepared.style, flags);
                continue;
            }
            Item item;
            item.x = rect.x();
            item.y = rect.y();
            item.w = object.rect.width();
            item.h = object.rect.height();
            item.style = prepared.style;
            switch (object.kind) {
            case TemplateObject::Kind::Line: item.kind = ItemKind::Line; break;
            case TemplateObject::Kind::Rect: item.kind = ItemKind::Rect; break;
            default: item.kind = ItemKind::Picture; item.ref = prepared.picture; break;
            }
            m_out.addItem(item);
        }
    }

    // Prints a band where the page has room, or at the top of a new page. Bands of the
    // page's own frame (header, column header) never break: they start the page.
    void printBand(BandType type, bool mayBreak = true)
    {
        PreparedBand &band = m_page->bands[int(type)];
        if (!band.band)
            return;
        int height = band.grows ? evaluateBand(band) : band.band->height;
        if (mayBreak && m_y + height > m_limit && m_y > m_bodyTop) {
            finishPage();
            startPage();
            if (band.grows)
                height = evaluateBand(band);   // again: [Page] and the like have moved on
        }
        if (!band.grows)
            evaluateBand(band);
        emitBand(band, m_y);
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
        emitBand(footer, m_limit);
    }

    void runPage(PreparedPage &page)
    {
        m_page = &page;
        m_inData = false;
        m_currentData = nullptr;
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
        for (page.link->First(); !page.link->Eof(); page.link->Next()) {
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
    std::vector<bool> m_aggregateAllowed;
    std::vector<AggregateUse> m_variableAggregates;
    std::list<QStringList> m_variableLines;    // stable addresses for AggregateUse
    std::vector<PreparedPage> m_pages;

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
