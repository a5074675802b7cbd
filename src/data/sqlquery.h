#pragma once

#include "base/dataset.h"
#include "data/dataerrors.h"
#include "data/sqlfield.h"
#include "data/storedswitch.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3_stmt;
struct SqliteApi;
class TSQLite3Connection;
class TSQLTransaction;

// A select statement run once and kept as a buffered, bidirectional dataset. Opening
// begins the transaction if need be, compiles the statement, steps it once and builds the
// fields from the result columns; rows are then fetched from the engine a few at a time as
// the cursor moves past the last one fetched, and every fetched row stays in memory, so a
// second pass never reads the file again.
//
// A step that fails while rows are fetched ends the result where it failed: the rows read
// before it stay, and every move past the last of them raises that failure again, on
// every pass, so a reader never takes the rows before a damaged one for the whole result.
//
// Loading works as for TSQLite3Connection: Active set before Loaded() is only noted.
class TSQLQuery : public TDataSet
{
    Q_OBJECT
public:
    explicit TSQLQuery(QObject *parent = nullptr);
    // Finalizes a compiled statement; never throws.
    ~TSQLQuery() override;

    TSQLite3Connection *Database = nullptr;
    // The transaction to run in; null means the connection's own Transaction.
    TSQLTransaction *Transaction = nullptr;
    // The statement, one entry per line.
    QStringList SQL;

    // The result columns' definitions, one per field, made on opening; empty while closed.
    // Read-only: rows are stored and read by these definitions.
    const QList<TFieldDef> &FieldDefs() const { return m_fieldDefs; }

    bool Active() const override { return m_active; }
    void SetActive(bool value);
    void Open() override;
    // Releases the rows and fields and finalizes the statement; never throws.
    void Close();
    void Loaded();

    void First() override;
    void Next() override;
    void Prior();
    bool Eof() const override;
    // The rows fetched so far (all of them once Eof() has been reached).
    qsizetype RecordCount() const;

    int FieldCount() const override;
    TSQLField *Fields(int index) const override;
    TSQLField *FindField(const QString &name) const override;

    // The heap the row buffer holds, for measuring its cost per row.
    qint64 bufferBytes() const;
    // How many times this process's queries have stepped a statement: a pass over rows
    // already buffered must leave it unchanged.
    static qint64 stepCalls();

private:
    friend class TSQLField;

    // For the fields: the current row's encoded value of a field, null when it is null or
    // there is no current row.
    const char *fieldData(int index) const;
    // For text fields: the current row's value where the buffer keeps it (see StoredText);
    // false when it is null or there is no current row.
    bool fieldText(int index, StoredText &out) const;

    void compile(const QByteArray &text);
    int step();
    void buildFields();
    void fetchPacket();
    [[noreturn]] void raiseFetchFailure() const;
    struct Cell;
    void appendRow();
    std::size_t readText(Cell &cell, int column, const TFieldDef &def) const;
    std::size_t readOther(Cell &cell, int column, const TFieldDef &def) const;
    void decodeCurrentRow() const;
    [[noreturn]] void raiseEngineError() const;

    StoredSwitch m_storedActive;
    // One value of the row being fetched, between reading it from the engine and writing
    // it into the buffer.
    struct Cell
    {
        bool null = false;
        const char *bytes = nullptr; // text and blobs
        qint64 length = 0;
        qint64 fixed = 0; // numbers, dates and times, as their eight stored bytes
    };

    bool m_active = false;
    // The engine, held by the query itself from opening until it closes.
    const SqliteApi *m_api = nullptr;
    TSQLite3Connection *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    // The statement holds a stepped row that is not in the buffer yet.
    bool m_rowPending = false;
    // The engine's message for a step that failed while fetching; the statement is not
    // stepped again (a step after an error would start the result over).
    std::optional<EDatabaseError> m_fetchFailure;
    QList<TFieldDef> m_fieldDefs;
    // The fetched rows, and the current row's place among them (see rowbuffer_p.h, which
    // only this layer sees).
    struct Rows;
    std::unique_ptr<Rows> m_rows;
    std::vector<std::unique_ptr<TSQLField>> m_fields;
    bool m_eof = true;
    // Where the current row keeps a field, worked out for all fields when one first asks:
    // its encoded value (null when the field is null) and, for text and blobs, the bytes
    // after their length.
    struct FieldAt
    {
        const char *encoded = nullptr;
        const char *bytes = nullptr;
        qsizetype length = 0;
    };
    mutable std::vector<FieldAt> m_fieldAt;
    // Whether m_fieldAt holds the current row: every move of the cursor, and every fetch,
    // clears it.
    mutable bool m_decoded = false;
    // The block the current row lies in, for texts that share it.
    mutable const std::shared_ptr<const char[]> *m_decodedBlock = nullptr;
    mutable std::size_t m_decodedBlockSize = 0;
    // Whether each field is kept as a length and bytes (text and blobs), read for every
    // field of every row.
    std::vector<char> m_lengthPrefixed;
    // Reused from row to row, so that fetching allocates nothing but buffer space.
    std::vector<Cell> m_cells;
};

// Inline: a field's text is read for every text printed, and the calls cost more than
// the reading once the row is decoded.
inline const char *TSQLQuery::fieldData(int index) const
{
    if (!m_decoded)
        decodeCurrentRow();
    return m_fieldAt[std::size_t(index)].encoded;
}

inline bool TSQLQuery::fieldText(int index, StoredText &out) const
{
    if (!m_decoded)
        decodeCurrentRow();
    const FieldAt &at = m_fieldAt[std::size_t(index)];
    if (!at.encoded)
        return false;
    out.utf8 = QByteArrayView(at.bytes, at.length);
    out.block = m_decodedBlock;
    out.blockSize = m_decodedBlockSize;
    return true;
}
