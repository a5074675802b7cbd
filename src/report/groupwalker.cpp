#include "report/groupwalker.h"

#include "base/dataset.h"
#include "report/pagewriter.h"
#include "report/plainbytes.h"
#include "report/preparedreport.h"
#include "report/reporttemplate.h"

#include <algorithm>
#include <optional>

namespace Report {

namespace {

bool sameValue(const Value &a, const Value &b)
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

// A key read from bytes is kept as the bytes and made into a Value only where it meets
// a key that was evaluated: most keys are only ever compared with keys read from bytes,
// and a group opens every few rows.
Value keyOfBytes(QByteArrayView bytes)
{
    return Value::ofText(QString::fromUtf8(bytes));
}

} // namespace

// --- GroupKey -------------------------------------------------------------------------

void GroupKey::assign(RowKey &row, const FieldRead &read)
{
    m_fromBytes = row.bytes.has_value();
    m_windowKnown = false;
    if (row.bytes) {
        m_bytes.assign(row.bytes->data(), size_t(row.bytes->size()));
        followWindow(read, row.field);
    } else {
        m_value = std::move(row.value);
    }
}

bool GroupKey::same(const RowKey &row) const
{
    if (row.bytes && m_fromBytes)
        return sameText(m_bytes, *row.bytes);
    if (row.bytes)
        return sameValue(keyOfBytes(*row.bytes), m_value);
    return sameValue(row.value, m_fromBytes ? keyOfBytes(m_bytes) : m_value);
}

// The window of a key read by Copy from a field whose bytes are `field`: known when the
// field goes on past the copy, and the copy, what comes before it and the letter after
// it are ASCII. Those bytes decide the copy (copyOfUtf8), as a letter is a byte there.
void GroupKey::followWindow(const FieldRead &read, QByteArrayView field)
{
    m_windowKnown = false;
    if (!read.copy)
        return;   // the key is the whole field, compared as it is
    const qsizetype from = std::max<qsizetype>(read.first, 1) - 1;
    const qsizetype length = std::max<qsizetype>(read.count, 0);
    if (from >= field.size() || length >= field.size() - from)
        return;
    const qsizetype end = from + length;
    if (plainLetterBytes(field.first(end + 1)) <= end)
        return;
    m_window.assign(field.data(), size_t(end));
    m_windowKnown = true;
}

// --- GroupWalker ----------------------------------------------------------------------

GroupWalker::GroupWalker(PreparedReport &out, Evaluator &evaluator, PageWriter &pages)
    : m_out(out), m_evaluator(evaluator), m_pages(pages)
{
}

void GroupWalker::beginTemplatePage(const BoundPage &page)
{
    m_page = &page;
    m_groups.assign(page.groups.size(), GroupState{});
}

// The headers of the groups that run on to this page, outermost first, where the
// group asks for it. Each prints its group's first row, as it did where the group
// began: the data has moved on, so the fields of that row were kept when it opened.
// A group being closed is no longer open.
void GroupWalker::repeatHeaders()
{
    const auto rows = m_evaluator.enter(BandContext{m_page->data});
    for (size_t g = 0; g < m_groups.size(); ++g) {
        if (m_groups[g].open && m_page->groups[g].group->repeatHeader)
            printGroupHeader(g, false, &m_groups[g].firstRow);
    }
}

// From the first group whose key is not read as the same bytes (changeGroups), each
// key is made, and the outermost group whose key changed closes, with every group inside
// it; they open again with this row.
void GroupWalker::changeGroupsFrom(size_t g)
{
    const size_t count = m_groups.size();
    size_t changed = count;
    m_rowKeys.resize(count);
    for (; g < count; ++g) {
        GroupState &state = m_groups[g];
        RowKey &key = m_rowKeys[g];
        m_evaluator.keyOf(m_page->groups[g], key);
        if (changed == count && !(state.open && state.key.same(key)))
            changed = g;
        if (changed == count)   // open still, its key made from other bytes, or evaluated, this time
            state.key.assign(key, m_page->groups[g].keyRead);
    }
    if (changed == count)
        return;
    closeGroups(changed);
    openGroups(changed);
}

// Closes the groups from `outer` in, innermost first, each printing its footer over
// its own rows. Footers come after the group's last row, with no row of their own.
// All of them are closed before the first footer prints, so that a footer running
// on to a new page repeats only the headers of groups that go on there.
void GroupWalker::closeGroups(size_t outer)
{
    size_t open = outer;
    for (size_t g = outer; g < m_groups.size() && m_groups[g].open; ++g) {
        m_groups[g].open = false;
        open = g + 1;
    }
    for (size_t g = open; g-- > outer;) {
        const auto footer = m_evaluator.enter(BandContext{nullptr, 1 + int(g)});
        fillHeaderTotals(g);
        m_pages.printBand(m_page->groups[g].footer);
    }
}

// Opens the groups from `outer` in with the row the data stands on: a new page when
// a group asks for one and the page has rows already, or when the headers and the
// first row would not fit together; then their headers, outermost first.
void GroupWalker::openGroups(size_t outer)
{
    bool newPage = false;
    bool keep = false;
    for (size_t g = outer; g < m_groups.size(); ++g) {
        const BoundGroup &group = m_page->groups[g];
        newPage = newPage || group.group->newPage;
        keep = keep || (group.group->keepWithFirstRow && group.header.band);
    }
    if ((newPage && m_pages.rowsOnPage() > 0) || (keep && !m_pages.fits(keptHeight(outer))))
        m_pages.breakPage();
    for (size_t g = outer; g < m_groups.size(); ++g) {
        const BoundGroup &group = m_page->groups[g];
        GroupState &state = m_groups[g];
        m_evaluator.resetTotals(group.aggregates);
        state.key.assign(m_rowKeys[g], group.keyRead);
        if (group.group->repeatHeader && group.header.band)
            keepFirstRow(g);
        printGroupHeader(g, true, nullptr);
        state.open = true;
    }
}

// How tall the headers of the groups from `outer` in and the row after them print,
// growing texts grown: what keep-with-first-row keeps on one page.
int GroupWalker::keptHeight(size_t outer)
{
    int height = 0;
    for (size_t g = outer; g < m_groups.size(); ++g) {
        const BoundBand &header = m_page->groups[g].header;
        if (!header.band)
            continue;
        const auto measured = m_evaluator.enter(BandContext{m_evaluator.band().data, 1 + int(g), int(g)});
        if (m_evaluator.holds(header))   // left out, a header takes no room
            height += m_pages.bandHeight(header);
    }
    const BoundBand &data = m_page->bands[int(BandType::MasterData)];
    if (!m_evaluator.holds(data))
        return height;
    return height + std::max(m_pages.bandHeight(data), data.objectsBottom);
}

// A group's header, whose totals wait for the group's rows. It may start a page that
// repeats other groups' headers, so what it sets is put back after it.
void GroupWalker::printGroupHeader(size_t g, bool mayBreak, const KeptRow *keptRow)
{
    const auto header = m_evaluator.enter(BandContext{m_evaluator.band().data, 1 + int(g), int(g), keptRow});
    m_pages.printBand(m_page->groups[g].header, mayBreak);
}

// Puts the group's totals, now known, into the headers that wait for them.
void GroupWalker::fillHeaderTotals(size_t g)
{
    const int scope = 1 + int(g);
    for (const std::size_t waiting : m_groups[g].waiting) {
        m_out.fill(waiting, [&](const TextFill &fill) -> std::optional<QString> {
            if (fill.what != TextFill::What::GroupTotal)
                return std::nullopt;
            return m_evaluator.total(fill.slot, scope).toText();
        });
    }
    m_groups[g].waiting.clear();
}

void GroupWalker::fillCutShortHeaders()
{
    for (size_t g = 0; g < m_groups.size(); ++g)
        fillHeaderTotals(g);
}

// The fields of the row a group opens with, for its header to print again: a group
// opens every few rows, so a text is kept as the bytes the dataset holds, not copied.
void GroupWalker::keepFirstRow(size_t g)
{
    TDataSet *data = m_page->data;
    KeptRow &row = m_groups[g].firstRow;
    const int count = data ? data->FieldCount() : 0;
    row.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        KeptField &kept = row[size_t(i)];
        kept.field = data->Fields(i);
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

} // namespace Report
