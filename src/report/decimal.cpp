#include "report/decimal.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Report {

namespace {

namespace mp = boost::multiprecision;

// Wide enough for every intermediate: a coefficient (below 10^38) shifted by up to
// MaxScale + 1 places, as a sum, a remainder's alignment and a quotient's dividend need,
// stays below 10^116 < 2^385; a product below 10^76. Unchecked, since the bounds are
// checked before a result is kept.
using Wide = mp::number<mp::cpp_int_backend<512, 512, mp::signed_magnitude, mp::unchecked, void>>;

constexpr int MaxShift = Decimal::MaxScale + Decimal::MaxDigits + 2;

const Wide &powerOfTen(int n)
{
    static const std::array<Wide, Decimal::MaxDigits + MaxShift + 1> Powers = [] {
        std::array<Wide, Decimal::MaxDigits + MaxShift + 1> powers;
        powers[0] = 1;
        for (size_t i = 1; i < powers.size(); ++i)
            powers[i] = powers[i - 1] * 10;
        return powers;
    }();
    Q_ASSERT(n >= 0 && size_t(n) < Powers.size());
    return Powers[size_t(n)];
}

constexpr std::array<std::uint64_t, 20> SmallPowers = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

// The number of decimal digits of a magnitude; 0 for 0.
int digitsOf(const Wide &magnitude)
{
    if (magnitude == 0)
        return 0;
    // From below: log10(2) < 0.30103, so the estimate never passes the true count.
    int digits = int(double(mp::msb(magnitude)) * 0.30102999) + 1;
    while (magnitude >= powerOfTen(digits))
        ++digits;
    return digits;
}

int digitsOf(std::uint64_t magnitude)
{
    int digits = 0;
    while (digits < 20 && magnitude >= SmallPowers[size_t(digits)])
        ++digits;
    return digits;
}

// `magnitude` divided by 10^drop, rounded half away from zero.
Wide roundedAway(const Wide &magnitude, int drop)
{
    const Wide &divisor = powerOfTen(drop);
    Wide quotient = magnitude / divisor;
    const Wide rest = magnitude % divisor;
    if (rest * 2 >= divisor)
        ++quotient;
    return quotient;
}

} // namespace

// The representation, for the functions below only.
struct DecimalParts
{
    // The coefficient, with its sign, when it fits in 64 bits: most amounts.
    static bool small(const Decimal &d, std::int64_t &coefficient)
    {
        if (d.m_high != 0 || d.m_low > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false;
        coefficient = d.m_negative ? -std::int64_t(d.m_low) : std::int64_t(d.m_low);
        return true;
    }

    static Decimal make(std::int64_t coefficient, int scale, bool rounded)
    {
        Decimal d(coefficient);
        d.m_scale = std::int16_t(scale);
        d.m_rounded = rounded;
        return d;
    }

    static Wide wide(const Decimal &d)
    {
        Wide w = d.m_high;
        w <<= 64;
        w |= d.m_low;
        return d.m_negative ? Wide(-w) : w;
    }

    // A result that has been brought within MaxDigits and MaxScale.
    static Decimal make(const Wide &coefficient, int scale, bool rounded)
    {
        const Wide magnitude = mp::abs(coefficient);
        Q_ASSERT(magnitude < powerOfTen(Decimal::MaxDigits) && scale >= 0 && scale <= Decimal::MaxScale);
        Decimal d;
        d.m_low = static_cast<std::uint64_t>(magnitude & std::numeric_limits<std::uint64_t>::max());
        d.m_high = static_cast<std::uint64_t>(magnitude >> 64);
        d.m_negative = coefficient < 0;
        d.m_scale = std::int16_t(scale);
        d.m_rounded = rounded;
        return d;
    }

    static std::int16_t scale(const Decimal &d) { return d.m_scale; }
    static bool rounded(const Decimal &d) { return d.m_rounded; }
    static bool eitherRounded(const Decimal &a, const Decimal &b) { return a.m_rounded || b.m_rounded; }
};

namespace {

using Parts = DecimalParts;

// Brings an exact or rounded result within MaxDigits and MaxScale. An exact one may
// lose only zeros after the point, so that its value stays what it is; a rounded one
// is rounded further, but never in its whole part.
std::optional<Decimal> fit(const Wide &coefficient, int scale, bool rounded)
{
    Wide magnitude = mp::abs(coefficient);
    int digits = digitsOf(magnitude);
    const auto tooWide = [&] { return digits > Decimal::MaxDigits || scale > Decimal::MaxScale; };
    if (!tooWide())
        return Parts::make(coefficient, scale, rounded);
    if (!rounded) {
        while (tooWide() && scale > 0 && magnitude % 10 == 0) {
            magnitude /= 10;
            --scale;
            --digits;
        }
        if (tooWide())
            return std::nullopt;
    } else {
        const int drop = std::max(digits - Decimal::MaxDigits, scale - Decimal::MaxScale);
        if (drop > scale)
            return std::nullopt;
        magnitude = roundedAway(magnitude, drop);
        scale -= drop;
        if (magnitude == powerOfTen(Decimal::MaxDigits)) {   // 99.99... carried over
            if (scale == 0)
                return std::nullopt;
            magnitude /= 10;
            --scale;
        }
    }
    return Parts::make(coefficient < 0 ? Wide(-magnitude) : magnitude, scale, rounded);
}

// The two coefficients at the larger of their scales.
struct Aligned
{
    Wide a;
    Wide b;
    int scale;
};

Aligned aligned(const Decimal &a, const Decimal &b)
{
    const int scale = std::max(a.scale(), b.scale());
    return {Parts::wide(a) * powerOfTen(scale - a.scale()), Parts::wide(b) * powerOfTen(scale - b.scale()), scale};
}

// Both coefficients in 64 bits at one scale, when they can be put there.
bool alignedSmall(const Decimal &a, const Decimal &b, std::int64_t &x, std::int64_t &y, int &scale)
{
    if (!Parts::small(a, x) || !Parts::small(b, y))
        return false;
    scale = std::max(a.scale(), b.scale());
    const int shiftA = scale - a.scale();
    const int shiftB = scale - b.scale();
    if (shiftA > 18 || shiftB > 18)
        return false;
    return !__builtin_mul_overflow(x, std::int64_t(SmallPowers[size_t(shiftA)]), &x)
        && !__builtin_mul_overflow(y, std::int64_t(SmallPowers[size_t(shiftB)]), &y);
}

template<typename Char>
bool isDigit(Char c)
{
    return c >= Char('0') && c <= Char('9');
}

template<typename Char>
DecimalRead readText(std::basic_string_view<Char> text)
{
    using Reading = DecimalRead::Reading;
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == Char('-');
    if (!text.empty() && (text[0] == Char('+') || text[0] == Char('-')))
        ++pos;
    const size_t wholeStart = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    const size_t wholeEnd = pos;
    if (wholeEnd == wholeStart)
        return {};
    size_t fracStart = pos;
    if (pos < text.size() && (text[pos] == Char('.') || text[pos] == Char(','))) {
        fracStart = ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        if (pos == fracStart)
            return {};
    }
    if (pos != text.size())
        return {};

    // The digits run from the first one that is not zero to the end, skipping the point.
    const auto digitAt = [&](size_t i) { return i < wholeEnd ? text[i] : text[i + (fracStart - wholeEnd)]; };
    const size_t end = wholeEnd + (text.size() - fracStart);   // in digits, point left out
    size_t first = wholeStart;
    while (first < end && digitAt(first) == Char('0'))
        ++first;
    if (first == end)
        return {Reading::Number, Decimal()};
    int scale = int(text.size() - fracStart);
    size_t last = end;   // one past the last digit kept
    // Zeros at the end of the decimals go only when they must, so 12.50 keeps its scale.
    while ((int(last - first) > Decimal::MaxDigits || scale > Decimal::MaxScale) && scale > 0 && digitAt(last - 1) == Char('0')) {
        --last;
        --scale;
    }
    if (int(last - first) > Decimal::MaxDigits || scale > Decimal::MaxScale)
        return {Reading::TooWide, Decimal()};

    std::uint64_t chunk = 0;
    int inChunk = 0;
    Wide coefficient = 0;
    for (size_t i = first; i < last; ++i) {
        chunk = chunk * 10 + std::uint64_t(digitAt(i) - Char('0'));
        if (++inChunk == 19) {
            coefficient = coefficient * SmallPowers[19] + chunk;
            chunk = 0;
            inChunk = 0;
        }
    }
    if (last - first < 19)
        return {Reading::Number, Parts::make(negative ? -std::int64_t(chunk) : std::int64_t(chunk), scale, false)};
    coefficient = coefficient * SmallPowers[size_t(inChunk)] + chunk;
    return {Reading::Number, Parts::make(negative ? Wide(-coefficient) : coefficient, scale, false)};
}

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> ExactPowers = [] {
    std::array<double, 23> powers{};
    powers[0] = 1;
    for (size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

// The shortest decimal of a double with at most 15 significant digits, as most amounts
// are (1234.56), found without printing it: the least scale s at which |value| * 10^s
// rounds to a whole c that divides back to the same double. c below 10^15 < 2^53 and
// 10^s up to 10^22 are exact, so c / 10^s is one correctly rounded division, and the
// check is exact. It finds every such decimal: at 15 digits or fewer two decimals of one
// scale are much farther apart than a double's spacing, so at most one reads back as
// the value, it lies within 2^-53 |value| 10^s of it, and the product's rounding moves
// it by no more, which stays well below the half that would round to another c. Nothing
// for the rest (more digits, 10^15 and up, below 10^-22), which the printing handles.
std::optional<Decimal> fromFewDigits(double value)
{
    constexpr double Limit = 1e15;
    const double magnitude = std::fabs(value);
    if (!(magnitude < Limit))
        return std::nullopt;   // also NaN
    for (size_t scale = 0; scale < ExactPowers.size(); ++scale) {
        const double scaled = magnitude * ExactPowers[scale];
        if (scaled >= Limit)
            return std::nullopt;
        const double whole = std::round(scaled);
        if (whole / ExactPowers[scale] == magnitude) {
            const auto coefficient = std::int64_t(whole);
            return Parts::make(std::signbit(value) ? -coefficient : coefficient, int(scale), false);
        }
    }
    return std::nullopt;
}

// The shortest digits of a double or float, through std::to_chars, as a Decimal.
template<typename Float>
std::optional<Decimal> fromBinary(Float value)
{
    char chars[64];
    // -0 is 0: its sign is no digit and means nothing in an amount.
    const bool negative = value < 0;
    const std::to_chars_result written = std::to_chars(chars, chars + sizeof chars, negative ? value : std::fabs(value),
                                                       std::chars_format::scientific);
    if (written.ec != std::errc() || !std::isdigit(static_cast<unsigned char>(chars[negative ? 1 : 0])))
        return std::nullopt;   // inf, nan
    // "-d.ddde+XX": the digits and the power of ten of the first.
    const std::string_view text(chars, size_t(written.ptr - chars));
    const size_t e = text.find('e');
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    char digits[Decimal::MaxDigits + Decimal::MaxScale + 8];
    size_t n = 0;
    if (negative)
        digits[n++] = '-';
    const std::string_view mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    std::array<char, 32> significant{};
    size_t count = 0;
    for (const char c : mantissa) {
        if (c != '.')
            significant[count++] = c;
    }
    const int scale = int(count) - 1 - exponent;
    if (scale < -Decimal::MaxDigits || scale > Decimal::MaxScale + int(count))
        return std::nullopt;
    if (scale <= 0) {
        std::memcpy(digits + n, significant.data(), count);
        n += count;
        std::fill_n(digits + n, -scale, '0');
        n += size_t(-scale);
    } else if (scale < int(count)) {
        std::memcpy(digits + n, significant.data(), count - size_t(scale));
        n += count - size_t(scale);
        digits[n++] = '.';
        std::memcpy(digits + n, significant.data() + count - size_t(scale), size_t(scale));
        n += size_t(scale);
    } else {
        digits[n++] = '0';
        digits[n++] = '.';
        std::fill_n(digits + n, scale - int(count), '0');
        n += size_t(scale) - count;
        std::memcpy(digits + n, significant.data(), count);
        n += count;
    }
    const DecimalRead read = Decimal::fromText(std::string_view(digits, n));
    if (read.reading != DecimalRead::Reading::Number)
        return std::nullopt;
    return read.value;
}

} // namespace

std::optional<Decimal> Decimal::fromDouble(double value)
{
    if (const std::optional<Decimal> few = fromFewDigits(value))
        return few;
    return fromBinary(value);
}

std::optional<Decimal> Decimal::fromFloat(float value)
{
    return fromBinary(value);
}

DecimalRead Decimal::fromText(std::string_view text)
{
    return readText(text);
}

DecimalRead Decimal::fromText(std::u16string_view text)
{
    return readText(text);
}

std::optional<Decimal> Decimal::add(const Decimal &a, const Decimal &b)
{
    const bool rounded = Parts::eitherRounded(a, b);
    std::int64_t x = 0, y = 0, sum = 0;
    int scale = 0;
    if (alignedSmall(a, b, x, y, scale) && !__builtin_add_overflow(x, y, &sum))
        return Parts::make(sum, scale, rounded);
    const Aligned both = aligned(a, b);
    return fit(both.a + both.b, both.scale, rounded);
}

std::optional<Decimal> Decimal::subtract(const Decimal &a, const Decimal &b)
{
    return add(a, b.negated());
}

std::optional<Decimal> Decimal::multiply(const Decimal &a, const Decimal &b)
{
    const bool rounded = Parts::eitherRounded(a, b);
    const int scale = a.scale() + b.scale();
    std::int64_t x = 0, y = 0, product = 0;
    if (Parts::small(a, x) && Parts::small(b, y) && scale <= MaxScale && !__builtin_mul_overflow(x, y, &product))
        return Parts::make(product, scale, rounded);
    return fit(Parts::wide(a) * Parts::wide(b), scale, rounded);
}

std::optional<Decimal> Decimal::divide(const Decimal &a, const Decimal &b)
{
    Q_ASSERT(!b.isZero());
    bool rounded = Parts::eitherRounded(a, b);
    if (a.isZero())
        return Parts::make(std::int64_t(0), 0, rounded);
    const bool negative = a.isNegative() != b.isNegative();
    const Wide dividend = mp::abs(Parts::wide(a));
    const Wide divisor = mp::abs(Parts::wide(b));
    // Shifted far enough that the quotient has a digit more than any Decimal, so that a
    // quotient that fits leaves no remainder (1/8 is 0.125, exactly), and at least one
    // decimal; a quotient rounded on its first dropped digit alone is then rounded right,
    // since what the remainder adds lies below that digit.
    const int shift = std::max(MaxDigits + 1 - (digitsOf(dividend) - digitsOf(divisor)), b.scale() - a.scale() + 1);
    Wide quotient = dividend * powerOfTen(std::max(shift, 0));
    const Wide rest = quotient % divisor;
    quotient /= divisor;
    int scale = a.scale() + std::max(shift, 0) - b.scale();
    const auto signedQuotient = [&] { return negative ? Wide(-quotient) : quotient; };
    if (rest == 0) {   // exact: kept whole when it fits, 1/4 is 0.25
        while (scale > 0 && quotient % 10 == 0) {
            quotient /= 10;
            --scale;
        }
        if (const std::optional<Decimal> exact = fit(signedQuotient(), scale, rounded); exact || rounded)
            return exact;
    }
    const int drop = std::clamp(std::max(digitsOf(quotient) - QuotientDigits, scale - MaxScale), 0, scale);
    if (drop > 0) {
        if (quotient % powerOfTen(drop) != 0)
            rounded = true;
        quotient = roundedAway(quotient, drop);
        scale -= drop;
    }
    rounded = rounded || rest != 0;
    while (scale > 0 && quotient % 10 == 0) {
        quotient /= 10;
        --scale;
    }
    return fit(signedQuotient(), scale, rounded);
}

std::optional<Decimal> Decimal::remainder(const Decimal &a, const Decimal &b)
{
    Q_ASSERT(!b.isZero());
    const bool rounded = Parts::eitherRounded(a, b);
    std::int64_t x = 0, y = 0;
    int scale = 0;
    if (alignedSmall(a, b, x, y, scale))
        return Parts::make(x % y, scale, rounded);   // C++'s % keeps the dividend's sign
    const Aligned both = aligned(a, b);
    return fit(both.a % both.b, both.scale, rounded);
}

Decimal Decimal::rounded(int decimals) const
{
    decimals = std::clamp(decimals, 0, MaxScale);
    if (decimals >= m_scale)
        return *this;
    const int drop = m_scale - decimals;
    std::int64_t small = 0;
    if (Parts::small(*this, small) && drop <= 19) {
        const std::uint64_t divisor = SmallPowers[size_t(drop)];
        std::uint64_t quotient = m_low / divisor;
        const std::uint64_t rest = m_low % divisor;
        if (rest >= divisor - rest)
            ++quotient;
        return Parts::make(m_negative ? -std::int64_t(quotient) : std::int64_t(quotient), decimals, false);
    }
    const Wide magnitude = roundedAway(mp::abs(Parts::wide(*this)), drop);
    return Parts::make(m_negative ? Wide(-magnitude) : magnitude, decimals, false);
}

int Decimal::exponent() const
{
    if (isZero())
        return 0;
    const int digits = m_high == 0 ? digitsOf(m_low) : digitsOf(mp::abs(Parts::wide(*this)));
    return digits - 1 - m_scale;
}

double Decimal::toDouble() const
{
    char chars[MaxChars];
    const int length = toChars(chars);
    double value = 0;
    std::from_chars(chars, chars + length, value);
    return value;
}

int Decimal::toChars(char *out) const
{
    if (m_high == 0 && m_scale == 0) {   // a whole number in 64 bits: a count, a page number
        int n = 0;
        if (m_negative)
            out[n++] = '-';
        return int(std::to_chars(out + n, out + MaxChars, m_low).ptr - out);
    }
    // The coefficient's digits: below 10^38, so in two runs of at most 19.
    char digits[MaxDigits + 2];
    int count = 0;
    if (m_high == 0) {
        count = int(std::to_chars(digits, digits + sizeof digits, m_low).ptr - digits);
    } else {
        const Wide magnitude = mp::abs(Parts::wide(*this));
        const auto upper = static_cast<std::uint64_t>(magnitude / SmallPowers[19]);
        const auto lower = static_cast<std::uint64_t>(magnitude % SmallPowers[19]);
        count = int(std::to_chars(digits, digits + sizeof digits, upper).ptr - digits);
        char *lowerStart = digits + count;
        const int lowerCount = int(std::to_chars(lowerStart, digits + sizeof digits, lower).ptr - lowerStart);
        std::memmove(lowerStart + (19 - lowerCount), lowerStart, size_t(lowerCount));
        std::fill_n(lowerStart, 19 - lowerCount, '0');
        count += 19;
    }
    int n = 0;
    if (m_negative)
        out[n++] = '-';
    if (m_scale == 0) {
        std::memcpy(out + n, digits, size_t(count));
        return n + count;
    }
    if (count > m_scale) {
        const int whole = count - m_scale;
        std::memcpy(out + n, digits, size_t(whole));
        n += whole;
        out[n++] = '.';
        std::memcpy(out + n, digits + whole, size_t(m_scale));
        return n + m_scale;
    }
    out[n++] = '0';
    out[n++] = '.';
    std::fill_n(out + n, m_scale - count, '0');
    n += m_scale - count;
    std::memcpy(out + n, digits, size_t(count));
    return n + count;
}

int Decimal::compare(const Decimal &other) const
{
    if (m_negative != other.m_negative)
        return m_negative ? -1 : 1;
    std::int64_t x = 0, y = 0;
    int scale = 0;
    if (alignedSmall(*this, other, x, y, scale))
        return x < y ? -1 : (x > y ? 1 : 0);
    const Aligned both = aligned(*this, other);
    return both.a < both.b ? -1 : (both.a > both.b ? 1 : 0);
}

} // namespace Report
