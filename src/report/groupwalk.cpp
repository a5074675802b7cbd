// Group walking: on each row, which groups close and which open; their footers and
// headers, the headers repeated on continued pages, their keys and their totals. The
// preparer's other half, laying bands out into pages, is in preparation.cpp.

#include "base/dataset.h"
#include "report/binding.h"
#include "report/preparedreport.h"
#include "report/preparer_p.h"
#include "report/reporttemplate.h"

#include <optional>

namespace Report {

namespace {

// Two keys are the same when they are the same kind of value and print alike; a
// group has no reason to tell 1 from 1.0, but does tell 1 from '1'.
bool sameKey(const Value &a, const Value &b)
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
bool sameKeyBytes(const BoundGroup &group, std::optional<QByteArrayView> bytes)
{
    if (!group.open || !group.keyFromBytes || !bytes || qsizetype(group.keyBytes.size()) != bytes->size())
        return false;
    for (qsizetype i = 0; i < bytes->size(); ++i) {
        if (group.keyBytes[size_t(i)] != (*bytes)[i])
            return false;
    }
    return true;
}

void rememberKeyBytes(BoundGroup &group, std::optional<QByteArrayView> bytes)
{
    group.keyFromBytes = bytes.has_value();
    if (bytes)
        group.keyBytes.assign(bytes->data(), size_t(bytes->size()));
}

// The fields of the row a group opens with, for its header to print again: a group
// opens every few rows, so a text is kept as the bytes the dataset holds, not copied.
void keepFirstRow(const BoundPage &page, BoundGroup &group)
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

} // namespace

// The headers of the groups that run on to this page, outermost first, where the
// group asks for it. Each prints its group's first row, as it did where the group
// began: the data has moved on, so the fields of that row were kept when it opened.
// A group being closed is no longer open.
void Preparer::repeatGroupHeaders()
{
    const ScopedValue<BandContext> rows(m_band, BandContext{m_page->data});
    for (size_t g = 0; g < m_page->groups.size(); ++g) {
        BoundGroup &group = m_page->groups[g];
        if (group.open && group.group->repeatHeader)
            printGroupHeader(g, false, &group.firstRow);
    }
}

Value Preparer::groupKey(const BoundGroup &group)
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
void Preparer::changeGroups(BoundPage &page)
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
void Preparer::closeGroups(BoundPage &page, size_t outer)
{
    size_t open = outer;
    for (size_t g = outer; g < page.groups.size() && page.groups[g].open; ++g) {
        page.groups[g].open = false;
        open = g + 1;
    }
    for (size_t g = open; g-- > outer;) {
        const ScopedValue<BandContext> footer(m_band, BandContext{nullptr, 1 + int(g)});
        fillHeaderTotals(page.groups[g], m_band.scope);
        printBand(page.groups[g].footer);
    }
}

// Opens the groups from `outer` in with the row the data stands on: a new page when
// a group asks for one and the page has rows already, or when the headers and the
// first row would not fit together; then their headers, outermost first.
void Preparer::openGroups(BoundPage &page, size_t outer)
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
        resetTotals(group.aggregates, -1);
        group.key = std::move(m_keys[g]);
        rememberKeyBytes(group, m_keyBytes[g]);
        if (group.group->repeatHeader && group.header.band)
            keepFirstRow(page, group);
        printGroupHeader(g, true, nullptr);
        group.open = true;
    }
}

// How tall the headers of the groups from `outer` in and the row after them print,
// growing texts grown: what keep-with-first-row keeps on one page.
int Preparer::keptHeight(BoundPage &page, size_t outer)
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
        const ScopedValue<BandContext> measured(m_band, BandContext{m_band.data, 1 + int(g), int(g)});
        height += evaluateBand(header);
    }
    BoundBand &data = page.bands[int(BandType::MasterData)];
    return height + std::max(data.grows ? evaluateBand(data) : data.band->height, data.objectsBottom);
}

// A group's header, whose totals wait for the group's rows. It may start a page that
// repeats other groups' headers, so what it sets is put back after it.
void Preparer::printGroupHeader(size_t g, bool mayBreak, const KeptRow *keptRow)
{
    const ScopedValue<BandContext> header(m_band, BandContext{m_band.data, 1 + int(g), int(g), keptRow});
    printBand(m_page->groups[g].header, mayBreak);
}

// Puts the group's totals, now known, into the headers that wait for them.
void Preparer::fillHeaderTotals(BoundGroup &group, int scope)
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

} // namespace Report
