#include "app/uskodareikning.h"

TfrmSkodaReikning *frmSkodaReikning = nullptr;

TfrmSkodaReikning::TfrmSkodaReikning()
{
    setupUi(this);
    Position = TPosition::poDesktopCenter;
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
}

void TfrmSkodaReikning::FormCreate()
{
}
