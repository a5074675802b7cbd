#pragma once

#include "report/expression.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <limits>

#include <vector>

// Reading expressions from a template's text into the tree of expression.h.
namespace Report {

// What the parser keeps across the expressions of one template: the slots of Name and
// aggregate nodes it hands out, unique in the template, and the template's format,
// which decides the functions it knows.
struct SlotCounter
{
    int next = 0;
    int format = std::numeric_limits<int>::max();   // the template's; by default every function is known
    // Why the template must be refused at load: the first call of a function newer
    // than its format (the expression itself is Invalid too). Empty while none was met.
    QString refusal;
};

// Parses one expression from text[pos]; stops before `terminator` (or at the end when it
// is null) and leaves pos there. A syntax error does not throw: the result is an Invalid
// node (evaluating it is a calculation error, like an unknown name), and pos is moved to
// the terminator so that the text around it can still be read.
NodePtr parseExpression(QStringView text, qsizetype &pos, SlotCounter &slots, QChar terminator = QChar());

// A text object's line: literal text with [expressions] in it. "[[" prints "[".
std::vector<TextPart> parseTextLine(QStringView line, SlotCounter &slots);

} // namespace Report
