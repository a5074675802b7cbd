/*
 * Leads from the main window to the others and ends the program. About and the invoice view open
 * modally, while the two New buttons only show a message. The greeting is written on activation,
 * from the entry the sign-in window holds.
 */
#include "app/utolvikmain.h"
#include "ui_utolvikmain.h"

#include "app/uabout.h"
#include "app/uopenuser.h"
#include "app/uskodareikning.h"
#include "appkit/dialogs.h"

TfrmMain *frmMain = nullptr;

TfrmMain::TfrmMain()
    : ui(std::make_unique<Ui::TfrmMain>())
{
    ui->setupUi(this);
    move(301, 143);
    // Must be on before SetCaption, which resizes the label only then.
    ui->stxt_kt->AutoSize = true;
    bind(ui->btnAbout, &QPushButton::clicked, &TfrmMain::btnAboutClick);
    bind(ui->btnNewInvoice, &QPushButton::clicked, &TfrmMain::btnNewInvoiceClick);
    bind(ui->btnNewCustomer, &QPushButton::clicked, &TfrmMain::btnNewCustomerClick);
    bind(ui->btnExit, &QPushButton::clicked, &TfrmMain::btnExitClick);
    bind(ui->btnReport, &QPushButton::clicked, &TfrmMain::btnReportClick);
    OnActivate = handle(&TfrmMain::FormActivate);
}

// Here, where the form's class is complete, for the unique_ptr that holds it.
TfrmMain::~TfrmMain() = default;

void TfrmMain::btnAboutClick()
{
    frmAbout->ShowModal();
}

void TfrmMain::btnExitClick()
{
    Close();
    // Close() terminates only for the main form or when no window stays visible; this call covers
    // the other cases.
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

// Returning from a modal window does not run this again, because ShowModal restores the activation
// record first.
void TfrmMain::FormActivate()
{
    ui->stxt_kt->SetCaption(QStringLiteral("Velkominn ") + QString::fromUtf8(frmUserOpen->USERKT));
}
