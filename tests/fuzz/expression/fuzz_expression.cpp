// Parses any text as a line of a text object and evaluates what it holds, with every name
// bound to a value of some kind, so that the functions and operators see odd arguments:
// texts that are numbers and texts that nearly are, the page count's marker, Icelandic
// letters.
//
// Checked on every input, beyond what the sanitizers see: the alphabetical order of texts
// is an order (either way round the same answer, equal only when alike, and transitive),
// a text read as a number prints as a text that reads back as the same number and adds
// and subtracts back to itself, and Copy worked out on a text's bytes (as group keys are
// read) gives what Copy gives on the text those bytes read as.
//
// Inputs longer than MaxInput bytes are refused: a line longer than that reaches no
// guard that a shorter one does not (512 operands take 1,025 bytes), and evaluating
// long inputs made the run slow to a crawl as the corpus grew.

#include "report/expression.h"
#include "report/expressionparser.h"
#include "report/fieldread.h"
#include "report/formatting.h"
#include "report/textorder.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t MaxInput = 2048;

Report::Decimal decimal(const char *digits)
{
    return Report::Decimal::fromText(std::string_view(digits)).value;
}

class AnyNames : public Report::EvalContext
{
public:
    Report::Value name(const Report::Node &node) override
    {
        using Report::Value;
        switch (qHash(node.name) % 11) {
        case 0: return Value::ofNumber(Report::Decimal::fromText(QStringLiteral("%1.5").arg(node.name.size()).toStdU16String()).value);
        case 1: return Value::ofText(node.name);
        case 2: return Value::ofBool(node.name.size() % 2);
        case 3: return Value::ofDateTime(Value::Kind::DateTime, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
        case 4: return Value::ofNumber(decimal("-99999999999999999999999999999999999999"));   // the widest
        case 5: return Value::ofText(QStringLiteral(" -%1,5 ").arg(node.name.size()));   // a field of a text column
        case 6: return Value::ofFill(Report::TextFill::What::TotalPages);
        case 7: return Value::ofText(QStringLiteral("Þórshöfn á Langanesi"));
        case 8: return Value::ofNumber(*Report::Decimal::divide(decimal("2"), 3));   // rounded
        case 9: return Value::ofNumber(decimal("0.0000000000000000000000000000000000005"));
        default: return Value();
        }
    }

    Report::Value aggregate(const Report::Node &node) override
    {
        Report::Accumulator accumulator(node.function);
        for (const Report::NodePtr &arg : node.args)
            accumulator.add(Report::evaluate(*arg, *this));
        accumulator.addRow();
        return accumulator.result();
    }
};

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void checkOrder(QStringView a, QStringView b, QStringView c)
{
    const int ab = Report::compareTexts(a, b);
    check(ab == -Report::compareTexts(b, a));
    check((ab == 0) == (a == b));
    if (ab <= 0 && Report::compareTexts(b, c) <= 0)
        check(Report::compareTexts(a, c) <= 0);
}

void checkNumber(QStringView text)
{
    const Report::DecimalRead read = Report::numberInText(text);
    if (read.reading != Report::DecimalRead::Reading::Number)
        return;
    const Report::Decimal &number = read.value;
    const Report::DecimalRead again = Report::numberInText(Report::formatNumber(number));
    check(again.reading == Report::DecimalRead::Reading::Number && again.value == number);
    if (const std::optional<Report::Decimal> sum = Report::Decimal::add(number, number)) {
        const std::optional<Report::Decimal> back = Report::Decimal::subtract(*sum, number);
        check(back && *back == number && !back->isRounded());
    }
    check(number.rounded(number.scale()) == number);
}

// A text column's amount read from its UTF-8, as totals over a field read it, is what
// numberInText reads in the text, digits and scale alike, wherever it reads anything.
void checkNumberInUtf8(QByteArrayView utf8)
{
    const std::optional<Report::DecimalRead> bytes = Report::numberInUtf8(utf8);
    if (!bytes)
        return;
    const Report::DecimalRead text = Report::numberInText(QString::fromUtf8(utf8));
    check(bytes->reading == text.reading);
    check(bytes->value == text.value && bytes->value.scale() == text.value.scale());
}

// Eight bytes as a double: its Decimal reads back as the same double, and is as short
// as Qt's shortest printing (another implementation) writes it.
void checkDouble(QByteArrayView bytes)
{
    if (bytes.size() < qsizetype(sizeof(double)))
        return;
    double value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    const std::optional<Report::Decimal> number = Report::Decimal::fromDouble(value);
    if (!number)
        return;
    check(number->toDouble() == value);
    const QString shortest = QString::number(value, 'f', QLocale::FloatingPointShortest);
    const Report::DecimalRead read = Report::numberInText(shortest == u"-0" ? QStringLiteral("0") : shortest);
    check(read.reading == Report::DecimalRead::Reading::Number && read.value == *number
          && read.value.scale() == number->scale());
}

// A name that stands for one text, for Copy(x, first, count).
class OneText : public Report::EvalContext
{
public:
    explicit OneText(const QString &text) : m_text(Report::Value::ofText(text)) {}
    Report::Value name(const Report::Node &) override { return m_text; }
    Report::Value aggregate(const Report::Node &) override { return {}; }

private:
    Report::Value m_text;
};

// Copy(x, first, count) for the firsts and counts checked, parsed once.
struct CopyCall
{
    qsizetype first;
    qsizetype count;
    Report::NodePtr node;
};

const std::vector<CopyCall> &copyCalls()
{
    static const std::vector<CopyCall> Calls = [] {
        std::vector<CopyCall> calls;
        for (const qsizetype first : {0, 1, 3}) {
            for (const qsizetype count : {1, 2, 40}) {
                Report::SlotCounter slots;
                qsizetype pos = 0;
                calls.push_back({first, count, Report::parseExpression(QStringLiteral("Copy(x, %1, %2)").arg(first).arg(count), pos, slots)});
            }
        }
        return calls;
    }();
    return Calls;
}

// The copies reach at most 43 letters in, so the first bytes of the input are text
// enough (cut anywhere, mid-letter too): Copy counts the letters of its whole text.
void checkCopy(QByteArrayView utf8)
{
    utf8 = utf8.first(std::min<qsizetype>(utf8.size(), 160));
    const QString text = QString::fromUtf8(utf8);
    OneText names(text);
    for (const CopyCall &call : copyCalls()) {
        const std::optional<QByteArrayView> bytes = Report::copyOfUtf8(utf8, call.first, call.count);
        if (!bytes)
            continue;
        try {
            check(Report::evaluate(*call.node, names).text() == QString::fromUtf8(*bytes));
        } catch (const Report::EvalError &) {
            check(false);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > MaxInput)
        return -1;   // kept out of the corpus
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Report::SlotCounter slots;
    AnyNames names;
    for (const Report::TextPart &part : Report::parseTextLine(line, slots)) {
        if (!part.expr)
            continue;
        try {
            (void)Report::evaluate(*part.expr, names).toText();
        } catch (const Report::EvalError &) {
        }
    }
    const qsizetype third = line.size() / 3;
    const QStringView text(line);
    checkOrder(text.left(third), text.mid(third, third), text.mid(2 * third));
    checkOrder(text.mid(2 * third), text.left(third), text.mid(third, third));
    checkNumber(text);
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkCopy(bytes);
    checkNumberInUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 200)));
    checkDouble(bytes);
    return 0;
}
