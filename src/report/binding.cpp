#include "report/binding.h"

#include "report/frdbdataset.h"
#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/reporterror.h"
#include "report/textlayout.h"

#include <cmath>
#include <functional>

namespace Report {

namespace {

constexpr std::pair<const char *, Builtin> Builtins[] = {
    {"Page", Builtin::Page}, {"TotalPages", Builtin::TotalPages}, {"Line", Builtin::Line},
    {"Date", Builtin::Date}, {"Time", Builtin::Time}, {"ReportTitle", Builtin::ReportTitle},
};

} // namespace

std::optional<Builtin> findBuiltin(const QString &name)
{
    for (const auto &[word, builtin] : Builtins) {
        if (name.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return builtin;
    }
    return std::nullopt;
}

namespace {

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

} // namespace

namespace {

int scopeCount(const Template &tmpl)
{
    size_t groups = 0;
    for (const TemplatePage &page : tmpl.pages)
        groups = std::max(groups, page.groups.size());
    return 1 + int(groups) + 2;   // every row, each group, the page, so far
}

} // namespace

Binder::Binder(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
    : m_tmpl(tmpl), m_input(input), m_out(out), m_variableFlags(tmpl.variables.size(), 0),
      m_variableVisit(tmpl.variables.size(), 0)
{
    m_plan.bindings.resize(size_t(tmpl.slotCount));
    m_plan.scopeCount = scopeCount(tmpl);
    m_plan.totalIndex.assign(size_t(tmpl.slotCount), -1);
    indexTotals();
    m_variableIndex.reserve(qsizetype(tmpl.variables.size()));
    for (size_t i = 0; i < tmpl.variables.size(); ++i) {
        const QString folded = tmpl.variables[i].name.toCaseFolded();
        if (!m_variableIndex.contains(folded))   // the first of a name, as a search in order finds
            m_variableIndex.insert(folded, int(i));
    }
}

// Every scope keeps a running value of every total: numbering the totals apart from the
// other slots keeps that to totals times scopes, not every name of the template times
// scopes, which for a large template with many groups would be gigabytes.
void Binder::indexTotals()
{
    const auto index = [this](const Node &root) {
        forEachNode(root, [this](const Node &node) {
            if (node.op != Node::Op::Call || !isAggregate(node.function) || m_plan.totalIndex[size_t(node.slot)] >= 0)
                return;
            m_plan.totalIndex[size_t(node.slot)] = int(m_plan.totalFunctions.size());
            m_plan.totalFunctions.push_back(node.function);
        });
    };
    const auto indexCondition = [&index](const Condition &condition) {
        if (condition)
            index(*condition.expr);
    };
    const auto indexBand = [&](const Band *band) {
        if (!band)
            return;
        indexCondition(band->condition);
        for (const TemplateObject &object : band->objects) {
            forEachExpression(Expressions{&object}, index);
            indexCondition(object.condition);
        }
    };
    for (const Variable &variable : m_tmpl.variables)
        index(*variable.expr);
    for (const TemplatePage &page : m_tmpl.pages) {
        for (const std::unique_ptr<Band> &band : page.bands)
            indexBand(band.get());
        for (const Group &group : page.groups) {
            if (group.key)
                index(*group.key);
            indexBand(group.header.get());
            indexBand(group.footer.get());
        }
    }
}

Plan Binder::bind()
{
    m_plan.pages.resize(m_tmpl.pages.size());
    for (size_t i = 0; i < m_tmpl.pages.size(); ++i)
        openData(m_tmpl.pages[i], m_plan.pages[i]);
    bindVariables();
    findVariableTotals();
    for (BoundPage &page : m_plan.pages)
        bindPage(page);
    return std::move(m_plan);
}

// Component names, like every name in a template, are not case-sensitive.
QObject *Binder::component(const QString &name) const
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
TDataSet *Binder::qualifiedDataSet(const QString &qualifier) const
{
    QObject *found = component(qualifier);
    if (auto *dataSet = qobject_cast<TDataSet *>(found))
        return dataSet;
    if (auto *source = qobject_cast<TDatasource *>(found))
        return source->DataSet;
    return nullptr;
}

// Names are not case-sensitive: the folded name finds what a comparison ignoring case
// would find.
int Binder::findVariable(const QString &name) const
{
    return m_variableIndex.value(name.toCaseFolded(), -1);
}

Binding Binder::fieldBinding(TDataSet *dataSet, const QString &name)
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
Binding Binder::bindName(const Node &node, TDataSet *bandData, bool dynamic) const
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
void Binder::bindTree(const Node &node, TDataSet *bandData, bool dynamic, const BoundPage *page)
{
    if (node.op == Node::Op::Name) {
        m_plan.bindings[size_t(node.slot)] = bindName(node, bandData, dynamic);
    } else if (node.op == Node::Op::Call && isAggregate(node.function)) {
        bandData = page ? page->data : nullptr;
    }
    for (const NodePtr &arg : node.args)
        bindTree(*arg, bandData, dynamic, page);
}

void Binder::bindVariables()
{
    for (const Variable &variable : m_tmpl.variables)
        bindTree(*variable.expr, nullptr, true, nullptr);
}


// Walks one expression, calling useVariable(index, insideTotal) for each variable it
// names and useTotal(node) for each total; returns ReachesTotal when it holds one.
// Variables are not entered: what they reach is in m_variableFlags.
template<typename UseVariable, typename UseTotal>
int Binder::scanTree(const Node &node, bool insideTotal, UseVariable &&useVariable, UseTotal &&useTotal) const
{
    int flags = 0;
    if (node.op == Node::Op::Name) {
        const Binding &binding = m_plan.bindings[size_t(node.slot)];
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
void Binder::findVariableTotals()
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
void Binder::forEachExpression(const Expressions &of, Visit &&visit)
{
    if (of.condition) {
        visit(*of.condition->expr);
        return;
    }
    for (const auto &line : of.text->lines) {
        for (const TextPart &part : line) {
            if (part.expr)
                visit(*part.expr);
        }
    }
}

// Why a text, or a condition, cannot print its totals in its band, directly or through
// variables; empty when it can. Found before any row, so that a template fails the same way
// whatever the data.
QString Binder::totalsProblem(const Expressions &object, bool totalsAllowed) const
{
    int flags = 0;
    const auto named = [this, &flags](int w, bool insideTotal) { flags |= carried(m_variableFlags[size_t(w)], insideTotal); };
    forEachExpression(object, [&](const Node &root) { flags |= scanTree(root, false, named, [](const Node &) {}); });
    if (flags & NestsTotal)
        return QStringLiteral("a total inside a total");
    if ((flags & ReachesTotal) && !totalsAllowed)
        return QStringLiteral("totals belong in the master footer, the report summary or a group's bands; "
                              "a page header or footer prints those of the page or so far, in a text with totals=\"page\" or \"running\"");
    return {};
}

// Where a text may total the rows of its page or of the pages so far: the page's totals
// are known at its foot, those so far at its head (the pages before) and at its foot.
// Elsewhere the attribute is refused, whether the text prints a total or not, so that a
// text moved out of the page footer does not quietly change what it prints.
QString Binder::pageTotalsProblem(const TemplateObject &object, BandType type)
{
    const PageTotals allowed = bandTraits(type).pageTotals;
    if (allowed == PageTotals::PageAndRunning || (allowed == PageTotals::Running && object.totals == TotalsOf::Running))
        return {};
    if (object.totals == TotalsOf::Page)
        return QStringLiteral("totals=\"page\" belongs in the page footer");
    return QStringLiteral("totals=\"running\" belongs in the page header or the page footer");
}

// Keeps for the page every total the object prints, its own and those of the
// variables it names, each once. A total that fails on a row shows the first object
// on the page that prints it.
void Binder::collectTotals(const Expressions &object, std::vector<AggregateUse> &uses, int scope)
{
    std::vector<int> pending;
    const auto named = [this, &pending](int w, bool) {
        if ((m_variableFlags[size_t(w)] & ReachesTotal) && m_variableVisit[size_t(w)] != m_visitStamp) {
            m_variableVisit[size_t(w)] = m_visitStamp;
            pending.push_back(w);
        }
    };
    const auto keep = [&uses, &object, scope](const Node &total) {
        uses.push_back(AggregateUse{total.slot, scope, total.args.empty() ? nullptr : total.args[0].get(), &object.lines()});
    };
    forEachExpression(object, [&](const Node &root) { scanTree(root, false, named, keep); });
    while (!pending.empty()) {
        const int v = pending.back();
        pending.pop_back();
        scanTree(*m_tmpl.variables[size_t(v)].expr, false, named, keep);
    }
}

TfrDBDataSet *Binder::dataLink(const Band &band) const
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

void Binder::openData(const TemplatePage &page, BoundPage &prepared)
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

void Binder::bindPage(BoundPage &prepared)
{
    ++m_visitStamp;   // variables whose totals the page keeps, once each
    for (int type = 0; type < BandTypeCount; ++type) {
        if (const Band *band = prepared.page->bands[type].get())
            bindBand(*band, prepared, prepared.bands[type], 0);
    }
    const std::vector<Group> &groups = prepared.page->groups;
    prepared.groups.resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        ++m_visitStamp;   // each group keeps its own totals, apart from the page's
        bindGroup(groups[g], prepared, prepared.groups[g], 1 + int(g));
    }
    // The page's totals, then those so far, each apart from the others.
    const int scopes[2] = {m_plan.pageScope(), m_plan.runningScope()};
    for (int s = 0; s < 2; ++s) {
        ++m_visitStamp;
        for (const Expressions &of : m_pageTotalTexts[s])
            collectTotals(of, prepared.pageAggregates, scopes[s]);
        m_pageTotalTexts[s].clear();
    }
}

// A group's key reads the data rows, as a data band does; its header prints the group's
// first row, its footer comes after the group's last row and has none.
void Binder::bindGroup(const Group &group, BoundPage &page, BoundGroup &prepared, int scope)
{
    prepared.group = &group;
    bindTree(*group.key, page.data, false, &page);
    int flags = 0;
    const auto named = [this, &flags](int w, bool insideTotal) { flags |= carried(m_variableFlags[size_t(w)], insideTotal); };
    flags |= scanTree(*group.key, false, named, [](const Node &) {});
    if (flags)
        prepared.keyProblem = QStringLiteral("a total in the key of a group");
    else
        prepared.keyRead = fieldRead(*group.key);
    if (group.header)
        bindBand(*group.header, page, prepared.header, scope);
    if (group.footer)
        bindBand(*group.footer, page, prepared.footer, scope);
}

// A footer prints after its group's last row, with no row of its own: a field of the rows
// named there, outside a total, has nothing to print. It is found here, before any row,
// as in a page header, so that whether the data has rows does not decide it.
QString Binder::rowlessField(const Expressions &object, TDataSet *rows) const
{
    if (!rows || m_input.ignoreUnknownNames)
        return {};
    QString problem;
    const std::function<void(const Node &)> look = [&](const Node &node) {
        if (!problem.isEmpty() || (node.op == Node::Op::Call && isAggregate(node.function)))
            return;
        if (node.op == Node::Op::Name && node.qualifier.isEmpty() && binding(node.slot).kind == Binding::Kind::Unresolved
            && rows->FindField(node.name)) {
            problem = QStringLiteral("the field %1 has no row in a group footer").arg(node.name);
            return;
        }
        for (const NodePtr &arg : node.args)
            look(*arg);
    };
    forEachExpression(object, look);
    return problem;
}

FieldRead Binder::fieldRead(const Node &node) const
{
    const auto wholeNumber = [](const Node &literal, qsizetype &number) {
        if (literal.op != Node::Op::Literal || literal.literal.kind() != Value::Kind::Number)
            return false;
        const double value = literal.literal.number().toDouble();
        if (!(std::abs(value) <= 1e9) || value != std::floor(value))
            return false;
        number = qsizetype(value);
        return true;
    };
    FieldRead read;
    const Node *field = &node;
    if (node.op == Node::Op::Call && node.function == Function::Copy && node.args.size() == 3) {
        if (!wholeNumber(*node.args[1], read.first) || !wholeNumber(*node.args[2], read.count))
            return {};
        read.copy = true;
        field = node.args[0].get();
    }
    if (field->op != Node::Op::Name || binding(field->slot).kind != Binding::Kind::Field)
        return {};
    read.slot = field->slot;
    return read;
}

// Binds the names of a text's expressions, or of a condition, as the band reads them, and
// keeps the totals they print for the band's scope; returns why they cannot be worked
// out there, found before any row (empty when they can).
QString Binder::bindExpressions(const Expressions &of, const BandTraits &traits, BoundPage &page,
                                std::vector<AggregateUse> &uses, int scope)
{
    TDataSet *bandData = traits.seesRows ? page.data : nullptr;
    forEachExpression(of, [&](const Node &root) { bindTree(root, bandData, false, &page); });
    QString problem = totalsProblem(of, traits.printsTotals);
    if (traits.rowless && problem.isEmpty())
        problem = rowlessField(of, page.data);
    if (traits.printsTotals && problem.isEmpty())
        collectTotals(of, uses, scope);
    return problem;
}

// The same for a text with totals of the page or so far, and for its condition, which
// totals what the text totals; their totals are collected once the page's bands are bound.
QString Binder::bindPageTotals(const Expressions &of, const TemplateObject &text, BandType type, BoundPage &page)
{
    TDataSet *bandData = bandTraits(type).seesRows ? page.data : nullptr;
    forEachExpression(of, [&](const Node &root) { bindTree(root, bandData, false, &page); });
    QString problem = pageTotalsProblem(text, type);
    if (problem.isEmpty())
        problem = totalsProblem(of, true);
    if (problem.isEmpty())
        m_pageTotalTexts[text.totals == TotalsOf::Page ? 0 : 1].push_back(of);
    return problem;
}

void Binder::bindBand(const Band &band, BoundPage &page, BoundBand &prepared, int scope)
{
    prepared.band = &band;
    prepared.index = m_plan.bandCount++;
    const BandTraits &traits = bandTraits(band.type);
    std::vector<AggregateUse> &uses = scope == 0 ? page.aggregates : page.groups[size_t(scope - 1)].aggregates;
    if (band.condition)
        prepared.conditionProblem = bindExpressions(Expressions{nullptr, &band.condition}, traits, page, uses, scope);
    for (const TemplateObject &object : band.objects) {
        BoundObject &preparedObject = prepared.objects.emplace_back();
        preparedObject.object = &object;
        preparedObject.style = m_out.addStyle(object.style);
        // A line's height runs either way; every other object's is not negative.
        prepared.objectsBottom = std::max(prepared.objectsBottom, object.rect.y() + std::max(0, object.rect.height()));
        const Expressions text{&object};
        const Expressions condition{nullptr, &object.condition};
        prepared.objectConditions = prepared.objectConditions || object.condition;
        if (object.totals != TotalsOf::Band) {
            preparedObject.totalsScope = object.totals == TotalsOf::Page ? m_plan.pageScope() : m_plan.runningScope();
            preparedObject.problem = bindPageTotals(text, object, band.type, page);
            if (object.condition)
                preparedObject.conditionProblem = bindPageTotals(condition, object, band.type, page);
        } else {
            if (object.kind == TemplateObject::Kind::Text)
                preparedObject.problem = bindExpressions(text, traits, page, uses, scope);
            if (object.condition)
                preparedObject.conditionProblem = bindExpressions(condition, traits, page, uses, scope);
        }
        if (object.kind != TemplateObject::Kind::Text)
            continue;
        if (object.grow) {
            prepared.grows = true;
            preparedObject.font = fontInUnits(object.style);
        } else if (object.lines.size() == 1 && object.lines[0].size() == 1 && object.lines[0][0].expr
                   && object.lines[0][0].expr->op == Node::Op::Name) {
            preparedObject.field = object.lines[0][0].expr.get();
        }
        forEachExpression(text, [&](const Node &root) { preparedObject.reads.push_back(fieldRead(root)); });
    }
}

} // namespace Report
