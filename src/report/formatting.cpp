#include "report/formatting.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace Report {

namespace {

// Decimals beyond these make no picture clearer, and would let one make a long text.
constexpr int MaxDecimals = 20;

} // namespace

DecimalRead numberInText(QStringView text)
{
    // Strictly digits, with a sign and a decimal point or comma at most: a place named
    // "Inf" or a code like "1e5" is a text, not a number.
    text = text.trimmed();
    return Decimal::fromText(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
}

namespace {

// The digits `value` prints, with a point: rounded where it was rounded before, and
// without zeros at the end of its decimals.
std::string_view printedDigits(const Decimal &value, char (&chars)[Decimal::MaxChars])
{
    const Decimal shown = value.isRounded() ? value.rounded(PrintedDigits - 1 - value.exponent()) : value;
    int length = shown.toChars(chars);
    if (shown.scale() > 0) {
        while (chars[length - 1] == '0')
            --length;
        if (chars[length - 1] == '.')
            --length;
    }
    return std::string_view(chars, size_t(length));
}

} // namespace

QString formatNumber(const Decimal &value)
{
    QString text;
    appendNumber(text, value);
    return text;
}

void appendNumber(QString &out, const Decimal &value)
{
    char chars[Decimal::MaxChars];
    if (value.scale() == 0) {   // a whole number, most often a count: its digits
        out += QLatin1StringView(chars, value.toChars(chars));
        return;
    }
    const std::string_view digits = printedDigits(value, chars);
    const qsizetype start = out.size();
    out += QLatin1StringView(digits.data(), qsizetype(digits.size()));
    if (const size_t point = digits.find('.'); point != std::string_view::npos)
        out[start + qsizetype(point)] = u',';
}

// Placeholders: 0 a digit always printed, # a digit printed when it matters, , anywhere
// in the whole part groups thousands, . the decimal point. Text before and after the run
// of placeholders is printed as it stands ('000 kr.' keeps its point). Printed with Icelandic separators:
// a decimal comma and a thousands point.
QString formatFloat(const QString &format, const Decimal &value)
{
    const auto isPlaceholder = [](QChar c) { return c == u'0' || c == u'#' || c == u'.' || c == u','; };
    qsizetype first = 0;
    while (first < format.size() && !isPlaceholder(format[first]))
        ++first;
    if (first == format.size())
        return format + formatNumber(value);
    qsizetype last = first;
    while (last + 1 < format.size() && isPlaceholder(format[last + 1]))
        ++last;
    const QString core = format.mid(first, last - first + 1);
    const qsizetype point = core.indexOf(u'.');
    const QString wholePart = point < 0 ? core : core.left(point);
    const QString fracPart = point < 0 ? QString() : core.mid(point + 1);
    const bool grouping = wholePart.contains(u',');
    const int minWhole = int(wholePart.count(u'0'));
    const int minFrac = std::min<int>(int(fracPart.count(u'0')), MaxDecimals);
    const int maxFrac = std::min<int>(int(fracPart.count(u'0') + fracPart.count(u'#')), MaxDecimals);

    // Rounded on the decimal value, half away from zero: 1.005 is 1,01 to two decimals.
    const Decimal rounded = value.rounded(maxFrac);
    char chars[Decimal::MaxChars];
    std::string_view digits(chars, size_t(rounded.toChars(chars)));
    if (rounded.isNegative())
        digits.remove_prefix(1);
    const size_t dot = digits.find('.');
    QString whole = QString::fromLatin1(digits.substr(0, dot));
    QString frac = dot == std::string_view::npos ? QString() : QString::fromLatin1(digits.substr(dot + 1));
    while (frac.size() > minFrac && frac.endsWith(u'0'))
        frac.chop(1);
    while (frac.size() < minFrac)
        frac.append(u'0');
    if (whole == u"0" && minWhole == 0)
        whole.clear();
    while (whole.size() < minWhole)
        whole.prepend(u'0');
    if (grouping) {
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, u'.');
    }
    QString number = frac.isEmpty() ? whole : whole + u',' + frac;
    if (number.isEmpty())
        number = QStringLiteral("0");
    // Zero is never negative: what rounds to it prints no sign.
    return format.left(first) + (rounded.isNegative() ? QStringLiteral("-") : QString()) + number + format.mid(last + 1);
}

// Letters: d dd (day), m mm (month), mmmm (Icelandic month name), yy yyyy (year),
// h hh (hour), n nn (minute), s ss (second), any case; text in quotes as it stands.
QString formatDateTime(const QString &format, const QDateTime &dateTime)
{
    static const std::array<const char16_t *, 12> Months{
        u"janúar", u"febrúar", u"mars", u"apríl", u"maí", u"júní",
        u"júlí", u"ágúst", u"september", u"október", u"nóvember", u"desember"};
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    QString result;
    qsizetype pos = 0;
    while (pos < format.size()) {
        const QChar c = format[pos];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = format.indexOf(c, pos + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            result += format.mid(pos + 1, stop - pos - 1);
            pos = stop + 1;
            continue;
        }
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (pos + run < format.size() && format[pos + run].toLower() == lower)
            ++run;
        const auto number = [&](int n) {
            return run >= 2 ? QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) : QString::number(n);
        };
        switch (lower.unicode()) {
        case u'd': result += number(date.day()); break;
        case u'm':
            result += run >= 4 && date.isValid() ? QString::fromUtf16(Months[size_t(date.month() - 1)]) : number(date.month());
            break;
        case u'y':
            result += run >= 4 ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
                               : QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
            break;
        case u'h': result += number(time.hour()); break;
        case u'n': result += number(time.minute()); break;
        case u's': result += number(time.second()); break;
        default: result += format.mid(pos, run); break;
        }
        pos += run;
    }
    return result;
}

} // namespace Report
