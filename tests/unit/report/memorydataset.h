/*
 * Serves rows held in a list by moving one row index. A field holds no value of its own: it looks
 * its column up in the dataset's current row when asked, so a TField fetched once follows First
 * and Next. The dataset owns its fields, so their pointers end with it.
 */
#pragma once

#include "base/dataset.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// A dataset over a few rows in memory, counting how it is walked, so that report tests
// need no database and can see what the report did to its data.
class MemoryDataSet : public TDataSet
{
public:
    MemoryDataSet(QObject *owner, const QString &name, QStringList fieldNames, QList<QVariantList> rows)
        : TDataSet(owner), m_rows(std::move(rows))
    {
        setObjectName(name);
        for (int i = 0; i < fieldNames.size(); ++i)
            m_fields.push_back(std::make_unique<Field>(this, fieldNames[i], i));
    }

    bool Active() const override { return m_active; }
    void Open() override
    {
        // Opening while already open is not counted; opening again after Close is, and the row
        // stays where it was until First.
        if (!m_active)
            ++opens;
        m_active = true;
    }
    void Close() { m_active = false; }
    void First() override
    {
        ++firsts;
        m_row = 0;
    }
    void Next() override
    {
        ++nexts;
        ++m_row;
    }
    // True at once with no rows; with 3 rows, true once the third Next makes m_row 3.
    bool Eof() const override { return m_row >= m_rows.size(); }

    int FieldCount() const override { return int(m_fields.size()); }
    TField *Fields(int index) const override { return m_fields[size_t(index)].get(); }
    TField *FindField(const QString &name) const override
    {
        // Of names differing only in case, the first column wins.
        for (const auto &field : m_fields) {
            if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                return field.get();
        }
        return nullptr;
    }

    int opens = 0;
    int firsts = 0;
    int nexts = 0;

private:
    class Field : public TField
    {
    public:
        Field(const MemoryDataSet *owner, QString name, int column) : m_owner(owner), m_name(std::move(name)), m_column(column) {}
        QString FieldName() const override { return m_name; }
        bool IsNull() const override { return Value().isNull(); }
        // Needs Eof() false, and a value in the row for this column.
        QVariant Value() const override { return m_owner->m_rows[m_owner->m_row][m_column]; }
        QString DisplayText() const override { return Value().toString(); }

    private:
        const MemoryDataSet *m_owner;
        QString m_name;
        int m_column;
    };

    QList<QVariantList> m_rows;
    std::vector<std::unique_ptr<Field>> m_fields;
    qsizetype m_row = 0;
    bool m_active = false;
};
