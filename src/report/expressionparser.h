#pragma once

#include "report/expression.h"

#include <QChar>
#include <QStringView>

#include <vector>

// Reading expressions from a template's text into the tree of expression.h.
namespace Report {

// Hands out the slots of Name and aggregate nodes, unique in one template.
struct SlotCounter
{
    int next = 0;
};

// Parses one expression from text[pos]; stops before `terminator` (or at the end when it
// is null) and leaves pos there. A syntax error does not throw: the result is an Invalid
// node (evaluating it is a calculation error, like an unknown name), and pos is moved to
// the terminator so that the text around it can still be read.
NodePtr parseExpression(QStringView text, qsizetype &pos, SlotCounter &slots, QChar terminator = QChar());

// A text object's line: literal text with [expressions] in it. "[[" prints "[".
std::vector<TextPart> parseTextLine(QStringView line, SlotCounter &slots);

} // namespace Report
