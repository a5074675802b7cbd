// Parses any text as a line of a text object and evaluates what it holds, with every name
// bound to a value of some kind, so that the functions and operators see odd arguments:
// texts that are numbers and texts that nearly are, the page count's marker, Icelandic
// letters.
//
// Checked on every input, beyond what the sanitizers see: the alphabetical order of texts
// is an order (either way round the same answer, equal only when alike, and transitive),
// a text read as a number is a finite one, and Copy worked out on a text's bytes (as
// group keys are read) gives what Copy gives on the text those bytes read as.

#include "report/expression.h"
#include "report/expressionparser.h"
#include "report/fieldread.h"
#include "report/formatting.h"
#include "report/textorder.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

class AnyNames : public Report::EvalContext
{
public:
    Report::Value name(const Report::Node &node) override
    {
        using Report::Value;
        switch (qHash(node.name) % 9) {
        case 0: return Value::ofNumber(node.name.size() * 1.5);
        case 1: return Value::ofText(node.name);
        case 2: return Value::ofBool(node.name.size() % 2);
        case 3: return Value::ofDateTime(Value::Kind::DateTime, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
        case 4: return Value::ofNumber(-1e300);
        case 5: return Value::ofText(QStringLiteral(" -%1,5 ").arg(node.name.size()));   // a field of a text column
        case 6: return Value::ofFill(Report::TextFill::What::TotalPages);
        case 7: return Value::ofText(QStringLiteral("Þórshöfn á Langanesi"));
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
    if (const std::optional<double> number = Report::numberInText(text))
        check(std::isfinite(*number));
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

void checkCopy(QByteArrayView utf8)
{
    const QString text = QString::fromUtf8(utf8);
    OneText names(text);
    for (const qsizetype first : {0, 1, 3}) {
        for (const qsizetype count : {1, 2, 40}) {
            const std::optional<QByteArrayView> bytes = Report::copyOfUtf8(utf8, first, count);
            if (!bytes)
                continue;
            Report::SlotCounter slots;
            qsizetype pos = 0;
            const Report::NodePtr copy =
                Report::parseExpression(QStringLiteral("Copy(x, %1, %2)").arg(first).arg(count), pos, slots);
            try {
                check(Report::evaluate(*copy, names).text == QString::fromUtf8(*bytes));
            } catch (const Report::EvalError &) {
                check(false);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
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
    checkCopy(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
