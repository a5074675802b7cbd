/*
 * Wires connection, query, transaction, data source and report together by pointers to members of
 * this same object, so they hold only while it lives. The constructor records settings, and
 * loadComponents() then acts on them.
 */
#include "app/invoicecomponents.h"

InvoiceComponents::InvoiceComponents(QObject *owner, const QString &databaseName)
    : DBConnection(owner)
    , SQLQuery1(owner)
    , SQLTransaction1(owner)
    , Datasource1(owner)
    , frReport1(owner)
    , frDBDataSet1(owner)
{
    DBConnection.setObjectName(QStringLiteral("DBConnection"));
    SQLQuery1.setObjectName(QStringLiteral("SQLQuery1"));
    SQLTransaction1.setObjectName(QStringLiteral("SQLTransaction1"));
    Datasource1.setObjectName(QStringLiteral("Datasource1"));

    // Requested before the database name is known: the opening itself waits for Loaded(), when the
    // name and the transaction are in place.
    DBConnection.SetConnected(true);
    DBConnection.DatabaseName = databaseName;
    DBConnection.Transaction = &SQLTransaction1;

    SQLQuery1.SetActive(true);
    SQLQuery1.Database = &DBConnection;
    SQLQuery1.Transaction = &SQLTransaction1;
    SQLQuery1.SQL = QStringList{QStringLiteral("select pcode, name from postalcode")};

    SQLTransaction1.SetActive(true);
    SQLTransaction1.Database = &DBConnection;

    Datasource1.DataSet = &SQLQuery1;

    frReport1.Dataset = &frDBDataSet1;
    frDBDataSet1.DataSet = &SQLQuery1;
}

void InvoiceComponents::loadComponents()
{
    DBConnection.Loaded();
    SQLQuery1.Loaded();
    SQLTransaction1.Loaded();
}
