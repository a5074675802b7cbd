#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

// The exact decimal numbers that expressions compute with: amounts add up as a
// bookkeeper adds them (0.1 + 0.2 is 0.3), which binary floating point cannot do.
namespace Report {

// A whole coefficient of at most MaxDigits digits and a scale, the number of its digits
// after the point: 12.50 is 1250 with scale 2. Sums, differences, products, remainders
// and comparisons are exact; a result that needs more digits than that is no Decimal
// (the operations give nothing), never a nearby one. A quotient is rounded half away
// from zero to QuotientDigits significant digits (its whole part is always kept) and
// marked as rounded; whatever is computed from a rounded value is rounded too, and
// may be rounded again to fit, since it was not exact to begin with.
//
// Small values, most amounts, are computed in 64 bits; the rest in decimal.cpp, with
// Boost.Multiprecision's fixed-width integers. Trivially copyable and 24 bytes.
struct DecimalRead;

class Decimal
{
public:
    static constexpr int MaxDigits = 38;
    static constexpr int MaxScale = 76;
    static constexpr int QuotientDigits = 34;
    // What toChars writes at most: a sign, "0.", and MaxScale decimals.
    static constexpr int MaxChars = 3 + MaxScale;

    constexpr Decimal() = default;
    template<typename Whole, std::enable_if_t<std::is_integral_v<Whole> && !std::is_same_v<Whole, bool>, int> = 0>
    constexpr Decimal(Whole whole)   // NOLINT: a whole number is a Decimal
        : m_low(belowZero(whole) ? std::uint64_t(0) - std::uint64_t(whole) : std::uint64_t(whole))
        , m_negative(belowZero(whole))
    {
    }
    // A double is taken by its shortest digits (fromDouble), never converted by accident.
    Decimal(double) = delete;
    Decimal(float) = delete;

    // The shortest decimal that reads back as the same double (a stored 0.1 is 0.1);
    // nothing for an infinity, a NaN, or one that needs more digits than a Decimal has.
    static std::optional<Decimal> fromDouble(double value);
    static std::optional<Decimal> fromFloat(float value);

    // Reading a number written as digits, a sign in front and one decimal point or
    // comma at most ("-12,50", "007"): nothing else is one, no space, no exponent.
    static DecimalRead fromText(std::string_view text);
    static DecimalRead fromText(std::u16string_view text);

    // Nothing when the exact result does not fit (see above). divide and remainder
    // need a divisor that is not zero.
    static std::optional<Decimal> add(const Decimal &a, const Decimal &b);
    static std::optional<Decimal> subtract(const Decimal &a, const Decimal &b);
    static std::optional<Decimal> multiply(const Decimal &a, const Decimal &b);
    static std::optional<Decimal> divide(const Decimal &a, const Decimal &b);
    // a - n * b for the whole n nearest to a / b towards zero: its sign is a's.
    static std::optional<Decimal> remainder(const Decimal &a, const Decimal &b);

    Decimal negated() const
    {
        Decimal n = *this;
        n.m_negative = !isZero() && !m_negative;
        return n;
    }
    // Rounded half away from zero to at most `decimals` digits after the point
    // (0 to MaxScale); exact, unless it had fewer and was rounded before.
    Decimal rounded(int decimals) const;

    bool isZero() const { return m_low == 0 && m_high == 0; }
    bool isNegative() const { return m_negative; }
    // The result of a division, or computed from one.
    bool isRounded() const { return m_rounded; }
    int scale() const { return m_scale; }
    // The power of ten of the first significant digit: 2 for 123.4, -1 for 0.25, 0 for 0.
    int exponent() const;
    double toDouble() const;

    // The digits as they stand, with a point and the scale's decimals, zeros included:
    // "-12.50", "0.003". `out` has room for MaxChars; returns the length.
    int toChars(char *out) const;

    // By value: 1.0 = 1.
    int compare(const Decimal &other) const;
    friend bool operator==(const Decimal &a, const Decimal &b) { return a.compare(b) == 0; }
    friend bool operator<(const Decimal &a, const Decimal &b) { return a.compare(b) < 0; }

private:
    friend struct DecimalParts;

    template<typename Whole>
    static constexpr bool belowZero(Whole whole)
    {
        if constexpr (std::is_signed_v<Whole>)
            return whole < 0;
        else
            return false;
    }

    // The magnitude of the coefficient, in two words; the sign beside it, never set for 0.
    std::uint64_t m_low = 0;
    std::uint64_t m_high = 0;
    std::int16_t m_scale = 0;
    bool m_negative = false;
    bool m_rounded = false;
};

// What a text is as a number: one, none, or one with more digits than a Decimal holds.
struct DecimalRead
{
    enum class Reading : std::uint8_t { Number, NoNumber, TooWide };

    Reading reading = Reading::NoNumber;
    Decimal value;   // Number only
};

} // namespace Report
