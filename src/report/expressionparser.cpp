#include "report/expressionparser.h"

#include "report/formatting.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

namespace Report {

namespace {

// Deep nesting gains a template nothing and would let a hostile file exhaust the stack.
constexpr int MaxDepth = 64;
// Operands of one expression: a chain like 1+1+1... nests as deep as it is long, and the
// tree is walked recursively.
constexpr int MaxOperands = 512;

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

// --- tokens --------------------------------------------------------------------------

struct Token
{
    enum class Kind : std::uint8_t {
        End,          // past the last character
        Space,        // a run of white space
        Word,         // a name, a function, or a word operator: and, or, not, mod
        Number,       // digits, and a decimal point with digits after it
        Text,         // 'quoted text'
        QuotedName,   // "quoted name"
        Symbol,       // <>, <= or >=, or any other single character
    };

    Kind kind = Kind::End;
    qsizetype start = 0;
    qsizetype end = 0;
    bool closed = true;   // Text, QuotedName: false when the closing quote is missing
};

// Splits an expression into tokens, one at a time and only when the parser asks: what a
// token means depends on where it stands (`not` is an operator where an operand begins
// and a name after `=`), and the end of an expression in a text line (the `]`) is for the
// parser to see.
class Tokenizer
{
public:
    explicit Tokenizer(QStringView text) : m_text(text) {}

    // The token that starts at pos.
    Token at(qsizetype pos) const
    {
        if (pos >= m_text.size())
            return {Token::Kind::End, pos, pos};
        const QChar c = m_text[pos];
        if (c.isSpace())
            return {Token::Kind::Space, pos, skipSpace(pos)};
        if (isIdentStart(c))
            return {Token::Kind::Word, pos, skipWhile(pos + 1, isIdentChar)};
        if (c.isDigit())
            return number(pos);
        if (c == u'\'')
            return quoted(pos, Token::Kind::Text);
        if (c == u'"')
            return quoted(pos, Token::Kind::QuotedName);
        return symbol(pos);
    }

    qsizetype skipSpace(qsizetype pos) const
    {
        return skipWhile(pos, [](QChar c) { return c.isSpace(); });
    }

    QStringView text(const Token &token) const { return m_text.mid(token.start, token.end - token.start); }

    // What a quoted token holds: without its quotes, and the quote doubled as one.
    QString unquoted(const Token &token) const
    {
        const QChar quote = m_text[token.start];
        const qsizetype end = token.closed ? token.end - 1 : token.end;
        return m_text.mid(token.start + 1, end - token.start - 1).toString().replace(QString(2, quote), QString(quote));
    }

private:
    template<typename Predicate>
    qsizetype skipWhile(qsizetype pos, Predicate predicate) const
    {
        while (pos < m_text.size() && predicate(m_text[pos]))
            ++pos;
        return pos;
    }

    Token number(qsizetype pos) const
    {
        qsizetype end = skipWhile(pos, [](QChar c) { return c.isDigit(); });
        if (end + 1 < m_text.size() && m_text[end] == u'.' && m_text[end + 1].isDigit())
            end = skipWhile(end + 1, [](QChar c) { return c.isDigit(); });
        return {Token::Kind::Number, pos, end};
    }

    // A quoted run, where the quote character doubled stands for itself; unclosed, it
    // runs to the end of the text.
    Token quoted(qsizetype pos, Token::Kind kind) const
    {
        const QChar quote = m_text[pos];
        qsizetype end = pos + 1;
        while (end < m_text.size()) {
            if (m_text[end++] != quote)
                continue;
            if (end < m_text.size() && m_text[end] == quote)
                ++end;
            else
                return {kind, pos, end};
        }
        return {kind, pos, end, false};
    }

    Token symbol(qsizetype pos) const
    {
        static constexpr std::array<std::u16string_view, 3> Pairs{u"<>", u"<=", u">="};
        for (const std::u16string_view pair : Pairs) {
            if (m_text.mid(pos).startsWith(QStringView(pair)))
                return {Token::Kind::Symbol, pos, pos + 2};
        }
        return {Token::Kind::Symbol, pos, pos + 1};
    }

    QStringView m_text;
};

// --- the precedence table ------------------------------------------------------------

struct Operator
{
    std::u16string_view spelling;   // word operators in any letter case
    Node::Op op;
};

constexpr Operator OrOps[] = {{u"or", Node::Op::Or}};
constexpr Operator AndOps[] = {{u"and", Node::Op::And}};
constexpr Operator ComparisonOps[] = {
    {u"=", Node::Op::Eq}, {u"<>", Node::Op::Ne}, {u"<", Node::Op::Lt},
    {u"<=", Node::Op::Le}, {u">", Node::Op::Gt}, {u">=", Node::Op::Ge},
};
constexpr Operator ConcatOps[] = {{u"&", Node::Op::Concat}};
constexpr Operator AdditiveOps[] = {{u"+", Node::Op::Add}, {u"-", Node::Op::Sub}};
constexpr Operator MultiplicativeOps[] = {{u"*", Node::Op::Mul}, {u"/", Node::Op::Div}, {u"mod", Node::Op::Mod}};
constexpr Operator NotOp{u"not", Node::Op::Not};
constexpr Operator MinusOp{u"-", Node::Op::Neg};

struct Level
{
    // Binary operators over operands of the next level; left to right, so a - b - c is
    // (a - b) - c.
    std::span<const Operator> binary;
    // False for comparisons: a = b = c is an error, not (a = b) = c.
    bool chains = true;
    // Applies to a whole expression of this level: not a = b is not (a = b). It may
    // repeat (not not a, - -a).
    const Operator *prefix = nullptr;
};

// Loosest first. The operands of the last level are the primaries: literals, names,
// calls and parenthesized expressions. `not` is an operator only where an operand of
// `and` begins; elsewhere (a = not) it is a name.
constexpr std::array<Level, 7> Levels{{
    {OrOps},
    {AndOps},
    {ComparisonOps, false, &NotOp},
    {ConcatOps},
    {AdditiveOps},
    {MultiplicativeOps},
    {{}, true, &MinusOp},
}};

NodePtr makeNode(Node::Op op)
{
    auto node = std::make_unique<Node>();
    node->op = op;
    return node;
}

// --- the parser ----------------------------------------------------------------------

class Parser
{
public:
    Parser(QStringView text, qsizetype pos, SlotCounter &slots, QChar terminator)
        : m_text(text), m_tokens(text), m_pos(pos), m_slots(slots), m_terminator(terminator)
    {
    }

    NodePtr parse(qsizetype &endPos)
    {
        NodePtr node = parseLevel(0);
        m_pos = m_tokens.skipSpace(m_pos);
        if (!m_error && !atEnd())
            fail(QStringLiteral("unexpected '%1'").arg(m_text[m_pos]));
        if (m_error) {
            skipToTerminator();
            node = makeNode(Node::Op::Invalid);
            node->error = m_message;
        }
        endPos = m_pos;
        return node;
    }

private:
    // The terminator is looked for only where an operand or the end may stand, so that
    // inside quotes it is text.
    bool atEnd() const
    {
        return m_pos >= m_text.size() || (!m_terminator.isNull() && m_text[m_pos] == m_terminator);
    }

    // After an error: on to the terminator, stepping over quoted text that may hold it.
    void skipToTerminator()
    {
        while (!atEnd()) {
            const QChar c = m_text[m_pos];
            m_pos = c == u'\'' || c == u'"' ? m_tokens.at(m_pos).end : m_pos + 1;
        }
    }

    void fail(const QString &message)
    {
        if (!m_error)
            m_message = QStringLiteral("%1 at position %2").arg(message).arg(m_pos + 1);
        m_error = true;
    }

    // The next token. The space before it is passed for good, so that an error found
    // there points at the token.
    Token peek()
    {
        m_pos = m_tokens.skipSpace(m_pos);
        return m_tokens.at(m_pos);
    }

    static bool spells(QStringView token, std::u16string_view spelling)
    {
        return token.compare(QStringView(spelling), Qt::CaseInsensitive) == 0;
    }

    // The next token when it is one of `operators`, which it then moves past.
    const Operator *acceptOperator(std::span<const Operator> operators)
    {
        if (operators.empty())
            return nullptr;
        const Token token = peek();
        if (token.kind != Token::Kind::Word && token.kind != Token::Kind::Symbol)
            return nullptr;
        for (const Operator &candidate : operators) {
            if (spells(m_tokens.text(token), candidate.spelling)) {
                m_pos = token.end;
                return &candidate;
            }
        }
        return nullptr;
    }

    bool accept(std::u16string_view symbol)
    {
        const Token token = peek();
        if (token.kind != Token::Kind::Symbol || m_tokens.text(token) != QStringView(symbol))
            return false;
        m_pos = token.end;
        return true;
    }

    // Counts the levels of prefix operators and parentheses a parse is inside of: the
    // parser recurses only through them.
    struct DepthGuard
    {
        Parser &parser;
        bool counts;
        DepthGuard(Parser &p, bool c) : parser(p), counts(c)
        {
            if (counts && ++parser.m_depth > MaxDepth)
                parser.fail(QStringLiteral("expression nested too deeply"));
        }
        ~DepthGuard()
        {
            if (counts)
                --parser.m_depth;
        }
        DepthGuard(const DepthGuard &) = delete;
        DepthGuard &operator=(const DepthGuard &) = delete;
    };

    // An expression of Levels[level]: its prefix operator, or its binary operators over
    // operands of the next level. Each parenthesis passes two levels with a prefix, so it
    // costs two of MaxDepth.
    NodePtr parseLevel(std::size_t level)
    {
        const Level &rules = Levels[level];
        const bool last = level + 1 == Levels.size();
        const DepthGuard guard(*this, rules.prefix != nullptr);
        // Every operand counts, and every minus in front of one: each is a node.
        if (last && ++m_operands > MaxOperands)
            fail(QStringLiteral("expression too long"));
        if (rules.prefix) {
            if (m_error)
                return makeNode(Node::Op::Invalid);
            if (acceptOperator({rules.prefix, 1})) {
                NodePtr node = makeNode(rules.prefix->op);
                node->args.push_back(parseLevel(level));
                return node;
            }
        }
        const auto operand = [&] { return last ? parsePrimary() : parseLevel(level + 1); };
        NodePtr left = operand();
        while (!m_error) {
            const Operator *op = acceptOperator(rules.binary);
            if (!op)
                break;
            NodePtr node = makeNode(op->op);
            node->args.push_back(std::move(left));
            node->args.push_back(operand());
            left = std::move(node);
            if (!rules.chains)
                break;
        }
        return left;
    }

    NodePtr parsePrimary()
    {
        const Token token = peek();
        if (atEnd()) {
            fail(QStringLiteral("expression ends too early"));
            return makeNode(Node::Op::Invalid);
        }
        switch (token.kind) {
        case Token::Kind::Text:
            return literal(Value::ofText(readQuoted(token)));
        case Token::Kind::Number:
            return parseNumber(token);
        case Token::Kind::Word:
        case Token::Kind::QuotedName:
            return parseName(token);
        case Token::Kind::Symbol:
            if (m_tokens.text(token) == u"(") {
                m_pos = token.end;
                NodePtr inner = parseLevel(0);
                if (!m_error && !accept(u")"))
                    fail(QStringLiteral("missing )"));
                return inner;
            }
            break;
        default:
            break;
        }
        fail(QStringLiteral("unexpected '%1'").arg(m_text[m_pos]));
        return makeNode(Node::Op::Invalid);
    }

    NodePtr literal(Value value)
    {
        NodePtr node = makeNode(Node::Op::Literal);
        node->literal = std::move(value);
        return node;
    }

    // Read exactly, as a text that is a number is: 0.1 is one tenth.
    NodePtr parseNumber(const Token &token)
    {
        const DecimalRead read = numberInText(m_tokens.text(token));
        if (read.reading != DecimalRead::Reading::Number)
            fail(QStringLiteral("a number of more than %1 digits").arg(Decimal::MaxDigits));
        m_pos = token.end;
        return literal(Value::ofNumber(read.value));
    }

    QString readQuoted(const Token &token)
    {
        m_pos = token.end;
        if (!token.closed)
            fail(QStringLiteral("missing closing %1").arg(m_text[token.start]));
        return m_tokens.unquoted(token);
    }

    // A name, plain or in double quotes, at pos: nothing may come between.
    QString readNamePart()
    {
        const Token token = m_tokens.at(m_pos);
        if (token.kind == Token::Kind::QuotedName)
            return readQuoted(token);
        if (token.kind != Token::Kind::Word) {
            fail(QStringLiteral("name expected"));
            return QString();
        }
        m_pos = token.end;
        return m_tokens.text(token).toString();
    }

    NodePtr parseName(const Token &token)
    {
        const bool quoted = token.kind == Token::Kind::QuotedName;
        QString first = readNamePart();
        if (m_error)
            return makeNode(Node::Op::Invalid);
        if (!quoted && accept(u"("))
            return parseCall(first);
        NodePtr node = makeNode(Node::Op::Name);
        // A dot right after the name qualifies it: SQLQuery1.pcode, Datasource1."name".
        // (A plain name has had the space after it passed, looking for a call.)
        const Token dot = m_tokens.at(m_pos);
        if (dot.kind == Token::Kind::Symbol && m_tokens.text(dot) == u".") {
            m_pos = dot.end;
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
        if (info->since > m_slots.format) {
            // Not a mistake in the expression: the template was written for a newer
            // program, which the reader says when it loads (SlotCounter::refusal).
            fail(QStringLiteral("%1 needs format=\"%2\" or later").arg(name).arg(info->since));
            if (m_slots.refusal.isEmpty())
                m_slots.refusal = m_message;
            return makeNode(Node::Op::Invalid);
        }
        NodePtr node = makeNode(Node::Op::Call);
        node->function = info->function;
        if (!accept(u")")) {
            do {
                node->args.push_back(parseLevel(0));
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
    Tokenizer m_tokens;
    qsizetype m_pos;
    SlotCounter &m_slots;
    QChar m_terminator;
    int m_depth = 0;
    int m_operands = 0;
    bool m_error = false;
    QString m_message;
};

} // namespace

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
            expr->error = QStringLiteral("missing ] at the end of the line");
        } else {
            ++pos;   // the ]
        }
        parts.push_back(TextPart{QString(), std::move(expr)});
    }
    if (!literal.isEmpty())
        parts.push_back(TextPart{std::move(literal), nullptr});
    return parts;
}

} // namespace Report
