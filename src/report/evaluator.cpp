#include "report/evaluator.h"

#include "base/dataset.h"
#include "report/formatting.h"
#include "report/plainbytes.h"
#include "report/reporttemplate.h"

namespace Report {

namespace {

// Variables may use variables, in a chain up to this long (docs/template-format.md): each
// link is a few calls deep on the stack, which the limit keeps well inside it.
constexpr int MaxVariableDepth = 256;

// Appends a field's text: its UTF-8 read as QString::fromUtf8 reads it, without a
// QString made for it where it is ASCII, as codes and keys are.
void appendFieldText(QString &out, QByteArrayView utf8)
{
    if (isAscii(utf8))
        out += QLatin1StringView(utf8);
    else
        out += QString::fromUtf8(utf8);
}

} // namespace

Evaluator::Evaluator(const Template &tmpl, const PreparationInput &input, const Plan &plan)
    : m_tmpl(tmpl), m_input(input), m_plan(plan), m_bindings(plan.bindings.data()), m_evaluateAll(input.evaluateAll),
      m_date(Value::ofDateTimePrinted(Value::Kind::Date, input.now)),
      m_time(Value::ofDateTimePrinted(Value::Kind::Time, input.now))
{
    // Every scope keeps a running value of every total, numbered apart from the other
    // slots: totals times scopes, not every name of the template times scopes.
    m_accumulators.reserve(plan.totalFunctions.size() * size_t(plan.scopeCount));
    for (const Function function : plan.totalFunctions) {
        for (int scope = 0; scope < plan.scopeCount; ++scope)
            m_accumulators.emplace_back(function);
    }
}

Value Evaluator::name(const Node &node)
{
    const Binding &binding = m_bindings[node.slot];
    switch (binding.kind) {
    case Binding::Kind::Field: {
        if (std::optional<Value> kept = keptValue(binding.field))
            return std::move(*kept);
        if (binding.dataSet->Eof())
            return {};
        // A text where the dataset keeps it is the text its value would be, made
        // without a QVariant around it: group keys read fields on every row.
        StoredText bytes;
        if (!m_evaluateAll && binding.field->TextBytes(bytes))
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

// Only objects whose totals were found printable before the rows (see
// Binder::totalsProblem) get this far, and their totals are kept for the page they
// print on.
Value Evaluator::aggregate(const Node &node)
{
    // A group header is printed before its group's rows are read: the group walker
    // fills the total in when the group closes.
    if (m_band.headerGroup >= 0)
        return Value::ofFill(TextFill::What::GroupTotal, node.slot);
    return total(node.slot, m_band.scope);
}

// A variable's value, worked out once for each evaluation (see startEvaluation): a
// chain of variables, each using the next twice, costs its length, not two to its
// power. A variable met again while it is being worked out uses itself.
Value Evaluator::variable(int index)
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
void Evaluator::startEvaluation()
{
    for (const int index : m_memoized)
        m_variableMemo[size_t(index)].reset();
    m_memoized.clear();
}

Value Evaluator::builtin(Builtin which) const
{
    switch (which) {
    case Builtin::Page:
        return Value::ofNumber(m_pageNumber);
    case Builtin::TotalPages:
        // Known only when the last page is formed: preparation fills it in.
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

// A name inside a variable: a field of whatever band is printing, looked up again only
// when that band reads another dataset than the last time.
Value Evaluator::bandField(const Node &node)
{
    const Binding &binding = m_bindings[node.slot];
    if (m_bandFields.empty())
        m_bandFields.resize(m_plan.bindings.size());
    BandFieldCache &found = m_bandFields[size_t(node.slot)];
    if (m_band.data && m_band.data->Active() && found.dataSet != m_band.data) {
        found.dataSet = m_band.data;
        found.field = m_band.data->FindField(node.name);
    }
    if (found.field && found.dataSet == m_band.data) {
        if (std::optional<Value> kept = keptValue(found.field))
            return std::move(*kept);
        return m_band.data->Eof() ? Value() : Value::fromVariant(found.field->Value());
    }
    if (!binding.fieldsOnly) {
        if (const auto builtinNamed = findBuiltin(node.name))
            return builtin(*builtinNamed);
    }
    if (m_input.ignoreUnknownNames)
        return {};
    throw EvalError{QStringLiteral("unknown name %1").arg(node.name)};
}

// The value a field had on the row kept for a repeated group header, if one is
// printing and the field is of the rows.
std::optional<Value> Evaluator::keptValue(const TField *field) const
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
void Evaluator::appendText(const Node &node, const FieldRead &read, QString &out, TextFills &fills)
{
    // A group's header reads the field its key read on this row: the bytes are at hand.
    FieldBytes other;
    FieldBytes &field = read.slot >= 0 && m_bindings[read.slot].field == m_rowBytes.field ? m_rowBytes : other;
    if (const std::optional<QByteArrayView> bytes = fieldBytes(read, field)) {
        appendFieldText(out, *bytes);
        return;
    }
    if (node.op == Node::Op::Name && !m_band.keptRow && !m_evaluateAll) {
        const Binding &binding = m_bindings[node.slot];
        if (binding.kind == Binding::Kind::Field && !binding.dataSet->Eof()) {
            const QVariant value = binding.field->Value();
            out += value.typeId() == QMetaType::QString ? value.toString() : Value::fromVariant(value).toText();
            return;
        }
    }
    const Value value = evaluate(node, *this);
    if (value.kind() == Value::Kind::Number && !m_evaluateAll) {   // a count, most often
        appendNumber(out, value.number());
        return;
    }
    for (TextFill fill : value.fills()) {
        fill.at += out.size();
        fills.push_back(fill);
    }
    out += value.toText();
}

// The object's text put together part by part, written over `out` in the memory it had
// on the last row.
void Evaluator::composedText(const BoundObject &object, QString &out, TextFills &fills)
{
    const TemplateObject &tmpl = *object.object;
    if (!object.problem.isEmpty())
        throw CalculationFailed{tmpl.sourceLines, object.problem};
    fills.clear();
    startEvaluation();
    try {
        if (tmpl.lines.size() == 1 && tmpl.lines[0].size() == 1 && !tmpl.lines[0][0].expr) {
            out = tmpl.lines[0][0].literal;
            return;
        }
        out.resize(0);
        const FieldRead *read = object.reads.data();
        for (size_t i = 0; i < tmpl.lines.size(); ++i) {
            if (i > 0)
                out += u'\n';
            for (const TextPart &part : tmpl.lines[i]) {
                if (part.expr)
                    appendText(*part.expr, *read++, out, fills);
                else
                    out += part.literal;   // no copy of it on the way
            }
        }
    } catch (const EvalError &error) {
        throw CalculationFailed{tmpl.sourceLines, error.message()};
    }
}

void Evaluator::composedTextOf(const BoundObject &object, BandText &out)
{
    // Totals of the page or so far, in the page header or footer.
    std::optional<ScopedValue<BandContext>> totals;
    if (object.totalsScope >= 0)
        totals.emplace(m_band, BandContext{m_band.data, object.totalsScope});
    composedText(object, out.text, out.fills);
}

bool Evaluator::objectHolds(const BoundObject &object)
{
    std::optional<ScopedValue<BandContext>> totals;
    if (object.totalsScope >= 0)
        totals.emplace(m_band, BandContext{m_band.data, object.totalsScope});
    return holds(object.object->condition, object.conditionProblem);
}

bool Evaluator::holds(const Condition &condition, const QString &problem)
{
    if (!problem.isEmpty())
        throw CalculationFailed{condition.source, problem};
    try {
        startEvaluation();
        return isTrue(evaluate(*condition.expr, *this));
    } catch (const EvalError &error) {
        throw CalculationFailed{condition.source, error.message()};
    }
}

Value Evaluator::evaluateKey(const BoundGroup &group)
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

void Evaluator::keyOf(const BoundGroup &group, RowKey &key)
{
    const std::optional<QByteArrayView> utf8 = rowField(group.keyRead);
    key.field = utf8.value_or(QByteArrayView());
    key.bytes = utf8 ? readField(group.keyRead, *utf8) : std::nullopt;
    if (!key.bytes)
        key.value = evaluateKey(group);
}

std::vector<RowTotal> Evaluator::rowTotals(const std::vector<AggregateUse> &uses)
{
    std::vector<RowTotal> totals;
    for (const AggregateUse &use : uses)
        totals.push_back({&m_accumulators[accumulatorIndex(use.slot, use.scope)], &use, use.arg ? fieldNumberOf(*use.arg) : -1});
    return totals;
}

// A total over a field, or a name inside a variable that the rows' band finds as a field
// (as bandField finds it), reads the field's number once a row; one field read by many
// totals is read once. -1: the argument is evaluated, and always with evaluateAll.
int Evaluator::fieldNumberOf(const Node &arg)
{
    if (m_evaluateAll || arg.op != Node::Op::Name)
        return -1;
    const Binding &binding = m_bindings[arg.slot];
    FieldNumber found;
    if (binding.kind == Binding::Kind::Field) {
        found.dataSet = binding.dataSet;
        found.field = binding.field;
    } else if (binding.kind == Binding::Kind::BandField && m_band.data && m_band.data->Active()) {
        found.dataSet = found.bandData = m_band.data;
        found.field = m_band.data->FindField(arg.name);
    }
    if (!found.field)
        return -1;
    for (size_t i = 0; i < m_fieldNumbers.size(); ++i) {
        const FieldNumber &known = m_fieldNumbers[i];
        if (known.field == found.field && known.dataSet == found.dataSet && known.bandData == found.bandData)
            return int(i);
    }
    m_fieldNumbers.push_back(found);
    return int(m_fieldNumbers.size() - 1);
}

// The field's value on the row as a total reads it: what Value::fromVariant would make
// of it, and a text as numberInText reads it, with neither made.
void Evaluator::readFieldNumber(FieldNumber &number)
{
    using Reading = FieldNumber::Reading;
    if (number.dataSet->Eof()) {
        number.reading = Reading::Null;
        return;
    }
    if (number.field->TextBytes(number.text)) {
        const std::optional<DecimalRead> read = numberInUtf8(number.text.utf8);
        number.reading = read && read->reading == DecimalRead::Reading::Number ? Reading::Number : Reading::Text;
        if (number.reading == Reading::Number)
            number.number = read->value;
        return;
    }
    number.text = {};   // no text: nothing for MIN or MAX to keep of it
    const QVariant value = number.field->Value();
    number.reading = Reading::Evaluate;
    if (value.isNull() || !value.isValid()) {
        number.reading = Reading::Null;
    } else if (value.typeId() == QMetaType::LongLong) {
        number.number = value.toLongLong();
        number.reading = Reading::Number;
    } else if (value.typeId() == QMetaType::Double) {
        // One that has more digits than a number holds raises where it is evaluated.
        if (const std::optional<Decimal> read = Decimal::fromDouble(value.toDouble())) {
            number.number = *read;
            number.reading = Reading::Number;
        }
    }
}

// Adds the row's field to a total over it without evaluating; false where the value
// must be evaluated and given to the total as it is.
bool Evaluator::addField(int field, Accumulator &total)
{
    FieldNumber &number = m_fieldNumbers[size_t(field)];
    if (m_band.keptRow || (number.bandData && number.bandData != m_band.data))
        return false;
    if (number.row != m_row) {
        number.row = m_row;
        readFieldNumber(number);
    }
    switch (number.reading) {
    case FieldNumber::Reading::Null:
        return true;
    case FieldNumber::Reading::Number:
        return total.addNumber(number.number, number.text.block, number.text.utf8);
    case FieldNumber::Reading::Text:
        if (total.function() != Function::Count)
            return false;
        total.addRow();
        return true;
    case FieldNumber::Reading::Evaluate:
        break;
    }
    return false;
}

std::vector<RowTotal> Evaluator::rowTotals(const BoundPage &page)
{
    std::vector<RowTotal> totals = rowTotals(page.aggregates);
    for (const BoundGroup &group : page.groups) {
        const std::vector<RowTotal> ofGroup = rowTotals(group.aggregates);
        totals.insert(totals.end(), ofGroup.begin(), ofGroup.end());
    }
    return totals;
}

void Evaluator::resetTotals(const std::vector<AggregateUse> &uses, int scope)
{
    for (const AggregateUse &use : uses) {
        if (scope < 0 || use.scope == scope)
            m_accumulators[accumulatorIndex(use.slot, use.scope)].reset();
    }
}

void Evaluator::accumulate(const std::vector<RowTotal> &totals)
{
    for (const auto &[accumulator, use, field] : totals) {
        if (!use->arg) {
            accumulator->addRow();
            continue;
        }
        if (field >= 0 && addField(field, *accumulator))
            continue;
        try {
            startEvaluation();
            accumulator->add(evaluate(*use->arg, *this));
        } catch (const EvalError &error) {
            throw CalculationFailed{*use->ownerLines, error.message()};
        }
    }
}

} // namespace Report
