#include "report/templatereader.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace Report {

namespace {

// No sensible template nests this deep; deeper elements are kept out of the tree so that
// a hostile file cannot exhaust the stack.
constexpr int MaxElementDepth = 16;
// Pictures are decoded whole; this bounds what one embedded picture may cost.
constexpr int MaxPictureSide = 8000;
// Geometry beyond a metre is a typing error, not a report.
constexpr double MaxMm = 1000.0;

// The document as a small tree, so that a not well-formed file is refused before any of
// it is interpreted, and every element keeps its place in the file for messages.
struct XmlNode
{
    QString name;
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

XmlNode readElement(QXmlStreamReader &reader, int depth)
{
    XmlNode node;
    node.name = reader.name().toString();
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

XmlNode readDocument(const QByteArray &xml)
{
    // QXmlStreamReader never fetches external entities; internal ones it would expand,
    // so a document type that declares any is refused before the body is read.
    QXmlStreamReader reader(xml);
    XmlNode root;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty()) {
            throw NotWellFormed{place(reader.lineNumber(), reader.columnNumber())
                                + QStringLiteral(": entity declarations are not allowed in a report template")};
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
        const QString value = text(name).trimmed();
        bool ok = false;
        const double n = value.toDouble(&ok);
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
        const QString value = text(name, fallback ? QStringLiteral("true") : QStringLiteral("false"));
        if (value == u"true" || value == u"1")
            return true;
        if (value == u"false" || value == u"0")
            return false;
        bad(m_node, QStringLiteral("%1=\"%2\" is neither true nor false").arg(name, value));
    }

    // #rrggbb, #aarrggbb or a colour name; "none" is no colour at all.
    QColor color(QLatin1String name, const QColor &fallback)
    {
        if (!has(name)) {
            m_used.append(name);
            return fallback;
        }
        const QString value = text(name);
        if (value == u"none")
            return QColor();
        const QColor c = QColor::fromString(value);
        if (!c.isValid())
            bad(m_node, QStringLiteral("%1=\"%2\" is not a colour").arg(name, value));
        return c;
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
        for (const QXmlStreamAttribute &attribute : m_node.attributes) {
            if (!m_used.contains(attribute.name().toString()) && attribute.namespaceUri().isEmpty())
                bad(m_node, QStringLiteral("<%1> has no attribute %2").arg(m_node.name, attribute.name()));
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

// Elements may hold whitespace between their children, nothing else.
void checkNoText(const XmlNode &node)
{
    if (!node.text.trimmed().isEmpty())
        bad(node, QStringLiteral("<%1> holds elements, not text").arg(node.name));
    if (node.tooDeep)
        bad(node, QStringLiteral("elements nested too deeply in <%1>").arg(node.name));
}

void readFrame(Attributes &attrs, Style &style, const XmlNode &node)
{
    const QString frame = attrs.text(QLatin1String("frame"), QStringLiteral("none"));
    for (const QString &side : frame.split(u' ', Qt::SkipEmptyParts)) {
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
        else if (side != u"none")
            bad(node, QStringLiteral("frame=\"%1\": sides are left, top, right, bottom, all or none").arg(frame));
    }
    style.frameWidth = attrs.mm(QLatin1String("frame-width"), 0);
    style.frameColor = attrs.color(QLatin1String("frame-color"), Qt::black);
}

void readGeometry(Attributes &attrs, TemplateObject &object)
{
    object.rect = QRect(attrs.mm(QLatin1String("x"), 0), attrs.mm(QLatin1String("y"), 0),
                        attrs.mm(QLatin1String("width"), 0), attrs.mm(QLatin1String("height"), 0));
}

TemplateObject readText(const XmlNode &node, SlotCounter &slots)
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
    style.font.setPointSizeF(attrs.number(QLatin1String("size"), 10, 1, 500));
    style.font.setBold(attrs.flag(QLatin1String("bold"), false));
    style.font.setItalic(attrs.flag(QLatin1String("italic"), false));
    style.font.setUnderline(attrs.flag(QLatin1String("underline"), false));
    style.textColor = attrs.color(QLatin1String("color"), Qt::black);
    style.fillColor = attrs.color(QLatin1String("fill"), QColor());
    style.alignment = attrs.choice(QLatin1String("align"), HAlign, Qt::Alignment(Qt::AlignLeft))
                    | attrs.choice(QLatin1String("valign"), VAlign, Qt::Alignment(Qt::AlignTop));
    style.wordWrap = attrs.flag(QLatin1String("wrap"), false);
    object.grow = attrs.flag(QLatin1String("grow"), false);
    readFrame(attrs, style, node);
    attrs.checkAllUsed();

    checkNoText(node);
    for (const XmlNode &child : node.children) {
        if (child.name != u"p")
            bad(child, QStringLiteral("<text> holds <p> lines, not <%1>").arg(child.name));
        checkNoChildren(child);
        Attributes(child).checkAllUsed();
        object.sourceLines.append(child.text);
        object.lines.push_back(parseTextLine(child.text, slots));
    }
    if (object.lines.empty())
        bad(node, QStringLiteral("<text> needs at least one <p> line"));
    return object;
}

TemplateObject readLine(const XmlNode &node)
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
    attrs.checkAllUsed();
    checkNoChildren(node);
    return object;
}

TemplateObject readRect(const XmlNode &node)
{
    TemplateObject object;
    object.kind = TemplateObject::Kind::Rect;
    Attributes attrs(node);
    readGeometry(attrs, object);
    object.style.frameColor = attrs.color(QLatin1String("color"), Qt::black);
    object.style.frameSides = object.style.frameColor.isValid() ? (FrameLeft | FrameTop | FrameRight | FrameBottom) : 0;
    object.style.frameWidth = attrs.mm(QLatin1String("thickness"), 0);
    object.style.fillColor = attrs.color(QLatin1String("fill"), QColor());
    attrs.checkAllUsed();
    checkNoChildren(node);
    return object;
}

QImage decodePicture(const XmlNode &node)
{
    // Hand-written files wrap long base64 text over many lines.
    QByteArray base64 = node.text.toLatin1();
    base64.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    QByteArray data = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
    const bool png = data.startsWith("\x89PNG\r\n\x1a\n");
    const bool jpeg = data.startsWith("\xff\xd8\xff");
    if (!png && !jpeg)
        bad(node, QStringLiteral("<picture> holds a PNG or JPEG picture in base64"));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, png ? "png" : "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide)
        bad(node, QStringLiteral("the picture is not readable or larger than %1 pixels a side").arg(MaxPictureSide));
    QImage image = reader.read();
    if (image.isNull())
        bad(node, QStringLiteral("the picture cannot be read: %1").arg(reader.errorString()));
    return image;
}

TemplateObject readPicture(const XmlNode &node)
{
    TemplateObject object;
    object.kind = TemplateObject::Kind::Picture;
    Attributes attrs(node);
    readGeometry(attrs, object);
    const bool keepAspect = attrs.flag(QLatin1String("keep-aspect"), true);
    attrs.checkAllUsed();
    checkNoChildren(node);
    object.picture = decodePicture(node);
    if (keepAspect && !object.rect.isEmpty()) {
        // Fitted here, once, so that the prepared page only needs to draw into its rect.
        const QSize fitted = object.picture.size().scaled(object.rect.size(), Qt::KeepAspectRatio);
        object.rect = QRect(object.rect.x() + (object.rect.width() - fitted.width()) / 2,
                            object.rect.y() + (object.rect.height() - fitted.height()) / 2,
                            fitted.width(), fitted.height());
    }
    return object;
}

std::unique_ptr<Band> readBand(const XmlNode &node, SlotCounter &slots)
{
    static constexpr std::pair<const char *, BandType> Types[] = {
        {"report-title", BandType::ReportTitle}, {"page-header", BandType::PageHeader},
        {"column-header", BandType::ColumnHeader}, {"master-header", BandType::MasterHeader},
        {"master-data", BandType::MasterData}, {"master-footer", BandType::MasterFooter},
        {"page-footer", BandType::PageFooter}, {"report-summary", BandType::ReportSummary}};

    auto band = std::make_unique<Band>();
    Attributes attrs(node);
    if (!attrs.has(QLatin1String("type")))
        attrs.required(QLatin1String("type"));
    band->type = attrs.choice(QLatin1String("type"), Types, BandType::MasterData);
    band->height = attrs.mm(QLatin1String("height"), 0);
    if (band->type == BandType::MasterData)
        band->dataName = attrs.text(QLatin1String("data"));
    attrs.checkAllUsed();
    checkNoText(node);
    for (const XmlNode &child : node.children) {
        if (child.name == u"text")
            band->objects.push_back(readText(child, slots));
        else if (child.name == u"line")
            band->objects.push_back(readLine(child));
        else if (child.name == u"rect")
            band->objects.push_back(readRect(child));
        else if (child.name == u"picture")
            band->objects.push_back(readPicture(child));
        else
            bad(child, QStringLiteral("a band holds text, line, rect and picture, not <%1>").arg(child.name));
    }
    return band;
}

TemplatePage readPage(const XmlNode &node, SlotCounter &slots)
{
    static constexpr std::pair<const char *, QSize> Papers[] = {
        {"A3", QSize(297, 420)}, {"A4", QSize(210, 297)}, {"A5", QSize(148, 210)},
        {"Letter", QSize(216, 279)}, {"Legal", QSize(216, 356)}};
    static constexpr std::pair<const char *, bool> Orientations[] = {{"portrait", false}, {"landscape", true}};

    TemplatePage page;
    Attributes attrs(node);
    if (attrs.has(QLatin1String("paper")) && (attrs.has(QLatin1String("width")) || attrs.has(QLatin1String("height"))))
        bad(node, QStringLiteral("<page> gives either paper or width and height"));
    QSize mm = attrs.choice(QLatin1String("paper"), Papers, QSize(210, 297));
    QSize units = mm * UnitsPerMm;
    if (attrs.has(QLatin1String("width")) || attrs.has(QLatin1String("height")))
        units = QSize(attrs.mm(QLatin1String("width"), 210, 10), attrs.mm(QLatin1String("height"), 297, 10));
    if (attrs.choice(QLatin1String("orientation"), Orientations, false))
        units.transpose();
    page.paper = units;
    page.margins = QMargins(attrs.mm(QLatin1String("margin-left"), 10), attrs.mm(QLatin1String("margin-top"), 10),
                            attrs.mm(QLatin1String("margin-right"), 10), attrs.mm(QLatin1String("margin-bottom"), 10));
    attrs.checkAllUsed();
    if (page.margins.left() + page.margins.right() >= units.width()
        || page.margins.top() + page.margins.bottom() >= units.height())
        bad(node, QStringLiteral("the margins leave no room on the page"));
    checkNoText(node);
    for (const XmlNode &child : node.children) {
        if (child.name != u"band")
            bad(child, QStringLiteral("<page> holds bands, not <%1>").arg(child.name));
        std::unique_ptr<Band> band = readBand(child, slots);
        auto &slot = page.bands[int(band->type)];
        if (slot)
            bad(child, QStringLiteral("a page has at most one band of each type"));
        slot = std::move(band);
    }
    return page;
}

Variable readVariable(const XmlNode &node, SlotCounter &slots)
{
    Attributes attrs(node);
    Variable variable;
    variable.name = attrs.required(QLatin1String("name"));
    attrs.checkAllUsed();
    checkNoChildren(node);
    variable.source = node.text;
    qsizetype pos = 0;
    variable.expr = parseExpression(variable.source, pos, slots);
    return variable;
}

int readFormat(const XmlNode &root)
{
    const QString text = root.attributes.value(QLatin1String("format")).trimmed().toString();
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

void readBody(const XmlNode &root, Template &tmpl, TemplateReadResult &result)
{
    Attributes attrs(root);
    attrs.text(QLatin1String("format"));
    attrs.checkAllUsed();
    checkNoText(root);
    SlotCounter slots;
    // Title, variables, pages: in that order, as the schema has them, so that a template
    // the program reads is one the schema passes.
    int stage = 0;
    const auto inOrder = [&stage](const XmlNode &child, int childStage) {
        if (childStage < stage || (childStage == 1 && stage == 1))
            bad(child, QStringLiteral("<%1> is out of place: a template holds one title, then variables, then pages")
                           .arg(child.name));
        stage = childStage;
    };
    for (const XmlNode &child : root.children) {
        if (child.name == u"title") {
            inOrder(child, 1);
            checkNoChildren(child);
            Attributes(child).checkAllUsed();
            tmpl.title = child.text;
            result.title = child.text;
        } else if (child.name == u"variable") {
            inOrder(child, 2);
            tmpl.variables.push_back(readVariable(child, slots));
        } else if (child.name == u"page") {
            inOrder(child, 3);
            tmpl.pages.push_back(readPage(child, slots));
        } else {
            bad(child, QStringLiteral("a template holds title, variable and page, not <%1>").arg(child.name));
        }
    }
    tmpl.slotCount = slots.next;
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
    if (root.name != QLatin1String(TemplateRootElement)) {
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

} // namespace Report
