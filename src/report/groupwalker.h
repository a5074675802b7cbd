#pragma once

// The group walker: on each row, which groups close and which open; their footers and
// headers, the headers repeated on continued pages, their keys and their totals. Bands go
// through the page writer; keys and texts come from the evaluator.

#include "report/binding.h"
#include "report/evaluator.h"
#include "report/plainbytes.h"

#include <QByteArrayView>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Report {

class PageWriter;
class PreparedReport;

// An open group's key, as one value: the bytes of the field it was read from, or the
// value it was evaluated to. A key that copies letters of a code also keeps its window,
// the bytes of the field up to the copy's end, when those and the letter after them are
// ASCII: any field that begins with them, an ASCII letter after, gives the same key,
// which then need not be read (copyOfUtf8).
class GroupKey
{
public:
    // The key is now the row's; `read` is how the group's key reads a field.
    void assign(RowKey &row, const FieldRead &read);
    // Whether the row's key is this one. Keys are the same when they are the same kind
    // of value and print alike: a group has no reason to tell 1 from 1.0, but does tell
    // 1 from '1'.
    bool same(const RowKey &row) const;
    // Whether the key was read from exactly these bytes: same() without making a text.
    bool heldBy(QByteArrayView bytes) const;
    // Whether a field whose bytes are `field` gives this key by the window alone.
    bool decidedBy(QByteArrayView field) const;
    // The same key read from other bytes of a field: the window follows them.
    void followWindow(const FieldRead &read, QByteArrayView field);
    bool fromBytes() const { return m_fromBytes; }

private:
    std::string m_bytes;             // when m_fromBytes
    bool m_fromBytes = false;
    Value m_value;                   // when evaluated
    std::string m_window;
    bool m_windowKnown = false;
};

// Inline: they decide, on every row and for every group, that the key did not change.
// Whether the bytes are exactly these. Keys are a few bytes: a call to compare them would
// cost more than the comparison.
inline bool sameKeyBytes(const std::string &kept, QByteArrayView bytes)
{
    if (qsizetype(kept.size()) != bytes.size())
        return false;
    const char *at = kept.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (at[i] != bytes[i])
            return false;
    }
    return true;
}

inline bool GroupKey::heldBy(QByteArrayView bytes) const
{
    return m_fromBytes && sameKeyBytes(m_bytes, bytes);
}

inline bool GroupKey::decidedBy(QByteArrayView field) const
{
    const qsizetype end = qsizetype(m_window.size());
    if (!m_windowKnown || field.size() <= end || !isPlainLetterByte(field[end]))
        return false;
    return sameKeyBytes(m_window, field.first(end));
}

class GroupWalker
{
public:
    GroupWalker(PreparedReport &out, Evaluator &evaluator, PageWriter &pages);

    // The template page whose rows are walked from now on: every group closed.
    void beginTemplatePage(const BoundPage &page);
    // On a row about to print: the groups whose key changed close and open again.
    void changeGroups();
    // Closes the groups from `outer` in, each printing its footer.
    void closeGroups(std::size_t outer = 0);
    // At the top of a page inside the data: the headers of the groups running on to it.
    void repeatHeaders();
    // A header text on the prepared pages that waits for the totals of group `g`.
    void waitForTotals(int g, std::size_t waiting) { m_groups[std::size_t(g)].waiting.push_back(waiting); }
    // After a cancel: the headers of the groups cut short show the totals of the rows read.
    void fillCutShortHeaders();

private:
    // A group of the page as the rows are walked.
    struct GroupState
    {
        bool open = false;
        GroupKey key;
        KeptRow firstRow;                  // the row it opened with, when its header repeats
        // Header texts on the prepared pages (PreparedReport's waiting texts) that wait
        // for the group's totals.
        std::vector<std::size_t> waiting;
    };

    void changeGroupsFrom(std::size_t g);
    void openGroups(std::size_t outer);
    int keptHeight(std::size_t outer);
    void printGroupHeader(std::size_t g, bool mayBreak, const KeptRow *keptRow);
    void fillHeaderTotals(std::size_t g);
    void keepFirstRow(std::size_t g);

    PreparedReport &m_out;
    Evaluator &m_evaluator;
    PageWriter &m_pages;
    const BoundPage *m_page = nullptr;
    std::vector<GroupState> m_groups;      // by the page's groups
    std::vector<RowKey> m_rowKeys;         // the row's key of each group, while groups change
};

// On a row about to print: the groups whose keys read from bytes that did not change
// stay open, and no key is made for them: most rows change no group. Inline, in the
// walk over the rows, where it costs less than a call.
inline void GroupWalker::changeGroups()
{
    const std::size_t count = m_groups.size();
    std::size_t g = 0;
    for (; g < count; ++g) {
        GroupState &state = m_groups[g];
        const FieldRead &read = m_page->groups[g].keyRead;
        if (!state.open || !state.key.fromBytes())
            break;
        const std::optional<QByteArrayView> field = m_evaluator.rowField(read);
        if (!field)
            break;
        if (state.key.decidedBy(*field))
            continue;
        const std::optional<QByteArrayView> bytes = readField(read, *field);
        if (!bytes || !state.key.heldBy(*bytes))
            break;
        state.key.followWindow(read, *field);   // the same key, other bytes around it
    }
    if (g < count)
        changeGroupsFrom(g);
}

} // namespace Report
