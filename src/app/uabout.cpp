#include "app/uabout.h"
#include "ui_uabout.h"

#include "app/utolvikmain.h"
#include "app/utolvikutil.h"

TfrmAbout *frmAbout = nullptr;

// Owned by the main window (which is built before this one), so the About window stays
// in front of it and has no taskbar entry of its own. A fixed dialog frame with a close
// box only.
TfrmAbout::TfrmAbout()
    : TForm(frmMain)
    , ui(std::make_unique<Ui::TfrmAbout>())
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    ui->setupUi(this);
    setFixedSize(320, 240);
    Position = TPosition::poScreenCenter;

    // Decoded once, here; every later painting uses the decoded image.
    ui->tolviklogo->Stretch = true;
    ui->tolviklogo->Proportional = true;
    ui->tolviklogo->SetPicture(QImage(QStringLiteral(":/tolvik-logo.jpg")));

    bind(ui->BitBtn1, &QPushButton::clicked, &TfrmAbout::BitBtn1Click);
    bind(ui->slblLink, &TStaticText::clicked, &TfrmAbout::slblLinkClick);
}

// Here, where the form's class is complete, for the unique_ptr that holds it.
TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::BitBtn1Click()
{
    Close();
}

void TfrmAbout::slblLinkClick()
{
    ShellOpen(ui->slblLink->Caption(), QString());
}
