#pragma once

#include "base/exception.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class TfrDBDataSet;

namespace Report {

class PreparedReport;
struct Template;

struct PreparationInput
{
    QObject *owner = nullptr;                  // holds the components templates name
    TfrDBDataSet *reportDataSet = nullptr;     // for data bands that name none
    QString title;
    bool ignoreUnknownNames = false;
    QDateTime now;                             // taken once: every page shows the same date
    std::function<bool(int pageNumber)> progress;
    // Every text and key evaluated as written, none read from a field's bytes: the
    // evaluated twin of every shortcut, for tests that hold the two against each other.
    bool evaluateAll = false;
};

// An object's expression failed; preparation stopped. The lines are the object's text as
// written, for the error box.
struct CalculationFailed : Exception
{
    // reason, the message, is for developers and tests, not for the box.
    CalculationFailed(QStringList lines, QString reason)
        : Exception(std::move(reason)), objectLines(std::move(lines)) {}
    QStringList objectLines;
};

// How a preparation ended.
struct PreparationResult
{
    enum class Outcome {
        Finished,    // every page laid out
        Cancelled,   // progress said stop; the pages laid out until then are whole and kept
        Failed,      // an object's expression failed; what is in `out` is no report
        Refused,     // the report cannot be made: a data band names no report data set, a
                     // picture cannot be read, the report is too large; `out` is no report
    };
    Outcome outcome = Outcome::Finished;
    QStringList failedObjectLines;   // Failed: the failing object's text as written, for the box
    QString reason;                  // Failed: what went wrong, for developers and tests;
                                     // Refused: the message for the user
};

// Lays the template's pages out into `out`, which the caller has cleared, and says how
// that ended: every failure of preparation is in the result, none is thrown.
PreparationResult prepare(const Template &tmpl, const PreparationInput &input, PreparedReport &out);

} // namespace Report
