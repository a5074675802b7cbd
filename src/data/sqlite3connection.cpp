#include "data/sqlite3connection.h"

#include "data/engineerror_p.h"
#include "data/sqliteapi_p.h"
#include "data/sqliteengine.h"
#include "data/sqltransaction.h"

#include <exception>
#include <utility>

namespace {
// Read-write but never SQLITE_OPEN_CREATE (see Open()).
constexpr int OpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
} // namespace

TSQLite3Connection::TSQLite3Connection(QObject *parent)
    : QObject(parent)
{
}

TSQLite3Connection::~TSQLite3Connection()
{
    try {
        Close();
    } catch (...) {
        // A connection is destroyed at program end and while a failed start-up unwinds.
        // In the second case another exception is already on its way to the user, and a
        // second one escaping a destructor would terminate the program without a word;
        // in both cases there is nobody left to hand a failure to.
    }
}

void TSQLite3Connection::SetConnected(bool value)
{
    if (m_storedConnected.set(value))
        value ? Open() : Close();
}

void TSQLite3Connection::Loaded()
{
    if (m_storedConnected.loaded())
        Open();
}

const SqliteApi &TSQLite3Connection::api() const
{
    Q_ASSERT(m_api);
    return *m_api;
}

void TSQLite3Connection::attachTransaction(TSQLTransaction *transaction)
{
    if (!m_transactions.contains(transaction))
        m_transactions.append(transaction);
}

void TSQLite3Connection::Open()
{
    if (m_db)
        return;
    // Loading the engine comes first, so a missing library is reported before the file
    // is touched at all.
    const SqliteApi &api = SqliteEngine::acquire();
    sqlite3 *db = nullptr;
    // Read-write but never SQLITE_OPEN_CREATE: a missing file must fail here, as itself,
    // rather than leave an empty database behind that then fails as a missing table.
    // No busy time-out is set, so a file that another process has locked fails at once.
    // NOMUTEX: only the GUI thread ever uses a connection, so the engine's lock around
    // every call (three a value while fetching) would buy nothing.
    const int rc = api.open_v2(DatabaseName.toUtf8().constData(), &db, OpenFlags, nullptr);
    if (rc != SQLITE_OK) {
        // The engine hands back a handle even when the open fails (null only when out of
        // memory, which errmsg reports too): read its failure, then it must still be closed.
        const EDatabaseError failure = connectionError(*this, api, db);
        api.close(db);
        SqliteEngine::release();
        throw failure;
    }
    m_db = db;
    m_api = &api;
}

void TSQLite3Connection::Close()
{
    if (!m_db)
        return;
    // Statements still running would keep sqlite3_close from closing the file, so the
    // transactions (and with them their queries) end first. No failure on the way keeps
    // the connection open: the first is passed on once the handle and the engine are let go.
    std::exception_ptr failure;
    for (const QPointer<TSQLTransaction> &transaction : std::as_const(m_transactions)) {
        if (!transaction || !transaction->Active())
            continue;
        try {
            transaction->Rollback();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    m_transactions.clear();
    sqlite3 *db = std::exchange(m_db, nullptr);
    const SqliteApi &api = *std::exchange(m_api, nullptr);
    if (api.close(db) != SQLITE_OK) {
        // A statement that no transaction of this connection ended is still running: a
        // query opened here under a transaction begun on another connection. The engine
        // frees the handle when that statement is finalized (the query holds the engine
        // until then), so the file is not left open for good.
        const EDatabaseError closeFailure = connectionError(*this, api, db);
        api.close_v2(db);
        if (!failure)
            failure = std::make_exception_ptr(closeFailure);
    }
    SqliteEngine::release();
    if (failure)
        std::rethrow_exception(failure);
}
