#pragma once

#include "appkit/form.h"
#include "ui_uabout.h"

// The About window: the maker's logo, the product name, the version and the maker's web
// address as a link that opens in the web browser.
class TfrmAbout : public TForm, public Ui::TfrmAbout
{
    Q_OBJECT
public:
    TfrmAbout();

    void BitBtn1Click();
    void slblLinkClick();
};

extern TfrmAbout *frmAbout;
