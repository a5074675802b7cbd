#pragma once

#include "base/dataset.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// Postal-code rows in memory standing in for the query, so the report's tests and
// benchmark measure the report and not a database. Row i has pcode 100 + i % 900 and
// place places[i % size]; the last row's place can be set apart (a word to find).
// Counts how often it is rewound, which shows a second showing starting again.
// Header-only: bench/reportui uses it too, also in builds without tests.
class PostalRows : public TDataSet
{
public:
    PostalRows(QObject *owner, int count, QStringList places, QString lastPlace = {})
        : TDataSet(owner), m_count(count), m_places(std::move(places)), m_lastPlace(std::move(lastPlace))
    {
        setObjectName(QStringLiteral("SQLQuery1"));
        m_fields.push_back(std::make_unique<Column>(this, QStringLiteral("pcode")));
        m_fields.push_back(std::make_unique<Column>(this, QStringLiteral("name")));
    }
    bool Active() const override { return true; }
    void Open() override {}
    void First() override
    {
        m_row = 0;
        ++firsts;
    }
    void Next() override { ++m_row; }
    bool Eof() const override { return m_row >= m_count; }
    int FieldCount() const override { return int(m_fields.size()); }
    TField *Fields(int index) const override { return m_fields[size_t(index)].get(); }
    TField *FindField(const QString &name) const override
    {
        for (const auto &field : m_fields) {
            if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                return field.get();
        }
        return nullptr;
    }

    int firsts = 0;

private:
    class Column : public TField
    {
    public:
        Column(const PostalRows *rows, QString name) : m_rows(rows), m_name(std::move(name)) {}
        QString FieldName() const override { return m_name; }
        bool IsNull() const override { return false; }
        QVariant Value() const override
        {
            const int row = m_rows->m_row;
            if (m_name == QLatin1String("pcode"))
                return qint64(100 + row % 900);
            if (row == m_rows->m_count - 1 && !m_rows->m_lastPlace.isEmpty())
                return m_rows->m_lastPlace;
            return m_rows->m_places[row % m_rows->m_places.size()];
        }
        QString DisplayText() const override { return Value().toString(); }

    private:
        const PostalRows *m_rows;
        QString m_name;
    };

    int m_count;
    int m_row = 0;
    QStringList m_places;
    QString m_lastPlace;
    std::vector<std::unique_ptr<Column>> m_fields;
};
