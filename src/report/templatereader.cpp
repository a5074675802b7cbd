#include "report/templatereader.h"

#include "report/expressionparser.h"

#include <QColor>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Report {

namespace {

// No sensible template nests this deep; deeper elements are kept out of the tree so that
// a hostile file cannot exhaust the stack.
constexpr int MaxElementDepth = 16;
// Pictures are decoded whole; this and MaxTemplatePicturePixels bound what one embedded
// picture, and all of a template's pictures together, may cost once decoded (4 bytes a
// pixel): a few kilobytes of PNG can claim a picture of gigabytes.
constexpr int MaxPictureSide = 8000;
// Geometry beyond a metre is a typing error, not a report.
constexpr double MaxMm = 1000.0;

// The document as a small tree, so that a not well-formed file is refused before any of
// it is interpreted, and every element keeps its place in the file for messages.
struct XmlNode
{
    QString name;
    QString namespaceUri;
    QXmlStreamAttributes attributes;
    QString text;
    std::vector<XmlNode> children;
    qint64 line = 0;
    qint64 column = 0;
    bool tooDeep = false;
};

struct NotWellFormed : Exception
{
    using Exception::Exception;
};

// A template that is XML, and ours, but makes no sense.
struct BadTemplate : Exception
{
    using Exception::Exception;
};

QString place(qint64 line, qint64 column)
{
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

[[noreturn]] void bad(const XmlNode &node, const QString &message)
{
    throw BadTemplate{place(node.line, node.column) + QStringLiteral(": ") + message};
}

// A function newer than the template's format was written for a newer program: refused
// at load, where it stands, as a newer element or attribute is.
void refuseNewerFunctions(const XmlNode &node, const SlotCounter &slots)
{
    if (!slots.refusal.isEmpty())
        bad(node, slots.refusal);
}

XmlNode readElement(QXmlStreamReader &reader, int depth)
{
    XmlNode node;
    node.name = reader.name().toString();
    node.namespaceUri = reader.namespaceUri().toString();
    node.attributes = reader.attributes();
    node.line = reader.lineNumber();
    node.column = reader.columnNumber();
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (depth >= MaxElementDepth) {
                node.tooDeep = true;
                reader.skipCurrentElement();
            } else {
                node.children.push_back(readElement(reader, depth + 1));
            }
            break;
        case QXmlStreamReader::Characters:
            node.text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            return node;
        default:
            break;
        }
    }
    return node;
}

// Whether a document type declaration, as the reader gives it, has an internal subset
// ("[ … ]"): outside its quoted system and public identifiers, a well-formed one holds
// a "[" only where that begins.
bool hasInternalSubset(QStringView doctype)
{
    QChar quote;
    for (const QChar c : doctype) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            return true;
        }
    }
    return false;
}

XmlNode readDocument(const QByteArray &xml)
{
    // QXmlStreamReader never fetches an external document type, but what the file's own
    // declares it uses: entities it would expand, and attribute defaults it would add to
    // the elements, so that a template would mean what no schema checker sees (they leave
    // such defaults out). A document type with declarations of its own is therefore
    // refused before the body is read; a bare <!DOCTYPE report-template> is harmless.
    QXmlStreamReader reader(xml);
    XmlNode root;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD && hasInternalSubset(reader.text())) {
            throw NotWellFormed{place(reader.lineNumber(), reader.columnNumber())
                                + QStringLiteral(": declarations in the document type (entity declarations, attribute "
                                                 "defaults) are not allowed in a report template")};
        }
        if (token == QXmlStreamReader::StartElement) {
            root = readElement(reader, 1);
            haveRoot = true;
        }
    }
    if (reader.hasError())
        throw NotWellFormed{place(reader.lineNumber(), reader.columnNumber()) + QStringLiteral(": ") + reader.errorString()};
    if (!haveRoot)
        throw NotWellFormed{QStringLiteral("the document has no root element")};
    return root;
}

bool isXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// White space as XML reads it where it does not count (xs:token): runs of spaces, tabs
// and line breaks become one space, none at the ends. Other spaces (a no-break space)
// are the writer's and stay.
QString collapseSpace(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (isXmlSpace(c)) {
            space = !result.isEmpty();
            continue;
        }
        if (space)
            result.append(u' ');
        space = false;
        result.append(c);
    }
    return result;
}

// Reads an element's attributes, each at most once, and refuses the ones nobody asked
// for: a misspelt attribute in a hand-written file should say so, not be ignored.
class Attributes
{
public:
    explicit Attributes(const XmlNode &node) : m_node(node) {}

    bool has(QLatin1String name) const { return m_node.attributes.hasAttribute(name); }

    QString text(QLatin1String name, const QString &fallback = QString())
    {
        m_used.append(name);
        return has(name) ? m_node.attributes.value(name).toString() : fallback;
    }

    QString required(QLatin1String name)
    {
        if (!has(name))
            bad(m_node, QStringLiteral("<%1> needs the attribute %2").arg(m_node.name, name));
        return text(name);
    }

    double number(QLatin1String name, double fallback, double min, double max)
    {
        if (!has(name)) {
            m_used.append(name);
            return fallback;
        }
        // As the schema's xs:decimal: digits with a point, no exponent, no "inf".
        static const QRegularExpression Decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
        const QString value = collapseSpace(text(name));
        bool ok = Decimal.match(value).hasMatch();
        const double n = ok ? value.toDouble(&ok) : 0;
        if (!ok || !std::isfinite(n) || n < min || n > max)
            bad(m_node, QStringLiteral("%1=\"%2\" is not a number from %3 to %4").arg(name, value).arg(min).arg(max));
        return n;
    }

    // Millimetres in the file, layout units in memory.
    int mm(QLatin1String name, double fallback, double min = 0)
    {
        return int(std::lround(number(name, fallback, min, MaxMm) * UnitsPerMm));
    }

    bool flag(QLatin1String name, bool fallback)
    {
        const QString value = collapseSpace(text(name, fallback ? QStringLiteral("true") : QStringLiteral("false")));
        if (value == u"true" || value == u"1")
            return true;
        if (value == u"false" || value == u"0")
            return false;
        bad(m_node, QStringLiteral("%1=\"%2\" is neither true nor false").arg(name, value));
    }

    // #rrggbb, #aarrggbb or a colour name in small letters, as the schema lists them;
    // "none" is no colour at all.
    QColor color(QLatin1String name, const QColor &fallback)
    {
        if (!has(name)) {
            m_used.append(name);
            return fallback;
        }
        const QString value = text(name);
        if (value == u"none")
            return QColor();
        static const QRegularExpression Hex(QStringLiteral("^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
        if (!Hex.match(value).hasMatch() && !QColor::colorNames().contains(value))
            bad(m_node, QStringLiteral("%1=\"%2\" is not a colour: #rrggbb, #aarrggbb, none or a colour name such as navy").arg(name, value));
        return QColor::fromString(value);
    }

    template<typename T, size_t N>
    T choice(QLatin1String name, const std::pair<const char *, T> (&choices)[N], T fallback)
    {
        if (!has(name)) {
            m_used.append(name);
            return fallback;
        }
        const QString value = text(name);
        QStringList known;
        for (const auto &[word, result] : choices) {
            if (value == QLatin1String(word))
                return result;
            known.append(QLatin1String(word));
        }
        bad(m_node, QStringLiteral("%1=\"%2\" is not one of: %3").arg(name, value, known.join(u", ")));
    }

    void checkAllUsed() const
    {
        // Attributes of the schema instance namespace (xsi:noNamespaceSchemaLocation) are
        // for schema checkers, which allow them anywhere.
        static const QString SchemaInstance = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
        for (const QXmlStreamAttribute &attribute : m_node.attributes) {
            if (attribute.namespaceUri() == SchemaInstance)
                continue;
            if (!attribute.namespaceUri().isEmpty() || !m_used.contains(attribute.name().toString()))
                bad(m_node, QStringLiteral("<%1> has no attribute %2").arg(m_node.name, attribute.qualifiedName()));
        }
    }

private:
    const XmlNode &m_node;
    QStringList m_used;
};

void checkNoChildren(const XmlNode &node)
{
    if (!node.children.empty() || node.tooDeep)
        bad(node, QStringLiteral("<%1> holds no elements").arg(node.name));
}

// Elements may hold white space between their children, nothing else; as in the schema,
// that is XML's white space, not a no-break space.
void checkNoText(const XmlNode &node)
{
    if (!std::all_of(node.text.cbegin(), node.text.cend(), isXmlSpace))
        bad(node, QStringLiteral("<%1> holds elements, not text").arg(node.name));
    if (node.tooDeep)
        bad(node, QStringLiteral("elements nested too deeply in <%1>").arg(node.name));
}

// What reading one template carries from element to element.
struct Reading
{
    Template &tmpl;
    SlotCounter slots;
    // Of all the template's pictures, from their headers, each no more than
    // MaxPictureSide pixels a side.
    PictureBudget pictures{MaxTemplatePicturePixels, MaxPictureSide};
};

// A band's or an object's condition, read now: one that cannot be read is refused here,
// with its place, rather than when the report is first prepared. A parsed expression
// with a syntax error is one Invalid node holding the reason.
Condition readCondition(Attributes &attrs, const XmlNode &node, Reading &reading)
{
    Condition condition;
    if (!attrs.has(QLatin1String("condition")))
        return condition;
    if (reading.tmpl.format < ConditionsFormat)
        bad(node, QStringLiteral("condition=\"…\" needs format=\"%1\" or later").arg(ConditionsFormat));
    const QString source = attrs.text(QLatin1String("condition"));
    condition.source = QStringList{source};
    qsizetype pos = 0;
    condition.expr = parseExpression(source, pos, reading.slots);
    refuseNewerFunctions(node, reading.slots);
    if (condition.expr->op == Node::Op::Invalid)
        bad(node, QStringLiteral("condition=\"%1\" cannot be read: %2").arg(source, condition.expr->error));
    return condition;
}

void readFrame(Attributes &attrs, Style &style, const XmlNode &node)
{
    // "all", "none", or sides with one space between them, as the schema's pattern has it.
    static const QRegularExpression Frame(QStringLiteral("^(none|all|(left|top|right|bottom)( (left|top|right|bottom))*)$"));
    const QString frame = attrs.text(QLatin1String("frame"), QStringLiteral("none"));
    if (!Frame.match(frame).hasMatch())
        bad(node, QStringLiteral("frame=\"%1\": sides are left, top, right, bottom, all or none").arg(frame));
    for (const QString &side : frame.split(u' ')) {
        if (side == u"all")
            style.frameSides |= FrameLeft | FrameTop | FrameRight | FrameBottom;
        else if (side == u"left")
            style.frameSides |= FrameLeft;
        else if (side == u"top")
            style.frameSides |= FrameTop;
        else if (side == u"right")
            style.frameSides |= FrameRight;
        else if (side == u"bottom")
            style.frameSides |= FrameBottom;
    }
    style.frameWidth = attrs.mm(QLatin1String("frame-width"), 0);
    style.frameColor = attrs.color(QLatin1String("frame-color"), Qt::black);
}

void readGeometry(Attributes &attrs, TemplateObject &object)
{
    object.rect = QRect(attrs.mm(QLatin1String("x"), 0), attrs.mm(QLatin1String("y"), 0),
                        attrs.mm(QLatin1String("width"), 0), attrs.mm(QLatin1String("height"), 0));
}

TemplateObject readText(const XmlNode &node, Reading &reading)
{
    static constexpr std::pair<const char *, Qt::Alignment> HAlign[] = {
        {"left", Qt::AlignLeft}, {"center", Qt::AlignHCenter}, {"right", Qt::AlignRight}, {"justify", Qt::AlignJustify}};
    static constexpr std::pair<const char *, Qt::Alignment> VAlign[] = {
        {"top", Qt::AlignTop}, {"middle", Qt::AlignVCenter}, {"bottom", Qt::AlignBottom}};

    TemplateObject object;
    object.kind = TemplateObject::Kind::Text;
    Attributes attrs(node);
    readGeometry(attrs, object);
    Style &style = object.style;
    style.font.setFamily(attrs.text(QLatin1String("font"), QStringLiteral("Sans")));
    style.font.setPointSizeF(attrs.number(QLatin1String("size"), 10, 1, MaxFontPoints));
    style.font.setBold(attrs.flag(QLatin1String("bold"), false));
    style.font.setItalic(attrs.flag(QLatin1String("italic"), false));
    style.font.setUnderline(attrs.flag(QLatin1String("underline"), false));
    style.textColor = attrs.color(QLatin1String("color"), Qt::black);
    style.fillColor = attrs.color(QLatin1String("fill"), QColor());
    style.alignment = attrs.choice(QLatin1String("align"), HAlign, Qt::Alignment(Qt::AlignLeft))
                    | attrs.choice(QLatin1String("valign"), VAlign, Qt::Alignment(Qt::AlignTop));
    style.wordWrap = attrs.flag(QLatin1String("wrap"), false);
    object.grow = attrs.flag(QLatin1String("grow"), false);
    static constexpr std::pair<const char *, TotalsOf> Totals[] = {{"page", TotalsOf::Page}, {"running", TotalsOf::Running}};
    if (attrs.has(QLatin1String("totals")) && reading.tmpl.format < PageTotalsFormat)
        bad(node, QStringLiteral("totals=\"…\" needs format=\"%1\" or later").arg(PageTotalsFormat));
    object.totals = attrs.choice(QLatin1String("totals"), Totals, TotalsOf::Band);
    readFrame(attrs, style, node);
    object.condition = readCondition(attrs, node, reading);
    attrs.checkAllUsed();

    checkNoText(node);
    for (const XmlNode &child : node.children) {
        if (child.name != u"p")
            bad(child, QStringLiteral("<text> holds <p> lines, not <%1>").arg(child.name));
        checkNoChildren(child);
        Attributes(child).checkAllUsed();
        object.sourceLines.append(child.text);
        object.lines.push_back(parseTextLine(child.text, reading.slots));
        refuseNewerFunctions(child, reading.slots);
    }
    if (object.lines.empty())
        bad(node, QStringLiteral("<text> needs at least one <p> line"));
    return object;
}

TemplateObject readLine(const XmlNode &node, Reading &reading)
{
    TemplateObject object;
    object.kind = TemplateObject::Kind::Line;
    Attributes attrs(node);
    const int x1 = attrs.mm(QLatin1String("x1"), 0);
    const int y1 = attrs.mm(QLatin1String("y1"), 0);
    const int x2 = attrs.mm(QLatin1String("x2"), 0);
    const int y2 = attrs.mm(QLatin1String("y2"), 0);
    object.rect = QRect(x1, y1, x2 - x1, y2 - y1);   // may be negative: a line runs either way
    object.style.frameSides = FrameLeft | FrameTop | FrameRight | FrameBottom;
    object.style.frameWidth = attrs.mm(QLatin1String("thickness"), 0);
    object.style.frameColor = attrs.color(QLatin1String("color"), Qt::black);
    object.condition = readCondition(attrs, node, reading);
    attrs.checkAllUsed();
    checkNoChildren(node);
    return object;
}

TemplateObject readRect(const XmlNode &node, Reading &reading)
{
    TemplateObject object;
    object.kind = TemplateObject::Kind::Rect;
    Attributes attrs(node);
    readGeometry(attrs, object);
    object.style.frameColor = attrs.color(QLatin1String("color"), Qt::black);
    object.style.frameSides = object.style.frameColor.isValid() ? (FrameLeft | FrameTop | FrameRight | FrameBottom) : 0;
    object.style.frameWidth = attrs.mm(QLatin1String("thickness"), 0);
    object.style.fillColor = attrs.color(QLatin1String("fill"), QColor());
    object.condition = readCondition(attrs, node, reading);
    attrs.checkAllUsed();
    checkNoChildren(node);
    return object;
}

// Keeps a picture as its file, checked as far as its header goes: what it is and how
// large it will be once decoded, against the limits for one picture and for all of a
// template's pictures, before any of them is decoded.
std::uint32_t readPictureFile(const XmlNode &node, Reading &reading)
{
    // Hand-written files wrap long base64 text over many lines.
    QByteArray base64 = node.text.toLatin1();
    base64.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    QByteArray data = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (pictureFormat(data) == PictureFormat::Unknown)
        bad(node, QStringLiteral("<picture> holds a PNG or JPEG picture in base64"));
    QSize size;
    switch (reading.pictures.take(data, size)) {
    case PictureBudget::Verdict::Fits:
        break;
    case PictureBudget::Verdict::Unreadable:
    case PictureBudget::Verdict::TooLarge:
        bad(node, QStringLiteral("the picture is not readable or larger than %1 pixels a side").arg(MaxPictureSide));
    case PictureBudget::Verdict::OverBudget:
        bad(node, QStringLiteral("the pictures of the template are larger than %1 pixels together").arg(MaxTemplatePicturePixels));
    }
    reading.tmpl.pictures.emplace_back(std::move(data), size, place(node.line, node.column));
    return std::uint32_t(reading.tmpl.pictures.size() - 1);
}

TemplateObject readPicture(const XmlNode &node, Reading &reading)
{
    TemplateObject object;
    object.kind = TemplateObject::Kind::Picture;
    Attributes attrs(node);
    readGeometry(attrs, object);
    const bool keepAspect = attrs.flag(QLatin1String("keep-aspect"), true);
    object.condition = readCondition(attrs, node, reading);
    attrs.checkAllUsed();
    checkNoChildren(node);
    object.picture = readPictureFile(node, reading);
    if (keepAspect && !object.rect.isEmpty()) {
        // Fitted here, once, so that the prepared page only needs to draw into its rect.
        const QSize size = reading.tmpl.pictures[object.picture].size();
        const QSize fitted = size.scaled(object.rect.size(), Qt::KeepAspectRatio);
        object.rect = QRect(object.rect.x() + (object.rect.width() - fitted.width()) / 2,
                            object.rect.y() + (object.rect.height() - fitted.height()) / 2,
                            fitted.width(), fitted.height());
    }
    return object;
}

// The band types by name, as Attributes::choice takes them, from the table of band kinds.
struct BandTypeNames
{
    std::pair<const char *, BandType> pairs[std::size(BandKinds)];
};

constexpr BandTypeNames bandTypeNames()
{
    BandTypeNames names{};
    for (std::size_t i = 0; i < std::size(BandKinds); ++i)
        names.pairs[i] = {BandKinds[i].name, BandKinds[i].type};
    return names;
}

std::unique_ptr<Band> readBand(const XmlNode &node, Reading &reading)
{
    static constexpr BandTypeNames Types = bandTypeNames();

    auto band = std::make_unique<Band>();
    Attributes attrs(node);
    if (!attrs.has(QLatin1String("type")))
        attrs.required(QLatin1String("type"));
    band->type = attrs.choice(QLatin1String("type"), Types.pairs, BandType::MasterData);
    if (reading.tmpl.format < bandTraits(band->type).since)
        bad(node, QStringLiteral("type=\"%1\" needs format=\"%2\" or later")
                      .arg(QLatin1String(bandTraits(band->type).name)).arg(bandTraits(band->type).since));
    band->height = attrs.mm(QLatin1String("height"), 0);
    // Only a master-data band takes rows. The schema cannot tie an attribute to another's
    // value, so `data` is allowed on every band, as there, and means nothing elsewhere.
    const QString dataName = attrs.text(QLatin1String("data"));
    if (band->type == BandType::MasterData)
        band->dataName = dataName;
    band->condition = readCondition(attrs, node, reading);
    attrs.checkAllUsed();
    checkNoText(node);
    for (const XmlNode &child : node.children) {
        if (child.name == u"text")
            band->objects.push_back(readText(child, reading));
        else if (child.name == u"line")
            band->objects.push_back(readLine(child, reading));
        else if (child.name == u"rect")
            band->objects.push_back(readRect(child, reading));
        else if (child.name == u"picture")
            band->objects.push_back(readPicture(child, reading));
        else
            bad(child, QStringLiteral("a band holds text, line, rect and picture, not <%1>").arg(child.name));
    }
    return band;
}

// The paper's size in layout units: `paper` names a size, `width` and `height` give one
// or replace a side of the named one. Pages of at least 10 mm a side, as in the schema.
QSize readPaper(Attributes &attrs)
{
    static constexpr std::pair<const char *, QSize> Papers[] = {
        {"A3", QSize(29700, 42000)}, {"A4", A4Paper}, {"A5", QSize(14800, 21000)},
        {"Letter", QSize(21590, 27940)}, {"Legal", QSize(21590, 35560)}};   // 8.5 x 11 and 8.5 x 14 inches
    static constexpr std::pair<const char *, bool> Orientations[] = {{"portrait", false}, {"landscape", true}};

    const QSize named = attrs.choice(QLatin1String("paper"), Papers, A4Paper);
    QSize units(attrs.mm(QLatin1String("width"), named.width() / double(UnitsPerMm), 10),
                attrs.mm(QLatin1String("height"), named.height() / double(UnitsPerMm), 10));
    if (attrs.choice(QLatin1String("orientation"), Orientations, false))
        units.transpose();
    return units;
}

bool isGroupBand(BandType type)
{
    return bandTraits(type).inGroup;
}

// A group: its key, its options, and at most one header and one footer band, in either
// order (a schema can count them but not order them by type).
Group readGroup(const XmlNode &node, Reading &reading)
{
    if (reading.tmpl.format < GroupsFormat)
        bad(node, QStringLiteral("<group> needs format=\"%1\" or later").arg(GroupsFormat));
    Group group;
    Attributes attrs(node);
    group.keySource = attrs.required(QLatin1String("key"));
    group.newPage = attrs.flag(QLatin1String("new-page"), false);
    group.keepWithFirstRow = attrs.flag(QLatin1String("keep-with-first-row"), true);
    group.repeatHeader = attrs.flag(QLatin1String("repeat-header"), false);
    attrs.checkAllUsed();
    checkNoText(node);
    qsizetype pos = 0;
    group.key = parseExpression(group.keySource, pos, reading.slots);
    refuseNewerFunctions(node, reading.slots);
    for (const XmlNode &child : node.children) {
        if (child.name != u"band")
            bad(child, QStringLiteral("<group> holds bands, not <%1>").arg(child.name));
        std::unique_ptr<Band> band = readBand(child, reading);
        if (!isGroupBand(band->type))
            bad(child, QStringLiteral("a group holds group-header and group-footer bands only"));
        auto &slot = band->type == BandType::GroupHeader ? group.header : group.footer;
        if (slot)
            bad(child, QStringLiteral("a group has at most one band of each type"));
        slot = std::move(band);
    }
    return group;
}

TemplatePage readPage(const XmlNode &node, Reading &reading)
{
    TemplatePage page;
    Attributes attrs(node);
    page.paper = readPaper(attrs);
    // Margins that leave no room are no error (the schema could not tell): whatever the
    // page would print is cut off at them, so its pages come out empty.
    page.margins = QMargins(attrs.mm(QLatin1String("margin-left"), 10), attrs.mm(QLatin1String("margin-top"), 10),
                            attrs.mm(QLatin1String("margin-right"), 10), attrs.mm(QLatin1String("margin-bottom"), 10));
    attrs.checkAllUsed();
    checkNoText(node);
    for (const XmlNode &child : node.children) {
        if (child.name == u"group") {
            if (page.groups.size() == MaxGroupsPerPage)
                bad(child, QStringLiteral("a page holds at most %1 groups").arg(MaxGroupsPerPage));
            page.groups.push_back(readGroup(child, reading));
            continue;
        }
        if (child.name != u"band")
            bad(child, QStringLiteral("<page> holds bands and groups, not <%1>").arg(child.name));
        std::unique_ptr<Band> band = readBand(child, reading);
        if (isGroupBand(band->type))
            bad(child, QStringLiteral("group-header and group-footer bands belong in a <group>"));
        auto &slot = page.bands[int(band->type)];
        if (slot)
            bad(child, QStringLiteral("a page has at most one band of each type"));
        slot = std::move(band);
    }
    return page;
}

// A letter or _, then letters, decimal digits and _, as the schema's nameType has it.
bool isVariableName(const QString &name)
{
    const QList<uint> codes = name.toUcs4();
    if (codes.isEmpty())
        return false;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        const bool fits = c == U'_' || QChar::isLetter(c) || (i > 0 && QChar::category(c) == QChar::Number_DecimalDigit);
        if (!fits)
            return false;
    }
    return true;
}

Variable readVariable(const XmlNode &node, SlotCounter &slots)
{
    Attributes attrs(node);
    Variable variable;
    variable.name = attrs.required(QLatin1String("name"));
    if (!isVariableName(variable.name))
        bad(node, QStringLiteral("name=\"%1\": a variable's name is a letter or _ followed by letters, digits and _")
                      .arg(variable.name));
    attrs.checkAllUsed();
    checkNoChildren(node);
    variable.source = node.text;
    qsizetype pos = 0;
    variable.expr = parseExpression(variable.source, pos, slots);
    refuseNewerFunctions(node, slots);
    return variable;
}

int readFormat(const XmlNode &root)
{
    const QString text = collapseSpace(root.attributes.value(QLatin1String("format")).toString());
    bool ok = false;
    const int format = text.toInt(&ok);
    // A whole number too long for an int is still a format number, and far newer than ours.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\+?[0-9]+$"));
    if (!ok && wholeNumber.match(text).hasMatch())
        return std::numeric_limits<int>::max();
    if (!ok || format < 1)
        bad(root, QStringLiteral("<%1> needs format=\"%2\"").arg(root.name).arg(TemplateFormat));
    return format;
}

// Template elements are in no namespace; one that is (<band xmlns="...">) is another
// vocabulary's element that happens to share a name.
void checkNoNamespace(const XmlNode &node)
{
    for (const XmlNode &child : node.children) {
        if (!child.namespaceUri.isEmpty())
            bad(child, QStringLiteral("<%1> is in the namespace %2; template elements are in none").arg(child.name, child.namespaceUri));
        checkNoNamespace(child);
    }
}

void readBody(const XmlNode &root, Template &tmpl, TemplateReadResult &result)
{
    Attributes attrs(root);
    attrs.text(QLatin1String("format"));
    attrs.checkAllUsed();
    checkNoText(root);
    Reading reading{tmpl, {}};
    reading.slots.format = tmpl.format;
    // Title, variables, pages: in that order, as the schema has them, so that a template
    // the program reads is one the schema passes.
    int stage = 0;
    const auto inOrder = [&stage](const XmlNode &child, int childStage) {
        if (childStage < stage || (childStage == 1 && stage == 1))
            bad(child, QStringLiteral("<%1> is out of place: a template holds one title, then variables, then pages")
                           .arg(child.name));
        stage = childStage;
    };
    checkNoNamespace(root);
    for (const XmlNode &child : root.children) {
        if (child.name == u"title") {
            inOrder(child, 1);
            checkNoChildren(child);
            Attributes(child).checkAllUsed();
            // Written over several lines, a title reads as one line.
            tmpl.title = collapseSpace(child.text);
            result.title = tmpl.title;
        } else if (child.name == u"variable") {
            inOrder(child, 2);
            tmpl.variables.push_back(readVariable(child, reading.slots));
        } else if (child.name == u"page") {
            inOrder(child, 3);
            tmpl.pages.push_back(readPage(child, reading));
        } else {
            bad(child, QStringLiteral("a template holds title, variable and page, not <%1>").arg(child.name));
        }
    }
    tmpl.slotCount = reading.slots.next;
}

} // namespace

TemplateReadResult readTemplate(const QByteArray &xml)
{
    TemplateReadResult result;
    using Status = TemplateReadResult::Status;
    XmlNode root;
    try {
        root = readDocument(xml);
    } catch (const NotWellFormed &e) {
        result.status = Status::NotWellFormed;
        result.message = e.message();
        return result;
    }
    if (root.name != QLatin1String(TemplateRootElement) || !root.namespaceUri.isEmpty()) {
        result.status = Status::WrongRoot;
        result.message = QStringLiteral("the root element is <%1>, not <%2>").arg(root.name, QLatin1String(TemplateRootElement));
        return result;
    }
    auto tmpl = std::make_unique<Template>();
    try {
        tmpl->format = readFormat(root);
        if (tmpl->format > TemplateFormat) {
            result.status = Status::TooNew;
            result.message = QStringLiteral("the template has format %1; this program reads format %2 and older")
                                 .arg(root.attributes.value(QLatin1String("format")).trimmed()).arg(TemplateFormat);
            return result;
        }
        readBody(root, *tmpl, result);
    } catch (const BadTemplate &e) {
        result.status = Status::BadPages;
        result.message = e.message();
        return result;
    }
    result.tmpl = std::move(tmpl);
    return result;
}

QImage TemplatePicture::image(QString *error) const
{
    if (m_image.isNull())
        m_image = decodePicture(m_file, m_size, error);
    return m_image;
}

} // namespace Report
