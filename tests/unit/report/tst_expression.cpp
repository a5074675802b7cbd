/*
 * Puts report expressions through their stages and checks what comes out: the parser makes a tree,
 * evaluation makes a Value or throws, and the Value prints as text. Most checks go from source to
 * printed text through run(), with FixedContext answering names and totals. tree() shows how a
 * source was grouped without evaluating it. The other tests call single pieces directly: the
 * accumulator behind totals, the readers that work on UTF-8 bytes, the text order, template lines
 * and the function table. The byte readers may decline to answer, but where they answer they must
 * agree with the general way. Nearly every test takes its rows from a table, and no state passes
 * from one row to the next.
 */
#include "report/expression.h"
#include "report/expressionparser.h"
#include "report/fieldread.h"
#include "report/formatting.h"
#include "report/textorder.h"

#include <QHash>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace Report;

namespace {

// Names as a report would bind them, looked up by name; aggregates answer from a fixed
// accumulator so that their evaluation can be seen without a report.
class FixedContext : public EvalContext
{
public:
    // The keys are matched exactly, letter case included, so a source has to spell a name as it is
    // bound here. Only operators and function names may be written in any case. The expected texts
    // below are worked out from these values, so changing one means changing the rows that use it.
    FixedContext()
    {
        m_names.insert(QStringLiteral("a"), Value::ofNumber(2));
        m_names.insert(QStringLiteral("b"), Value::ofNumber(3));
        // Read from decimal text, so the value is exactly one half. The reading status that comes
        // with the value is not looked at, since the text is a constant.
        m_names.insert(QStringLiteral("half"), Value::ofNumber(Decimal::fromText(std::string_view("0.5")).value));
        m_names.insert(QStringLiteral("s"), Value::ofText(QStringLiteral("þórshöfn")));
        m_names.insert(QStringLiteral("digits"), Value::ofText(QStringLiteral("42")));
        // A default Value is null. The rows for nulls rest on this: n + 1 prints nothing, while n
        // + 'x' prints x.
        m_names.insert(QStringLiteral("n"), Value());
        // At midnight and earlier in the year than t, so that d < t and printedDate < t are both
        // True though the kinds differ.
        m_names.insert(QStringLiteral("d"), Value::ofDateTime(Value::Kind::Date, QDateTime(QDate(2024, 3, 5), QTime(0, 0))));
        // Hour, minute and second are single digits so that padding shows: 'hh:nn' gives 09:07,
        // while a lone h gives 9.
        m_names.insert(QStringLiteral("t"), Value::ofDateTime(Value::Kind::DateTime, QDateTime(QDate(2024, 12, 24), QTime(9, 7, 3))));
        // As preparation gives the page header's date and time: printed once for every page.
        m_names.insert(QStringLiteral("printedDate"), Value::ofDateTimePrinted(Value::Kind::Date, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))));
        // Has a kind of its own, Time, so only the clock part prints: 09:07:03, without the day it
        // was made from.
        m_names.insert(QStringLiteral("printedTime"), Value::ofDateTimePrinted(Value::Kind::Time, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))));
        // Fields of a text column, as the invoice database has them.
        m_names.insert(QStringLiteral("SQLQuery1.pcode"), Value::ofText(QStringLiteral("101")));
        // The letters and the hyphen keep this from reading as a number, so code + 1 joins to
        // IS-1011, where the field above gives 102.
        m_names.insert(QStringLiteral("code"), Value::ofText(QStringLiteral("IS-101")));
        // The spaces about it and the decimal comma are both accepted when a text is read as a
        // number: this is 2.5, and decimal + 1 prints 3,5.
        m_names.insert(QStringLiteral("decimal"), Value::ofText(QStringLiteral(" 2,5 ")));
        // As preparation gives it: a value filled in once the last page is formed.
        m_names.insert(QStringLiteral("TotalPages"), Value::ofFill(TextFill::What::TotalPages));
        // Noncharacters are legal text in a database; they are no value to come.
        m_names.insert(QStringLiteral("marked"), Value::ofText(QStringLiteral("ab\uFDD0c\uFDD1""0\uFDD2")));
        // The key is bound without quotes, because the parser takes them off: Datasource1."name
        // with space" arrives as a qualifier and a bare name.
        m_names.insert(QStringLiteral("Datasource1.name with space"), Value::ofText(QStringLiteral("Staður")));
    }

    // Answers a name node with a copy of the bound value. An unbound name throws EvalError, which
    // run() turns into "error: unknown name ..." with the key as looked up.
    Value name(const Node &node) override
    {
        // An unqualified name is looked up alone, a qualified one with its dot, so pcode and
        // SQLQuery1.pcode would be two different entries.
        const QString key = node.qualifier.isEmpty() ? node.name : node.qualifier + u'.' + node.name;
        const auto found = m_names.constFind(key);
        if (found == m_names.constEnd())
            throw EvalError{QStringLiteral("unknown name %1").arg(key)};
        return *found;
    }

    // Reads only which function is asked for, not its arguments, so SUM(a) does not depend on a.
    // From 4, 1, 7 and a null, SUM is 12, COUNT 3, AVG 4 (12 / 3, the null not counted), MIN 1 and
    // MAX 7.
    Value aggregate(const Node &node) override
    {
        Accumulator accumulator(node.function);
        for (const int v : {4, 1, 7})
            accumulator.add(Value::ofNumber(v));
        accumulator.add(Value());   // a null is left out of every total
        return accumulator.result();
    }

private:
    QHash<QString, Value> m_names;
};

// What an expression prints, or "error: " when its evaluation fails.
QString run(const QString &source)
{
    SlotCounter slots;
    qsizetype pos = 0;
    // The node is used without a check because a source that cannot be read still gives one, with
    // the op Invalid. Evaluating it throws the parser's message, so errors of both stages leave
    // through the same catch below.
    const NodePtr node = parseExpression(source, pos, slots);
    FixedContext context;
    try {
        const Value value = evaluate(*node, context);
        QString printed = value.toText();
        // Goes from the last fill to the first, because an insertion moves everything after it and
        // would make later positions wrong. Each position counts in the text without any marker:
        // 'af ' & TotalPages has the text "af " and a fill at 3, which gives "af {TotalPages}".
        for (auto fill = value.fills().rbegin(); fill != value.fills().rend(); ++fill)
            printed.insert(fill->at, QStringLiteral("{TotalPages}"));
        return printed;
    } catch (const EvalError &error) {
        return QStringLiteral("error: ") + error.message();
    }
}

// The tree a parse gives, in prefix form: (op left right), names as written, numbers as
// they print and texts in quotes; "error: " and the message for an expression that cannot
// be read. The end position follows after "@" when the parse stops short of the text.
QString tree(const Node &node)
{
    // Built once, on the first call. An operation left out of the table would print with an empty
    // name, so a new operator needs an entry. All calls share the word "call", so a tree does not
    // tell which function was called.
    static const QHash<Node::Op, QString> Spelling{
        {Node::Op::Neg, QStringLiteral("neg")}, {Node::Op::Not, QStringLiteral("not")},
        {Node::Op::Add, QStringLiteral("+")}, {Node::Op::Sub, QStringLiteral("-")},
        {Node::Op::Mul, QStringLiteral("*")}, {Node::Op::Div, QStringLiteral("/")},
        {Node::Op::Mod, QStringLiteral("mod")}, {Node::Op::Concat, QStringLiteral("&")},
        {Node::Op::Eq, QStringLiteral("=")}, {Node::Op::Ne, QStringLiteral("<>")},
        {Node::Op::Lt, QStringLiteral("<")}, {Node::Op::Le, QStringLiteral("<=")},
        {Node::Op::Gt, QStringLiteral(">")}, {Node::Op::Ge, QStringLiteral(">=")},
        {Node::Op::And, QStringLiteral("and")}, {Node::Op::Or, QStringLiteral("or")},
        {Node::Op::Call, QStringLiteral("call")},
    };
    switch (node.op) {
    case Node::Op::Invalid:
        return QStringLiteral("error: ") + node.error;
    case Node::Op::Literal:
        // Quotes keep the text '2' apart from the number 2. A quote inside the text is not
        // doubled. Numbers go through toText() and so carry a decimal comma: 2.5 shows as 2,5.
        return node.literal.kind() == Value::Kind::Text ? u'\'' + node.literal.text() + u'\'' : node.literal.toText();
    case Node::Op::Name:
        // Joined as FixedContext::name() joins its key. The quotes of a quoted name are gone by
        // now, so D."x ""y""" shows as D.x "y".
        return node.qualifier.isEmpty() ? node.name : node.qualifier + u'.' + node.name;
    default:
        break;
    }
    // Each operand is written by a call of its own, after one space. For a + b * c the outer call
    // writes "(+ a " and the inner one "(* b c)". A node without operands gives just its name in
    // parentheses, as "(call)" for COUNT( ).
    QString text = u'(' + Spelling.value(node.op);
    for (const NodePtr &arg : node.args)
        text += u' ' + tree(*arg);
    return text + u')';
}

QString repeated(const QString &piece, int count)
{
    // A list of count equal pieces joined with nothing between them; a count of 0 gives an empty
    // text.
    return QStringList(count, piece).join(QString());
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself
// but fills the table for the slot it is named after, which then runs once for every row. The two
// names must therefore stay paired. Test slots named evaluate and compareTexts hide the functions
// of the same name in Report, so code inside this class has to write Report:: to reach those.
class TestExpression : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Covers the language broadly, one row for each behaviour. Expected errors are whole messages,
    // so a change of wording in the parser or the evaluator must be made here too. Positions in
    // them count characters from 1, and a source that ends too early is reported one past its last
    // character: "1 +" has three, so the error is at 4.
    void evaluate_data()
    {
        // A row streams its values in the order the columns are added, and QFETCH later finds them
        // by these names, so names and types must match in both places.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("printed");   // "error" starts the text of a failing one

        QTest::newRow("whole number") << "42" << "42";
        // Source text writes decimals with a point, as the comma separates arguments; printing
        // follows Icelandic usage and gives a comma.
        QTest::newRow("decimal prints with a comma") << "2.5" << "2,5";
        QTest::newRow("string") << "'Síða'" << "Síða";
        QTest::newRow("string with doubled quote") << "'Jón''s'" << "Jón's";
        QTest::newRow("empty string") << "''" << "";

        QTest::newRow("precedence: * before +") << "1 + 2 * 3" << "7";
        QTest::newRow("parentheses") << "(1 + 2) * 3" << "9";
        QTest::newRow("left to right") << "10 - 4 - 3" << "3";
        QTest::newRow("division") << "7 / 2" << "3,5";
        QTest::newRow("mod") << "7 mod 3" << "1";
        QTest::newRow("unary minus") << "-a * b" << "-6";
        QTest::newRow("double minus") << "- -a" << "2";
        QTest::newRow("names") << "a * b + half" << "6,5";
        QTest::newRow("number text in arithmetic") << "digits * 2" << "84";
        QTest::newRow("null in arithmetic stays null") << "n * 2" << "";

        // + adds when both sides are numbers or texts that read as numbers (a field of a
        // text column), and joins when either side is a text that is not a number.
        QTest::newRow("+ joins text") << "'Síða ' + a" << "Síða 2";
        QTest::newRow("+ joins number and text") << "a + ' kr.'" << "2 kr.";
        QTest::newRow("+ adds a number text field") << "SQLQuery1.pcode + 1" << "102";
        QTest::newRow("+ adds two number texts") << "digits + SQLQuery1.pcode" << "143";
        QTest::newRow("+ adds a decimal-comma text") << "decimal + 1" << "3,5";
        QTest::newRow("+ joins a text that is no number") << "code + 1" << "IS-1011";
        // An exponent is not accepted in a text that is to be a number, so + joins here. The same
        // text under *, which has no joining to fall back on, is an error in a later row.
        QTest::newRow("+ joins an exponent, no number") << "'1e5' + 1" << "1e51";
        // An empty text is neither null nor a number, so + joins it and the result is the text
        // "2".
        QTest::newRow("+ joins an empty text") << "'' + a" << "2";
        QTest::newRow("+ of null and number is null") << "n + 1" << "";
        QTest::newRow("+ of null and text joins") << "n + 'x'" << "x";
        QTest::newRow("+ joins a text to a number text") << "'Nr. ' + SQLQuery1.pcode" << "Nr. 101";
        QTest::newRow("+ of date and number") << "d + 1" << "error: a number was expected";
        QTest::newRow("& joins anything") << "a & b" << "23";
        QTest::newRow("& with null") << "'x' & n & 'y'" << "xy";

        QTest::newRow("equal numbers") << "a = 2" << "True";
        QTest::newRow("not equal") << "a <> 2" << "False";
        QTest::newRow("less or equal") << "a <= b" << "True";
        QTest::newRow("greater") << "a > b" << "False";
        QTest::newRow("text compare") << "'abc' < 'abd'" << "True";
        QTest::newRow("number to number text") << "SQLQuery1.pcode = 101" << "True";
        // As texts '9' would come after '10', since 9 sorts after 1. When both sides read as
        // numbers they are compared by value, 9 < 10.
        QTest::newRow("number texts compare as numbers") << "'9' < '10'" << "True";
        QTest::newRow("number text to number") << "SQLQuery1.pcode > 20" << "True";
        QTest::newRow("texts by the Icelandic alphabet") << "'Öræfi' > 'Þórshöfn'" << "True";
        QTest::newRow("á between a and b") << "'Ás' > 'Au' and 'Ás' < 'Ba'" << "True";
        QTest::newRow("texts equal only when alike") << "'ás' = 'Ás'" << "False";
        // With a letter on the end neither side is a number, so the first characters decide: 9
        // comes after 1, and the comparison is False.
        QTest::newRow("text with digits is text") << "'9a' < '10a'" << "False";
        QTest::newRow("dates compare") << "d < t" << "True";
        QTest::newRow("and binds tighter than or") << "a = 1 or a = 2 and b = 3" << "True";
        QTest::newRow("not") << "not (a = 2)" << "False";
        QTest::newRow("keywords in any case") << "NOT a = 1 AND b = 3" << "True";

        QTest::newRow("IF true") << "IF(a < b, 'minna', 'meira')" << "minna";
        QTest::newRow("IF false") << "if(a > b, 'minna', 'meira')" << "meira";
        // The branch not taken divides by zero. The row passes only while IF leaves that branch
        // unevaluated, since evaluating it would throw.
        QTest::newRow("IF evaluates one branch") << "IF(a = 2, 'já', 1 / 0)" << "já";

        QTest::newRow("UpperCase folds Icelandic") << "UpperCase(s)" << "ÞÓRSHÖFN";
        QTest::newRow("LowerCase folds Icelandic") << "LowerCase('ÆÐÞÖÁÉÍÓÚÝ')" << "æðþöáéíóúý";
        QTest::newRow("Trim") << "Trim('  x  ')" << "x";
        QTest::newRow("Length counts letters") << "Length(s)" << "8";
        // Letters are counted as a reader sees them, not as stored: o and its combining accent are
        // one, f is the second.
        QTest::newRow("Length: a combining accent is no letter") << QString("Length('o\u0301f')") << "2";
        // This character takes two QChar units, a surrogate pair, but counts as one letter; x is
        // the second.
        QTest::newRow("Length: outside the basic plane") << QString("Length('\U0001F600x')") << "2";
        // Letter 1 is the surrogate pair, letter 2 is o with its accent. The copy is one letter
        // but two units long, so first and count cannot be used as offsets into the QString.
        QTest::newRow("Copy by letters") << QString("Copy('\U0001F600o\u0301f', 2, 1)") << QString("o\u0301");
        QTest::newRow("Copy") << "Copy(s, 2, 3)" << "órs";
        QTest::newRow("Copy past the end") << "Copy(s, 20, 3)" << "";
        // Plain texts take a shorter way than texts with accents or joined letters; the
        // two must count alike.
        QTest::newRow("Length: CR LF is one letter") << QString("Length('a\r\nb')") << "3";
        // A first below 1 starts at the first letter and does not shorten the count: 0 and 2 give
        // two letters, not one.
        QTest::newRow("Copy from before the first letter") << "Copy('abcd', 0, 2)" << "ab";
        // Both numbers lose their fractions before use, without rounding: 2.7 becomes 2 and 1.9
        // becomes 1, so one letter from the second, b. Rounding would give 3 and 2, and so "cd".
        QTest::newRow("Copy, fractions cut") << "Copy('abcd', 2.7, 1.9)" << "b";
        QTest::newRow("Copy, fractions cut, accented") << QString("Copy('ao\u0301cd', 2.7, 1.9)") << QString("o\u0301");
        // The letters are a, CR LF and b. Two of them from the second take three characters, as
        // the line break is not split.
        QTest::newRow("Copy over CR LF") << QString("Copy('a\r\nb', 2, 2)") << QString("\r\nb");
        QTest::newRow("Str") << "Str(half)" << "0,5";
        QTest::newRow("Round") << "Round(2.5)" << "3";
        QTest::newRow("Round to digits") << "Round(3.14159, 2)" << "3,14";
        // The pattern is written with a comma for grouping and a point for decimals, whatever is
        // printed. The output swaps them, and the third decimal is rounded off: .891 becomes ,89.
        QTest::newRow("FormatFloat grouping and decimals") << "FormatFloat('#,##0.00', 1234567.891)" << "1.234.567,89";
        QTest::newRow("FormatFloat optional decimals") << "FormatFloat('0.##', 2.5)" << "2,5";
        // Each 0 is a place that is filled even when the number has no digit for it, so 7 becomes
        // 007; the text after the places is printed as it stands.
        QTest::newRow("FormatFloat padding and text") << "FormatFloat('000 kr.', 7)" << "007 kr.";
        QTest::newRow("FormatFloat negative") << "FormatFloat('#,##0', -1234)" << "-1.234";
        QTest::newRow("FormatFloat of null") << "FormatFloat('0', n)" << "";
        // In these patterns mm is the month and nn the minute: here 12 and 07.
        QTest::newRow("FormatDateTime") << "FormatDateTime('dd.mm.yyyy hh:nn', t)" << "24.12.2024 09:07";
        QTest::newRow("FormatDateTime month name") << "FormatDateTime('d. mmmm yyyy', d)" << "5. mars 2024";
        // Quotes in the pattern keep their contents from being read as date codes.
        QTest::newRow("FormatDateTime quoted text") << "FormatDateTime('\"kl.\" h', t)" << "kl. 9";
        QTest::newRow("date prints Icelandic") << "d" << "05.03.2024";
        // A date printed once is still a date: it compares and formats as one.
        QTest::newRow("printed date") << "printedDate" << "05.03.2024";
        QTest::newRow("printed time joined") << "'kl. ' + printedTime" << "kl. 09:07:03";
        QTest::newRow("printed date compares as a date") << "printedDate < t" << "True";
        QTest::newRow("printed date formatted anew") << "FormatDateTime('d. mmmm', printedDate)" << "5. mars";
        QTest::newRow("function names in any case") << "uppercase('á')" << "Á";

        QTest::newRow("qualified name") << "SQLQuery1.pcode" << "101";
        QTest::newRow("quoted field name") << "Datasource1.\"name with space\"" << "Staður";

        QTest::newRow("SUM") << "SUM(a)" << "12";
        QTest::newRow("COUNT leaves nulls out") << "COUNT(a)" << "3";
        QTest::newRow("AVG") << "AVG(a)" << "4";
        QTest::newRow("MIN") << "MIN(a)" << "1";
        QTest::newRow("MAX in arithmetic") << "MAX(a) * 2" << "14";

        // The page count is known only when the last page is formed: printed, joined to
        // text, or nothing.
        QTest::newRow("TotalPages printed") << "TotalPages" << "{TotalPages}";
        QTest::newRow("TotalPages joined with &") << "'af ' & TotalPages" << "af {TotalPages}";
        QTest::newRow("TotalPages joined with +") << "'af ' + TotalPages" << "af {TotalPages}";
        QTest::newRow("TotalPages + 1") << "TotalPages + 1" << "error: TotalPages can only be printed, not computed with";
        QTest::newRow("TotalPages + a number text") << "SQLQuery1.pcode + TotalPages" << "error: TotalPages can only be printed, not computed with";
        QTest::newRow("TotalPages * 2") << "TotalPages * 2" << "error: TotalPages can only be printed, not computed with";
        QTest::newRow("TotalPages compared") << "IF(a = TotalPages, 'x', 'y')" << "error: TotalPages can only be printed, not computed with";
        // The number of digits in the page count is not known yet, so the length of a text holding
        // it cannot be given and is an error instead of a guess.
        QTest::newRow("TotalPages counted") << "Length('af ' & TotalPages)" << "error: TotalPages can only be printed, not computed with";
        QTest::newRow("TotalPages in upper case keeps its place") << "UpperCase('af ' & TotalPages & ' s')" << "AF {TotalPages} S";
        // The joined text is " af " and " " with the fill between them at 4. Trimming drops the
        // first space, which moves the fill to 3, and the last one. The space just before the fill
        // stays, because the page count will follow it.
        QTest::newRow("TotalPages trimmed keeps its place") << "Trim(' af ' & TotalPages & ' ')" << "af {TotalPages}";
        QTest::newRow("a text holding noncharacters prints as it is") << "marked" << "ab\uFDD0c\uFDD1""0\uFDD2";
        QTest::newRow("Copy over a text holding noncharacters") << "Copy(marked, 1, 3)" << "ab\uFDD0";
        // The letters are a, b, U+FDD0, c, U+FDD1, 0 and U+FDD2. Each noncharacter counts as one
        // like any other, even though the text looks much like one with places to fill.
        QTest::newRow("Length of a text holding noncharacters") << "Length(marked)" << "7";
        QTest::newRow("a text holding noncharacters joined") << "marked + ' ' + TotalPages" << "ab\uFDD0c\uFDD1""0\uFDD2 {TotalPages}";
        QTest::newRow("TotalPages formatted") << "FormatFloat('0', TotalPages)" << "error: TotalPages can only be printed, not computed with";

        QTest::newRow("unknown name") << "nafn" << "error: unknown name nafn";
        QTest::newRow("division by zero") << "a / 0" << "error: division by zero";
        QTest::newRow("text that is no number") << "s * 2" << "error: 'þórshöfn' is not a number";
        QTest::newRow("exponent is no number") << "'1e5' * 2" << "error: '1e5' is not a number";
        QTest::newRow("infinity is no number") << "'inf' * 2" << "error: 'inf' is not a number";
        // A text that is written as a number is one, however long: adding to it is no
        // join, and a number that does not fit is an error, never a nearby number.
        QTest::newRow("too many digits for a number") << QString("'" + QString(400, u'9') + "' + 1")
                                                       << QString("error: '" + QString(400, u'9') + "' has more digits than a number holds");
        QTest::newRow("IF on text") << "IF('x', 1, 2)" << "error: a condition was expected";
        QTest::newRow("FormatDateTime of a number") << "FormatDateTime('yyyy', a)" << "error: FormatDateTime needs a date or time";
        QTest::newRow("missing operand") << "1 +" << "error: expression ends too early at position 4";
        QTest::newRow("missing parenthesis") << "(1 + 2" << "error: missing ) at position 7";
        // The name is checked as soon as its opening parenthesis is read, so the position is that
        // of the first argument, 5, not that of the name.
        QTest::newRow("unknown function") << "Foo(1)" << "error: unknown function Foo at position 5";
        // Arguments can be counted only once the call is closed, so the error stands just past the
        // closing parenthesis: the call has 8 characters, the position is 9.
        QTest::newRow("wrong argument count") << "IF(1, 2)" << "error: IF takes 3 to 3 arguments at position 9";
        // Also reported after the outer call is closed: 12 characters, position 13.
        QTest::newRow("aggregate in aggregate") << "SUM(COUNT())" << "error: an aggregate inside an aggregate at position 13";
        QTest::newRow("unterminated string") << "'abc" << "error: missing closing ' at position 5";
        QTest::newRow("trailing junk") << "1 2" << "error: unexpected '2' at position 3";
        // Each parenthesis costs two of the 64 levels.
        // 1+1+...+1: the 513th operand, at character 1025, is one too many.
        QTest::newRow("too long a chain") << QStringList(600, QStringLiteral("1")).join(u'+') << "error: expression too long at position 1025";
        // The same position as for 32 parentheses in parse_data: reading stops where the limit is
        // passed, however many more follow.
        QTest::newRow("nested too deeply") << QString(200, u'(') + "1" + QString(200, u')') << "error: expression nested too deeply at position 33";
    }

    // Kept to one comparison of whole texts; run() sits outside the class and can therefore still
    // call Report's evaluate by its short name.
    void evaluate()
    {
        QFETCH(QString, source);
        QFETCH(QString, printed);
        QCOMPARE(run(source), printed);
    }

    // Amounts as a bookkeeper writes them: exact sums, differences, products, remainders
    // and comparisons; quotients to 34 digits, printed to 15; rounding half away from
    // zero on the decimal value; never an exponent; and an error where a result does
    // not fit, never a nearby number.
    void exactAmounts_data()
    {
        // Same columns as evaluate_data, but the rows look at digits: each is chosen so that
        // arithmetic in doubles, 64-bit integers or rounding twice would be likely to show.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("printed");

        QTest::newRow("0.1 + 0.2") << "0.1 + 0.2" << "0,3";
        // Compared, not only printed, because printing few enough digits would hide a small error.
        // In binary doubles this comparison is False.
        QTest::newRow("0.1 + 0.2 = 0.3") << "0.1 + 0.2 = 0.3" << "True";
        // Doubles leave a remainder of about -0.00000000000000003 here.
        QTest::newRow("0.3 - 0.1 - 0.2 is zero") << "0.3 - 0.1 - 0.2" << "0";
        QTest::newRow("trailing zeros dropped") << "0.10 + 0.20" << "0,3";
        QTest::newRow("negative amounts") << "-0.1 - 0.2" << "-0,3";
        QTest::newRow("a negative sum back to zero prints no sign") << "-0.5 + 0.5" << "0";
        QTest::newRow("a line total") << "12 * 1.2" << "14,4";
        // Digits multiply as whole numbers and the decimal places add up: 61969 * 12 = 743628 with
        // 3 + 1 places, which is 74.3628.
        QTest::newRow("a product of decimals") << "61.969 * 1.2" << "74,3628";
        QTest::newRow("a negative line total") << "-19.99 * 3" << "-59,97";
        QTest::newRow("decimals multiply exactly") << "0.1 * 0.1 * 0.1" << "0,001";
        QTest::newRow("texts that are numbers add exactly") << "'0.1' + '0,2'" << "0,3";
        QTest::newRow("a decimal text compares by value") << "'0.30' = 0.3" << "True";
        QTest::newRow("1.0 = 1") << "1.0 = 1" << "True";

        // Whole numbers print all their digits, past what a double holds and past 64 bits.
        QTest::newRow("three 999999999999999") << "999999999999999 * 3" << "2999999999999997";
        // The first whole number that a double cannot hold; it would turn into the even
        // 9007199254740992.
        QTest::newRow("2^53 + 1 stays odd") << "9007199254740993 + 0" << "9007199254740993";
        // Twice the largest unsigned 64-bit number.
        QTest::newRow("past 64 bits") << "18446744073709551615 + 18446744073709551615" << "36893488147419103230";
        QTest::newRow("28 digits") << "1234567890123456789012345678 + 1" << "1234567890123456789012345679";
        QTest::newRow("28 digits, 10 of them decimals") << "123456789012345678.0123456789 - 0.0123456789" << "123456789012345678";
        QTest::newRow("38 digits, the most a number has") << "99999999999999999999999999999999999999 - 1" << "99999999999999999999999999999999999998";
        QTest::newRow("29 digits compare") << "12345678901234567890123456789 < 12345678901234567890123456790" << "True";
        QTest::newRow("18 digits after the point compare") << "0.000000000000000001 > 0" << "True";
        QTest::newRow("a small decimal prints no exponent") << "0.0000001 * 1" << "0,0000001";

        // A quotient is rounded: to 34 digits, printed to 15 as before, and its whole
        // part always in full.
        QTest::newRow("1/3") << "1 / 3" << "0,333333333333333";
        QTest::newRow("2/3 rounds up") << "2 / 3" << "0,666666666666667";
        QTest::newRow("-2/3 rounds away from zero") << "-2 / 3" << "-0,666666666666667";
        QTest::newRow("an exact quotient") << "1 / 4" << "0,25";
        QTest::newRow("division by a decimal") << "10 / 0.25" << "40";
        QTest::newRow("division of decimals") << "7.5 / 2.5" << "3";
        QTest::newRow("a small quotient, no exponent") << "1 / 3000" << "0,000333333333333333";
        // The whole part alone has more than 15 digits. It is still printed in full, and no
        // decimals follow it.
        QTest::newRow("a wide quotient's whole part in full") << "10000000000000000000000 / 3" << "3333333333333333333333";
        // A third kept to 34 digits and multiplied by 3 is 0.999... with 34 nines. It prints as 1
        // because the product still counts as coming from a quotient and so is rounded to 15
        // digits.
        QTest::newRow("computed from a quotient, printed as one") << "1 / 3 * 3" << "1";
        // The literal has fewer threes than the quotient keeps, so the quotient is the greater.
        // Rounded to the 15 digits that are printed it would be the smaller one.
        QTest::newRow("a quotient compared by its 34 digits") << "1 / 3 > 0.333333333333333333333333333333333" << "True";
        QTest::newRow("division by zero as a decimal") << "1 / 0.00" << "error: division by zero";

        // mod keeps the dividend's sign, as before.
        QTest::newRow("mod of decimals") << "7.5 mod 2" << "1,5";
        // -7.5 is -3 * 2 - 1.5: the quotient is cut toward zero, which leaves the remainder with
        // the dividend's sign.
        QTest::newRow("mod of a negative decimal") << "-7.5 mod 2" << "-1,5";
        // 7.5 is -3 * -2 + 1.5, so the sign of the divisor does not reach the result.
        QTest::newRow("mod by a negative decimal") << "7.5 mod -2" << "1,5";
        // 10.25 is 102 * 0.1 + 0.05, exact because a tenth is held as a decimal. In doubles even
        // the next row, 0.3 mod 0.1, leaves nearly a whole tenth.
        QTest::newRow("mod by a tenth") << "10.25 mod 0.1" << "0,05";
        QTest::newRow("mod leaving nothing") << "0.3 mod 0.1" << "0";
        QTest::newRow("mod by zero") << "1 mod 0.0" << "error: division by zero";

        // Halves at every position go away from zero.
        QTest::newRow("Round(1.005, 2)") << "Round(1.005, 2)" << "1,01";
        // As a double 0.285 lies slightly below the half and would round down to 0.28; 2.675
        // further down behaves the same way.
        QTest::newRow("Round(0.285, 2)") << "Round(0.285, 2)" << "0,29";
        QTest::newRow("Round(-1.005, 2)") << "Round(-1.005, 2)" << "-1,01";
        QTest::newRow("Round(2.675, 2)") << "Round(2.675, 2)" << "2,68";
        QTest::newRow("Round(0.5)") << "Round(0.5)" << "1";
        QTest::newRow("Round(-2.5)") << "Round(-2.5)" << "-3";
        QTest::newRow("Round(0.05, 1)") << "Round(0.05, 1)" << "0,1";
        QTest::newRow("Round(0.0005, 3)") << "Round(0.0005, 3)" << "0,001";
        QTest::newRow("Round(0.00000000000000000005, 19)") << "Round(0.00000000000000000005, 19)" << "0,0000000000000000001";
        // Just under the half, so it goes down to 1.00, printed as 1. Shortening the value first,
        // even to a double's precision, would make it 1.005 and give 1.01.
        QTest::newRow("Round just below a half") << "Round(1.00499999999999999999, 2)" << "1";
        // The result is zero, and zero has no sign, though the value rounded was negative.
        QTest::newRow("Round to nothing prints no sign") << "Round(-0.0049, 2)" << "0";
        QTest::newRow("Round to more decimals than there are") << "Round(1.5, 4)" << "1,5";
        QTest::newRow("Round of a quotient") << "Round(2 / 3, 2)" << "0,67";
        QTest::newRow("Round past 64 bits") << "Round(12345678901234567890.5)" << "12345678901234567891";
        QTest::newRow("FormatFloat('0.00', 1.005)") << "FormatFloat('0.00', 1.005)" << "1,01";
        QTest::newRow("FormatFloat('#,##0.00', 1.115)") << "FormatFloat('#,##0.00', 1.115)" << "1,12";
        QTest::newRow("FormatFloat of a negative half") << "FormatFloat('#,##0.00', -1.115)" << "-1,12";
        // The sign is decided after rounding: -0.004 becomes zero at two decimals, so no minus is
        // printed in front of 0,00.
        QTest::newRow("FormatFloat to zero prints no sign") << "FormatFloat('0.00', -0.004)" << "0,00";
        QTest::newRow("FormatFloat pads decimals") << "FormatFloat('0.000', 2.5)" << "2,500";
        QTest::newRow("FormatFloat past 64 bits") << "FormatFloat('#,##0.00', 1234567890123456789.125)" << "1.234.567.890.123.456.789,13";

        // What does not fit is an error.
        QTest::newRow("a sum past 38 digits") << "99999999999999999999999999999999999999 + 1" << "error: the result has more than 38 digits";
        // Ten to the 19th times itself is ten to the 38th, a 1 with 38 zeros and so 39 digits, one
        // more than fits.
        QTest::newRow("a product past 38 digits") << "10000000000000000000 * 10000000000000000000" << "error: the result has more than 38 digits";
        // Both operands fit by themselves. Their sum needs one digit before the point and 40 after
        // it, and it is refused rather than rounded back to 1.
        QTest::newRow("a sum needing 41 digits") << "1 + 0.0000000000000000000000000000000000000001" << "error: the result has more than 38 digits";
        // Found by the parser, which is why this message has a position, that of the number's
        // first digit, while the errors from arithmetic have none.
        QTest::newRow("a literal of 39 digits") << "999999999999999999999999999999999999999" << "error: a number of more than 38 digits at position 1";
        QTest::newRow("zeros after the point do not count") << "1.000000000000000000000000000000000000000000 * 2" << "2";
    }

    // Works as evaluate() does, on a table of its own.
    void exactAmounts()
    {
        QFETCH(QString, source);
        QFETCH(QString, printed);
        QCOMPARE(run(source), printed);
    }

    // Totals over amounts, given as numbers and again as texts (a field of a text
    // column): the same sum either way, exact however many rows. MIN and MAX give the
    // value they found, so a text as it is written.
    void totals_data()
    {
        // The enum travels as an int and is cast back to Function in totals().
        QTest::addColumn<int>("function");
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("printedFromTexts");

        // A list of count copies of one amount, for totals over many equal rows.
        const auto times = [](int count, const char *amount) { return QStringList(count, QString::fromLatin1(amount)); };
        // Adds one row. Leaving out fromTexts gives a null QString, which means that texts print
        // the same as numbers. An empty printed means that the amounts cannot be given as numbers
        // at all, and totals() then skips those ways. Null and empty are kept apart here, so ""
        // must not be passed for fromTexts to mean "the same".
        const auto row = [](const char *name, Function function, const QStringList &amounts, const QString &printed,
                            const QString &fromTexts = QString()) {
            QTest::newRow(name) << int(function) << amounts << printed << (fromTexts.isNull() ? printed : fromTexts);
        };
        row("SUM of a thousand 0.1", Function::Sum, times(1000, "0.1"), "100");
        row("AVG of a thousand 0.1", Function::Avg, times(1000, "0.1"), "0,1");
        row("SUM of three 999999999999999", Function::Sum, times(3, "999999999999999"), "2999999999999997");
        // 7 * (2^63 - 1): each amount fits in a signed 64-bit number, but the sum passes that
        // range at the second one.
        row("SUM past 64 bits", Function::Sum, times(7, "9223372036854775807"), "64563604257983430649");
        row("SUM of amounts and refunds", Function::Sum, {"19.99", "-19.99", "0.01", "1234.5"}, "1234,51");
        // 4 / 3 is a quotient, so it prints 15 digits: the 1 and 14 threes.
        row("AVG rounded, printed to 15 digits", Function::Avg, {"1", "1", "2"}, "1,33333333333333");
        row("MIN of decimals", Function::Min, {"0.30", "-1.5", "0.3"}, "-1,5", "-1.5");
        // 0.30 and 0.3 are equal in value and the later one does not replace the first. As a text
        // the answer is therefore 0.30 with its zero; as a number it prints 0,3.
        row("MAX of equal decimals: the first", Function::Max, {"0.30", "-1.5", "0.3"}, "0,3", "0.30");
        // Sorted as texts, 10 would come before 9.99, and -0.49 before -0.5. By value -0.5 is the
        // least.
        row("MIN by value, not by text", Function::Min, {"10", "9.99", "-0.5", "-0.49"}, "-0,5", "-0.5");
        row("SUM past 38 digits", Function::Sum, times(2, "99999999999999999999999999999999999999"),
            "error: the result has more than 38 digits");
        // The second amount takes the sum to 2^63, just past a signed 64-bit number, and the third
        // brings it back to 1. With the 0.5 the result is 1.5, so passing the limit on the way
        // must lose nothing.
        row("SUM past 64 bits and back", Function::Sum, {"9223372036854775807", "1", "-9223372036854775807", "0.5"}, "1,5");
        row("MAX of wide and small", Function::Max, {"-1", "123456789012345678901234567890", "7"},
            "123456789012345678901234567890");
        row("MIN of texts kept as written", Function::Min, {"12.50", "-0,01", "3"}, "-0,01", "-0,01");
        row("COUNT of amounts", Function::Count, {"0", "-1.5", "2"}, "3");
        // Texts only (no number to give): a text that is no number is compared as text,
        // and so are the numbers after it that are compared with it.
        row("MIN of a text among amounts", Function::Min, {"5", "abc", "-1"}, "", "-1");
        // abc comes after 5 because digits sort before letters, and 70 is then compared with abc
        // as text and stays behind it.
        row("MAX of a text among amounts", Function::Max, {"5", "abc", "70"}, "", "abc");
        row("SUM of a text that is no number", Function::Sum, {"5", "abc"}, "", "error: 'abc' is not a number");
    }

    // Each way a total is given its amounts: as numbers and as texts through add(), and
    // as a total over a field gives them, through addNumber() where the field reads as a
    // number (its text held by a block, for a text column) and add() where it does not.
    // The two ways over a field must give what add() alone gives.
    void totals()
    {
        QFETCH(int, function);
        QFETCH(QStringList, amounts);
        QFETCH(QString, printed);
        QFETCH(QString, printedFromTexts);
        // The failure message gives the way as a number, in this order from 0: Numbers, Texts,
        // FieldNumbers, FieldTexts.
        enum Way { Numbers, Texts, FieldNumbers, FieldTexts };
        for (const Way way : {Numbers, Texts, FieldNumbers, FieldTexts}) {
            const bool asText = way == Texts || way == FieldTexts;
            if (!asText && printed.isEmpty())
                continue;   // no number to give
            // A new accumulator for each way, so that the four results are independent and can be
            // held against the same expected text.
            Accumulator accumulator{Function(function)};
            QString result;
            // Covers adding as well as asking for the result, since an amount may be refused at
            // once or a total be found too wide later; either error counts as the printed result.
            try {
                for (const QString &amount : amounts) {
                    const QByteArray utf8 = amount.toUtf8();
                    const std::optional<DecimalRead> read = numberInUtf8(utf8);
                    const bool number = read && read->reading == DecimalRead::Reading::Number;
                    // Made in every way, because both field ways fall back to add() with it. The
                    // reading status is not checked for numbers: rows with amounts that are no
                    // number have an empty printed and were skipped above.
                    const Value value = asText ? Value::ofText(amount) : Value::ofNumber(Decimal::fromText(amount.toStdU16String()).value);
                    // False from addNumber() means that the amount was not taken, and it then goes
                    // to add() below. Each amount is thus counted once, by one of the two.
                    if (way == FieldNumbers && number && accumulator.addNumber(read->value))
                        continue;
                    if (way == FieldTexts && number) {
                        // The text is given in memory that can be shared, since MIN and MAX have
                        // to give their text as written after this turn of the loop, when utf8 is
                        // gone. The view points into the block, not into utf8. The array is made
                        // as plain char and only held as const, so writing through the cast is
                        // allowed.
                        std::shared_ptr<const char[]> block(new char[size_t(utf8.size())]);
                        std::memcpy(const_cast<char *>(block.get()), utf8.constData(), size_t(utf8.size()));
                        if (accumulator.addNumber(read->value, &block, QByteArrayView(block.get(), utf8.size())))
                            continue;
                    }
                    accumulator.add(value);
                }
                result = accumulator.result().toText();
            } catch (const EvalError &error) {
                result = QStringLiteral("error: ") + error.message();
            }
            // Ends the row at the first way that differs; the message tells which way it was and
            // what it gave.
            QVERIFY2(result == (asText ? printedFromTexts : printed), qPrintable(QStringLiteral("way %1: %2").arg(way).arg(result)));
        }
    }

    // A text column's amount read from its UTF-8, as totals over a field read it on every
    // row, is what numberInText reads in the text, digits and scale alike; a text that may
    // begin or end with a space beyond ASCII is left to numberInText.
    void numberInUtf8MatchesNumberInText_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        // Says whether the bytes alone are enough for an answer, not whether the answer is a
        // number: "12a" and the empty text are true here, because they can be judged without
        // decoding.
        QTest::addColumn<bool>("fromBytes");
        QTest::newRow("an amount") << QByteArray("12.50") << true;
        QTest::newRow("a refund with a comma") << QByteArray("-0,01") << true;
        QTest::newRow("a plus sign") << QByteArray("+3") << true;
        QTest::newRow("ASCII spaces about it") << QByteArray(" \t7\v\f\r\n") << true;
        QTest::newRow("a space inside") << QByteArray("1 000") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("spaces only") << QByteArray("  ") << true;
        QTest::newRow("a sign alone") << QByteArray("-") << true;
        QTest::newRow("an exponent") << QByteArray("1e5") << true;
        // 2^64, one more than an unsigned 64-bit number holds.
        QTest::newRow("past 64 bits") << QByteArray("18446744073709551616") << true;
        QTest::newRow("38 digits") << QByteArray("-1234567890123456789012345678.901234567") << true;
        QTest::newRow("more digits than a number holds") << QByteArray(40, '9') << true;
        QTest::newRow("a letter") << QByteArray("12a") << true;
        // The literal is written in two pieces because a hex escape takes in every hex digit that
        // follows, and \xff2 would be read as one escape. A bad byte between ASCII ends does not
        // keep the bytes from being judged.
        QTest::newRow("invalid UTF-8 inside") << QByteArray("1\xff" "2") << true;
        QTest::newRow("a no-break space after") << QByteArray("12\xc2\xa0") << false;
        QTest::newRow("an em space before") << QByteArray("\xe2\x80\x83" "12") << false;
        // Þ is no space, but the first byte is beyond ASCII, and that is enough to leave the text
        // to the general reader.
        QTest::newRow("an Icelandic letter first") << QString("Þ1").toUtf8() << false;
        QTest::newRow("a letter cut short at the end") << QByteArray("1\xc3") << false;
    }

    void numberInUtf8MatchesNumberInText()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, fromBytes);
        const std::optional<DecimalRead> bytes = numberInUtf8(utf8);
        // Whether there is an answer is checked first; without one there is nothing to compare,
        // and the row ends.
        QCOMPARE(bytes.has_value(), fromBytes);
        if (!bytes)
            return;
        const DecimalRead text = numberInText(QString::fromUtf8(utf8));
        QCOMPARE(bytes->reading, text.reading);
        QCOMPARE(bytes->value.compare(text.value), 0);
        // Equal value does not mean equal digits: 12.5 and 12.50 are one value at two scales, so
        // the scale is compared for itself.
        QCOMPARE(bytes->value.scale(), text.value.scale());
    }

    // Copy worked out on a text's UTF-8, as group keys are read from the query's rows,
    // gives what Copy gives wherever it gives anything, for every first and count; and
    // it gives something for codes and Icelandic names, nothing where a letter may join
    // the next.
    void copyOfUtf8MatchesCopy_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("firstTwoFromBytes");   // Copy(text, 1, 2)
        QTest::newRow("a code") << QByteArray("101") << true;
        QTest::newRow("Icelandic letters") << QString("Þórshöfn").toUtf8() << true;
        QTest::newRow("empty") << QByteArray() << true;
        // The second letter is o with a combining accent, so the byte after the o belongs to it.
        // Counting code points would cut the letter in two.
        QTest::newRow("a mark on the second letter") << QString("ao\u0301cd").toUtf8() << false;
        QTest::newRow("a mark on the last letter of the copy") << QString("ab\u0301c").toUtf8() << false;
        // The copy ends at b and the next character, c, is a plain letter that cannot join it. The
        // accent sits on c and does not matter.
        QTest::newRow("a mark after the copy") << QString("abc\u0301").toUtf8() << true;
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << false;
        // The first character takes four bytes in UTF-8 and two units in a QString.
        QTest::newRow("outside the first plane") << QString("\U0001F600ab").toUtf8() << false;
        QTest::newRow("a noncharacter after the copy") << QString(QStringLiteral("abc\uFDD0")).toUtf8() << true;
        QTest::newRow("a noncharacter in the copy") << QString(QStringLiteral("a\uFDD0")).toUtf8() << false;
        QTest::newRow("invalid UTF-8 next to the copy") << QByteArray("ab\xff") << false;
        // Together with the row before it, this marks how far the text matters: a bad byte right
        // after the copy prevents an answer, one more letter between them allows it.
        QTest::newRow("invalid UTF-8 after the copy") << QByteArray("abc\xff") << true;
        QTest::newRow("a letter cut short") << QByteArray("a\xc3") << false;
    }

    void copyOfUtf8MatchesCopy()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, firstTwoFromBytes);
        // Only this one pair of first and count has a fixed expectation of an answer. For the
        // pairs below, no answer is accepted and a wrong one is not.
        QCOMPARE(copyOfUtf8(utf8, 1, 2).has_value(), firstTwoFromBytes);
        // Gives the row's text for whatever name is asked, so the x in the expression below stands
        // for it. Totals are not used here, and a null answers them.
        struct OneText : EvalContext
        {
            Value text;
            Value name(const Node &) override { return text; }
            Value aggregate(const Node &) override { return {}; }
        } context;
        // Decoding puts U+FFFD in place of invalid bytes. The bytes copied are decoded the same
        // way before they are compared, so both sides show the same characters.
        context.text = Value::ofText(QString::fromUtf8(utf8));
        // Seven values of first and six of count, 42 pairs for each text. They include starts
        // before the first letter and past the end, negative and zero counts, and a count far
        // longer than any of the texts.
        for (const qsizetype first : {-1, 0, 1, 2, 3, 4, 9}) {
            for (const qsizetype count : {-1, 0, 1, 2, 3, 1000000000}) {
                const std::optional<QByteArrayView> bytes = copyOfUtf8(utf8, first, count);
                if (!bytes)
                    continue;
                SlotCounter slots;
                qsizetype pos = 0;
                const NodePtr copy = parseExpression(QStringLiteral("Copy(x, %1, %2)").arg(first).arg(count), pos, slots);
                QString general;
                try {
                    // Written with Report:: because the test slot evaluate() hides the function
                    // here.
                    general = Report::evaluate(*copy, context).text();
                } catch (const EvalError &error) {
                    // Kept as text, so that an error from Copy shows as a difference from the
                    // bytes instead of ending the test with an exception.
                    general = QStringLiteral("error: ") + error.message();
                }
                QVERIFY2(QString::fromUtf8(*bytes) == general,
                         qPrintable(QStringLiteral("Copy(x, %1, %2)").arg(first).arg(count)));
            }
        }
    }

    // How operators group, where words are operators and where names, and where an
    // error is reported: what the parser decides before anything is evaluated.
    void parse_data()
    {
        // Operators from the loosest to the tightest, as the rows show: or, and, not, the
        // comparisons, &, then + and -, then * / and mod, and the minus sign in front of an
        // operand.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("parsed");

        // Each pair of neighbouring levels, both ways round, loosest first.
        QTest::newRow("and inside or") << "a or b and c" << "(or a (and b c))";
        QTest::newRow("and before or") << "a and b or c" << "(or (and a b) c)";
        QTest::newRow("not takes one operand of and") << "not a and b" << "(and (not a) b)";
        QTest::newRow("not after and") << "a and not b" << "(and a (not b))";
        QTest::newRow("not takes a whole comparison") << "not a = b" << "(not (= a b))";
        QTest::newRow("& inside a comparison, right") << "a = b & c" << "(= a (& b c))";
        QTest::newRow("& inside a comparison, left") << "a & b <> c" << "(<> (& a b) c)";
        QTest::newRow("+ inside &, right") << "a & b + c" << "(& a (+ b c))";
        QTest::newRow("+ inside &, left") << "a - b & c" << "(& (- a b) c)";
        QTest::newRow("* inside +, right") << "a + b * c" << "(+ a (* b c))";
        QTest::newRow("mod inside -, left") << "a mod b - c" << "(- (mod a b) c)";
        QTest::newRow("minus inside *, left") << "-a * b" << "(* (neg a) b)";
        QTest::newRow("minus inside /, right") << "a / -b" << "(/ a (neg b))";
        QTest::newRow("parentheses group") << "(a or b) and c" << "(and (or a b) c)";

        // Every binary level but the comparisons groups from the left.
        QTest::newRow("or from the left") << "a or b or c" << "(or (or a b) c)";
        QTest::newRow("and from the left") << "a and b and c" << "(and (and a b) c)";
        QTest::newRow("& from the left") << "a & b & c" << "(& (& a b) c)";
        QTest::newRow("+ - from the left") << "a - b + c - d" << "(- (+ (- a b) c) d)";
        QTest::newRow("* / mod from the left") << "a / b * c mod d" << "(mod (* (/ a b) c) d)";
        QTest::newRow("prefix operators repeat") << "not not - -a" << "(not (not (neg (neg a))))";
        // A comparison takes one operator and stops, so the second = is left over and is reported
        // as something unexpected, here at character 7.
        QTest::newRow("one comparison only") << "a = b = c" << "error: unexpected '=' at position 7";
        QTest::newRow("one comparison under and") << "a and b < c > d" << "error: unexpected '>' at position 13";
        QTest::newRow("one comparison under not") << "not a >= b <= c" << "error: unexpected '<' at position 12";
        QTest::newRow("a compared comparison in parentheses") << "(a = b) = c" << "(= (= a b) c)";
        QTest::newRow("two-character comparisons") << "a<>b or a<=b or a>=b" << "(or (or (<> a b) (<= a b)) (>= a b))";
        QTest::newRow("comparison, then minus") << "a<=-b" << "(<= a (neg b))";
        // = is read alone, since =< is no operator. An operand should follow, and < cannot start
        // one.
        QTest::newRow("reversed comparison") << "a =< b" << "error: unexpected '<' at position 4";

        // Words are operators only whole and only where an operator may stand.
        QTest::newRow("words in other words are names") << "order or modest" << "(or order modest)";
        QTest::newRow("words in any case") << "a MOD b OR NOT c" << "(or (mod a b) (not c))";
        QTest::newRow("mod right after a number") << "7mod 2" << "(mod 7 2)";
        // The word not is an operator only at the level above comparisons. The right side of = is
        // read at a tighter level, where the word can only be a name.
        QTest::newRow("not is a name after =") << "a = not" << "(= a not)";
        // Here too not is taken as a name, which completes the comparison, and b at character 9 is
        // left over.
        QTest::newRow("not after = is no operator") << "a = not b" << "error: unexpected 'b' at position 9";
        QTest::newRow("a call with space before (") << "IF (a, 'x', 2.5)" << "(call a 'x' 2,5)";
        QTest::newRow("a call of no arguments") << "COUNT( )" << "(call)";
        QTest::newRow("space before a qualifier's dot") << "SQLQuery1 .pcode" << "SQLQuery1.pcode";
        // A space may stand before the dot but not after it: the name is expected right behind the
        // dot, at character 11.
        QTest::newRow("no space after the dot") << "SQLQuery1. pcode" << "error: name expected at position 11";
        // A quoted name cannot be a qualifier, so the dot after it, at character 5, belongs to
        // nothing.
        QTest::newRow("a quoted name ends at its quote") << "\"a\" .b" << "error: unexpected '.' at position 5";
        QTest::newRow("quoted name after the dot") << "D.\"x \"\"y\"\"\"" << "D.x \"y\"";
        QTest::newRow("empty quoted name") << "D.\"\"" << "error: empty name at position 5";
        // The number ends as 1 when no digit follows the point, and the point itself is then
        // unexpected.
        QTest::newRow("a number's point needs a digit") << "1.x" << "error: unexpected '.' at position 2";

        // Errors point at what is wrong, past any space before it.
        QTest::newRow("operand missing after space") << "1 +  " << "error: expression ends too early at position 6";
        QTest::newRow(") missing after space") << "(1 + 2  " << "error: missing ) at position 9";
        QTest::newRow(") missing after arguments") << "IF(a, b " << "error: missing ) after the arguments of IF at position 9";
        QTest::newRow("function name as written") << "if(1, 2)" << "error: if takes 3 to 3 arguments at position 9";
        QTest::newRow("unclosed quoted name") << "a + \"b" << "error: missing closing \" at position 7";
        QTest::newRow("stray )") << "1 ) " << "error: unexpected ')' at position 3";
        // The unclosed text at the end is not reported, since the parenthesis at character 6
        // already failed.
        QTest::newRow("first error wins") << "(1 + ) + 'x" << "error: unexpected ')' at position 6";

        // The limits: each parenthesis costs two of the 64 levels, each prefix operator
        // one; every operand and every minus counts towards the 512.
        QTest::newRow("31 parentheses") << repeated("(", 31) + "1" + repeated(")", 31) << "1";
        QTest::newRow("32 parentheses") << repeated("(", 32) + "1" + repeated(")", 32) << "error: expression nested too deeply at position 33";
        QTest::newRow("62 nots") << repeated("not ", 62) + "a" << repeated("(not ", 62) + "a" + repeated(")", 62);
        // 63 times the four characters of "not " is 252, so the operand that is one level too deep
        // begins at 253.
        QTest::newRow("63 nots") << repeated("not ", 63) + "a" << "error: expression nested too deeply at position 253";
        QTest::newRow("62 minuses") << repeated("-", 62) + "1" << repeated("(neg ", 62) + "1" + repeated(")", 62);
        QTest::newRow("63 minuses") << repeated("-", 63) + "1" << "error: expression nested too deeply at position 64";
        QTest::newRow("512 operands") << repeated("1*", 511) + "1" << repeated("(* ", 511) + "1" + repeated(" 1)", 511);
        // Each "-1+" counts twice, for the minus and for the 1, so 256 of them use up all 512 in
        // 768 characters. The minus at 769 is one too many.
        QTest::newRow("minuses count as operands") << repeated("-1+", 256) + "-1" << "error: expression too long at position 769";
    }

    // Compares the tree alone; no context is needed, as no name is looked up.
    void parse()
    {
        QFETCH(QString, source);
        QFETCH(QString, parsed);
        SlotCounter slots;
        qsizetype pos = 0;
        const NodePtr node = parseExpression(source, pos, slots);
        QCOMPARE(tree(*node), parsed);
        // Holds for failing rows too: after an error the position is at the end of the source, and
        // the place of the error is found in the message only.
        QCOMPARE(pos, source.size());
    }

    // Icelandic alphabetical order, as comparisons, MIN and MAX use it.
    void compareTexts_data()
    {
        // Each pair is written once; the test turns it round by itself.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");   // -1: a before b; 0: equal; 1: a after b

        QTest::newRow("a before á") << "Akur" << "Ás" << -1;
        QTest::newRow("á before b") << "Ásbyrgi" << "Bakki" << -1;
        QTest::newRow("d before ð") << "Dys" << "Ða" << -1;
        QTest::newRow("ð before e") << "Aðaldalur" << "Aeðey" << -1;
        // The second letter decides, é after e, and the rest is not reached. Ignoring accents
        // would compare ð with l instead and put Héðinsfjörður first.
        QTest::newRow("é after e") << "Héðinsfjörður" << "Hella" << 1;
        QTest::newRow("í after i") << "Ísafjörður" << "Ivar" << 1;
        QTest::newRow("ó after o") << "Óðinsvé" << "Ofan" << 1;
        QTest::newRow("ú after u") << "Úthlíð" << "Uxi" << 1;
        QTest::newRow("ý after y") << "Ýmir" << "Yrsa" << 1;
        QTest::newRow("þ after z") << "Þórshöfn" << "Zeta" << 1;
        QTest::newRow("æ after þ") << "Æðey" << "Þykkvibær" << 1;
        QTest::newRow("ö last") << "Öræfi" << "Þórshöfn" << 1;
        QTest::newRow("capital and small letters alike") << "öxl" << "Þór" << 1;
        QTest::newRow("a shorter text first") << "Vík" << "Víkurbraut" << -1;
        QTest::newRow("digits before letters") << "101 Reykjavík" << "Akranes" << -1;
        QTest::newRow("space before letters") << "Vík 2" << "Víka" << -1;
        // By character code ü would come after v. Sorted with u, it puts Müller before Mv.
        QTest::newRow("ü sorts with u") << "Müller" << "Mv" << -1;
        QTest::newRow("other letters after ö") << "ø" << "ö" << 1;
        QTest::newRow("equal") << "Höfn" << "Höfn" << 0;
        // The alphabet finds these equal, so the codes decide: small h is 0x68, capital H is 0x48,
        // and the small letter comes after. Zero is thus left for texts that are the same.
        QTest::newRow("case alone: by code, never equal") << "höfn" << "Höfn" << 1;
        QTest::newRow("accent alone: by code, never equal") << "Muller" << "Müller" << -1;
    }

    void compareTexts()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Compares with exactly -1, 0 or 1, not only with the sign.
        QCOMPARE(Report::compareTexts(a, b), order);
        // Turning the pair round must turn the answer round; an order that failed this could make
        // MIN and MAX depend on the order of the rows.
        QCOMPARE(Report::compareTexts(b, a), -order);
    }

    // Akureyri must win over Ásbrú, as a comes before á, and Öræfi over Þórshöfn. By character
    // code Ö comes before Þ, and MAX would give Þórshöfn instead.
    void minAndMaxOfTexts()
    {
        Accumulator min(Function::Min);
        Accumulator max(Function::Max);
        for (const char *name : {"Reykjavík", "Öræfi", "Akureyri", "Þórshöfn", "Ásbrú", "Egilsstaðir"}) {
            min.add(Value::ofText(QString::fromUtf8(name)));
            max.add(Value::ofText(QString::fromUtf8(name)));
        }
        QCOMPARE(min.result().text(), QStringLiteral("Akureyri"));
        QCOMPARE(max.result().text(), QStringLiteral("Öræfi"));
    }

    void textLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("parts");   // literal text, or {expr} for an expression

        QTest::newRow("plain text") << "Póstnúmer" << QStringList{"Póstnúmer"};
        // The spaces next to the brackets belong to the literal parts and are kept.
        QTest::newRow("text and expressions") << "Síða [Page] af [TotalPages]"
                                               << QStringList{"Síða ", "{Page}", " af ", "{TotalPages}"};
        // The first ] is inside a string and does not end the expression. The end is found by
        // parsing, not by searching for a bracket.
        QTest::newRow("bracket inside a string") << "[IF(a, ']', 'x')]!" << QStringList{"{IF}", "!"};
        // [[ stands for one printed [ and opens nothing. The rest of the text joins it in a single
        // part.
        QTest::newRow("doubled bracket prints one") << "[[a]" << QStringList{"[a]"};
        // A bracket that is not closed still gives a part, an invalid one, and the text before it
        // is kept.
        QTest::newRow("unclosed bracket") << "x [a" << QStringList{"x ", "{invalid}"};
        QTest::newRow("empty expression") << "[]" << QStringList{"{invalid}"};
    }

    // Turns each part into the short form used in the table and compares the whole list, so number
    // and order of parts count as well.
    void textLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, parts);
        SlotCounter slots;
        QStringList seen;
        for (const TextPart &part : parseTextLine(line, slots)) {
            // A part without an expression is literal text. The test comes first because the
            // branches below look into the expression.
            if (!part.expr)
                seen.append(part.literal);
            else if (part.expr->op == Node::Op::Invalid)
                seen.append(QStringLiteral("{invalid}"));
            else if (part.expr->op == Node::Op::Call)
                seen.append(QStringLiteral("{IF}"));
            else
                seen.append(u'{' + part.expr->name + u'}');
        }
        QCOMPARE(seen, parts);
    }

    void slotsAreUnique()
    {
        // One counter serves the whole line, so numbering goes on from one bracket to the next
        // instead of starting again.
        SlotCounter slots;
        const auto parts = parseTextLine(u"[a + b] [SUM(c)] [Datasource1.\"d\"]", slots);
        QList<int> seen;
        for (const TextPart &part : parts) {
            if (part.expr) {
                // Visits nested nodes too, which is how c inside SUM is found. A node that needs
                // no slot, such as the +, has a negative one and is passed over.
                forEachNode(*part.expr, [&](const Node &node) {
                    if (node.slot >= 0)
                        seen.append(node.slot);
                });
            }
        }
        // Five names and totals, each with a slot of its own; the order they are handed out
        // in is the parser's business.
        std::sort(seen.begin(), seen.end());
        // Sorted, the list shows both a number given twice and one left out. The extra parentheses
        // keep the macro from taking the commas in the list as its own.
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(slots.next, 5);
    }

    // Each function, called with its fewest arguments and in any letter case, in a
    // template of the format that brings it and of the one before: known in the first,
    // refused in the second, the refusal saying which format it needs (the reader adds
    // line and column).
    void functionsNewerThanTheTemplate_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("since");
        // The rows come from the table itself, so a function added there is tested without a
        // change here.
        for (const FunctionInfo &info : Functions) {
            QStringList args;
            // The number 1 will do for every argument, as the call is only parsed and its
            // arguments are not evaluated.
            for (int i = 0; i < info.minArgs; ++i)
                args.append(QStringLiteral("1"));
            const QString call = QString::fromLatin1(info.name).toLower() + u'(' + args.join(u',') + u')';
            QTest::newRow(info.name) << call << info.since;
        }
    }

    void functionsNewerThanTheTemplate()
    {
        QFETCH(QString, call);
        QFETCH(int, since);
        // The second format is one lower than the first that knows the function, so the pair
        // checks the limit exactly.
        for (const int format : {since, since - 1}) {
            SlotCounter slots;
            // Has to be set before parsing, because the parser decides by it whether a function is
            // known.
            slots.format = format;
            qsizetype pos = 0;
            const NodePtr node = parseExpression(call, pos, slots);
            if (format == since) {
                QCOMPARE(node->op, Node::Op::Call);
                QVERIFY(slots.refusal.isEmpty());
            } else {
                QCOMPARE(node->op, Node::Op::Invalid);
                // The refusal is left in the counter and is empty for a function that is known, so
                // it can be told from other errors, which also give an Invalid node.
                QVERIFY2(slots.refusal.contains(QStringLiteral("needs format=\"%1\"").arg(since)), qPrintable(slots.refusal));
            }
        }
    }

    // The function table is what the parser reads: every function takes no more
    // arguments than evaluation keeps, and a total is what isAggregate says.
    void functionTableHoldsTogether()
    {
        for (const FunctionInfo &info : Functions) {
            // Evaluation keeps arguments in a space of this fixed size, so a function that takes
            // more needs the constant raised with it.
            QVERIFY(info.maxArgs <= MaxFunctionArgs);
            QCOMPARE(isAggregate(info.function), info.total);
            // Compares addresses: looking up a function must lead to its own entry, so two entries
            // for one function, or a lookup that lands on a neighbour, fail here.
            QCOMPARE(&functionInfo(info.function), &info);
        }
        SlotCounter slots;
        qsizetype pos = 0;
        // One argument more than Copy takes must be refused while parsing, before evaluation would
        // have to keep it.
        const NodePtr tooMany = parseExpression(u"Copy('abc', 1, 2, 3)", pos, slots);
        QCOMPARE(tooMany->op, Node::Op::Invalid);
        QVERIFY2(tooMany->error.contains(QStringLiteral("takes 3 to 3 arguments")), qPrintable(tooMany->error));
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The include after it
// brings in the code moc makes for Q_OBJECT, which is needed because the class is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestExpression)
#include "tst_expression.moc"
