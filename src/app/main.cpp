// TolvikUppkast: the program entry. Builds the four windows in their fixed order (the
// sign-in window first, so that it becomes the main form; the main window before the
// About window, which is owned by it; the invoice view window reads the database and the
// report template before any window is shown), then runs the event loop.
#include "app/uabout.h"
#include "app/uopenuser.h"
#include "app/uskodareikning.h"
#include "app/utolvikmain.h"
#include "appkit/application.h"
#include "report/frreport.h"
#include "reportui/showreport.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // The SQLite engine is loaded at run time as "sqlite3.dll". Windows would also look for
    // it in the working folder, which holds the user's data and may have come from anywhere:
    // a DLL of that name put there would run as part of the program. Only the program's own
    // folder and the system's are searched.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
    QApplication qtApplication(argc, argv);
    TApplication application;

    Application->Initialize();
    // The report engine opens no windows; its messages (a template it cannot take, a
    // calculation error) are shown in this box.
    TfrReport::errorBox = showReportMessage;
    Application->CreateForm(frmUserOpen);
    Application->CreateForm(frmMain);
    Application->CreateForm(frmSkodaReikning);
    Application->CreateForm(frmAbout);
    return Application->Run();
}
