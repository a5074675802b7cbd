#pragma once

#include "appkit/form.h"
#include "ui_utolvikmain.h"

// The main window: greets the signed-in user and offers the program's five actions.
class TfrmMain : public TForm, public Ui::TfrmMain
{
    Q_OBJECT
public:
    TfrmMain();

    void btnAboutClick();
    void btnExitClick();
    void btnNewCustomerClick();
    void btnNewInvoiceClick();
    void btnReportClick();
    void FormActivate();
};

extern TfrmMain *frmMain;
