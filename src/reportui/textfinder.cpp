/*
 * Searches a prepared report's text items for a string, page by page and item by item, in either
 * direction. The forward search does the work for the step to the next match, which restarts it
 * one character on; the step back has its own mirrored loop. No state is kept between calls: the
 * caller passes the last match back in.
 */
#include "reportui/textfinder.h"

#include "report/preparedreport.h"

#include <QString>

#include <utility>

namespace Report {

TextMatch findText(const PreparedReport &report, const QString &needle, Qt::CaseSensitivity cs,
                   int page, int item, int from)
{
    if (needle.isEmpty())
        return {};
    std::vector<Item> items;
    // The given item and from hold only where the search begins; later pages start at item 0,
    // later items at character 0.
    for (; page < report.pageCount(); ++page, item = 0, from = 0) {
        items = report.pageItems(page, std::move(items));
        const int count = int(items.size());
        for (; item < count; ++item, from = 0) {
            if (items[item].kind != ItemKind::Text)
                continue;
            // QString's case-insensitive search folds every UTF-16 unit with Unicode's
            // case folding, not ASCII's, which is what Icelandic letters need.
            const int at = int(report.text(items[item]).indexOf(needle, from, cs));
            if (at >= 0)
                return {page, item, at, int(needle.size())};
        }
    }
    return {};
}

TextMatch findNext(const PreparedReport &report, const QString &needle, Qt::CaseSensitivity cs,
                   const TextMatch &match)
{
    // One character on, not past the match, so overlapping ones count: "aa" in "aaa" is found at
    // 0, then 1.
    return findText(report, needle, cs, match.page, match.item, match.start + 1);
}

TextMatch findPrevious(const PreparedReport &report, const QString &needle, Qt::CaseSensitivity cs,
                       const TextMatch &match)
{
    if (needle.isEmpty() || !match.isValid())
        return {};
    std::vector<Item> items;
    int item = match.item;
    int before = match.start;   // a match must start before this in the first item looked at
    // Here -1 stands for the page's last item, whose index is known only once the items are read.
    for (int page = match.page; page >= 0; --page, item = -1) {
        items = report.pageItems(page, std::move(items));
        if (item < 0)
            item = int(items.size()) - 1;
        for (; item >= 0; --item, before = -1) {
            // Nothing starts before the first character.
            if (items[item].kind != ItemKind::Text || before == 0)
                continue;
            // lastIndexOf takes -1 as the last character, so a before of 0 must be skipped above,
            // or it would search the whole text again.
            const qsizetype from = before < 0 ? -1 : before - 1;
            const int at = int(report.text(items[item]).lastIndexOf(needle, from, cs));
            if (at >= 0)
                return {page, item, at, int(needle.size())};
        }
    }
    return {};
}

} // namespace Report
