// Decimal's arithmetic held against an independent reference over many random amounts:
// exact rationals (Boost's cpp_rational), which know nothing of coefficients, scales or
// the 64-bit fast path, with rounding written here from its definition. A reference in
// the test, rather than a table generated once elsewhere, lets the amounts be many and
// of every shape (long, tiny, halves) and keeps the seed the only thing to reproduce.

#include "report/decimal.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <QLocale>
#include <QString>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

using Report::Decimal;
using Report::DecimalRead;

namespace {

using Integer = boost::multiprecision::cpp_int;
using Rational = boost::multiprecision::cpp_rational;

Integer powerOfTen(int n)
{
    return boost::multiprecision::pow(Integer(10), unsigned(n));
}

std::string digitsOf(const Decimal &d)
{
    char chars[Decimal::MaxChars];
    return std::string(chars, size_t(d.toChars(chars)));
}

Decimal decimal(const std::string &text)
{
    const DecimalRead read = Decimal::fromText(std::string_view(text));
    Q_ASSERT(read.reading == DecimalRead::Reading::Number);
    return read.value;
}

// "-12.50" as the rational it stands for.
Rational rationalOf(std::string text)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    const size_t point = text.find('.');
    int scale = 0;
    if (point != std::string::npos) {
        scale = int(text.size() - point - 1);
        text.erase(point, 1);
    }
    // Boost reads a leading zero as the start of an octal number.
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
    const Integer whole(text);
    return Rational(negative ? Integer(-whole) : whole, powerOfTen(scale));
}

// Whether the rational has an exact decimal of at most MaxDigits digits and MaxScale
// decimals: its denominator (in lowest terms) of twos and fives only, few enough.
bool fitsExactly(const Rational &r)
{
    Integer denominator = boost::multiprecision::denominator(r);
    int twos = 0, fives = 0;
    while (denominator % 2 == 0) {
        denominator /= 2;
        ++twos;
    }
    while (denominator % 5 == 0) {
        denominator /= 5;
        ++fives;
    }
    if (denominator != 1)
        return false;
    const int scale = std::max(twos, fives);
    const Integer coefficient = boost::multiprecision::abs(boost::multiprecision::numerator(r) * powerOfTen(scale)
                                                           / boost::multiprecision::denominator(r));
    return scale <= Decimal::MaxScale && coefficient < powerOfTen(Decimal::MaxDigits);
}

// Rounded half away from zero to a whole number.
Integer roundedWhole(const Rational &r)
{
    const Integer n = boost::multiprecision::numerator(r);
    const Integer d = boost::multiprecision::denominator(r);
    Integer whole = n / d;   // towards zero
    const Rational rest = boost::multiprecision::abs(r - Rational(whole));
    if (rest >= Rational(1, 2))
        whole += r < 0 ? -1 : 1;
    return whole;
}

Rational roundedTo(const Rational &r, int decimals)
{
    return Rational(roundedWhole(r * powerOfTen(decimals)), powerOfTen(decimals));
}

// The power of ten of the first significant digit of a rational that is not zero.
int exponentOf(const Rational &r)
{
    const Rational magnitude = boost::multiprecision::abs(r);
    const auto tenTo = [](int e) { return e >= 0 ? Rational(powerOfTen(e)) : Rational(1, powerOfTen(-e)); };
    int e = int(boost::multiprecision::numerator(magnitude).str().size())
        - int(boost::multiprecision::denominator(magnitude).str().size());
    while (magnitude < tenTo(e))
        --e;
    while (magnitude >= tenTo(e + 1))
        ++e;
    return e;
}

// What a quotient should be: exact where it fits, otherwise rounded to QuotientDigits
// significant digits, never into its whole part, nor past MaxScale decimals.
std::optional<Rational> expectedQuotient(const Rational &exact)
{
    if (exact == 0 || fitsExactly(exact))
        return exact;
    const int decimals = std::min(std::max(Decimal::QuotientDigits - 1 - exponentOf(exact), 0), int(Decimal::MaxScale));
    const Rational rounded = roundedTo(exact, decimals);
    if (boost::multiprecision::abs(rounded * powerOfTen(decimals)) >= powerOfTen(Decimal::MaxDigits))
        return std::nullopt;
    return rounded;
}

// Amounts of every shape the engine meets: everyday amounts, halves, long whole numbers,
// long decimals, tiny ones, and the widest a Decimal holds.
class Amounts
{
public:
    explicit Amounts(std::uint64_t seed) : m_random(seed) {}

    std::string next()
    {
        return pick(3) == 0 ? "-" + anyAmount() : anyAmount();
    }

    int pick(int count) { return int(m_random() % std::uint64_t(count)); }

private:
    std::string anyAmount()
    {
        switch (pick(6)) {
        case 0: return written(1 + pick(7), pick(3));            // 1234.56
        case 1: return written(1 + pick(4), 1 + pick(3)) + "5";  // a half at some position
        case 2: return written(18 + pick(11), pick(11));         // 18 to 28 digits
        case 3: return "0." + std::string(size_t(pick(30)), '0') + written(1 + pick(8), 0);   // tiny
        case 4: return written(Decimal::MaxDigits, pick(Decimal::MaxDigits + 1));   // the widest
        default: return written(1 + pick(19), pick(19));   // around 64 bits
        }
    }

    // `digits` random digits (the first not zero), `decimals` of them after the point.
    std::string written(int digits, int decimals)
    {
        std::string text;
        for (int i = 0; i < digits; ++i)
            text += char('0' + (i == 0 ? 1 + pick(9) : pick(10)));
        decimals = std::min(decimals, digits);
        if (decimals == digits)
            text.insert(0, "0");
        if (decimals > 0)
            text.insert(text.size() - size_t(decimals), ".");
        return text;
    }

    std::mt19937_64 m_random;
};

struct Operation
{
    const char *name;
    std::optional<Decimal> (*engine)(const Decimal &, const Decimal &);
    std::optional<Rational> (*reference)(const Rational &, const Rational &);   // exact result
    bool divides;
};

std::optional<Rational> exactIfFits(const Rational &r)
{
    return fitsExactly(r) ? std::optional<Rational>(r) : std::nullopt;
}

const Operation Operations[] = {
    {"+", &Decimal::add, [](const Rational &a, const Rational &b) { return exactIfFits(a + b); }, false},
    {"-", &Decimal::subtract, [](const Rational &a, const Rational &b) { return exactIfFits(a - b); }, false},
    {"*", &Decimal::multiply, [](const Rational &a, const Rational &b) { return exactIfFits(a * b); }, false},
    {"/", &Decimal::divide, [](const Rational &a, const Rational &b) { return expectedQuotient(a / b); }, true},
    {"mod", &Decimal::remainder,
     [](const Rational &a, const Rational &b) {
         const Rational q = a / b;
         const Integer whole = boost::multiprecision::numerator(q) / boost::multiprecision::denominator(q);
         return exactIfFits(a - Rational(whole) * b);
     },
     true},
};

constexpr int Pairs = 20000;

} // namespace

class TestDecimal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arithmeticMatchesTheReference()
    {
        Amounts amounts(20270102);
        for (int i = 0; i < Pairs; ++i) {
            const std::string x = amounts.next();
            const std::string y = amounts.next();
            const Decimal a = decimal(x);
            const Decimal b = decimal(y);
            const Rational ra = rationalOf(x);
            const Rational rb = rationalOf(y);
            QCOMPARE(rationalOf(digitsOf(a)), ra);
            const int order = ra < rb ? -1 : (ra > rb ? 1 : 0);
            QVERIFY2(a.compare(b) == order, (x + " <=> " + y).c_str());
            for (const Operation &op : Operations) {
                if (op.divides && rb == 0)
                    continue;
                const std::optional<Decimal> got = op.engine(a, b);
                const std::optional<Rational> expected = op.reference(ra, rb);
                const std::string what = x + " " + op.name + " " + y + " = " + (got ? digitsOf(*got) : "nothing");
                QVERIFY2(got.has_value() == expected.has_value(), what.c_str());
                if (!got)
                    continue;
                QVERIFY2(rationalOf(digitsOf(*got)) == *expected, (what + ", not " + expected->str()).c_str());
                // Only a quotient that has no exact Decimal is marked as rounded.
                const bool quotient = std::string_view(op.name) == "/";
                QVERIFY2(got->isRounded() == (quotient && !fitsExactly(ra / rb)), what.c_str());
            }
        }
    }

    void roundingMatchesTheReference()
    {
        Amounts amounts(7);
        for (int i = 0; i < Pairs; ++i) {
            const std::string x = amounts.next();
            const int decimals = amounts.pick(8);
            const Decimal rounded = decimal(x).rounded(decimals);
            const std::string what = "Round(" + x + ", " + std::to_string(decimals) + ") = " + digitsOf(rounded);
            QVERIFY2(rationalOf(digitsOf(rounded)) == roundedTo(rationalOf(x), decimals), what.c_str());
            QVERIFY2(rounded.scale() <= std::max(decimals, 0), what.c_str());
        }
    }

    // A double is the shortest decimal that reads back as it, as Qt's own shortest
    // printing (a different implementation) writes it.
    void doublesAreTheirShortestDecimal()
    {
        std::mt19937_64 random(53);
        std::uniform_real_distribution<double> mantissa(-1, 1);
        for (int i = 0; i < Pairs; ++i) {
            const double value = std::ldexp(mantissa(random), int(random() % 120) - 60);
            const std::optional<Decimal> d = Decimal::fromDouble(value);
            QVERIFY(d);
            const std::string shortest = QString::number(value, 'f', QLocale::FloatingPointShortest).toStdString();
            QVERIFY2(rationalOf(digitsOf(*d)) == rationalOf(shortest), (digitsOf(*d) + " for " + shortest).c_str());
            QCOMPARE(d->toDouble(), value);
        }
    }

    // Amounts as a REAL column holds them, and the doubles at the edges of what has few
    // digits (15 significant, 10^15, 2^53, 10^-22): each is its shortest decimal, digits
    // and scale alike, as Qt's shortest printing writes it. Most amounts take a shorter
    // way to their digits than the rest, and must land where the rest would.
    void amountsAreTheirShortestDecimal_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("printed");   // empty: as Qt prints it
        QTest::newRow("0.1") << 0.1 << "";
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "";
        QTest::newRow("1234.56") << 1234.56 << "";
        QTest::newRow("a refund") << -19.99 << "";
        QTest::newRow("1.005, just below its half") << 1.005 << "";
        QTest::newRow("a whole amount") << 250000.0 << "";
        QTest::newRow("zero") << 0.0 << "";
        QTest::newRow("minus zero is zero") << -0.0 << "0";
        QTest::newRow("15 digits") << 123456789012.345 << "";
        QTest::newRow("16 digits") << 1234567890123.4567 << "";
        QTest::newRow("the most of 15 digits") << 999999999999999.0 << "";
        QTest::newRow("10^15") << 1e15 << "";
        QTest::newRow("2^53") << 9007199254740992.0 << "";
        QTest::newRow("2^53 + 2") << 9007199254740994.0 << "";
        QTest::newRow("10^-22") << 1e-22 << "";
        QTest::newRow("10^-23") << 1e-23 << "";
        QTest::newRow("the double below 1") << std::nextafter(1.0, 0.0) << "";
        QTest::newRow("the double above 0.3") << std::nextafter(0.3, 1.0) << "";
        QTest::newRow("the least double") << std::numeric_limits<double>::denorm_min() << "";
        QTest::newRow("1e20") << 1e20 << "";
    }

    void amountsAreTheirShortestDecimal()
    {
        QFETCH(double, value);
        QFETCH(QString, printed);
        const std::optional<Decimal> d = Decimal::fromDouble(value);
        const QString shortest = QString::number(value, 'f', QLocale::FloatingPointShortest);
        if (value != 0 && std::fabs(value) < 1e-300) {   // more decimals than a Decimal has
            QVERIFY(!d);
            return;
        }
        QVERIFY(d);
        QCOMPARE(QString::fromStdString(digitsOf(*d)), printed.isEmpty() ? shortest : printed);
    }

    // The same over many amounts of two decimals and of up to fifteen digits at any
    // scale, where the shorter way is taken, and over their neighbouring doubles, where
    // it must give way.
    void manyAmountsAreTheirShortestDecimal()
    {
        std::mt19937_64 random(20270102);
        for (int i = 0; i < Pairs; ++i) {
            const int digits = 1 + int(random() % 15);
            const auto coefficient = std::int64_t(random() % std::uint64_t(std::pow(10.0, digits)));
            const int scale = int(random() % 23);
            double value = double(coefficient) / std::pow(10.0, scale) * (random() % 2 ? 1 : -1);
            if (i % 3 == 0 && value != 0)   // a neighbour of 0 has more decimals than a Decimal
                value = std::nextafter(value, random() % 2 ? 1e300 : -1e300);
            const std::optional<Decimal> d = Decimal::fromDouble(value);
            QVERIFY2(d, qPrintable(QString::number(value, 'g', 17)));
            const QString shortest = QString::number(value, 'f', QLocale::FloatingPointShortest);
            QVERIFY2(QString::fromStdString(digitsOf(*d)) == (shortest == u"-0" ? QStringLiteral("0") : shortest),
                     qPrintable(QString::fromStdString(digitsOf(*d)) + u" for " + shortest));
        }
    }

    void doublesThatAreNoDecimal_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("1e300, 301 digits") << 1e300;
        QTest::newRow("1e-100, 100 decimals") << 1e-100;
    }

    void doublesThatAreNoDecimal()
    {
        QFETCH(double, value);
        QVERIFY(!Decimal::fromDouble(value));
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
