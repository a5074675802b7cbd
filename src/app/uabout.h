#pragma once

#include "appkit/form.h"

#include <memory>

namespace Ui {
class TfrmAbout;
}

// The About window: the maker's logo, the product name, the version and the maker's web
// address as a link that opens in the web browser.
class TfrmAbout : public TForm
{
    Q_OBJECT
public:
    TfrmAbout();
    ~TfrmAbout() override;

    // The controls of the form (uabout.ui), by their names there.
    const std::unique_ptr<Ui::TfrmAbout> ui;

    void BitBtn1Click();
    void slblLinkClick();
};

extern TfrmAbout *frmAbout;
