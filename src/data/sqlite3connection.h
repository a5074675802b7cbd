#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "data/storedswitch.h"

struct sqlite3;
struct SqliteApi;
class TSQLQuery;
class TSQLTransaction;

// A connection to one SQLite database file. Opening loads the engine (shared with other
// connections) and opens the file read-write without creating it; closing rolls back the
// transactions begun on it, closes the file and lets the engine go.
//
// Like every data component, a new connection is loading until Loaded() is called: the
// Connected switch set meanwhile is only noted, and Loaded() acts on it. That lets a
// window set all its components' settings first and open them in the order they were created.
class TSQLite3Connection : public QObject
{
    Q_OBJECT
public:
    explicit TSQLite3Connection(QObject *parent = nullptr);
    // Closes an open connection; never throws (see the .cpp).
    ~TSQLite3Connection() override;

    // The file name, passed to the engine as its UTF-8 bytes.
    QString DatabaseName;
    // The transaction a query on this connection uses when it names none itself.
    TSQLTransaction *Transaction = nullptr;

    bool Connected() const { return m_db != nullptr; }
    void SetConnected(bool value);
    void Open();
    // Closed afterwards whatever fails on the way; the first failure is raised then.
    void Close();
    void Loaded();

private:
    // The transaction and query of this layer reach the engine through the connection.
    friend class TSQLTransaction;
    friend class TSQLQuery;

    // Valid while Connected().
    sqlite3 *handle() const { return m_db; }
    const SqliteApi &api() const;
    void attachTransaction(TSQLTransaction *transaction);

    StoredSwitch m_storedConnected;
    sqlite3 *m_db = nullptr;
    const SqliteApi *m_api = nullptr;
    QList<QPointer<TSQLTransaction>> m_transactions;
};
