#include "data/sqlfield.h"

#include "data/fieldstorage_p.h"
#include "data/rowbuffer_p.h"
#include "data/sqlquery.h"

#include <QDateTime>
#include <QLocale>

namespace {

struct DeclaredKind
{
    const char *name;
    TFieldType type;
};

// Declared type names, upper case, with their inner spaces collapsed to one. A name not
// listed names no kind, as SQLite lets a column declare any name at all.
constexpr DeclaredKind DeclaredKinds[] = {
    {"VARCHAR", ftString}, {"CHAR", ftString}, {"CHARACTER", ftString},
    {"NCHAR", ftString}, {"NVARCHAR", ftString}, {"VARCHAR2", ftString},
    {"VARYING CHARACTER", ftString}, {"CHARACTER VARYING", ftString},
    {"NATIVE CHARACTER", ftString},
    {"TEXT", ftMemo}, {"CLOB", ftMemo}, {"MEMO", ftMemo}, {"NTEXT", ftMemo},
    {"LONGTEXT", ftMemo}, {"MEDIUMTEXT", ftMemo},
    {"INTEGER", ftLargeint}, {"INT", ftLargeint}, {"BIGINT", ftLargeint},
    {"SMALLINT", ftLargeint}, {"TINYINT", ftLargeint}, {"MEDIUMINT", ftLargeint},
    {"INT2", ftLargeint}, {"INT8", ftLargeint}, {"LARGEINT", ftLargeint},
    {"UNSIGNED BIG INT", ftLargeint},
    {"BOOLEAN", ftBoolean}, {"BOOL", ftBoolean}, {"BIT", ftBoolean},
    {"REAL", ftFloat}, {"FLOAT", ftFloat}, {"DOUBLE", ftFloat}, {"DOUBLE PRECISION", ftFloat},
    {"NUMERIC", ftBCD}, {"DECIMAL", ftBCD}, {"MONEY", ftBCD}, {"CURRENCY", ftBCD},
    {"DATE", ftDate}, {"TIME", ftTime}, {"DATETIME", ftDateTime}, {"TIMESTAMP", ftDateTime},
    {"BLOB", ftBlob},
};

TFieldType kindOf(const QString &baseName)
{
    for (const DeclaredKind &kind : DeclaredKinds) {
        if (baseName == QLatin1String(kind.name))
            return kind.type;
    }
    return ftUnknown;
}

int stringSize(const QStringList &arguments)
{
    bool ok = false;
    const int declared = arguments.isEmpty() ? 0 : arguments.first().trimmed().toInt(&ok);
    if (!ok || declared <= 0)
        return DefaultStringFieldSize;
    return qMin(declared, MaxStringFieldSize);
}

QString formatDouble(double value)
{
    // Shortest text that reads back as the same double, as a person would write it.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QDate dateOf(qint64 julianDay)
{
    return QDate::fromJulianDay(julianDay);
}

// The stored value is below one day's milliseconds, so it fits an int.
QTime timeOf(qint64 msecsSinceMidnight)
{
    return QTime::fromMSecsSinceStartOfDay(int(msecsSinceMidnight));
}

QDateTime dateTimeOf(qint64 msecs)
{
    // The file's values carry no zone: UTC keeps the wall-clock reading exactly as stored,
    // where local time would move one that falls into a daylight-saving gap.
    return QDateTime(dateOf(msecs / MsecsPerDay), timeOf(msecs % MsecsPerDay), Qt::UTC);
}

} // namespace

TFieldDef fieldDefForDeclaredType(const QString &name, const char *declaredType)
{
    TFieldDef def{name, ftUnknown, 0, -1};
    if (!declaredType)
        return def;
    const QString declared = QString::fromUtf8(declaredType).toUpper();
    const qsizetype open = declared.indexOf(u'(');
    // Without a parenthesis open is -1, and left() then returns the whole string.
    const QString baseName = declared.left(open).simplified();
    // "DECIMAL(10, 2)" leaves "10, 2" and splits into "10" and " 2", hence the trimming wherever
    // an argument is read. Empty parentheses give one empty argument, not an empty list.
    const QStringList arguments = open < 0
        ? QStringList()
        : declared.mid(open + 1).section(u')', 0, 0).split(u',');
    def.DataType = kindOf(baseName);
    if (def.DataType == ftString)
        def.Size = stringSize(arguments);
    // DECIMAL(10,2) gives Precision 10 and Size 2, DECIMAL(10) gives Size 0, and a bare DECIMAL
    // keeps Precision -1.
    if (def.DataType == ftBCD && !arguments.isEmpty()) {
        def.Precision = arguments.first().trimmed().toInt();
        def.Size = arguments.size() > 1 ? arguments.at(1).trimmed().toInt() : 0;
    }
    return def;
}

// The query owns its fields and destroys them when it closes, so a pointer to a field must not be
// kept past that.
TSQLField::TSQLField(const TSQLQuery *query, int index, const TFieldDef &def)
    : m_query(query)
    , m_index(index)
    , m_def(def)
{
}

// Also true while the query is closed or has no rows, and for a date or time column whose value
// could not be read as one.
bool TSQLField::IsNull() const
{
    return m_query->fieldData(m_index) == nullptr;
}

QVariant TSQLField::Value() const
{
    const char *data = m_query->fieldData(m_index);
    if (!data)
        return {};
    using rowcodec::readFixed;
    switch (m_def.DataType) {
    case ftString:
    case ftMemo: {
        // readVarint() moves data past the length prefix, so it has to run before data is used as
        // the start of the text.
        const auto length = qsizetype(rowcodec::readVarint(data));
        return QString::fromUtf8(data, length);
    }
    case ftBlob: {
        const auto length = qsizetype(rowcodec::readVarint(data));
        return QByteArray(data, length);
    }
    case ftBoolean:
        return readFixed<qint64>(data) != 0;
    case ftLargeint:
        return readFixed<qint64>(data);
    case ftFloat:
    case ftBCD:
        return readFixed<double>(data);
    case ftDate:
        return dateOf(readFixed<qint64>(data));
    case ftTime:
        return timeOf(readFixed<qint64>(data));
    case ftDateTime:
        return dateTimeOf(readFixed<qint64>(data));
    // The query replaces ftUnknown with a real kind before it creates a field.
    case ftUnknown:
        break;
    }
    Q_ASSERT_X(false, "TSQLField::Value", "a field of unknown kind holds a value");
    return {};
}

// The kind is tested first because fieldText() takes the bytes for a length prefix without
// checking; the eight bytes of a number would be misread as one.
bool TSQLField::TextBytes(StoredText &out) const
{
    return (m_def.DataType == ftString || m_def.DataType == ftMemo) && m_query->fieldText(m_index, out);
}

QString TSQLField::DisplayText() const
{
    const QVariant value = Value();
    if (value.isNull())
        return {};
    switch (m_def.DataType) {
    case ftBoolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ftFloat:
    case ftBCD:
        return formatDouble(value.toDouble());
    case ftDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Milliseconds stay in Value() but are not shown: 10:15:30.750 reads 10:15:30.
    case ftTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case ftDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case ftBlob:
        return QStringLiteral("(BLOB)");
    default:
        return value.toString();
    }
}
