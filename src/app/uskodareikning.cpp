/*
 * Opens the invoice data while the window is built and loads the report template in OnCreate,
 * before Button2 can show the report.
 */
#include "app/uskodareikning.h"

#include "reportui/showreport.h"

TfrmSkodaReikning *frmSkodaReikning = nullptr;

TfrmSkodaReikning::TfrmSkodaReikning()
    : InvoiceComponents(this)
{
    setupUi(this);
    Position = TPosition::poDesktopCenter;
    // A throw here leaves the constructor, so CreateForm ends the start-up.
    loadComponents();

    bind(Button1, &QPushButton::clicked, &TfrmSkodaReikning::Button1Click);
    bind(Button2, &QPushButton::clicked, &TfrmSkodaReikning::Button2Click);
    OnCreate = handle(&TfrmSkodaReikning::FormCreate);
}

void TfrmSkodaReikning::Button1Click()
{
    Close();
}

void TfrmSkodaReikning::Button2Click()
{
    ShowReport(frReport1);
}

void TfrmSkodaReikning::FormCreate()
{
    frReport1.LoadFromFile(QStringLiteral("reikningur.lrf"));
}
