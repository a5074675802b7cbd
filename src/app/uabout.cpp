#include "app/uabout.h"

#include "app/utolvikmain.h"
#include "app/utolvikutil.h"

TfrmAbout *frmAbout = nullptr;

// Owned by the main window (which is built before this one), so the About window stays
// in front of it and has no taskbar entry of its own. A fixed dialog frame with a close
// box only.
TfrmAbout::TfrmAbout()
    : TForm(frmMain)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setupUi(this);
    setFixedSize(320, 240);
    Position = TPosition::poScreenCenter;

    // Decoded once, here; every later painting uses the decoded image.
    tolviklogo->Stretch = true;
    tolviklogo->Proportional = true;
    tolviklogo->SetPicture(QImage(QStringLiteral(":/tolvik-logo.jpg")));

    bind(BitBtn1, &QPushButton::clicked, &TfrmAbout::BitBtn1Click);
    bind(slblLink, &TStaticText::clicked, &TfrmAbout::slblLinkClick);
}

void TfrmAbout::BitBtn1Click()
{
    Close();
}

void TfrmAbout::slblLinkClick()
{
    ShellOpen(slblLink->Caption(), QString());
}
