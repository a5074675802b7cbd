#pragma once

#include "appkit/form.h"
#include "base/dataset.h"
#include "data/sqlite3connection.h"
#include "data/sqlquery.h"
#include "data/sqltransaction.h"
#include "report/frreport.h"
#include "ui_uskodareikning.h"

// The invoice view window: shows the invoice report over the invoice data.
//
// Building the window opens the database "db" in the working directory and runs the
// invoice query (before any window is shown); destroying it rolls the transaction back
// and closes the database. The components are members in their stored order, so C++
// destroys them in the reverse order, which is the order their end sequence needs, also
// when building fails halfway.
class TfrmSkodaReikning : public TForm, public Ui::TfrmSkodaReikning
{
    Q_OBJECT
public:
    TfrmSkodaReikning();

    TSQLite3Connection DBConnection;
    TSQLQuery SQLQuery1;
    TSQLTransaction SQLTransaction1;
    TDatasource Datasource1;
    TfrReport frReport1;
    TfrDBDataSet frDBDataSet1;

    void Button1Click();
    void Button2Click();
    void FormCreate();

private:
    void applyStoredSettings();
};

extern TfrmSkodaReikning *frmSkodaReikning;
