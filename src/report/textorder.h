#pragma once

#include <QStringView>

namespace Report {

// Orders texts as an Icelandic reader does: a á b c d ð e é ... z þ æ ö, capital and small
// letters alike, symbols before digits before letters. Texts that differ only in letter
// case or accents are ordered by character code, so only equal texts compare equal.
// Negative, zero or positive, as a < b, a == b, a > b.
int compareTexts(QStringView a, QStringView b);

} // namespace Report
