#include "report/fieldread.h"

#include <algorithm>
#include <limits>

namespace Report {

namespace {

// The length in bytes of the UTF-8 character at `pos` when it is one letter of one
// UTF-16 unit, as Copy counts letters (expression.cpp) (below U+0300, not CR): 0 at the end of the
// text, -1 for any other character.
int simpleLetterBytes(QByteArrayView utf8, qsizetype pos)
{
    if (pos == utf8.size())
        return 0;
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    if (isAsciiByte(char(lead)))
        return isPlainLetterByte(char(lead)) ? 1 : -1;
    // U+0080 to U+02FF: a lead byte C2 to CB and one continuation byte.
    if (lead >= 0xC2 && lead <= 0xCB && pos + 1 < utf8.size() && (static_cast<unsigned char>(utf8[pos + 1]) & 0xC0) == 0x80)
        return 2;
    return -1;
}

} // namespace

std::optional<QByteArrayView> copyOfUtf8Letters(QByteArrayView utf8, qsizetype first, qsizetype count)
{
    first = std::max<qsizetype>(1, first);
    count = std::max<qsizetype>(0, count);
    const qsizetype from = first - 1;
    const qsizetype to = from + std::min(count, std::numeric_limits<qsizetype>::max() - from);
    // Walk letter by letter to the copy's end, and look at the character after it: a
    // simple one there starts a letter of its own, so the copy's last letter ends there.
    qsizetype pos = 0, letter = 0, fromByte = 0;
    for (;;) {
        if (letter == from)
            fromByte = pos;
        const int length = simpleLetterBytes(utf8, pos);
        if (length < 0)
            return std::nullopt;
        if (length == 0 || letter == to)
            break;
        pos += length;
        ++letter;
    }
    if (letter < first)   // the text ended before the first letter of the copy
        return utf8.first(0);
    return utf8.sliced(fromByte, pos - fromByte);
}

std::optional<DecimalRead> numberInUtf8(QByteArrayView utf8)
{
    // The spaces QString::trimmed takes in ASCII: tab, line feed, vertical tab, form
    // feed, carriage return and space.
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype from = 0, to = utf8.size();
    while (from < to && isSpace(utf8[from]))
        ++from;
    while (to > from && isSpace(utf8[to - 1]))
        --to;
    if (from < to && (!isAsciiByte(utf8[from]) || !isAsciiByte(utf8[to - 1])))
        return std::nullopt;
    return Decimal::fromText(std::string_view(utf8.data() + from, size_t(to - from)));
}

} // namespace Report
