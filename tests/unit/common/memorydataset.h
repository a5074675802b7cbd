#pragma once

#include "base/dataset.h"
#include "data/sqlfield.h" // sameFieldName(): only the inline function, nothing to link

#include <QList>
#include <QStringList>
#include <QVariant>

#include <algorithm>

#include <functional>
#include <memory>
#include <vector>

// A dataset over rows in memory, standing in for the invoice query so that the report's
// tests, fuzz target and benchmarks need no database, and counting how it is walked, so
// that a test can see what the report did to its data.
//
// It behaves as the query does wherever a reader can tell: it is closed until opened (a
// report's data link opens it), a closed one is at its end and has no current row, the
// cursor stays on the last row when it moves past it, and a field is found by name as
// the query finds it (sameFieldName: ASCII letters without regard to case, nothing else).
// Unlike the query it keeps its fields while closed. Values are handed out as given.
// With offersTextBytes set, a text value is also offered as bytes (TField::TextBytes), as
// the query offers its text columns, so that a test can run the report's reading of
// texts both ways and see them print the same.
//
// Header-only: the benchmarks use it too, also in builds without tests.
class MemoryDataSet : public TDataSet
{
public:
    // The value of one field (by its position) in one row.
    using ValueOf = std::function<QVariant(qsizetype row, int field)>;

    // Rows made as they are read, so that a million of them cost no memory.
    MemoryDataSet(QObject *owner, const QString &name, const QStringList &fieldNames,
                  qsizetype rowCount, ValueOf valueOf)
        : TDataSet(owner)
        , m_rowCount(rowCount)
        , m_valueOf(std::move(valueOf))
    {
        setObjectName(name);
        for (int i = 0; i < fieldNames.size(); ++i)
            m_fields.push_back(std::make_unique<Field>(this, fieldNames[i], i));
    }

    // Rows held as given, one value per field.
    MemoryDataSet(QObject *owner, const QString &name, const QStringList &fieldNames,
                  QList<QVariantList> rows)
        : MemoryDataSet(owner, name, fieldNames, rows.size(),
                        [rows](qsizetype row, int field) { return rows[row][field]; })
    {
    }

    bool Active() const override { return m_active; }
    void Open() override
    {
        if (m_active)
            return;
        ++opens;
        m_active = true;
        m_row = 0;
        m_eof = m_rowCount == 0;
    }
    void Close()
    {
        m_active = false;
        m_row = 0;
        m_eof = true;
    }
    void First() override
    {
        ++firsts;
        if (!m_active)
            return;
        m_row = 0;
        m_eof = m_rowCount == 0;
    }
    void Next() override
    {
        ++nexts;
        if (!m_active || m_eof)
            return;
        if (m_row + 1 < m_rowCount)
            ++m_row;
        else
            m_eof = true;
    }
    bool Eof() const override { return !m_active || m_eof; }

    int FieldCount() const override { return int(m_fields.size()); }
    TField *Fields(int index) const override { return m_fields[size_t(index)].get(); }
    TField *FindField(const QString &name) const override
    {
        for (const auto &field : m_fields) {
            if (sameFieldName(field->FieldName(), name))
                return field.get();
        }
        return nullptr;
    }

    bool offersTextBytes = false;

    // Calls made, whether or not the dataset was open for them (Open() counts only the
    // ones that opened it).
    int opens = 0;
    int firsts = 0;
    int nexts = 0;

private:
    class Field : public TField
    {
    public:
        Field(const MemoryDataSet *owner, QString name, int position)
            : m_owner(owner), m_name(std::move(name)), m_position(position)
        {
        }
        QString FieldName() const override { return m_name; }
        bool IsNull() const override { return Value().isNull(); }
        QVariant Value() const override
        {
            if (!m_owner->m_active || m_owner->m_rowCount == 0)
                return {};
            return m_owner->m_valueOf(m_owner->m_row, m_position);
        }
        QString DisplayText() const override { return Value().toString(); }
        // Each row's text in a block of its own, which a reader may keep after the
        // dataset has moved on, as it may keep a block of the query's rows; the bytes
        // offered stay where they are until the dataset moves.
        bool TextBytes(StoredText &out) const override
        {
            const QVariant value = Value();
            if (!m_owner->offersTextBytes || value.typeId() != QMetaType::QString)
                return false;
            if (m_blockRow != m_owner->m_row || !m_block) {
                const QByteArray utf8 = value.toString().toUtf8();
                std::shared_ptr<char[]> block(new char[size_t(utf8.size()) + 1]);
                std::copy(utf8.cbegin(), utf8.cend(), block.get());
                m_block = std::move(block);
                m_blockSize = size_t(utf8.size());
                m_blockRow = m_owner->m_row;
            }
            out.utf8 = QByteArrayView(m_block.get(), qsizetype(m_blockSize));
            out.block = &m_block;
            out.blockSize = m_blockSize;
            return true;
        }

    private:
        const MemoryDataSet *m_owner;
        QString m_name;
        int m_position;
        mutable std::shared_ptr<const char[]> m_block;   // the text last offered, of row m_blockRow
        mutable std::size_t m_blockSize = 0;
        mutable qsizetype m_blockRow = -1;
    };

    qsizetype m_rowCount;
    ValueOf m_valueOf;
    std::vector<std::unique_ptr<Field>> m_fields;
    qsizetype m_row = 0;
    bool m_eof = true;
    bool m_active = false;
};

// Postal-code rows as the invoice query gives them, named "SQLQuery1" as it is, made as
// they are read: row i has pcode 100 + i % 900 and the name places[i % places.size()];
// the last row's name can be set apart (a word no other row has, to find).
inline MemoryDataSet *postalRows(QObject *owner, qsizetype count, QStringList places,
                                 QString lastPlace = {})
{
    return new MemoryDataSet(
        owner, QStringLiteral("SQLQuery1"), {QStringLiteral("pcode"), QStringLiteral("name")}, count,
        [count, places = std::move(places), lastPlace = std::move(lastPlace)](qsizetype row, int field) -> QVariant {
            if (field == 0)
                return qint64(100 + row % 900);
            if (row == count - 1 && !lastPlace.isEmpty())
                return lastPlace;
            return places[row % places.size()];
        });
}
