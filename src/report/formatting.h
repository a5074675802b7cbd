#pragma once

#include "report/decimal.h"

#include <QDateTime>
#include <QString>
#include <QStringView>


// Numbers and dates in and out of text, the Icelandic way: a decimal comma, a thousands
// point, Icelandic month names. Shared by the expression functions and the printed values.
namespace Report {

// The number a text holds, when it is one: digits with an optional sign and one decimal
// point or comma, and white space around ("101", " -2,5 "); no number for anything else.
DecimalRead numberInText(QStringView text);

// A number as a value prints, never with an exponent: its digits, with a decimal comma
// and no zeros at the end of the decimals ("101", "0,3", "-14,4"). A rounded one (a
// quotient, an average) with PrintedDigits significant digits at most, rounded half
// away from zero, its whole part always in full ("0,333333333333333").
QString formatNumber(const Decimal &value);
// The same appended to `out`, with no QString of its own on the way: a count, most often.
void appendNumber(QString &out, const Decimal &value);
constexpr int PrintedDigits = 15;
QString formatFloat(const QString &format, const Decimal &value);
QString formatDateTime(const QString &format, const QDateTime &dateTime);

} // namespace Report
