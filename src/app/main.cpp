// TolvikUppkast: the program entry. Builds the four windows in their fixed order (the
// sign-in window first, so that it becomes the main form; the main window before the
// About window, which is owned by it; the invoice view window reads the database and the
// report template before any window is shown), then runs the event loop.
#include "app/uabout.h"
#include "app/uopenuser.h"
#include "app/uskodareikning.h"
#include "app/utolvikmain.h"
#include "appkit/application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication qtApplication(argc, argv);
    TApplication application;

    Application->Initialize();
    Application->CreateForm(frmUserOpen);
    Application->CreateForm(frmMain);
    Application->CreateForm(frmSkodaReikning);
    Application->CreateForm(frmAbout);
    return Application->Run();
}
