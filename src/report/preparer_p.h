#pragma once

// The preparer: how a template's bands are laid out over the rows into pages. Shared by
// preparation.cpp (evaluation, layout, pages, the walk over the rows) and groupwalk.cpp
// (opening and closing groups, their headers, footers, keys and totals); nothing outside
// the report engine's preparation includes it.

#include "base/exception.h"
#include "report/binding.h"
#include "report/preparation.h"

#include <QByteArrayView>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace Report {

class PreparedReport;
struct Item;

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

// What the band being printed reads, besides its own objects: whose row, whose totals,
// and whether its totals are still to come. It is one value, set for a band with
// ScopedValue and put back whole when the band is done, so that a band started inside
// another (a page footer and header at a break inside a group header) never sees the
// other's context, and nothing of it survives an exception.
struct BandContext
{
    TDataSet *data = nullptr;           // whose fields names inside variables read; null: no row
    int scope = 0;                      // whose totals an expression reads (Binder::accumulator)
    int headerGroup = -1;               // the group whose header is printing, its totals not yet known
    const KeptRow *keptRow = nullptr;   // while a repeated header prints: its group's first row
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

class Preparer final : public EvalContext
{
public:
    Preparer(const Template &tmpl, const PreparationInput &input, PreparedReport &out)
        : m_tmpl(tmpl), m_input(input), m_out(out), m_binder(tmpl, input, out),
          m_date(Value::ofDateTimePrinted(Value::Kind::Date, input.now)),
          m_time(Value::ofDateTimePrinted(Value::Kind::Time, input.now))
    {
    }

    bool run();

    Value name(const Node &node) override;
    Value aggregate(const Node &node) override;

private:
    // A field's bytes on the row, read once for all that read them.
    struct FieldBytes
    {
        const TField *field = nullptr;
        bool read = false;
        StoredText bytes;
    };

    // A total a row adds to, in the scope it adds to.
    struct RowTotal
    {
        Accumulator *accumulator;
        const AggregateUse *use;
    };

    // --- evaluation (preparation.cpp) ---------------------------------------------------
    Value variable(int index);
    void startEvaluation();
    Value builtin(Builtin which) const;
    Value bandField(const Node &node);
    std::optional<Value> keptValue(const TField *field) const;
    std::optional<QByteArrayView> fieldBytes(const FieldRead &read, FieldBytes &field) const;
    std::optional<QByteArrayView> rowField(const FieldRead &read, FieldBytes &field) const;
    void appendText(const Node &node, const FieldRead &read, QString &out, TextFills &fills);
    bool fieldText(const BoundObject &prepared, StoredText &out) const;
    void objectText(const BoundObject &prepared, QString &out, TextFills &fills);
    std::vector<RowTotal> rowTotals(const BoundPage &page);
    std::vector<RowTotal> rowTotals(const std::vector<AggregateUse> &uses);
    void resetTotals(const std::vector<AggregateUse> &uses, int scope);   // scope -1: all
    void accumulate(const std::vector<RowTotal> &totals);

    // --- layout and pages (preparation.cpp) ---------------------------------------------
    int evaluateBand(BoundBand &band);
    Area area(int bottom) const;
    std::uint32_t picture(BoundObject &prepared);
    QImage decoded(std::uint32_t index) const;
    std::uint32_t croppedPicture(BoundObject &prepared, const QRect &box, const QRect &shown);
    bool shapeItem(BoundObject &prepared, const Area &area, Item &item);
    void emitBand(BoundBand &band, int top, int bottom);
    void printBand(BandType type, bool mayBreak = true);
    void printBand(BoundBand &band, bool mayBreak = true);
    void startPage();
    void finishPage();
    void runPage(BoundPage &page);
    void walkRows(BoundPage &page);
    void fillPageCount();

    // --- groups (groupwalk.cpp) ---------------------------------------------------------
    void repeatGroupHeaders();
    Value groupKey(const BoundGroup &group);
    void changeGroups(BoundPage &page);
    void closeGroups(BoundPage &page, size_t outer);
    void openGroups(BoundPage &page, size_t outer);
    int keptHeight(BoundPage &page, size_t outer);
    void printGroupHeader(size_t g, bool mayBreak, const KeptRow *keptRow);
    void fillHeaderTotals(BoundGroup &group, int scope);

    const Template &m_tmpl;
    const PreparationInput &m_input;
    PreparedReport &m_out;
    Binder m_binder;
    const Value m_date, m_time;   // the same on every page, printed once
    std::vector<BoundPage> m_pages;
    std::map<std::tuple<std::uint32_t, int, int, int, int>, std::uint32_t> m_croppedPictures;

    BoundPage *m_page = nullptr;
    BandContext m_band;              // the band being printed: change it only with ScopedValue
    int m_pageNumber = 0;
    qint64 m_line = 0;
    int m_variableDepth = 0;
    std::vector<std::optional<Value>> m_variableMemo;   // by variable, for one evaluation
    std::vector<char> m_variableBusy;                   // being worked out
    std::vector<int> m_memoized;                        // which m_variableMemo holds
    int m_rowsOnPage = 0;            // data rows printed on the page being formed
    // The row's key of each group, while groups change.
    struct RowKey
    {
        std::optional<QByteArrayView> bytes;   // read from the field's bytes,
        QByteArrayView field;                  // which are these,
        Value value;                           // or else evaluated
    };
    std::vector<RowKey> m_rowKeys;
    // A field of the row being walked as its groups' keys read it, for its data band to
    // print: kept from the row's start to the next move of the data, empty elsewhere.
    FieldBytes m_rowBytes;
    bool m_pageOpen = false;
    bool m_inData = false;
    int m_y = 0;
    int m_limit = 0;
    int m_bodyTop = 0;
};

// The bytes of the row that `read` takes its text from (see FieldRead), or nothing
// where the text must be evaluated. Inline: group keys read it on every row, for every
// group, and the call cost more than the reading.
inline std::optional<QByteArrayView> Preparer::fieldBytes(const FieldRead &read, FieldBytes &field) const
{
    const std::optional<QByteArrayView> utf8 = rowField(read, field);
    return utf8 ? readField(read, *utf8) : std::nullopt;
}

// The bytes of the whole field that `read` reads, before any Copy.
inline std::optional<QByteArrayView> Preparer::rowField(const FieldRead &read, FieldBytes &field) const
{
    if (read.slot < 0 || m_band.keptRow)
        return std::nullopt;
    const Binding &binding = m_binder.binding(read.slot);
    if (field.field != binding.field) {
        field.field = binding.field;
        field.read = !binding.dataSet->Eof() && binding.field->TextBytes(field.bytes);
    }
    if (!field.read)
        return std::nullopt;
    return field.bytes.utf8;
}

} // namespace Report
