#pragma once

#include "appkit/form.h"

#include <memory>

namespace Ui {
class TfrmMain;
}

// The main window: greets the signed-in user and offers the program's five actions.
class TfrmMain : public TForm
{
    Q_OBJECT
public:
    TfrmMain();
    ~TfrmMain() override;

    // The controls of the form (utolvikmain.ui), by their names there.
    const std::unique_ptr<Ui::TfrmMain> ui;

    void btnAboutClick();
    void btnExitClick();
    void btnNewCustomerClick();
    void btnNewInvoiceClick();
    void btnReportClick();
    void FormActivate();
};

extern TfrmMain *frmMain;
