#pragma once

#include "report/decimal.h"
#include "report/plainbytes.h"

#include <QByteArrayView>

#include <optional>

// Reading a text straight from the bytes a dataset keeps of a text field, without making
// a QString or a Value: what preparation does for a group's key and a header's text on
// every row, where the expression allows it. What is read this way must be what the
// expression would give evaluated; tst_expression and fuzz_expression hold the two
// against each other.
namespace Report {

// An expression whose text can be read from the bytes a dataset keeps of a text field:
// the field itself, or Copy(field, first, count) with whole numbers written out, as the
// key of a group and the text of its header often are (Binder::fieldRead finds them).
struct FieldRead
{
    int slot = -1;                   // the field's name; -1: the expression is evaluated
    bool copy = false;
    qsizetype first = 0;
    qsizetype count = 0;
};

// What Copy(text, first, count) gives for whole numbers first and count, worked out on
// the text's UTF-8 without making a QString: the bytes of the copy. Only for texts whose
// letters up to the copy's end are single characters below U+0300 (codes, most names);
// for any other text it gives nothing, and Copy is evaluated as usual. A group keyed by
// Copy(pcode, 1, 1) reads its key this way on every row.
inline std::optional<QByteArrayView> copyOfUtf8(QByteArrayView utf8, qsizetype first, qsizetype count);
// The same for texts that are not all ASCII: walked letter by letter.
std::optional<QByteArrayView> copyOfUtf8Letters(QByteArrayView utf8, qsizetype first, qsizetype count);

inline std::optional<QByteArrayView> copyOfUtf8(QByteArrayView utf8, qsizetype first, qsizetype count)
{
    // ASCII without CR, most codes: a letter is a byte. Inline, with a plain loop: a key
    // is a few bytes, read on every row, and a call would cost more than the copy.
    const qsizetype size = utf8.size();
    if (plainLetterBytes(utf8) < size)
        return copyOfUtf8Letters(utf8, first, count);
    const qsizetype from = (first > 1 ? first : 1) - 1;
    if (from >= size)
        return utf8.first(0);
    return utf8.sliced(from, count < 0 ? 0 : (count < size - from ? count : size - from));
}

// The text `read` gives of a field whose bytes are `utf8`, or nothing where the
// expression must be evaluated.
inline std::optional<QByteArrayView> readField(const FieldRead &read, QByteArrayView utf8)
{
    return read.copy ? copyOfUtf8(utf8, read.first, read.count) : std::optional<QByteArrayView>(utf8);
}

// What numberInText (formatting.h) reads in a text, worked out on its UTF-8 without
// making a QString: a total over a text column reads its amounts this way on every row.
// Nothing for a text that begins or ends with a character beyond ASCII, which may be a
// space that QString::trimmed takes: such a text is read as a QString.
std::optional<DecimalRead> numberInUtf8(QByteArrayView utf8);

} // namespace Report
