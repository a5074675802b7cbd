#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "data/storedswitch.h"

class TSQLite3Connection;
class TSQLQuery;

// A transaction on one connection. It is begun with "BEGIN" (by the first query that opens
// under it, or by its own Active switch) and only ever ends in "ROLLBACK": this program
// reads and never writes, so there is nothing to commit. Ending it closes the queries that
// opened under it first, since a rollback with a statement still running would fail.
//
// Loading works as for TSQLite3Connection: Active set before Loaded() is only noted.
class TSQLTransaction : public QObject
{
    Q_OBJECT
public:
    explicit TSQLTransaction(QObject *parent = nullptr);
    // Rolls back a begun transaction; never throws (see the .cpp).
    ~TSQLTransaction() override;

    TSQLite3Connection *Database = nullptr;

    bool Active() const { return m_active; }
    void SetActive(bool value);
    void StartTransaction();
    void Rollback();
    void Loaded();

private:
    friend class TSQLQuery;

    // Called by a query that opens under this transaction, so that ending it closes the
    // query first.
    void attachDataSet(TSQLQuery *query);
    void execute(const char *sql);

    StoredSwitch m_storedActive;
    bool m_active = false;
    // The connection the transaction began on, which may differ from Database by now.
    QPointer<TSQLite3Connection> m_connection;
    QList<QPointer<TSQLQuery>> m_dataSets;
};
