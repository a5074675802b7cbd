#include "report/expression.h"

#include "report/formatting.h"
#include "report/plainbytes.h"
#include "report/textorder.h"

#include <QTextBoundaryFinder>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace Report {

namespace {

[[noreturn]] void raise(const QString &message)
{
    throw EvalError{message};
}

// TotalPages, and a total in a group header, are known only after the text that shows
// them is formed (see TextFill); so a text holding either can be printed and joined to
// other text, nothing more: as a number it would be one the page does not know yet.
bool holdsPageCount(const Value &value)
{
    return !value.fills().empty();
}

void refusePageCount(const Value &value)
{
    if (!holdsPageCount(value))
        return;
    if (value.fills().front().what == TextFill::What::TotalPages)
        raise(QStringLiteral("TotalPages can only be printed, not computed with"));
    raise(QStringLiteral("a total in a group header can only be printed, not computed with"));
}

[[noreturn]] void raiseTooWide()
{
    raise(QStringLiteral("the result has more than %1 digits").arg(Decimal::MaxDigits));
}

Decimal fitted(std::optional<Decimal> result)
{
    if (!result)
        raiseTooWide();
    return *result;
}

// What a value is as a number: numbers and true/false themselves, and texts that read
// as a number (every field of a text column is a text), a text perhaps one with more
// digits than a number holds.
DecimalRead readNumber(const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Number:
        return {DecimalRead::Reading::Number, value.number()};
    case Value::Kind::Bool:
        return {DecimalRead::Reading::Number, Decimal(value.boolean() ? 1 : 0)};
    case Value::Kind::Text:
        return numberInText(value.text());
    default:
        return {};
    }
}

Decimal toNumber(const Value &value)
{
    refusePageCount(value);
    const DecimalRead read = readNumber(value);
    switch (read.reading) {
    case DecimalRead::Reading::Number:
        return read.value;
    case DecimalRead::Reading::TooWide:
        raise(QStringLiteral("'%1' has more digits than a number holds").arg(value.text()));
    case DecimalRead::Reading::NoNumber:
        break;
    }
    if (value.kind() == Value::Kind::Text)
        raise(QStringLiteral("'%1' is not a number").arg(value.text()));
    raise(QStringLiteral("a number was expected"));
}

bool toBool(const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return false;
    case Value::Kind::Number:
        return !value.number().isZero();
    case Value::Kind::Bool:
        return value.boolean();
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
        return sign(a.dateTime(), b.dateTime());
    const DecimalRead x = readNumber(a);
    const DecimalRead y = readNumber(b);
    if (x.reading != DecimalRead::Reading::NoNumber && y.reading != DecimalRead::Reading::NoNumber)
        return toNumber(a).compare(toNumber(b));
    return compareTexts(a.toText(), b.toText());
}

// TotalPages alone (not yet joined to other text): a number whose value is not known yet.
bool isPageCountAlone(const Value &value)
{
    if (!holdsPageCount(value))
        return false;
    return value.fills().size() == 1 && value.text().trimmed().isEmpty();
}

// The two texts one after the other, the values still to come in either kept in place.
Value join(const Value &left, const Value &right)
{
    QString text = left.toText();
    const qsizetype shift = text.size();
    text += right.toText();
    if (!holdsPageCount(left) && !holdsPageCount(right))
        return Value::ofText(std::move(text));
    TextFills fills = left.fills();
    for (TextFill fill : right.fills()) {
        fill.at += shift;
        fills.push_back(fill);
    }
    return Value::ofText(std::move(text), std::move(fills));
}

// A text changed letter by letter (upper or lower case), each part between two values
// still to come on its own, so that they keep their place.
template<typename Change>
Value changeParts(const Value &value, Change change)
{
    if (!holdsPageCount(value))
        return Value::ofText(change(value.toText()));
    QString changed;
    TextFills fills;
    qsizetype from = 0;
    for (TextFill fill : value.fills()) {
        changed += change(value.text().sliced(from, fill.at - from));
        from = fill.at;
        fill.at = changed.size();
        fills.push_back(fill);
    }
    changed += change(value.text().sliced(from));
    return Value::ofText(std::move(changed), std::move(fills));
}

// Trim: white space before the first value to come and after the last goes.
Value trim(const Value &value)
{
    if (!holdsPageCount(value))
        return Value::ofText(value.toText().trimmed());
    const QString &text = value.text();
    qsizetype start = 0;
    while (start < value.fills().front().at && text[start].isSpace())
        ++start;
    qsizetype end = text.size();
    while (end > value.fills().back().at && text[end - 1].isSpace())
        --end;
    TextFills fills = value.fills();
    for (TextFill &fill : fills)
        fill.at -= start;
    return Value::ofText(text.sliced(start, end - start), std::move(fills));
}

// + adds when both sides are numbers, or texts that read as numbers; it joins when either
// side is a text that is not a number, so that 'Síða ' + Page reads naturally and
// pcode + 1 adds whether pcode is a number or a text column. TotalPages counts as a
// number: it joins to a text, and cannot be added to.
Value add(const Value &left, const Value &right)
{
    const auto joins = [](const Value &v) {
        return v.kind() == Value::Kind::Text && !isPageCountAlone(v)
            && numberInText(v.text()).reading == DecimalRead::Reading::NoNumber;
    };
    if (joins(left) || joins(right))
        return join(left, right);
    refusePageCount(left);
    refusePageCount(right);
    if (left.isNull() || right.isNull())
        return {};
    return Value::ofNumber(fitted(Decimal::add(toNumber(left), toNumber(right))));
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

// Below U+0300 no character joins the next into one letter, but for CR before LF, so a
// text of such characters (codes, most names) has a letter for each UTF-16 unit and needs
// no boundary finder, which a group's key such as Copy(pcode, 1, 1) would run on every row.
bool letterPerUnit(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isPlainLetterUnit);
}

Value length(const Value &value)
{
    refusePageCount(value);
    const QString text = value.toText();
    if (letterPerUnit(text))
        return Value::ofNumber(text.size());
    return Value::ofNumber(letterStarts(text).size() - 1);
}

// Copy(text, first, count): letters counted from 1, clipped to the text.
Value copy(const Value &value, double first, double count)
{
    refusePageCount(value);
    const QString text = value.toText();
    const bool simple = letterPerUnit(text);
    const QList<qsizetype> starts = simple ? QList<qsizetype>() : letterStarts(text);
    const double letters = simple ? double(text.size()) : double(starts.size() - 1);
    first = std::max(1.0, first);
    count = std::max(0.0, count);
    if (first > letters)
        return Value::ofText(QString());
    const auto start = [&](qsizetype letter) { return simple ? letter : starts[letter]; };
    const qsizetype from = start(qsizetype(first) - 1);
    const qsizetype to = start(qsizetype(std::min(letters, std::floor(first) - 1 + std::floor(count))));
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
    return Value::ofNumber(fitted(op(toNumber(left), toNumber(right))));
}

Decimal divisor(const Decimal &number)
{
    if (number.isZero())
        raise(QStringLiteral("division by zero"));
    return number;
}

// Round(number, decimals): whole decimals from 0; more than a number can have change
// nothing.
Value round(const Value &number, const Value *decimals)
{
    if (number.isNull())
        return {};
    const Decimal value = toNumber(number);
    const double digits = decimals ? std::floor(toNumber(*decimals).toDouble()) : 0.0;
    return Value::ofNumber(value.rounded(int(std::clamp(digits, 0.0, double(Decimal::MaxScale)))));
}

Value callFunction(const Node &node, EvalContext &context)
{
    if (isAggregate(node.function))
        return context.aggregate(node);
    if (node.function == Function::If)
        return evaluate(*node.args[toBool(evaluate(*node.args[0], context)) ? 1 : 2], context);

    // As many as the function table allows, as the parser checks: kept here rather than
    // on the heap, since a group's key is evaluated on every row.
    std::array<Value, MaxFunctionArgs> args;
    Q_ASSERT(node.args.size() <= args.size());
    const size_t count = std::min(node.args.size(), args.size());
    for (size_t i = 0; i < count; ++i)
        args[i] = evaluate(*node.args[i], context);
    switch (node.function) {
    case Function::UpperCase:
        return changeParts(args[0], [](const QString &text) { return text.toUpper(); });
    case Function::LowerCase:
        return changeParts(args[0], [](const QString &text) { return text.toLower(); });
    case Function::Trim:
        return trim(args[0]);
    case Function::Length:
        return length(args[0]);
    case Function::Str:
        return holdsPageCount(args[0]) ? args[0] : Value::ofText(args[0].toText());
    case Function::Copy:
        return copy(args[0], toNumber(args[1]).toDouble(), toNumber(args[2]).toDouble());
    case Function::FormatFloat:
        if (args[1].isNull())
            return Value::ofText(QString());
        return Value::ofText(formatFloat(args[0].toText(), toNumber(args[1])));
    case Function::FormatDateTime:
        if (args[1].isNull())
            return Value::ofText(QString());
        if (!args[1].isDateLike())
            raise(QStringLiteral("FormatDateTime needs a date or time"));
        return Value::ofText(formatDateTime(args[0].toText(), args[1].dateTime()));
    case Function::Round:
        return round(args[0], count > 1 ? &args[1] : nullptr);
    default:
        raise(QStringLiteral("unknown function"));
    }
}

} // namespace

Value Value::ofText(QString s, TextFills fills)
{
    Value v;
    v.m_data.emplace<TextAt>(TextData{std::move(s), std::move(fills)});
    return v;
}

Value Value::ofDateTime(Kind kind, QDateTime dt)
{
    Q_ASSERT(kind == Kind::Date || kind == Kind::Time || kind == Kind::DateTime);
    Value v;
    switch (kind) {
    case Kind::Date: v.m_data.emplace<size_t(Kind::Date)>(DateTimeData{std::move(dt), {}}); break;
    case Kind::Time: v.m_data.emplace<size_t(Kind::Time)>(DateTimeData{std::move(dt), {}}); break;
    default: v.m_data.emplace<size_t(Kind::DateTime)>(DateTimeData{std::move(dt), {}}); break;
    }
    return v;
}

Value Value::ofDateTimePrinted(Kind kind, QDateTime dt)
{
    Value v = ofDateTime(kind, std::move(dt));
    QString printed = v.toText();
    std::visit([&printed](auto &data) {
        if constexpr (std::is_same_v<std::decay_t<decltype(data)>, DateTimeData>)
            data.printed = std::move(printed);
    }, v.m_data);
    return v;
}

const Decimal Value::Zero;
const QString Value::NoText;
const TextFills Value::NoFills;

const Value::DateTimeData *Value::moment() const
{
    switch (kind()) {
    case Kind::Date: return &std::get<size_t(Kind::Date)>(m_data);
    case Kind::Time: return &std::get<size_t(Kind::Time)>(m_data);
    case Kind::DateTime: return &std::get<size_t(Kind::DateTime)>(m_data);
    default: return nullptr;
    }
}

const QDateTime &Value::dateTime() const
{
    static const QDateTime Invalid;
    const DateTimeData *data = moment();
    return data ? data->dateTime : Invalid;
}

namespace {

Value ofDouble(double value)
{
    const std::optional<Decimal> number = Decimal::fromDouble(value);
    if (!number)
        raise(QStringLiteral("the number %1 has more digits than a number holds").arg(value));
    return Value::ofNumber(*number);
}

} // namespace

Value Value::fromVariant(const QVariant &variant)
{
    if (variant.isNull() || !variant.isValid())
        return {};
    switch (variant.typeId()) {
    case QMetaType::QString:
        return ofText(variant.toString());
    case QMetaType::LongLong:
        return ofNumber(variant.toLongLong());
    case QMetaType::Int:
        return ofNumber(variant.toInt());
    case QMetaType::UInt:
        return ofNumber(variant.toUInt());
    case QMetaType::ULongLong:
        return ofNumber(variant.toULongLong());
    case QMetaType::Double:
        return ofDouble(variant.toDouble());
    case QMetaType::Float: {
        const std::optional<Decimal> number = Decimal::fromFloat(variant.toFloat());
        return number ? ofNumber(*number) : ofDouble(variant.toDouble());
    }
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
    if (isDateLike() && !moment()->printed.isNull())
        return moment()->printed;
    switch (kind()) {
    case Kind::Null:
        return QString();
    case Kind::Number:
        return formatNumber(number());
    case Kind::Text:
        return text();
    case Kind::Bool:
        return boolean() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Date:
        return formatDateTime(QStringLiteral("dd.mm.yyyy"), dateTime());
    case Kind::Time:
        return formatDateTime(QStringLiteral("hh:nn:ss"), dateTime());
    case Kind::DateTime:
        return formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), dateTime());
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
        raise(node.error);
    case Node::Op::Neg: {
        const Value v = evaluate(*node.args[0], context);
        return v.isNull() ? Value() : Value::ofNumber(toNumber(v).negated());
    }
    case Node::Op::Not:
        return Value::ofBool(!toBool(evaluate(*node.args[0], context)));
    case Node::Op::Add: {
        const Value left = evaluate(*node.args[0], context);
        return add(left, evaluate(*node.args[1], context));
    }
    case Node::Op::Sub:
        return arithmetic(node, context, &Decimal::subtract);
    case Node::Op::Mul:
        return arithmetic(node, context, &Decimal::multiply);
    case Node::Op::Div:
        return arithmetic(node, context, [](const Decimal &a, const Decimal &b) { return Decimal::divide(a, divisor(b)); });
    case Node::Op::Mod:
        return arithmetic(node, context, [](const Decimal &a, const Decimal &b) { return Decimal::remainder(a, divisor(b)); });
    case Node::Op::Concat:
        return join(evaluate(*node.args[0], context), evaluate(*node.args[1], context));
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
        m_sum = fitted(Decimal::add(m_sum, toNumber(value)));
    else if (m_function == Function::Min && (m_count == 0 || compareWithKept(value) < 0))
        keepValue(value);
    else if (m_function == Function::Max && (m_count == 0 || compareWithKept(value) > 0))
        keepValue(value);
    ++m_count;
}

int Accumulator::compareWithKept(const Value &value) const
{
    // A value kept as add() was given it is compared as it is, with no copy made.
    if (m_kept == Kept::Value)
        return compareValues(value, m_extreme);
    return compareValues(value, result());
}

void Accumulator::keepValue(const Value &value)
{
    m_kept = Kept::Value;
    m_extreme = value;
    m_textBlock.reset();
    // Read once here rather than on every row that compares with it.
    const DecimalRead read = readNumber(value);
    m_extremeIsNumber = read.reading == DecimalRead::Reading::Number;
    if (m_extremeIsNumber)
        m_extremeNumber = read.value;
}

const Decimal *Accumulator::extremeNumber() const
{
    switch (m_kept) {
    case Kept::Value:
        return m_extremeIsNumber ? &m_extremeNumber : nullptr;
    case Kept::Number:
    case Kept::Text:
        return &m_extremeNumber;
    case Kept::Nothing:
        break;
    }
    return nullptr;
}

bool Accumulator::addNumber(const Decimal &number, const std::shared_ptr<const char[]> *block, QByteArrayView text)
{
    switch (m_function) {
    case Function::Sum:
    case Function::Avg: {
        const std::optional<Decimal> sum = Decimal::add(m_sum, number);
        if (!sum)
            return false;   // add() raises what the sum's failure raises
        m_sum = *sum;
        break;
    }
    case Function::Min:
    case Function::Max: {
        if (m_count > 0) {
            // compareValues compares two numbers by value; with anything else add() decides.
            const Decimal *kept = extremeNumber();
            if (!kept)
                return false;
            const int order = number.compare(*kept);
            if (m_function == Function::Min ? order >= 0 : order <= 0)
                break;   // the first of equal ones stays, as in add()
        }
        m_extremeNumber = number;
        if (block) {
            m_kept = Kept::Text;
            m_textBlock = *block;
            m_text = text;
        } else {
            m_kept = Kept::Number;
            m_textBlock.reset();
        }
        break;
    }
    default:
        break;
    }
    ++m_count;
    return true;
}

Value Accumulator::result() const
{
    switch (m_function) {
    case Function::Sum:
        return Value::ofNumber(m_sum);
    case Function::Count:
        return Value::ofNumber(m_count);
    case Function::Avg:
        // Never wider than the widest amount: it always fits.
        return m_count ? Value::ofNumber(fitted(Decimal::divide(m_sum, m_count))) : Value();
    case Function::Min:
    case Function::Max:
        switch (m_kept) {
        case Kept::Value:
            return m_extreme;
        case Kept::Number:
            return Value::ofNumber(m_extremeNumber);
        case Kept::Text:
            return Value::ofText(QString::fromUtf8(m_text));
        case Kept::Nothing:
            break;
        }
        return {};
    default:
        return {};
    }
}

bool isTrue(const Value &value)
{
    return toBool(value);
}

} // namespace Report
