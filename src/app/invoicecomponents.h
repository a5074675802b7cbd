#pragma once

#include "base/dataset.h"
#include "data/sqlite3connection.h"
#include "data/sqlquery.h"
#include "data/sqltransaction.h"
#include "report/frreport.h"

// The invoice view's components: the connection to the invoice database, the query over
// its postal codes and the transaction it runs in, the data source, and the report with
// its data link. The invoice window is built on them, and the tests and benchmarks that
// stand in for it use them as they are, so that all run the window's own set-up.
//
// Templates name the components by their object names, set here, and find them among
// the children of the report's owner: the owner given here becomes every component's
// parent.
//
// The members are in the order the window creates them, so C++ destroys them in reverse,
// which is the order their end sequence needs, also when building fails halfway: the
// transaction rolls back (closing the query first), then the connection closes the file.
class InvoiceComponents
{
public:
    // Gives every component its settings; nothing is opened yet.
    explicit InvoiceComponents(QObject *owner, const QString &databaseName = QStringLiteral("db"));

    // Each component finishes loading in creation order: the connection opens the
    // database, the query begins the transaction and runs, and the transaction, already
    // begun, does nothing more. Throws what the opening throws.
    void loadComponents();

    TSQLite3Connection DBConnection;
    TSQLQuery SQLQuery1;
    TSQLTransaction SQLTransaction1;
    TDatasource Datasource1;
    TfrReport frReport1;
    TfrDBDataSet frDBDataSet1;
};

// The components loaded and owned on their own, as a window owns them (templates find
// them among their owner's children): for the tests and benchmarks that stand in for the
// invoice window.
struct LoadedInvoiceComponents : QObject, InvoiceComponents
{
    explicit LoadedInvoiceComponents(const QString &databaseName)
        : InvoiceComponents(this, databaseName)
    {
        loadComponents();
    }
};
