// Parses any text as a line of a text object and evaluates what it holds, with every name
// bound to a value of some kind, so that the functions and operators see odd arguments.

#include "report/expression.h"

#include <QString>

#include <cstdint>

namespace {

class AnyNames : public Report::EvalContext
{
public:
    Report::Value name(const Report::Node &node) override
    {
        using Report::Value;
        switch (qHash(node.name) % 6) {
        case 0: return Value::ofNumber(node.name.size() * 1.5);
        case 1: return Value::ofText(node.name);
        case 2: return Value::ofBool(node.name.size() % 2);
        case 3: return Value::ofDateTime(Value::Kind::DateTime, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
        case 4: return Value::ofNumber(-1e300);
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
    return 0;
}
