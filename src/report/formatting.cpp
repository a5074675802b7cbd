#include "report/formatting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

namespace Report {

namespace {

// printf-style formatting of huge precisions only wastes memory.
constexpr int MaxDecimals = 20;

} // namespace

std::optional<double> numberInText(QStringView text)
{
    // Strictly digits, with a sign and a decimal point or comma at most: a place named
    // "Inf" or a code like "1e5" is a text, not a number.
    text = text.trimmed();
    qsizetype pos = 0;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-'))
        ++pos;
    const auto digits = [&text, &pos] {
        const qsizetype start = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
            ++pos;
        return pos > start;
    };
    if (!digits())
        return std::nullopt;
    const qsizetype point = pos;
    if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
        ++pos;
        if (!digits())
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    QString normalized = text.toString();
    if (point < normalized.size())
        normalized[point] = u'.';
    // Digits beyond what a double holds are a text, like any other that is no number.
    bool ok = false;
    const double number = normalized.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

namespace {

// Whole numbers are most of what prints (counts, whole krónur, page numbers): written
// as QString::number would, without its trip through the locale data. Empty for any
// other number.
QLatin1StringView wholeNumber(double value, char (&digits)[24])
{
    if (!std::isfinite(value) || value != std::floor(value) || !(std::fabs(value) < 1e15))
        return {};
    const char *end = std::to_chars(std::begin(digits), std::end(digits), qint64(value)).ptr;
    return QLatin1StringView(digits, end - digits);
}

} // namespace

QString formatNumber(double value)
{
    char digits[24];
    if (const QLatin1StringView whole = wholeNumber(value, digits); !whole.isEmpty())
        return QString(whole);
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', u',');
    return text;
}

void appendNumber(QString &out, double value)
{
    char digits[24];
    if (const QLatin1StringView whole = wholeNumber(value, digits); !whole.isEmpty())
        out += whole;
    else
        out += formatNumber(value);
}

// Placeholders: 0 a digit always printed, # a digit printed when it matters, , anywhere
// in the whole part groups thousands, . the decimal point. Text before and after the run
// of placeholders is printed as it stands ('000 kr.' keeps its point). Printed with Icelandic separators:
// a decimal comma and a thousands point.
QString formatFloat(const QString &format, double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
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

    QString digits = QString::number(std::fabs(value), 'f', maxFrac);
    const qsizetype dot = digits.indexOf(u'.');
    QString whole = dot < 0 ? digits : digits.left(dot);
    QString frac = dot < 0 ? QString() : digits.mid(dot + 1);
    while (frac.size() > minFrac && frac.endsWith(u'0'))
        frac.chop(1);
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
    const bool negative = value < 0 && std::any_of(number.begin(), number.end(), [](QChar d) { return d >= u'1' && d <= u'9'; });
    return format.left(first) + (negative ? QStringLiteral("-") : QString()) + number + format.mid(last + 1);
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
