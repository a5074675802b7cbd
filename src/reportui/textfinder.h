#pragma once

#include <Qt>

class QString;

namespace Report {

class PreparedReport;

// Where a text was found: a stretch of one text item's text as shown (page count filled in).
struct TextMatch
{
    int page = -1;
    int item = -1;    // index among the page's items
    int start = 0;
    int length = 0;

    bool isValid() const { return page >= 0; }
    friend bool operator==(const TextMatch &, const TextMatch &) = default;
};

// The first occurrence of needle at or after character from of item item on page page,
// going forward through the items and pages; an invalid match when there is none.
// Without case sensitivity letters are compared by Unicode case folding, so þ finds Þ.
TextMatch findText(const PreparedReport &report, const QString &needle, Qt::CaseSensitivity cs,
                   int page, int item = 0, int from = 0);

// The occurrence after match (one that starts later), or an invalid match.
TextMatch findNext(const PreparedReport &report, const QString &needle, Qt::CaseSensitivity cs,
                   const TextMatch &match);

// The occurrence before match (one that starts earlier), going back through the items
// and pages; an invalid match when there is none.
TextMatch findPrevious(const PreparedReport &report, const QString &needle, Qt::CaseSensitivity cs,
                       const TextMatch &match);

} // namespace Report
