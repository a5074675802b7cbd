#pragma once

#include "app/invoicecomponents.h"
#include "appkit/form.h"

#include <memory>

namespace Ui {
class TfrmSkodaReikning;
}

// The invoice view window: shows the invoice report over the invoice data.
//
// Building the window opens the database "db" in the working directory and runs the
// invoice query (before any window is shown); destroying it rolls the transaction back
// and closes the database. The components (DBConnection, SQLQuery1, ..., frReport1) are
// the window's own children, set up as InvoiceComponents describes.
class TfrmSkodaReikning : public TForm, public InvoiceComponents
{
    Q_OBJECT
public:
    TfrmSkodaReikning();
    ~TfrmSkodaReikning() override;

    // The controls of the form (uskodareikning.ui), by their names there.
    const std::unique_ptr<Ui::TfrmSkodaReikning> ui;

    void Button1Click();
    void Button2Click();
    void FormCreate();
};

extern TfrmSkodaReikning *frmSkodaReikning;
