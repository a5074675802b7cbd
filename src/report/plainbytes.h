#pragma once

#include <QByteArrayView>
#include <QChar>

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the engine asks of a byte or a letter before it takes a shortcut around making a
// QString: whether bytes are ASCII, whether a byte or a UTF-16 unit is a whole letter on
// its own, whether bytes are valid UTF-8. One place for each, so that the shortcuts of
// group keys, Copy, Length and the prepared texts agree on what "plain" means.
namespace Report {

// Whether the byte is ASCII: its own Latin-1 and its own UTF-8.
constexpr bool isAsciiByte(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// Whether every byte is ASCII: such bytes are their own Latin-1 and their own UTF-8, and
// two that differ are different texts.
inline bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (!isAsciiByte(c))
            return false;
    }
    return true;
}

// Whether a byte of UTF-8 is one letter as Copy and Length count letters (grapheme
// clusters): ASCII, and not CR, which makes one letter with an LF after it.
constexpr bool isPlainLetterByte(char c)
{
    return isAsciiByte(c) && c != '\r';
}

// Whether a UTF-16 unit is one letter as Copy and Length count them: below U+0300, where
// no combining mark and no surrogate lies, and not CR.
constexpr bool isPlainLetterUnit(QChar c)
{
    return c.unicode() < 0x300 && c != u'\r';
}

// How many bytes from the start are plain letters (isPlainLetterByte).
inline qsizetype plainLetterBytes(QByteArrayView utf8)
{
    const qsizetype size = utf8.size();
    qsizetype plain = 0;
    while (plain < size && isPlainLetterByte(utf8[plain]))
        ++plain;
    return plain;
}

// Whether the bytes are UTF-8 as the standard has it (no overlong forms, no surrogates,
// nothing past U+10FFFF), which is what QByteArrayView::isValidUtf8 accepts. It is asked
// of every field printed, and this plain loop costs about two thirds of Qt's check.
// Inlined into its one caller by force: called once per printed field, where a call
// costs about 3% of preparing the example.
[[gnu::always_inline]] inline bool isUtf8(QByteArrayView bytes)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = at + bytes.size();
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (at < end) {
        const unsigned char c = *at;
        if (c < 0x80) {
            // Eight letters at a time while they are ASCII: numbers, codes and most words.
            std::uint64_t eight;
            while (end - at >= 8 && (std::memcpy(&eight, at, 8), (eight & 0x8080808080808080u) == 0))
                at += 8;
            while (at < end && *at < 0x80)
                ++at;
            continue;
        }
        const std::ptrdiff_t left = end - at;
        if (c >= 0xC2 && c < 0xE0) {
            if (left < 2 || !continuation(at[1]))
                return false;
            at += 2;
        } else if (c >= 0xE0 && c < 0xF0) {
            // E0 must go on with A0 or more (less is overlong), ED with less than A0
            // (more is a surrogate).
            if (left < 3 || !continuation(at[1]) || !continuation(at[2]) || (c == 0xE0 && at[1] < 0xA0)
                || (c == 0xED && at[1] >= 0xA0))
                return false;
            at += 3;
        } else if (c >= 0xF0 && c < 0xF5) {
            // F0 must go on with 90 or more (less is overlong), F4 with less than 90
            // (more is past U+10FFFF).
            if (left < 4 || !continuation(at[1]) || !continuation(at[2]) || !continuation(at[3])
                || (c == 0xF0 && at[1] < 0x90) || (c == 0xF4 && at[1] >= 0x90))
                return false;
            at += 4;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace Report
