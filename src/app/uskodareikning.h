#pragma once

#include "appkit/form.h"
#include "ui_uskodareikning.h"

// The invoice view window: shows the invoice report over the invoice data.
class TfrmSkodaReikning : public TForm, public Ui::TfrmSkodaReikning
{
    Q_OBJECT
public:
    TfrmSkodaReikning();

    void Button1Click();
    void Button2Click();
    void FormCreate();
};

extern TfrmSkodaReikning *frmSkodaReikning;
