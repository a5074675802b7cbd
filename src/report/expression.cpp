#include "report/expression.h"

#include "report/preparedreport.h"

#include <QTextBoundaryFinder>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace Report {

namespace {

// Deep nesting gains a template nothing and would let a hostile file exhaust the stack.
constexpr int MaxDepth = 64;
// Operands of one expression: a chain like 1+1+1... nests as deep as it is long, and the
// tree is walked recursively.
constexpr int MaxOperands = 512;
// printf-style formatting of huge precisions only wastes memory.
constexpr int MaxDecimals = 20;

struct FunctionInfo
{
    const char *name;
    Function function;
    int minArgs;
    int maxArgs;
};

constexpr std::array<FunctionInfo, 15> Functions{{
    {"IF", Function::If, 3, 3},
    {"UPPERCASE", Function::UpperCase, 1, 1},
    {"LOWERCASE", Function::LowerCase, 1, 1},
    {"TRIM", Function::Trim, 1, 1},
    {"LENGTH", Function::Length, 1, 1},
    {"COPY", Function::Copy, 3, 3},
    {"FORMATFLOAT", Function::FormatFloat, 2, 2},
    {"FORMATDATETIME", Function::FormatDateTime, 2, 2},
    {"STR", Function::Str, 1, 1},
    {"ROUND", Function::Round, 1, 2},
    {"SUM", Function::Sum, 1, 1},
    {"COUNT", Function::Count, 0, 1},
    {"AVG", Function::Avg, 1, 1},
    {"MIN", Function::Min, 1, 1},
    {"MAX", Function::Max, 1, 1},
}};

const FunctionInfo *findFunction(const QString &name)
{
    for (const FunctionInfo &info : Functions) {
        if (name.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0)
            return &info;
    }
    return nullptr;
}

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

NodePtr makeNode(Node::Op op)
{
    auto node = std::make_unique<Node>();
    node->op = op;
    return node;
}

NodePtr makeBinary(Node::Op op, NodePtr left, NodePtr right)
{
    NodePtr node = makeNode(op);
    node->args.push_back(std::move(left));
    node->args.push_back(std::move(right));
    return node;
}

// Recursive descent over one expression. Precedence, loosest first:
//   or; and; not; comparisons (= <> < <= > >=); & (concatenation); + -; * / mod; unary -.
class Parser
{
public:
    Parser(QStringView text, qsizetype pos, SlotCounter &slots, QChar terminator)
        : m_text(text), m_pos(pos), m_slots(slots), m_terminator(terminator)
    {
    }

    NodePtr parse(qsizetype &endPos)
    {
        NodePtr node = parseOr();
        skipSpace();
        if (!m_error && !atEnd())
            fail(QStringLiteral("unexpected '%1'").arg(m_text[m_pos]));
        if (m_error) {
            skipToTerminator();
            node = makeNode(Node::Op::Invalid);
            node->name = m_message;
        }
        endPos = m_pos;
        return node;
    }

private:
    bool atEnd() const
    {
        return m_pos >= m_text.size() || (!m_terminator.isNull() && m_text[m_pos] == m_terminator);
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    // After an error: on to the terminator, stepping over quoted text that may hold it.
    void skipToTerminator()
    {
        while (m_pos < m_text.size() && !atEnd()) {
            const QChar c = m_text[m_pos++];
            if (c == u'\'' || c == u'"') {
                while (m_pos < m_text.size() && m_text[m_pos] != c)
                    ++m_pos;
                if (m_pos < m_text.size())
                    ++m_pos;
            }
        }
    }

    void fail(const QString &message)
    {
        if (!m_error)
            m_message = QStringLiteral("%1 at position %2").arg(message).arg(m_pos + 1);
        m_error = true;
    }

    bool accept(QStringView symbol)
    {
        skipSpace();
        if (m_text.mid(m_pos).startsWith(symbol)) {
            m_pos += symbol.size();
            return true;
        }
        return false;
    }

    // A word operator (and, or, not, mod): a whole identifier, any letter case.
    bool acceptWord(QLatin1String word)
    {
        skipSpace();
        const qsizetype end = m_pos + word.size();
        if (end > m_text.size() || m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        if (end < m_text.size() && isIdentChar(m_text[end]))
            return false;
        m_pos = end;
        return true;
    }

    struct DepthGuard
    {
        Parser &parser;
        explicit DepthGuard(Parser &p) : parser(p)
        {
            if (++parser.m_depth > MaxDepth)
                parser.fail(QStringLiteral("expression nested too deeply"));
        }
        ~DepthGuard() { --parser.m_depth; }
    };

    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        while (!m_error && acceptWord(QLatin1String("or")))
            left = makeBinary(Node::Op::Or, std::move(left), parseAnd());
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        while (!m_error && acceptWord(QLatin1String("and")))
            left = makeBinary(Node::Op::And, std::move(left), parseNot());
        return left;
    }

    NodePtr parseNot()
    {
        DepthGuard guard(*this);
        if (m_error)
            return makeNode(Node::Op::Invalid);
        if (acceptWord(QLatin1String("not"))) {
            NodePtr node = makeNode(Node::Op::Not);
            node->args.push_back(parseNot());
            return node;
        }
        return parseComparison();
    }

    NodePtr parseComparison()
    {
        NodePtr left = parseConcat();
        static constexpr std::array<std::pair<const char16_t *, Node::Op>, 6> Ops{{
            {u"<>", Node::Op::Ne}, {u"<=", Node::Op::Le}, {u">=", Node::Op::Ge},
            {u"=", Node::Op::Eq}, {u"<", Node::Op::Lt}, {u">", Node::Op::Gt},
        }};
        for (const auto &[symbol, op] : Ops) {
            if (!m_error && accept(QStringView(symbol)))
                return makeBinary(op, std::move(left), parseConcat());
        }
        return left;
    }

    NodePtr parseConcat()
    {
        NodePtr left = parseAdditive();
        while (!m_error && accept(u"&"))
            left = makeBinary(Node::Op::Concat, std::move(left), parseAdditive());
        return left;
    }

    NodePtr parseAdditive()
    {
        NodePtr left = parseMultiplicative();
        for (;;) {
            if (m_error)
                return left;
            if (accept(u"+"))
                left = makeBinary(Node::Op::Add, std::move(left), parseMultiplicative());
            else if (accept(u"-"))
                left = makeBinary(Node::Op::Sub, std::move(left), parseMultiplicative());
            else
                return left;
        }
    }

    NodePtr parseMultiplicative()
    {
        NodePtr left = parseUnary();
        for (;;) {
            if (m_error)
                return left;
            if (accept(u"*"))
                left = makeBinary(Node::Op::Mul, std::move(left), parseUnary());
            else if (accept(u"/"))
                left = makeBinary(Node::Op::Div, std::move(left), parseUnary());
            else if (acceptWord(QLatin1String("mod")))
                left = makeBinary(Node::Op::Mod, std::move(left), parseUnary());
            else
                return left;
        }
    }

    NodePtr parseUnary()
    {
        DepthGuard guard(*this);
        if (++m_operands > MaxOperands)
            fail(QStringLiteral("expression too long"));
        if (m_error)
            return makeNode(Node::Op::Invalid);
        if (accept(u"-")) {
            NodePtr node = makeNode(Node::Op::Neg);
            node->args.push_back(parseUnary());
            return node;
        }
        return parsePrimary();
    }

    NodePtr parsePrimary()
    {
        skipSpace();
        if (atEnd()) {
            fail(QStringLiteral("expression ends too early"));
            return makeNode(Node::Op::Invalid);
        }
        const QChar c = m_text[m_pos];
        if (c == u'(') {
            ++m_pos;
            NodePtr inner = parseOr();
            if (!m_error && !accept(u")"))
                fail(QStringLiteral("missing )"));
            return inner;
        }
        if (c == u'\'')
            return literal(Value::ofText(readQuoted(u'\'')));
        if (c.isDigit())
            return parseNumber();
        if (c == u'"' || isIdentStart(c))
            return parseName();
        fail(QStringLiteral("unexpected '%1'").arg(c));
        return makeNode(Node::Op::Invalid);
    }

    NodePtr literal(Value value)
    {
        NodePtr node = makeNode(Node::Op::Literal);
        node->literal = std::move(value);
        return node;
    }

    NodePtr parseNumber()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos].isDigit())
            ++m_pos;
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && m_text[m_pos + 1].isDigit()) {
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                ++m_pos;
        }
        bool ok = false;
        const double number = m_text.mid(start, m_pos - start).toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("bad number"));
        return literal(Value::ofNumber(number));
    }

    // A quoted run; the quote character doubled stands for itself.
    QString readQuoted(QChar quote)
    {
        QString result;
        ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size()) {
                fail(QStringLiteral("missing closing %1").arg(quote));
                return result;
            }
            const QChar c = m_text[m_pos++];
            if (c != quote) {
                result.append(c);
            } else if (m_pos < m_text.size() && m_text[m_pos] == quote) {
                result.append(quote);
                ++m_pos;
            } else {
                return result;
            }
        }
    }

    QString readNamePart()
    {
        if (m_pos < m_text.size() && m_text[m_pos] == u'"')
            return readQuoted(u'"');
        const qsizetype start = m_pos;
        if (m_pos < m_text.size() && isIdentStart(m_text[m_pos])) {
            while (m_pos < m_text.size() && isIdentChar(m_text[m_pos]))
                ++m_pos;
        } else {
            fail(QStringLiteral("name expected"));
        }
        return m_text.mid(start, m_pos - start).toString();
    }

    NodePtr parseName()
    {
        const bool quoted = m_text[m_pos] == u'"';
        QString first = readNamePart();
        if (m_error)
            return makeNode(Node::Op::Invalid);
        if (!quoted && accept(u"("))
            return parseCall(first);
        NodePtr node = makeNode(Node::Op::Name);
        // A dot right after the name qualifies it: SQLQuery1.pcode, Datasource1."name".
        if (m_pos < m_text.size() && m_text[m_pos] == u'.') {
            ++m_pos;
            node->qualifier = std::move(first);
            node->name = readNamePart();
        } else {
            node->name = std::move(first);
        }
        if (node->name.isEmpty())
            fail(QStringLiteral("empty name"));
        node->slot = m_slots.next++;
        return node;
    }

    NodePtr parseCall(const QString &name)
    {
        const FunctionInfo *info = findFunction(name);
        if (!info) {
            fail(QStringLiteral("unknown function %1").arg(name));
            return makeNode(Node::Op::Invalid);
        }
        NodePtr node = makeNode(Node::Op::Call);
        node->function = info->function;
        if (!accept(u")")) {
            do {
                node->args.push_back(parseOr());
            } while (!m_error && accept(u","));
            if (!m_error && !accept(u")"))
                fail(QStringLiteral("missing ) after the arguments of %1").arg(name));
        }
        const int count = int(node->args.size());
        if (!m_error && (count < info->minArgs || count > info->maxArgs))
            fail(QStringLiteral("%1 takes %2 to %3 arguments").arg(name).arg(info->minArgs).arg(info->maxArgs));
        if (isAggregate(info->function)) {
            // The argument is evaluated per row of the data band, where no total exists yet.
            for (const NodePtr &arg : node->args) {
                forEachNode(*arg, [this](const Node &inner) {
                    if (inner.op == Node::Op::Call && isAggregate(inner.function))
                        fail(QStringLiteral("an aggregate inside an aggregate"));
                });
            }
            node->slot = m_slots.next++;
        }
        return node;
    }

    QStringView m_text;
    qsizetype m_pos;
    SlotCounter &m_slots;
    QChar m_terminator;
    int m_depth = 0;
    int m_operands = 0;
    bool m_error = false;
    QString m_message;
};

// --- evaluation ---------------------------------------------------------------------

[[noreturn]] void raise(const QString &message)
{
    throw EvalError{message};
}

// TotalPages stands in a text as a marker that becomes the page count only when the last
// page is formed, so a text holding it can be printed and joined to other text, nothing
// more: as a number it would be one the page does not know yet.
bool holdsPageCount(const Value &value)
{
    return value.kind == Value::Kind::Text && value.text.contains(QChar(TotalPagesMarker));
}

void refusePageCount(const Value &value)
{
    if (holdsPageCount(value))
        raise(QStringLiteral("TotalPages can only be printed, not computed with"));
}

// What a value is as a number, if it is one: numbers and true/false themselves, and
// texts that read as a number (every field of a text column is a text).
std::optional<double> numberOf(const Value &value)
{
    switch (value.kind) {
    case Value::Kind::Number:
    case Value::Kind::Bool:
        return value.number;
    case Value::Kind::Text:
        return numberInText(value.text);
    default:
        return std::nullopt;
    }
}

double toNumber(const Value &value)
{
    refusePageCount(value);
    if (const std::optional<double> number = numberOf(value))
        return *number;
    if (value.kind == Value::Kind::Text)
        raise(QStringLiteral("'%1' is not a number").arg(value.text));
    raise(QStringLiteral("a number was expected"));
}

bool toBool(const Value &value)
{
    switch (value.kind) {
    case Value::Kind::Null:
        return false;
    case Value::Kind::Number:
    case Value::Kind::Bool:
        return value.number != 0;
    default:
        raise(QStringLiteral("a condition was expected"));
    }
}

template<typename T>
int sign(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Nothing first; then numbers (texts that read as numbers among them) by value, dates by
// date, and anything else as text in Icelandic alphabetical order.
int compareValues(const Value &a, const Value &b)
{
    refusePageCount(a);
    refusePageCount(b);
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    if (a.isDateLike() && b.isDateLike())
        return sign(a.dateTime, b.dateTime);
    const std::optional<double> x = numberOf(a);
    const std::optional<double> y = numberOf(b);
    if (x && y)
        return sign(*x, *y);
    return compareTexts(a.toText(), b.toText());
}

// TotalPages alone (not yet joined to other text): a number whose value is not known yet.
bool isPageCountAlone(const Value &value)
{
    return holdsPageCount(value) && value.text.trimmed() == QChar(TotalPagesMarker);
}

// + adds when both sides are numbers, or texts that read as numbers; it joins when either
// side is a text that is not a number, so that 'Síða ' + Page reads naturally and
// pcode + 1 adds whether pcode is a number or a text column. TotalPages counts as a
// number: it joins to a text, and cannot be added to.
Value add(const Value &left, const Value &right)
{
    const auto joins = [](const Value &v) {
        return v.kind == Value::Kind::Text && !isPageCountAlone(v) && !numberInText(v.text);
    };
    if (joins(left) || joins(right))
        return Value::ofText(left.toText() + right.toText());
    refusePageCount(left);
    refusePageCount(right);
    if (left.isNull() || right.isNull())
        return {};
    return Value::ofNumber(toNumber(left) + toNumber(right));
}

// Letters as a reader counts them: a letter written with a combining accent, or a
// character outside the basic plane, is one letter, not two UTF-16 units.
QList<qsizetype> letterStarts(const QString &text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        starts.append(at);
    starts.prepend(0);
    return starts;   // the start of each letter, and the end of the text last
}

Value length(const Value &value)
{
    refusePageCount(value);
    return Value::ofNumber(double(letterStarts(value.toText()).size() - 1));
}

// Copy(text, first, count): letters counted from 1, clipped to the text.
Value copy(const Value &value, double first, double count)
{
    refusePageCount(value);
    const QString text = value.toText();
    const QList<qsizetype> starts = letterStarts(text);
    const double letters = double(starts.size() - 1);
    first = std::max(1.0, first);
    count = std::max(0.0, count);
    if (first > letters)
        return Value::ofText(QString());
    const qsizetype from = starts[qsizetype(first) - 1];
    const qsizetype to = starts[qsizetype(std::min(letters, std::floor(first) - 1 + std::floor(count)))];
    return Value::ofText(text.mid(from, to - from));
}

// Arithmetic on a null gives null, as a missing amount in a row gives no line total.
template<typename Op>
Value arithmetic(const Node &node, EvalContext &context, Op op)
{
    const Value left = evaluate(*node.args[0], context);
    const Value right = evaluate(*node.args[1], context);
    if (left.isNull() || right.isNull())
        return {};
    return Value::ofNumber(op(toNumber(left), toNumber(right)));
}

Value callFunction(const Node &node, EvalContext &context)
{
    if (isAggregate(node.function))
        return context.aggregate(node);
    if (node.function == Function::If)
        return evaluate(*node.args[toBool(evaluate(*node.args[0], context)) ? 1 : 2], context);

    std::vector<Value> args;
    args.reserve(node.args.size());
    for (const NodePtr &arg : node.args)
        args.push_back(evaluate(*arg, context));
    switch (node.function) {
    case Function::UpperCase:
        return Value::ofText(args[0].toText().toUpper());
    case Function::LowerCase:
        return Value::ofText(args[0].toText().toLower());
    case Function::Trim:
        return Value::ofText(args[0].toText().trimmed());
    case Function::Length:
        return length(args[0]);
    case Function::Str:
        return Value::ofText(args[0].toText());
    case Function::Copy:
        return copy(args[0], toNumber(args[1]), toNumber(args[2]));
    case Function::FormatFloat:
        if (args[1].isNull())
            return Value::ofText(QString());
        return Value::ofText(formatFloat(args[0].toText(), toNumber(args[1])));
    case Function::FormatDateTime:
        if (args[1].isNull())
            return Value::ofText(QString());
        if (!args[1].isDateLike())
            raise(QStringLiteral("FormatDateTime needs a date or time"));
        return Value::ofText(formatDateTime(args[0].toText(), args[1].dateTime));
    case Function::Round: {
        if (args[0].isNull())
            return {};
        const double digits = args.size() > 1 ? std::clamp(toNumber(args[1]), 0.0, 15.0) : 0.0;
        const double scale = std::pow(10.0, std::floor(digits));
        return Value::ofNumber(std::round(toNumber(args[0]) * scale) / scale);
    }
    default:
        raise(QStringLiteral("unknown function"));
    }
}

} // namespace

bool isAggregate(Function function)
{
    return function >= Function::Sum;
}

Value Value::fromVariant(const QVariant &variant)
{
    if (variant.isNull() || !variant.isValid())
        return {};
    switch (variant.typeId()) {
    case QMetaType::QString:
        return ofText(variant.toString());
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return ofNumber(variant.toDouble());
    case QMetaType::Bool:
        return ofBool(variant.toBool());
    case QMetaType::QDate:
        return ofDateTime(Kind::Date, QDateTime(variant.toDate(), QTime(0, 0)));
    case QMetaType::QTime:
        return ofDateTime(Kind::Time, QDateTime(QDate(1899, 12, 30), variant.toTime()));
    case QMetaType::QDateTime:
        return ofDateTime(Kind::DateTime, variant.toDateTime());
    case QMetaType::QByteArray:
        return ofText(QStringLiteral("(BLOB)"));   // bytes are no text to print
    default:
        return ofText(variant.toString());
    }
}

QString Value::toText() const
{
    switch (kind) {
    case Kind::Null:
        return QString();
    case Kind::Number:
        return formatNumber(number);
    case Kind::Text:
        return text;
    case Kind::Bool:
        return number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Date:
        return formatDateTime(QStringLiteral("dd.mm.yyyy"), dateTime);
    case Kind::Time:
        return formatDateTime(QStringLiteral("hh:nn:ss"), dateTime);
    case Kind::DateTime:
        return formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), dateTime);
    }
    return QString();
}

Value evaluate(const Node &node, EvalContext &context)
{
    switch (node.op) {
    case Node::Op::Literal:
        return node.literal;
    case Node::Op::Name:
        return context.name(node);
    case Node::Op::Call:
        return callFunction(node, context);
    case Node::Op::Invalid:
        raise(node.name);
    case Node::Op::Neg: {
        const Value v = evaluate(*node.args[0], context);
        return v.isNull() ? Value() : Value::ofNumber(-toNumber(v));
    }
    case Node::Op::Not:
        return Value::ofBool(!toBool(evaluate(*node.args[0], context)));
    case Node::Op::Add: {
        const Value left = evaluate(*node.args[0], context);
        return add(left, evaluate(*node.args[1], context));
    }
    case Node::Op::Sub:
        return arithmetic(node, context, [](double a, double b) { return a - b; });
    case Node::Op::Mul:
        return arithmetic(node, context, [](double a, double b) { return a * b; });
    case Node::Op::Div:
        return arithmetic(node, context, [](double a, double b) {
            if (b == 0)
                raise(QStringLiteral("division by zero"));
            return a / b;
        });
    case Node::Op::Mod:
        return arithmetic(node, context, [](double a, double b) {
            if (b == 0)
                raise(QStringLiteral("division by zero"));
            return std::fmod(a, b);
        });
    case Node::Op::Concat:
        return Value::ofText(evaluate(*node.args[0], context).toText() + evaluate(*node.args[1], context).toText());
    case Node::Op::And:
        return Value::ofBool(toBool(evaluate(*node.args[0], context)) && toBool(evaluate(*node.args[1], context)));
    case Node::Op::Or:
        return Value::ofBool(toBool(evaluate(*node.args[0], context)) || toBool(evaluate(*node.args[1], context)));
    case Node::Op::Eq:
    case Node::Op::Ne:
    case Node::Op::Lt:
    case Node::Op::Le:
    case Node::Op::Gt:
    case Node::Op::Ge: {
        const int c = compareValues(evaluate(*node.args[0], context), evaluate(*node.args[1], context));
        switch (node.op) {
        case Node::Op::Eq: return Value::ofBool(c == 0);
        case Node::Op::Ne: return Value::ofBool(c != 0);
        case Node::Op::Lt: return Value::ofBool(c < 0);
        case Node::Op::Le: return Value::ofBool(c <= 0);
        case Node::Op::Gt: return Value::ofBool(c > 0);
        default: return Value::ofBool(c >= 0);
        }
    }
    }
    raise(QStringLiteral("bad expression"));
}

void Accumulator::add(const Value &value)
{
    if (value.isNull())
        return;
    if (m_function == Function::Sum || m_function == Function::Avg)
        m_sum += toNumber(value);
    else if (m_function == Function::Min && (m_count == 0 || compareValues(value, m_min) < 0))
        m_min = value;
    else if (m_function == Function::Max && (m_count == 0 || compareValues(value, m_max) > 0))
        m_max = value;
    ++m_count;
}

Value Accumulator::result() const
{
    switch (m_function) {
    case Function::Sum:
        return Value::ofNumber(m_sum);
    case Function::Count:
        return Value::ofNumber(double(m_count));
    case Function::Avg:
        return m_count ? Value::ofNumber(m_sum / double(m_count)) : Value();
    case Function::Min:
        return m_min;
    case Function::Max:
        return m_max;
    default:
        return {};
    }
}

NodePtr parseExpression(QStringView text, qsizetype &pos, SlotCounter &slots, QChar terminator)
{
    Parser parser(text, pos, slots, terminator);
    return parser.parse(pos);
}

std::vector<TextPart> parseTextLine(QStringView line, SlotCounter &slots)
{
    std::vector<TextPart> parts;
    QString literal;
    qsizetype pos = 0;
    while (pos < line.size()) {
        const QChar c = line[pos];
        if (c != u'[') {
            literal.append(c);
            ++pos;
            continue;
        }
        if (pos + 1 < line.size() && line[pos + 1] == u'[') {
            literal.append(u'[');
            pos += 2;
            continue;
        }
        if (!literal.isEmpty())
            parts.push_back(TextPart{std::exchange(literal, QString()), nullptr});
        ++pos;
        NodePtr expr = parseExpression(line, pos, slots, u']');
        if (pos >= line.size()) {
            expr = std::make_unique<Node>();
            expr->name = QStringLiteral("missing ] at the end of the line");
        } else {
            ++pos;   // the ]
        }
        parts.push_back(TextPart{QString(), std::move(expr)});
    }
    if (!literal.isEmpty())
        parts.push_back(TextPart{std::move(literal), nullptr});
    return parts;
}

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

// The Icelandic alphabet, in its order. Letters of other alphabets that are an
// Icelandic letter with an accent (ü, ä) sort with that letter; other letters after ö.
constexpr char16_t Alphabet[] = u"aábcdðeéfghiíjklmnoópqrstuúvwxyýzþæö";

enum Tier : std::uint32_t { Symbol = 0, Digit = 1, Letter = 2, OtherLetter = 3 };

constexpr std::uint32_t weight(Tier tier, std::uint32_t value)
{
    return (std::uint32_t(tier) << 22) | value;
}

std::uint32_t alphabetWeight(char32_t lower)
{
    for (std::uint32_t i = 0; Alphabet[i]; ++i) {
        if (Alphabet[i] == lower)
            return weight(Letter, i);
    }
    return 0;
}

// The primary weight of one character: where it stands in alphabetical order, capital
// and small letters alike.
std::uint32_t letterWeight(char32_t c)
{
    if (!QChar::isLetter(c)) {
        if (QChar::isDigit(c))
            return weight(Digit, std::uint32_t(QChar::digitValue(c)));
        return weight(Symbol, std::uint32_t(c));
    }
    const char32_t lower = QChar::toLower(c);
    if (const std::uint32_t w = alphabetWeight(lower))
        return w;
    const QString decomposed = QChar::decomposition(lower);
    if (!decomposed.isEmpty()) {
        if (const std::uint32_t w = alphabetWeight(decomposed.front().unicode()))
            return w;
    }
    return weight(OtherLetter, std::uint32_t(lower));
}

// Most text is ASCII: its weights once, not a lookup per character.
const std::array<std::uint32_t, 128> &asciiWeights()
{
    static const std::array<std::uint32_t, 128> weights = [] {
        std::array<std::uint32_t, 128> w{};
        for (char32_t c = 0; c < 128; ++c)
            w[c] = letterWeight(c);
        return w;
    }();
    return weights;
}

std::uint32_t weightOf(char32_t c)
{
    return c < 128 ? asciiWeights()[c] : letterWeight(c);
}

char32_t nextCodePoint(QStringView text, qsizetype &pos)
{
    const QChar c = text[pos++];
    if (c.isHighSurrogate() && pos < text.size() && text[pos].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[pos++]);
    return c.unicode();
}

} // namespace

int compareTexts(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t x = weightOf(nextCodePoint(a, i));
        const std::uint32_t y = weightOf(nextCodePoint(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if ((i < a.size()) != (j < b.size()))
        return i < a.size() ? 1 : -1;
    // Alike but for letter case or accents: by character code, so that only equal texts
    // compare equal.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString formatNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', u',');
    return text;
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
