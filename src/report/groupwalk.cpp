// Group walking: on each row, which groups close and which open; their footers and
// headers, the headers repeated on continued pages, their keys and their totals. The
// preparer's other half, laying bands out into pages, is in preparation.cpp.

#include "base/dataset.h"
#include "report/binding.h"
#include "report/preparedreport.h"
#include "report/preparer_p.h"
#include "report/reporttemplate.h"

#include <algorithm>
#include <optional>

namespace Report {

namespace {

// Two keys are the same when they are the same kind of value and print alike; a
// group has no reason to tell 1 from 1.0, but does tell 1 from '1'.
bool sameKey(const Value &a, const Value &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Value::Kind::Null:
        return true;
    case Value::Kind::Number:
        return a.number() == b.number();
    case Value::Kind::Bool:
        return a.boolean() == b.boolean();
    case Value::Kind::Text:
        return a.text() == b.text();
    case Value::Kind::Date:
    case Value::Kind::Time:
    case Value::Kind::DateTime:
        return a.dateTime() == b.dateTime();
    }
    return false;
}

// Whether the group's key was made from these bytes. Keys are a few bytes: a call to
// compare them would cost more than the comparison.
bool sameKeyBytes(const BoundGroup &group, QByteArrayView bytes)
{
    if (qsizetype(group.keyBytes.size()) != bytes.size())
        return false;
    const char *kept = group.keyBytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (kept[i] != bytes[i])
            return false;
    }
    return true;
}

// Whether keys read from these bytes are the same text. Different bytes of ASCII are
// different texts; other bytes are compared as the texts they read as, since invalid
// UTF-8 reads as replacement characters and different bytes may read alike.
bool sameText(QByteArrayView a, QByteArrayView b)
{
    if (a == b)
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    return QString::fromUtf8(a) == QString::fromUtf8(b);
}

// A key read from bytes is kept as the bytes (keyBytes) and made into a Value only
// where it meets a key that was evaluated: most keys are only ever compared with
// keys read from bytes, and a group opens every few rows.
Value keyOfBytes(QByteArrayView bytes)
{
    return Value::ofText(QString::fromUtf8(bytes));
}

// Whether the open group's key is the row's: read from `bytes`, or else `evaluated`.
bool sameOpenKey(const BoundGroup &group, std::optional<QByteArrayView> bytes, const Value &evaluated)
{
    if (!group.open)
        return false;
    if (bytes && group.keyFromBytes)
        return sameText(group.keyBytes, *bytes);
    if (bytes)
        return sameKey(keyOfBytes(*bytes), group.key);
    return group.keyFromBytes ? sameKey(evaluated, keyOfBytes(group.keyBytes)) : sameKey(evaluated, group.key);
}

bool isAsciiLetter(char c)
{
    return static_cast<unsigned char>(c) < 0x80 && c != '\r';
}

// Whether the field's bytes give the group's key as its window says (see keyWindow).
bool sameWindow(const BoundGroup &group, QByteArrayView utf8)
{
    const qsizetype end = qsizetype(group.keyWindow.size());
    if (!group.windowKnown || utf8.size() <= end || !isAsciiLetter(utf8[end]))
        return false;
    const char *window = group.keyWindow.data();
    for (qsizetype i = 0; i < end; ++i) {
        if (window[i] != utf8[i])
            return false;
    }
    return true;
}

// The window of a key read by Copy from a field whose bytes are `utf8`: known when the
// field goes on past the copy, and the copy, what comes before it and the letter after
// it are ASCII. Those bytes decide the copy (copyOfUtf8), as a letter is a byte there.
void rememberWindow(BoundGroup &group, QByteArrayView utf8)
{
    group.windowKnown = false;
    const FieldRead &read = group.keyRead;
    if (!read.copy)
        return;   // the key is the whole field, compared as it is
    const qsizetype from = std::max<qsizetype>(read.first, 1) - 1;
    const qsizetype length = std::max<qsizetype>(read.count, 0);
    if (from >= utf8.size() || length >= utf8.size() - from)
        return;
    const qsizetype end = from + length;
    for (qsizetype i = 0; i <= end; ++i) {
        if (!isAsciiLetter(utf8[i]))
            return;
    }
    group.keyWindow.assign(utf8.data(), size_t(end));
    group.windowKnown = true;
}

// The group's key is now the row's, read from `bytes` (of the field `field`), or else
// `evaluated`.
void rememberKey(BoundGroup &group, std::optional<QByteArrayView> bytes, QByteArrayView field, Value &evaluated)
{
    group.keyFromBytes = bytes.has_value();
    group.windowKnown = false;
    if (bytes) {
        group.keyBytes.assign(bytes->data(), size_t(bytes->size()));
        rememberWindow(group, field);
    } else {
        group.key = std::move(evaluated);
    }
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
    for (; g < count; ++g) {
        BoundGroup &group = page.groups[g];
        if (!group.open || !group.keyFromBytes)
            break;
        const std::optional<QByteArrayView> utf8 = rowField(group.keyRead, field);
        if (!utf8)
            break;
        if (sameWindow(group, *utf8))
            continue;
        const std::optional<QByteArrayView> bytes = readField(group.keyRead, *utf8);
        if (!bytes || !sameKeyBytes(group, *bytes))
            break;
        rememberWindow(group, *utf8);   // the same key, other bytes around it
    }
    if (g == count)
        return;
    // From the first group whose key is not read as the same bytes, each key is made.
    size_t changed = count;
    m_rowKeys.resize(count);
    for (; g < count; ++g) {
        BoundGroup &group = page.groups[g];
        RowKey &key = m_rowKeys[g];
        const std::optional<QByteArrayView> utf8 = rowField(group.keyRead, field);
        key.field = utf8.value_or(QByteArrayView());
        key.bytes = utf8 ? readField(group.keyRead, *utf8) : std::nullopt;
        if (!key.bytes)
            key.value = groupKey(group);
        if (changed == count && !sameOpenKey(group, key.bytes, key.value))
            changed = g;
        if (changed == count)   // open still, its key made from other bytes, or evaluated, this time
            rememberKey(group, key.bytes, key.field, key.value);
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
        rememberKey(group, m_rowKeys[g].bytes, m_rowKeys[g].field, m_rowKeys[g].value);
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
