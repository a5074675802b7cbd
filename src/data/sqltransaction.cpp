#include "data/sqltransaction.h"

#include "data/engineerror_p.h"
#include "data/sqlite3connection.h"
#include "data/sqliteapi_p.h"
#include "data/sqlquery.h"

TSQLTransaction::TSQLTransaction(QObject *parent)
    : QObject(parent)
{
}

TSQLTransaction::~TSQLTransaction()
{
    try {
        Rollback();
    } catch (...) {
        // Destroyed at program end or while a failed start-up unwinds: a failure here has
        // nobody to reach, and escaping a destructor would terminate the program. The
        // connection's close ends the engine's transaction in any case.
    }
}

void TSQLTransaction::SetActive(bool value)
{
    if (m_storedActive.set(value))
        value ? StartTransaction() : Rollback();
}

void TSQLTransaction::Loaded()
{
    // Usually the query's opening has begun the transaction by now, and then this does
    // nothing: "BEGIN" runs once.
    if (m_storedActive.loaded())
        StartTransaction();
}

void TSQLTransaction::attachDataSet(TSQLQuery *query)
{
    if (!m_dataSets.contains(query))
        m_dataSets.append(query);
}

void TSQLTransaction::execute(const char *sql)
{
    const SqliteApi &api = m_connection->api();
    char *error = nullptr;
    if (api.exec(m_connection->handle(), sql, nullptr, nullptr, &error) == SQLITE_OK)
        return;
    // exec hands back its own copy of the message, which is ours to free.
    const EDatabaseError failure = engineError(api, m_connection->handle(), error);
    api.free(error);
    throw failure;
}

void TSQLTransaction::StartTransaction()
{
    if (m_active)
        return;
    if (!Database)
        throw componentError(*this, QStringLiteral("no database is assigned"));
    Database->Open();
    m_connection = Database;
    // A deferred "BEGIN" takes no lock yet; the first read (compiling the query) takes the
    // shared lock, which is then held until the rollback.
    execute("BEGIN");
    m_active = true;
    Database->attachTransaction(this);
}

void TSQLTransaction::Rollback()
{
    if (!m_active)
        return;
    for (const QPointer<TSQLQuery> &query : std::as_const(m_dataSets)) {
        if (query)
            query->Close();
    }
    m_dataSets.clear();
    // Inactive whatever the outcome: after a failed "ROLLBACK" there is nothing more this
    // side can do, and closing the connection ends the engine's transaction anyway.
    m_active = false;
    if (m_connection && m_connection->Connected())
        execute("ROLLBACK");
}
