/*
 * Links the main window's buttons to the other windows, to fixed messages or to the program's end.
 * frmAbout and frmSkodaReikning are filled only after this window is built, so the handlers may
 * use them but the constructor may not.
 */
#include "app/utolvikmain.h"

#include "app/uabout.h"
#include "app/uopenuser.h"
#include "app/uskodareikning.h"
#include "appkit/dialogs.h"

TfrmMain *frmMain = nullptr;

TfrmMain::TfrmMain()
{
    setupUi(this);
    move(301, 143);
    stxt_kt->AutoSize = true;
    bind(btnAbout, &QPushButton::clicked, &TfrmMain::btnAboutClick);
    bind(btnNewInvoice, &QPushButton::clicked, &TfrmMain::btnNewInvoiceClick);
    bind(btnNewCustomer, &QPushButton::clicked, &TfrmMain::btnNewCustomerClick);
    bind(btnExit, &QPushButton::clicked, &TfrmMain::btnExitClick);
    bind(btnReport, &QPushButton::clicked, &TfrmMain::btnReportClick);
    OnActivate = handle(&TfrmMain::FormActivate);
}

void TfrmMain::btnAboutClick()
{
    frmAbout->ShowModal();
}

void TfrmMain::btnExitClick()
{
    Close();
    // Also stops later guarded handlers from running.
    Application->Terminate();
}

void TfrmMain::btnNewCustomerClick()
{
    ShowMessage(QStringLiteral("Þú átt enga viðskiptavini enn ..."));
}

void TfrmMain::btnNewInvoiceClick()
{
    ShowMessage(QStringLiteral("Þú hefur ekkert til að rukka ennþá"));
}

void TfrmMain::btnReportClick()
{
    frmSkodaReikning->ShowModal();
}

void TfrmMain::FormActivate()
{
    // Read on activation, since USERKT is still empty when this window is built.
    stxt_kt->SetCaption(QStringLiteral("Velkominn ") + QString::fromUtf8(frmUserOpen->USERKT));
}
