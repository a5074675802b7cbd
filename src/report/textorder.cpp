#include "report/textorder.h"

#include <QChar>
#include <QString>

#include <array>
#include <cstdint>

namespace Report {

namespace {

// The Icelandic alphabet, in its order. Letters of other alphabets that are an
// Icelandic letter with an accent (ü, ä) sort with that letter; other letters after ö.
constexpr char16_t Alphabet[] = u"aábcdðeéfghiíjklmnoópqrstuúvwxyýzþæö";

enum Tier : std::uint32_t { Symbol = 0, Digit = 1, Letter = 2, OtherLetter = 3 };

constexpr std::uint32_t weight(Tier tier, std::uint32_t value)
{
    return (std::uint32_t(tier) << 22) | value;
}

std::uint32_t alphabetWeight(char32_t lower)
{
    for (std::uint32_t i = 0; Alphabet[i]; ++i) {
        if (Alphabet[i] == lower)
            return weight(Letter, i);
    }
    return 0;
}

// The primary weight of one character: where it stands in alphabetical order, capital
// and small letters alike.
std::uint32_t letterWeight(char32_t c)
{
    if (!QChar::isLetter(c)) {
        if (QChar::isDigit(c))
            return weight(Digit, std::uint32_t(QChar::digitValue(c)));
        return weight(Symbol, std::uint32_t(c));
    }
    const char32_t lower = QChar::toLower(c);
    if (const std::uint32_t w = alphabetWeight(lower))
        return w;
    const QString decomposed = QChar::decomposition(lower);
    if (!decomposed.isEmpty()) {
        if (const std::uint32_t w = alphabetWeight(decomposed.front().unicode()))
            return w;
    }
    return weight(OtherLetter, std::uint32_t(lower));
}

// Most text is ASCII: its weights once, not a lookup per character.
const std::array<std::uint32_t, 128> &asciiWeights()
{
    static const std::array<std::uint32_t, 128> weights = [] {
        std::array<std::uint32_t, 128> w{};
        for (char32_t c = 0; c < 128; ++c)
            w[c] = letterWeight(c);
        return w;
    }();
    return weights;
}

std::uint32_t weightOf(char32_t c)
{
    return c < 128 ? asciiWeights()[c] : letterWeight(c);
}

char32_t nextCodePoint(QStringView text, qsizetype &pos)
{
    const QChar c = text[pos++];
    if (c.isHighSurrogate() && pos < text.size() && text[pos].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[pos++]);
    return c.unicode();
}

} // namespace

int compareTexts(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t x = weightOf(nextCodePoint(a, i));
        const std::uint32_t y = weightOf(nextCodePoint(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if ((i < a.size()) != (j < b.size()))
        return i < a.size() ? 1 : -1;
    // Alike but for letter case or accents: by character code, so that only equal texts
    // compare equal.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace Report
