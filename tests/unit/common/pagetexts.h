#pragma once

#include "report/preparedreport.h"

#include <QStringList>

// Every text of prepared pages, page after page, as shown: what a test or a fuzz target
// compares when only the texts matter.
inline QStringList allTexts(const Report::PreparedReport &pages)
{
    QStringList texts;
    for (const Report::Item &item : pages.items()) {
        if (item.kind == Report::ItemKind::Text)
            texts.append(pages.text(item));
    }
    return texts;
}
