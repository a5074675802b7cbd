#pragma once

#include "base/exception.h"
#include "report/textfill.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// Expressions of report templates: the text between [ and ] in a text object, and the
// value of a template variable. This header holds the parsed tree, its values and its
// evaluation; expressionparser.h reads the tree from text, formatting.h prints numbers
// and dates the Icelandic way, textorder.h orders texts alphabetically.
//
// An expression is parsed once, when the template is read. Names in it are not looked
// up then: what a name means depends on the window that owns the report and on the band
// the object prints in, so preparation binds every name once when it starts (through
// the node's slot) and evaluation per row only follows that binding.
namespace Report {

struct Value
{
    enum class Kind : std::uint8_t { Null, Number, Text, Bool, Date, Time, DateTime };

    Kind kind = Kind::Null;
    double number = 0;   // Number; Bool as 0/1
    QString text;        // Text; a date or time's printed form when it was made once for many uses
    QDateTime dateTime;  // Date, Time, DateTime
    // Text: values known only later (the page count, a header's total) that go into the
    // text where it prints. Such a text can be printed and joined, not computed with.
    TextFills fills;

    static Value ofNumber(double n) { Value v; v.kind = Kind::Number; v.number = n; return v; }
    static Value ofText(QString s) { Value v; v.kind = Kind::Text; v.text = std::move(s); return v; }
    static Value ofBool(bool b) { Value v; v.kind = Kind::Bool; v.number = b ? 1 : 0; return v; }
    // A value to be filled in where the text prints (see TextFill).
    static Value ofFill(TextFill::What what, int slot = -1) { Value v = ofText(QString()); v.fills.push_back({what, slot, 0}); return v; }
    static Value ofDateTime(Kind kind, QDateTime dt) { Value v; v.kind = kind; v.dateTime = std::move(dt); return v; }
    // The same, printed once now: a value shown on every page is not formatted again each
    // time (a local date costs thousands of instructions to take apart).
    static Value ofDateTimePrinted(Kind kind, QDateTime dt) { Value v = ofDateTime(kind, std::move(dt)); v.text = v.toText(); return v; }
    // Field values as the dataset interface gives them (qint64, double, QString, QDate ...).
    static Value fromVariant(const QVariant &variant);

    bool isNull() const { return kind == Kind::Null; }
    bool isDateLike() const { return kind == Kind::Date || kind == Kind::Time || kind == Kind::DateTime; }
    // How the value is printed: numbers with a decimal comma, dates as dd.MM.yyyy.
    QString toText() const;
};

// Raised while evaluating; preparation turns it into the calculation error box. The
// message is for developers and tests only: the box does not show it.
struct EvalError : Exception
{
    using Exception::Exception;
};

enum class Function : std::uint8_t {
    If, UpperCase, LowerCase, Trim, Length, Copy, FormatFloat, FormatDateTime, Str, Round,
    Sum, Count, Avg, Min, Max,
};

// What each function is to the parser, binding and evaluation; one row per Function, in
// its order. A new function is a row here and a case in expression.cpp's call; one that
// an older program would not know needs `since` set to the template format that brings
// it, which raises TemplateFormat (reporttemplate.h).
struct FunctionInfo
{
    const char *name;            // as written, in any letter case
    Function function;
    int minArgs;
    int maxArgs;
    bool total;                  // totals the rows of a band (SUM, COUNT, ...): an aggregate
    int since;                   // the first template format that may call it
};

// The format of the oldest templates: what every function known to them needs.
inline constexpr int FirstFormat = 1;

inline constexpr FunctionInfo Functions[] = {
    {"IF", Function::If, 3, 3, false, FirstFormat},
    {"UPPERCASE", Function::UpperCase, 1, 1, false, FirstFormat},
    {"LOWERCASE", Function::LowerCase, 1, 1, false, FirstFormat},
    {"TRIM", Function::Trim, 1, 1, false, FirstFormat},
    {"LENGTH", Function::Length, 1, 1, false, FirstFormat},
    {"COPY", Function::Copy, 3, 3, false, FirstFormat},
    {"FORMATFLOAT", Function::FormatFloat, 2, 2, false, FirstFormat},
    {"FORMATDATETIME", Function::FormatDateTime, 2, 2, false, FirstFormat},
    {"STR", Function::Str, 1, 1, false, FirstFormat},
    {"ROUND", Function::Round, 1, 2, false, FirstFormat},
    {"SUM", Function::Sum, 1, 1, true, FirstFormat},
    {"COUNT", Function::Count, 0, 1, true, FirstFormat},
    {"AVG", Function::Avg, 1, 1, true, FirstFormat},
    {"MIN", Function::Min, 1, 1, true, FirstFormat},
    {"MAX", Function::Max, 1, 1, true, FirstFormat},
};

constexpr const FunctionInfo &functionInfo(Function function) { return Functions[std::size_t(function)]; }

constexpr bool isAggregate(Function function) { return functionInfo(function).total; }

namespace detail {
constexpr bool functionsInOrder()
{
    for (std::size_t i = 0; i < std::size(Functions); ++i) {
        if (std::size_t(Functions[i].function) != i || Functions[i].minArgs > Functions[i].maxArgs)
            return false;
    }
    return true;
}
constexpr int mostFunctionArgs()
{
    int most = 0;
    for (const FunctionInfo &info : Functions)
        most = info.maxArgs > most ? info.maxArgs : most;
    return most;
}
} // namespace detail
static_assert(detail::functionsInOrder(), "Functions: one row per Function, in its order");

// The most arguments any function takes: evaluation keeps them on the stack.
inline constexpr int MaxFunctionArgs = detail::mostFunctionArgs();

struct Node
{
    enum class Op : std::uint8_t {
        Literal, Name, Call, Invalid,
        Neg, Not,
        Add, Sub, Mul, Div, Mod, Concat,
        Eq, Ne, Lt, Le, Gt, Ge, And, Or,
    };

    Op op = Op::Invalid;
    Function function = Function::If;   // Call
    // Name: the slot its binding lives in during preparation. Call of an aggregate: the
    // slot of its accumulator. Unused otherwise.
    int slot = -1;
    Value literal;                      // Literal
    QString qualifier;                  // Name: the part before the dot, or empty
    QString name;                       // Name: the name
    QString error;                      // Invalid: what is wrong, raised when evaluated
    std::vector<std::unique_ptr<Node>> args;
};
using NodePtr = std::unique_ptr<Node>;

// Gives evaluation what only preparation knows: names and aggregates.
class EvalContext
{
public:
    virtual ~EvalContext() = default;
    virtual Value name(const Node &node) = 0;
    virtual Value aggregate(const Node &node) = 0;
};

Value evaluate(const Node &node, EvalContext &context);

// The running total of one aggregate (SUM, COUNT, AVG, MIN, MAX) over the rows of a data
// band. Null values are left out, as a missing amount is not a zero one.
class Accumulator
{
public:
    explicit Accumulator(Function function = Function::Count) : m_function(function) {}

    // As a new one: its least and greatest are null until a value comes, and are made
    // anew only when one came (a group's totals start over every few rows).
    void reset()
    {
        m_sum = 0;
        m_count = 0;
        if (!m_min.isNull())
            m_min = Value();
        if (!m_max.isNull())
            m_max = Value();
    }
    void add(const Value &value);
    void addRow() { ++m_count; }   // COUNT() without an argument
    Value result() const;

private:
    Function m_function;
    double m_sum = 0;
    qint64 m_count = 0;
    Value m_min;
    Value m_max;
};

// A text object's line: literal text with [expressions] in it (expressionparser.h reads it).
struct TextPart
{
    QString literal;   // when expr is null
    NodePtr expr;
};

// Calls visit(node) for the node and everything under it.
template<typename Visit>
void forEachNode(const Node &node, Visit &&visit)
{
    visit(node);
    for (const NodePtr &arg : node.args)
        forEachNode(*arg, visit);
}

} // namespace Report
