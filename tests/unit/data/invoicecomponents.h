#pragma once

#include "base/dataset.h"
#include "data/sqlite3connection.h"
#include "data/sqlquery.h"
#include "data/sqltransaction.h"

#include <QStringList>

// Sets up and loads the invoice view window's four data components as the window does:
// every stored setting first, in the stored order, then each component's loading step.
inline void setUpInvoiceComponents(TSQLite3Connection &DBConnection, TSQLQuery &SQLQuery1,
                                   TSQLTransaction &SQLTransaction1, TDatasource &Datasource1,
                                   const QString &databaseName)
{
    DBConnection.setObjectName(QStringLiteral("DBConnection"));
    DBConnection.SetConnected(true);
    DBConnection.LoginPrompt = false;
    DBConnection.DatabaseName = databaseName;
    DBConnection.KeepConnection = false;
    DBConnection.Transaction = &SQLTransaction1;
    DBConnection.CharSet = QStringLiteral("latin1");

    SQLQuery1.setObjectName(QStringLiteral("SQLQuery1"));
    SQLQuery1.IndexName = QStringLiteral("DEFAULT_ORDER");
    SQLQuery1.FieldDefs = {{QStringLiteral("pcode"), ftString, 255, -1},
                           {QStringLiteral("name"), ftString, 255, -1}};
    SQLQuery1.SetActive(true);
    SQLQuery1.Database = &DBConnection;
    SQLQuery1.Transaction = &SQLTransaction1;
    SQLQuery1.SQL = QStringList{QStringLiteral("select pcode, name from postalcode")};

    SQLTransaction1.setObjectName(QStringLiteral("SQLTransaction1"));
    SQLTransaction1.SetActive(true);
    SQLTransaction1.Action = caNone;
    SQLTransaction1.Database = &DBConnection;

    Datasource1.setObjectName(QStringLiteral("Datasource1"));
    Datasource1.DataSet = &SQLQuery1;

    DBConnection.Loaded();
    SQLQuery1.Loaded();
    SQLTransaction1.Loaded();
}

// The components as the window holds them, so that each test runs the program's own
// start-up sequence and, on destruction (or when the constructor throws), its end
// sequence in reverse order of declaration.
struct InvoiceComponents
{
    explicit InvoiceComponents(const QString &databaseName)
    {
        setUpInvoiceComponents(DBConnection, SQLQuery1, SQLTransaction1, Datasource1,
                               databaseName);
    }

    TSQLite3Connection DBConnection;
    TSQLQuery SQLQuery1;
    TSQLTransaction SQLTransaction1;
    TDatasource Datasource1;
};

// Each row from the current position to the end as "value | value", null as "<null>".
inline QStringList walkRows(TDataSet &dataSet)
{
    QStringList rows;
    for (; !dataSet.Eof(); dataSet.Next()) {
        QStringList values;
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            const TField *field = dataSet.Fields(i);
            values.append(field->IsNull() ? QStringLiteral("<null>") : field->DisplayText());
        }
        rows.append(values.join(QStringLiteral(" | ")));
    }
    return rows;
}
