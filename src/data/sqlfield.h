#pragma once

#include "base/dataset.h"

#include <QList>
#include <QString>

class TSQLQuery;

// The kinds of field a result column can become (see fieldTypeFor in sqlfield.cpp for how
// a column's declared type picks one).
enum TFieldType {
    ftUnknown,
    ftString,   // text of at most Size bytes
    ftMemo,     // text of any length
    ftBoolean,
    ftLargeint, // 64-bit integer
    ftFloat,    // double
    ftBCD,      // NUMERIC/DECIMAL, held as a double
    ftDate,
    ftTime,
    ftDateTime,
    ftBlob,
};

struct TFieldDef
{
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = -1;

    friend bool operator==(const TFieldDef &, const TFieldDef &) = default;
};

// One column of an open query. It holds no value of its own: it reads the query's current
// row from the query's buffer, so a field costs nothing per row.
class TSQLField final : public TField
{
public:
    TSQLField(const TSQLQuery *query, int index, const TFieldDef &def);

    QString FieldName() const override { return m_def.Name; }
    TFieldType DataType() const { return m_def.DataType; }
    // Bytes for ftString, digits for ftBCD; 0 where the kind has no size.
    int Size() const { return m_def.Size; }

    bool IsNull() const override;
    QVariant Value() const override;
    QString DisplayText() const override;
    bool TextBytes(StoredText &out) const override;

private:
    const TSQLQuery *m_query;
    int m_index;
    TFieldDef m_def;
};

// Whether two field names are the same name as a query's FindField() sees them: ASCII
// letters match without regard to case, every other character only itself (so "PCODE"
// finds "pcode", but "ÞÓR" does not find "þór").
inline bool sameFieldName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    const auto fold = [](char16_t c) -> char16_t {
        return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a.at(i).unicode()) != fold(b.at(i).unicode()))
            return false;
    }
    return true;
}

// The longest text field a declared length can ask for; longer declarations are cut to it.
inline constexpr int MaxStringFieldSize = 8192;
// The size of a text field whose column declares no length.
inline constexpr int DefaultStringFieldSize = 255;

// The field a column's declared type gives (sqlite3_column_decltype; null for none).
// ftUnknown when the declaration names no kind: the first row's value decides then.
TFieldDef fieldDefForDeclaredType(const QString &name, const char *declaredType);

// The longest prefix of text[0, length) that fits in maxBytes and ends on a whole UTF-8
// character, so that a cut value is never left holding half a character.
inline int utf8PrefixLength(const char *text, int length, int maxBytes)
{
    if (length <= maxBytes)
        return length;
    int cut = maxBytes;
    // A byte 10xxxxxx continues the character before it: cutting in front of one would
    // split that character, so step back to the byte that starts it.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}
