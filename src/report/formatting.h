#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Numbers and dates in and out of text, the Icelandic way: a decimal comma, a thousands
// point, Icelandic month names. Shared by the expression functions and the printed values.
namespace Report {

// The number a text holds, when it is one: digits with an optional sign and one decimal
// point or comma ("101", " -2,5 "); nothing for anything else.
std::optional<double> numberInText(QStringView text);

// A number as a value prints: whole numbers as digits, others with a decimal comma.
QString formatNumber(double value);
// The same appended to `out`: a whole number, what a count prints, makes no QString of
// its own on the way.
void appendNumber(QString &out, double value);
QString formatFloat(const QString &format, double value);
QString formatDateTime(const QString &format, const QDateTime &dateTime);

} // namespace Report
