#pragma once

// The evaluator: what the expressions of the band being printed read while the rows are
// walked. It answers names and totals for expression.cpp (the EvalContext), keeps the
// band context, the variable memo, the running totals and the bytes of the row's field
// that group keys and header texts share, and makes an object's text (textOf) and a
// group's key (keyOf). Every shortcut that reads a field's bytes instead of evaluating
// sits behind those two, and each has its evaluated twin: with
// PreparationInput::evaluateAll set, both give what plain evaluation gives, and the
// tests prepare reports both ways and compare the pages.

#include "base/dataset.h"
#include "report/binding.h"
#include "report/expression.h"
#include "report/fieldread.h"
#include "report/preparation.h"
#include "report/textfill.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TDataSet;
class TField;

namespace Report {

// Gives a value another value for the length of a scope, and puts the old one back
// however the scope ends: the state of the band being printed cannot leak into the next
// through an exception or an early return.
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

// A field's value on a row the data has moved on from: its text's bytes where the dataset
// keeps them (the block held, nothing copied), or else its value.
struct KeptField
{
    const TField *field = nullptr;
    std::shared_ptr<const char[]> block;   // null: `value` holds it
    QByteArrayView utf8;
    QVariant value;
};
using KeptRow = std::vector<KeptField>;

// What the band being printed reads, besides its own objects: whose row, whose totals,
// and whether its totals are still to come. It is one value, set for a band through
// Evaluator::enter and put back whole when the band is done, so that a band started
// inside another (a page footer and header at a break inside a group header) never sees
// the other's context, and nothing of it survives an exception.
struct BandContext
{
    TDataSet *data = nullptr;           // whose fields names inside variables read; null: no row
    int scope = 0;                      // whose totals an expression reads (Plan::totalIndex)
    int headerGroup = -1;               // the group whose header is printing, its totals not yet known
    const KeptRow *keptRow = nullptr;   // while a repeated header prints: its group's first row
};

// An object's text on the row being printed: a field's text where its dataset keeps it,
// when field.block is set, or else a QString with the values still to come beside it.
struct BandText
{
    StoredText field;
    QString text;
    TextFills fills;
};

// A group's key on the row being walked: read from the bytes of a field, which are
// `field` (the key may be a Copy of them), or else evaluated.
struct RowKey
{
    std::optional<QByteArrayView> bytes;
    QByteArrayView field;
    Value value;
};

// A total a row adds to, in the scope it adds to.
struct RowTotal
{
    Accumulator *accumulator;
    const AggregateUse *use;
    int field = -1;   // a total over a field: the field's number on the row (Evaluator::FieldNumber); -1: evaluated
};

class Evaluator final : public EvalContext
{
public:
    Evaluator(const Template &tmpl, const PreparationInput &input, const Plan &plan);

    // --- what expression.cpp asks ---------------------------------------------------
    Value name(const Node &node) override;
    Value aggregate(const Node &node) override;

    // --- the band being printed -----------------------------------------------------
    const BandContext &band() const { return m_band; }
    // The context of a band until the returned value goes out of scope.
    [[nodiscard]] ScopedValue<BandContext> enter(BandContext context) { return {m_band, context}; }
    void setPage(int number) { m_pageNumber = number; }
    void setLine(qint64 line) { m_line = line; }
    qint64 line() const { return m_line; }
    // The data has moved to another row: the field bytes and numbers kept for it are gone.
    void startRow()
    {
        m_rowBytes = {};
        ++m_row;
    }

    // --- conditions -----------------------------------------------------------------
    // Whether the band, or the object, prints where it is about to, by its condition
    // worked out in the band's context (an object's text's totals, for a text with them);
    // true without one. Throws CalculationFailed.
    // Inline: asked for every band and object printed, which most often have none.
    bool holds(const BoundBand &band) { return !band.band->condition || holds(band.band->condition, band.conditionProblem); }
    bool holds(const BoundObject &object) { return !object.object->condition || objectHolds(object); }

    // --- texts and keys -------------------------------------------------------------
    // The object's text on this row, written over `out`; throws CalculationFailed.
    void textOf(const BoundObject &object, BandText &out);
    // The group's key on this row, written over `key` (a Value is costly to move);
    // throws CalculationFailed.
    void keyOf(const BoundGroup &group, RowKey &key);
    // The bytes of the whole field that `read` reads (before any Copy), for a key
    // compared by what decides it; nothing where the key must be evaluated.
    std::optional<QByteArrayView> rowField(const FieldRead &read);

    // --- totals ---------------------------------------------------------------------
    std::vector<RowTotal> rowTotals(const std::vector<AggregateUse> &uses);
    // The totals a row adds to before its data band prints: every row's and those of the
    // groups it is in.
    std::vector<RowTotal> rowTotals(const BoundPage &page);
    void resetTotals(const std::vector<AggregateUse> &uses, int scope = -1);   // -1: every scope
    void accumulate(const std::vector<RowTotal> &totals);
    Value total(int slot, int scope) const { return m_accumulators[accumulatorIndex(slot, scope)].result(); }

private:
    // A field's bytes on the row, read once for all that read them.
    struct FieldBytes
    {
        const TField *field = nullptr;
        bool read = false;
        StoredText bytes;
    };
    // A field that totals read, as a number: read once a row for every total over it,
    // straight from the bytes or the number the dataset keeps, so that the row adds to
    // them with no QString or Value made. What cannot be read so is evaluated.
    struct FieldNumber
    {
        enum class Reading : std::uint8_t {
            Null,       // left out of every total
            Number,     // `number`; `text` when read from the field's text
            Text,       // a text that is no number, or may be one only evaluated
            Evaluate,   // anything else: the value is evaluated
        };
        TDataSet *dataSet = nullptr;
        TField *field = nullptr;
        TDataSet *bandData = nullptr;   // a name inside a variable: the rows it was found in
        std::uint64_t row = 0;          // the m_row it was read on
        Reading reading = Reading::Evaluate;
        Decimal number;
        StoredText text;
    };
    // Where a name inside a variable was last found: it means what the band using the
    // variable makes it mean.
    struct BandFieldCache
    {
        TDataSet *dataSet = nullptr;
        TField *field = nullptr;
    };

    std::size_t accumulatorIndex(int slot, int scope) const
    {
        Q_ASSERT(m_plan.totalIndex[size_t(slot)] >= 0);
        return size_t(m_plan.totalIndex[size_t(slot)]) * size_t(m_plan.scopeCount) + size_t(scope);
    }
    Value variable(int index);
    void startEvaluation();
    Value builtin(Builtin which) const;
    Value bandField(const Node &node);
    std::optional<Value> keptValue(const TField *field) const;
    std::optional<QByteArrayView> fieldBytes(const FieldRead &read, FieldBytes &field) const;
    std::optional<QByteArrayView> wholeField(const FieldRead &read, FieldBytes &field) const;
    bool fieldText(const BoundObject &object, StoredText &out) const;
    void appendText(const Node &node, const FieldRead &read, QString &out, TextFills &fills);
    void composedText(const BoundObject &object, QString &out, TextFills &fills);
    void composedTextOf(const BoundObject &object, BandText &out);
    Value evaluateKey(const BoundGroup &group);
    bool objectHolds(const BoundObject &object);
    bool holds(const Condition &condition, const QString &problem);
    int fieldNumberOf(const Node &arg);
    static void readFieldNumber(FieldNumber &number);
    bool addField(int field, Accumulator &total);

    const Template &m_tmpl;
    const PreparationInput &m_input;
    const Plan &m_plan;
    // Kept at hand: the shortcuts read them for every text and key of every row.
    const Binding *const m_bindings;
    const bool m_evaluateAll;
    const Value m_date, m_time;   // the same on every page, printed once
    BandContext m_band;           // change it only through enter()
    int m_pageNumber = 0;
    qint64 m_line = 0;
    std::vector<Accumulator> m_accumulators;            // by total, then scope
    std::vector<BandFieldCache> m_bandFields;           // by slot, for BandField names
    int m_variableDepth = 0;
    std::vector<std::optional<Value>> m_variableMemo;   // by variable, for one evaluation
    std::vector<char> m_variableBusy;                   // being worked out
    std::vector<int> m_memoized;                        // which m_variableMemo holds
    // A field of the row being walked as its groups' keys read it, for its data band to
    // print: kept from the row's start to the next move of the data, empty elsewhere.
    FieldBytes m_rowBytes;
    std::vector<FieldNumber> m_fieldNumbers;   // RowTotal::field indexes it
    std::uint64_t m_row = 1;                   // counts the rows walked, for m_fieldNumbers
};

// The bytes of the row that `read` takes its text from (see FieldRead), or nothing
// where the text must be evaluated. Inline: group keys read it on every row, for every
// group, and the call cost more than the reading.
inline std::optional<QByteArrayView> Evaluator::fieldBytes(const FieldRead &read, FieldBytes &field) const
{
    const std::optional<QByteArrayView> utf8 = wholeField(read, field);
    return utf8 ? readField(read, *utf8) : std::nullopt;
}

// The bytes of the whole field that `read` reads, before any Copy.
inline std::optional<QByteArrayView> Evaluator::wholeField(const FieldRead &read, FieldBytes &field) const
{
    if (read.slot < 0 || m_band.keptRow || m_evaluateAll)
        return std::nullopt;
    const Binding &binding = m_bindings[read.slot];
    if (field.field != binding.field) {
        field.field = binding.field;
        field.read = !binding.dataSet->Eof() && binding.field->TextBytes(field.bytes);
    }
    if (!field.read)
        return std::nullopt;
    return field.bytes.utf8;
}

inline std::optional<QByteArrayView> Evaluator::rowField(const FieldRead &read)
{
    return wholeField(read, m_rowBytes);
}

// A text that is a field of a known dataset and nothing else, where the dataset keeps
// it: printed as it is, no QString made and no byte copied. It is what the composed
// text would be: a text field's value is its text.
inline bool Evaluator::fieldText(const BoundObject &object, StoredText &out) const
{
    if (!object.field || !object.problem.isEmpty() || m_band.keptRow || m_evaluateAll)
        return false;
    const Binding &binding = m_bindings[object.field->slot];
    if (binding.kind != Binding::Kind::Field)
        return false;
    if (binding.field == m_rowBytes.field) {
        if (m_rowBytes.read)
            out = m_rowBytes.bytes;
        return m_rowBytes.read;
    }
    return !binding.dataSet->Eof() && binding.field->TextBytes(out);
}

// Inline, with fieldText: the text of every object of every row starts here, and most
// are a field printed as it is.
inline void Evaluator::textOf(const BoundObject &object, BandText &out)
{
    out.field.block = nullptr;
    if (fieldText(object, out.field))
        return;
    composedTextOf(object, out);
}

} // namespace Report
