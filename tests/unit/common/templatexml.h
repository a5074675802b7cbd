#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// Small templates written by the tests that need one made to measure, built from their
// elements instead of spelt out in one long string. Content is XML as it goes into the
// element (escape text with toHtmlEscaped() where it may hold <, & or quotes); attribute
// values given as values are escaped here. Sizes are in millimetres.
namespace TemplateXml {

// <text width="…" height="…">, holding one paragraph.
inline QString text(const QString &paragraph, int width = 50, int height = 5)
{
    return QStringLiteral("<text width=\"%1\" height=\"%2\"><p>%3</p></text>").arg(width).arg(height).arg(paragraph);
}

// <band type="…" height="…" data="…">; with no height (std::nullopt) the band takes the
// reader's, with no data name a data band walks the report's data set.
inline QString band(const QString &type, const QString &content = {}, std::optional<int> height = 5,
                    const QString &data = {})
{
    const QString heightAttribute = height ? QStringLiteral(" height=\"%1\"").arg(*height) : QString();
    const QString dataAttribute = data.isEmpty() ? QString() : QStringLiteral(" data=\"%1\"").arg(data.toHtmlEscaped());
    return QStringLiteral("<band type=\"%1\"%2%3>%4</band>").arg(type, heightAttribute, dataAttribute, content);
}

// <group key="…">, the key an expression as written.
inline QString group(const QString &key, const QString &content)
{
    return QStringLiteral("<group key=\"%1\">%2</group>").arg(key.toHtmlEscaped(), content);
}

inline QString page(const QString &content)
{
    return QStringLiteral("<page>%1</page>").arg(content);
}

// A whole template of the format `format`: the XML declaration and the root around `body`.
inline QByteArray document(int format, const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report-template format=\"%1\">%2</report-template>\n")
        .arg(format)
        .arg(body)
        .toUtf8();
}

// Writes `xml` as the file `name` in `dir`, over any file of that name; its path, or an
// empty path when it cannot be written (which the loading that follows then reports).
inline QString writeTemplate(const QTemporaryDir &dir, const QString &name, const QByteArray &xml)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml) != xml.size())
        return QString();
    return path;
}

} // namespace TemplateXml
