#include "data/sqlquery.h"

#include "data/datathread_p.h"
#include "data/engineerror_p.h"
#include "data/fieldstorage_p.h"
#include "data/rowbuffer_p.h"
#include "data/sqlite3connection.h"
#include "data/sqliteapi_p.h"
#include "data/sqliteengine.h"
#include "data/sqltransaction.h"

#include <QDateTime>
#include <QScopeGuard>

#include <cmath>
#include <optional>

namespace {

// Rows fetched per trip to the engine when the cursor passes the last one fetched.
constexpr int PacketRows = 10;

// Counted on the data layer's one thread (datathread_p.h), so without a lock.
qint64 s_stepCalls = 0;

// SQLite keeps dates and times as ISO 8601 text or as Julian day numbers (what its own
// julianday() returns); this reads both. The result is the field's stored form: a Julian
// day for a date, milliseconds since midnight for a time, milliseconds since the start
// of Julian day 0 for a date and time.
std::optional<qint64> fromJulianDay(TFieldType type, double julianDay)
{
    // A Julian day starts at noon: half a day on, the whole part numbers the civil day.
    const double shifted = julianDay + 0.5;
    if (!std::isfinite(shifted) || std::fabs(shifted) > 1e9)
        return std::nullopt;
    auto day = qint64(std::floor(shifted));
    auto msecs = qint64(std::llround((shifted - double(day)) * double(MsecsPerDay)));
    if (msecs == MsecsPerDay) {
        ++day;
        msecs = 0;
    }
    switch (type) {
    case ftDate:
        return day;
    case ftTime:
        return msecs;
    default:
        return day * MsecsPerDay + msecs;
    }
}

std::optional<qint64> fromIsoText(TFieldType type, const QString &text)
{
    switch (type) {
    case ftDate: {
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        return date.isValid() ? std::optional(date.toJulianDay()) : std::nullopt;
    }
    case ftTime: {
        const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
        return time.isValid() ? std::optional(qint64(time.msecsSinceStartOfDay())) : std::nullopt;
    }
    default: {
        QString iso = text;
        if (iso.size() > 10 && iso.at(10) == u' ')
            iso[10] = u'T';
        const QDateTime dateTime = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (!dateTime.isValid())
            return std::nullopt;
        return dateTime.date().toJulianDay() * MsecsPerDay + dateTime.time().msecsSinceStartOfDay();
    }
    }
}

bool isTextKind(TFieldType type)
{
    return type == ftString || type == ftMemo || type == ftBlob;
}

TFieldType kindOfFirstValue(int storageClass)
{
    switch (storageClass) {
    case SQLITE_INTEGER:
        return ftLargeint;
    case SQLITE_FLOAT:
        return ftFloat;
    case SQLITE_BLOB:
        return ftBlob;
    default:
        return ftString;
    }
}

} // namespace

struct TSQLQuery::Rows : RowBuffer
{
    Cursor current;
};

TSQLQuery::TSQLQuery(QObject *parent)
    : TDataSet(parent)
    , m_rows(std::make_unique<Rows>())
{
}

TSQLQuery::~TSQLQuery()
{
    Close();
}

void TSQLQuery::SetActive(bool value)
{
    if (m_storedActive.set(value))
        value ? Open() : Close();
}

void TSQLQuery::Loaded()
{
    if (m_storedActive.loaded())
        Open();
}

qint64 TSQLQuery::stepCalls()
{
    Q_ASSERT(onDataLayerThread());
    return s_stepCalls;
}

int TSQLQuery::step()
{
    Q_ASSERT(onDataLayerThread());
    ++s_stepCalls;
    return m_api->step(m_statement);
}

void TSQLQuery::raiseEngineError() const
{
    throw engineError(*m_api, m_connection->handle());
}

void TSQLQuery::Open()
{
    if (m_active)
        return;
    if (!Database)
        throw componentError(*this, QStringLiteral("no database is assigned"));
    TSQLTransaction *transaction = Transaction ? Transaction : Database->Transaction;
    if (!transaction)
        throw componentError(*this, QStringLiteral("no transaction is assigned"));

    Database->Open();
    // The query's opening is what begins the transaction.
    transaction->StartTransaction();
    transaction->attachDataSet(this);
    m_connection = Database;
    // The query holds the engine for itself until it closes: a statement must be finalized
    // through a loaded engine even when its connection has been let go (see
    // TSQLite3Connection::Close()).
    m_api = &SqliteEngine::acquire();

    // Whatever fails from here on leaves the query closed, its statement finalized and
    // the engine released.
    auto closeOnFailure = qScopeGuard([this] { Close(); });
    QString text = SQL.join(u'\n');
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    compile(text.toUtf8());

    // One step now: a row is held back as the first one to fetch, completion means that
    // the result is empty. The first row's values also type the columns that declare none.
    const int rc = step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        raiseEngineError();
    m_rowPending = rc == SQLITE_ROW;
    buildFields();
    fetchPacket();
    // Among the first rows, a failure fails the opening, as one at the first row does.
    if (m_fetchFailure)
        raiseFetchFailure();

    m_active = true;
    m_rows->current = m_rows->first();
    m_decoded = false;
    m_eof = m_rows->count() == 0;
    closeOnFailure.dismiss();
}

void TSQLQuery::compile(const QByteArray &text)
{
    // The whole text with its length in bytes, so that the engine reads exactly the text.
    if (m_api->prepare_v2(m_connection->handle(), text.constData(), int(text.size()),
                          &m_statement, nullptr)
        != SQLITE_OK)
        raiseEngineError();
    if (!m_statement)
        throw componentError(*this, QStringLiteral("the SQL statement is empty"));
}

void TSQLQuery::buildFields()
{
    const int count = m_api->column_count(m_statement);
    m_fieldDefs.clear();
    m_fields.clear();
    for (int i = 0; i < count; ++i) {
        TFieldDef def = fieldDefForDeclaredType(
            QString::fromUtf8(m_api->column_name(m_statement, i)),
            m_api->column_decltype(m_statement, i));
        if (def.DataType == ftUnknown) {
            // sqlite3_column_type is undefined without a current row: an empty result
            // gives the undeclared column the text kind.
            def.DataType = kindOfFirstValue(m_rowPending ? m_api->column_type(m_statement, i)
                                                         : SQLITE_NULL);
            def.Size = def.DataType == ftString ? DefaultStringFieldSize : 0;
        }
        m_fieldDefs.append(def);
        m_fields.push_back(std::make_unique<TSQLField>(this, i, def));
    }
    m_fieldAt.assign(std::size_t(count), FieldAt{});
    m_lengthPrefixed.clear();
    for (const TFieldDef &def : m_fieldDefs)
        m_lengthPrefixed.push_back(isTextKind(def.DataType));
    m_cells.assign(std::size_t(count), Cell{});
    m_decoded = false;
}

void TSQLQuery::fetchPacket()
{
    for (int fetched = 0; fetched < PacketRows && m_rowPending; ++fetched) {
        appendRow();
        const int rc = step();
        m_rowPending = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_fetchFailure = engineError(*m_api, m_connection->handle());
    }
    // A new block may have moved the list of blocks that the decoded row points into.
    m_decoded = false;
}

void TSQLQuery::raiseFetchFailure() const
{
    throw *m_fetchFailure;
}

std::size_t TSQLQuery::readText(Cell &cell, int column, const TFieldDef &def) const
{
    // The column's value once, then its text and length from it: each column_ call looks
    // the column up and checks the statement again, which cost as much as the reading.
    // The value is "unprotected", which matters only where a mutex guards the connection:
    // ours is opened without one (SQLITE_OPEN_NOMUTEX) and used on one thread alone.
    sqlite3_value *value = m_api->column_value(m_statement, column);
    // Text needs no value_type first, since value_text gives null for a null value: one
    // engine call in three saved on the commonest kind. A null pointer with a non-null
    // type is a value without any text (an empty blob may come that way): empty text.
    cell.bytes = reinterpret_cast<const char *>(m_api->value_text(value));
    if (!cell.bytes && m_api->value_type(value) == SQLITE_NULL) {
        cell.null = true;
        return 0;
    }
    // value_text before value_bytes: the length is that of the text form.
    cell.length = cell.bytes ? m_api->value_bytes(value) : 0;
    if (def.DataType == ftString)
        cell.length = utf8PrefixLength(cell.bytes, int(cell.length), def.Size);
    return rowcodec::varintSize(quint64(cell.length)) + std::size_t(cell.length);
}

std::size_t TSQLQuery::readOther(Cell &cell, int column, const TFieldDef &def) const
{
    const int storageClass = m_api->column_type(m_statement, column);
    if (storageClass == SQLITE_NULL) {
        cell.null = true;
        return 0;
    }
    switch (def.DataType) {
    case ftBlob:
        cell.bytes = static_cast<const char *>(m_api->column_blob(m_statement, column));
        cell.length = m_api->column_bytes(m_statement, column);
        return rowcodec::varintSize(quint64(cell.length)) + std::size_t(cell.length);
    case ftBoolean:
    case ftLargeint:
        cell.fixed = m_api->column_int64(m_statement, column);
        break;
    case ftFloat:
    case ftBCD: {
        const double value = m_api->column_double(m_statement, column);
        std::memcpy(&cell.fixed, &value, sizeof value);
        break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        // A value that is no date or time leaves the field null rather than wrong.
        const std::optional<qint64> stored = storageClass == SQLITE_TEXT
            ? fromIsoText(def.DataType, QString::fromUtf8(reinterpret_cast<const char *>(
                                            m_api->column_text(m_statement, column))))
            : fromJulianDay(def.DataType, m_api->column_double(m_statement, column));
        cell.null = !stored;
        cell.fixed = stored.value_or(0);
        return stored ? sizeof cell.fixed : 0;
    }
    case ftString:
    case ftMemo:
    case ftUnknown:
        Q_UNREACHABLE();
    }
    return sizeof cell.fixed;
}

void TSQLQuery::appendRow()
{
    const int count = int(m_fields.size());
    std::size_t size = rowcodec::bitmapBytes(count);
    for (int i = 0; i < count; ++i) {
        Cell &cell = m_cells[std::size_t(i)];
        cell.null = false;
        const TFieldDef &def = m_fieldDefs.at(i);
        size += def.DataType == ftString || def.DataType == ftMemo ? readText(cell, i, def)
                                                                   : readOther(cell, i, def);
    }

    char *out = m_rows->appendRow(size);
    char *payload = out + rowcodec::bitmapBytes(count);
    const Cell *const cells = m_cells.data();
    const char *const lengthPrefixed = m_lengthPrefixed.data();
    // The null bitmap a byte at a time, each byte written once its eight fields are.
    unsigned nulls = 0;
    for (int i = 0; i < count; ++i) {
        const Cell &cell = cells[i];
        if (cell.null) {
            nulls |= 1u << (i % 8);
        } else if (lengthPrefixed[i]) {
            payload = rowcodec::writeVarint(payload, quint64(cell.length));
            // A zero-length value may come with a null pointer, which memcpy must not see.
            if (cell.length > 0)
                std::memcpy(payload, cell.bytes, std::size_t(cell.length));
            payload += cell.length;
        } else {
            std::memcpy(payload, &cell.fixed, sizeof cell.fixed);
            payload += sizeof cell.fixed;
        }
        if (i % 8 == 7) {
            out[i / 8] = char(nulls);
            nulls = 0;
        }
    }
    if (count % 8 != 0)
        out[count / 8] = char(nulls);
}

void TSQLQuery::Close()
{
    if (m_statement) {
        // finalize repeats the last step's error, if any; that was reported when it happened.
        m_api->finalize(m_statement);
        m_statement = nullptr;
    }
    if (m_api) {
        m_api = nullptr;
        SqliteEngine::release();
    }
    m_rows->clear();
    m_fields.clear();
    m_fieldDefs.clear();
    m_fieldAt.clear();
    m_lengthPrefixed.clear();
    m_decoded = false;
    m_rowPending = false;
    m_fetchFailure.reset();
    m_active = false;
    m_eof = true;
    m_rows->current = {};
}

void TSQLQuery::First()
{
    if (!m_active)
        return;
    m_rows->current = m_rows->first();
    m_decoded = false;
    m_eof = m_rows->count() == 0;
}

void TSQLQuery::Next()
{
    if (!m_active || m_eof)
        return;
    if (m_rows->current.index + 1 >= m_rows->count() && m_rowPending)
        fetchPacket();
    if (m_rows->current.index + 1 < m_rows->count()) {
        m_rows->advance(m_rows->current);
        m_decoded = false;
        return;
    }
    // The cursor stays on the last row read: past it is either the end, or the row the
    // engine failed to read, and that is no end.
    if (m_fetchFailure)
        raiseFetchFailure();
    m_eof = true;
}

void TSQLQuery::Prior()
{
    if (!m_active || m_rows->current.index == 0)
        return;
    m_rows->current = m_rows->seek(m_rows->current.index - 1);
    m_decoded = false;
    m_eof = false;
}

bool TSQLQuery::Eof() const
{
    return !m_active || m_eof;
}

qsizetype TSQLQuery::RecordCount() const
{
    return m_active ? m_rows->count() : 0;
}

int TSQLQuery::FieldCount() const
{
    return int(m_fields.size());
}

TSQLField *TSQLQuery::Fields(int index) const
{
    Q_ASSERT(index >= 0 && index < FieldCount());
    return m_fields[std::size_t(index)].get();
}

TSQLField *TSQLQuery::FindField(const QString &name) const
{
    for (const auto &field : m_fields) {
        if (sameFieldName(field->FieldName(), name))
            return field.get();
    }
    return nullptr;
}

qint64 TSQLQuery::bufferBytes() const
{
    return m_rows->bytesAllocated();
}

void TSQLQuery::decodeCurrentRow() const
{
    m_decoded = true;
    if (!m_active || m_rows->count() == 0) {
        for (FieldAt &at : m_fieldAt)
            at.encoded = nullptr;
        return;
    }
    m_decodedBlock = &m_rows->block(m_rows->current);
    m_decodedBlockSize = m_rows->blockSize(m_rows->current);
    const char *row = m_rows->row(m_rows->current);
    // Through locals: the stores below could otherwise alias the vectors' own pointers,
    // and the compiler would read them again for every field.
    FieldAt *const fields = m_fieldAt.data();
    const char *const lengthPrefixed = m_lengthPrefixed.data();
    const std::size_t count = m_fieldAt.size();
    const char *payload = row + rowcodec::bitmapBytes(int(count));
    for (std::size_t i = 0; i < count; ++i) {
        FieldAt &at = fields[i];
        if (rowcodec::isNull(row, int(i))) {
            at.encoded = nullptr;
            continue;
        }
        at.encoded = payload;
        if (lengthPrefixed[i]) {
            at.length = qsizetype(rowcodec::readVarint(payload));
            at.bytes = payload;
            payload += at.length;
        } else {
            payload += sizeof(qint64);
        }
    }
}
