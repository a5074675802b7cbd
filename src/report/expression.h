#pragma once

#include "base/exception.h"
#include "report/decimal.h"
#include "report/textfill.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <variant>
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

// A value of an expression. Numbers are exact decimals (decimal.h); a text, a date and
// the values still to come in a text are held only by the values that are one, so that
// the arithmetic of a total or a line amount makes, moves and destroys no QString,
// QDateTime or vector (a Value is 56 bytes, of which a number uses 24).
class Value
{
public:
    enum class Kind : std::uint8_t { Null, Number, Text, Bool, Date, Time, DateTime };

    Value() = default;
    static Value ofNumber(Decimal n) { Value v; v.m_data.emplace<NumberAt>(n); return v; }
    static Value ofText(QString s) { Value v; v.m_data.emplace<TextAt>(TextData{std::move(s), {}}); return v; }
    // A text with values to come in it (see TextFill), in the order of their place.
    static Value ofText(QString s, TextFills fills);
    static Value ofBool(bool b) { Value v; v.m_data.emplace<BoolAt>(b); return v; }
    // A value to be filled in where the text prints (see TextFill).
    static Value ofFill(TextFill::What what, int slot = -1) { return ofText(QString(), TextFills{{what, slot, 0}}); }
    static Value ofDateTime(Kind kind, QDateTime dt);
    // The same, printed once now: a value shown on every page is not formatted again each
    // time (a local date costs thousands of instructions to take apart).
    static Value ofDateTimePrinted(Kind kind, QDateTime dt);
    // Field values as the dataset interface gives them (qint64, double, QString, QDate ...).
    // A double is taken as its shortest decimal digits; one that has more digits than a
    // number holds (1e300, an infinity) raises EvalError.
    static Value fromVariant(const QVariant &variant);

    Kind kind() const { return Kind(m_data.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isDateLike() const { return kind() >= Kind::Date; }
    // Number: the number; zero for any other kind.
    const Decimal &number() const
    {
        const Decimal *number = std::get_if<NumberAt>(&m_data);
        return number ? *number : Zero;
    }
    // Bool: its truth; false for any other kind.
    bool boolean() const { return kind() == Kind::Bool && std::get<BoolAt>(m_data); }
    // Text: the text; empty for any other kind (toText prints any kind).
    const QString &text() const
    {
        const TextData *data = std::get_if<TextAt>(&m_data);
        return data ? data->text : NoText;
    }
    // Text: values known only later (the page count, a header's total) that go into the
    // text where it prints. Such a text can be printed and joined, not computed with.
    const TextFills &fills() const
    {
        const TextData *data = std::get_if<TextAt>(&m_data);
        return data ? data->fills : NoFills;
    }
    // Date, Time, DateTime: the moment; invalid for any other kind.
    const QDateTime &dateTime() const;

    // How the value is printed: numbers with a decimal comma, dates as dd.MM.yyyy.
    QString toText() const;

private:
    struct TextData
    {
        QString text;
        TextFills fills;   // most texts have none, and an empty vector allocates nothing
    };
    struct DateTimeData
    {
        QDateTime dateTime;
        QString printed;   // made once for many uses, or null
    };
    const DateTimeData *moment() const;   // Date, Time, DateTime only

    // What the accessors give for a value of another kind.
    static const Decimal Zero;
    static const QString NoText;
    static const TextFills NoFills;

    // The alternatives in the order of Kind, so that the index is the kind.
    enum { NumberAt = 1, TextAt = 2, BoolAt = 3 };
    std::variant<std::monostate, Decimal, TextData, bool, DateTimeData, DateTimeData, DateTimeData> m_data;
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
// Whether a value holds where a condition is asked for, as IF takes its first argument:
// true, or a number other than 0; nothing is false. Raises EvalError for anything else.
bool isTrue(const Value &value);

// The running total of one aggregate (SUM, COUNT, AVG, MIN, MAX) over the rows of a data
// band. Null values are left out, as a missing amount is not a zero one.
class Accumulator
{
public:
    explicit Accumulator(Function function = Function::Count) : m_function(function) {}

    Function function() const { return m_function; }
    // As a new one: its least and greatest are nothing until a value comes, and what held
    // them is let go only when one came (a group's totals start over every few rows).
    void reset()
    {
        m_sum = Decimal();
        m_count = 0;
        if (m_kept == Kept::Nothing)
            return;
        m_kept = Kept::Nothing;
        if (!m_extreme.isNull())
            m_extreme = Value();
        m_textBlock.reset();
    }
    // Raises EvalError for a value that is no number in SUM or AVG, or a sum that does
    // not fit.
    void add(const Value &value);
    // The same as add() of a field's value that reads as `number`, with no Value made for
    // it: a total over a field takes this on every row. `text`, when `block` is set, is
    // the field's text, held by the block: MIN and MAX keep it, to give it as add() would
    // have kept the text. False, with nothing changed, where add() must take the value
    // (a sum that does not fit, a least or greatest so far that is no number).
    bool addNumber(const Decimal &number, const std::shared_ptr<const char[]> *block = nullptr, QByteArrayView text = {});
    void addRow() { ++m_count; }   // COUNT() without an argument, or of a value that is not null
    Value result() const;

private:
    // How MIN and MAX keep the least or greatest so far: as the value add() was given, or
    // as what addNumber() was given, so that a total over a field makes a Value only
    // when its result is asked for.
    enum class Kept : std::uint8_t {
        Nothing,
        Value,         // m_extreme; m_extremeNumber too when m_extremeIsNumber
        Number,        // m_extremeNumber
        Text,          // m_text (in m_textBlock), which reads as m_extremeNumber
    };
    void keepValue(const Value &value);
    int compareWithKept(const Value &value) const;
    // The least or greatest so far, as a number, when it is one add() compares by value.
    const Decimal *extremeNumber() const;

    Function m_function;
    Kept m_kept = Kept::Nothing;
    bool m_extremeIsNumber = false;
    qint64 m_count = 0;
    Decimal m_sum;
    Decimal m_extremeNumber;
    Value m_extreme;
    std::shared_ptr<const char[]> m_textBlock;
    QByteArrayView m_text;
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
