/*
 * Sets up the controls, then the invoice components; the report layout is loaded once after
 * construction and shown at each click of Button2.
 */
#include "app/uskodareikning.h"
#include "ui_uskodareikning.h"

#include "reportui/showreport.h"

TfrmSkodaReikning *frmSkodaReikning = nullptr;

TfrmSkodaReikning::TfrmSkodaReikning()
    : InvoiceComponents(this)
    , ui(std::make_unique<Ui::TfrmSkodaReikning>())
{
    ui->setupUi(this);
    Position = TPosition::poDesktopCenter;
    loadComponents();

    bind(ui->Button1, &QPushButton::clicked, &TfrmSkodaReikning::Button1Click);
    bind(ui->Button2, &QPushButton::clicked, &TfrmSkodaReikning::Button2Click);
    // Runs once the constructor has returned, so an exception from loading the layout is shown and
    // start-up goes on; from the constructor it would end the start-up.
    OnCreate = handle(&TfrmSkodaReikning::FormCreate);
}

// Here, where the form's class is complete, for the unique_ptr that holds it.
TfrmSkodaReikning::~TfrmSkodaReikning() = default;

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
