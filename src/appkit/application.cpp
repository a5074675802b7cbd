#include "appkit/application.h"

#include "appkit/dialogs.h"
#include "appkit/form.h"
#include "base/exception.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

TApplication *Application = nullptr;

namespace {

bool isSilent(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TApplication::TApplication()
{
    Q_ASSERT(qApp);
    Q_ASSERT(!Application);
    Application = this;
    // Windows end the program only through the closing rules of TForm, never because the
    // last visible window went away (the sign-in window hides itself for good).
    QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    destroyForms();
    Application = nullptr;
}

void TApplication::Initialize()
{
    // Message boxes are titled after the program file. The application name carries it
    // for code that has no access to this object (the box of the report's messages);
    // the display name stays unset, since Qt would append it to every window caption.
    QCoreApplication::setApplicationName(Title());
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tolvik-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

QString TApplication::Title() const
{
    // The name the program was started by: through a symbolic link that is the link's
    // name, where applicationFilePath() would give the file the link points to.
    const QStringList arguments = QCoreApplication::arguments();
    const QString started = arguments.value(0).isEmpty() ? QCoreApplication::applicationFilePath()
                                                         : arguments.first();
    return QFileInfo(started).completeBaseName();
}

TForm *TApplication::adopt(std::unique_ptr<TForm> form)
{
    TForm *window = form.get();
    m_forms.push_back(std::move(form));
    if (window->OnCreate)
        window->OnCreate();   // bound through the guard: a failure is shown, start-up goes on
    if (!m_mainForm)
        m_mainForm = window;
    return window;
}

int TApplication::Run()
{
    if (!m_terminated && m_mainForm) {
        m_mainForm->Show();
        m_running = true;
        QApplication::exec();
        m_running = false;
    }
    destroyForms();
    return m_exitCode;
}

void TApplication::Terminate()
{
    m_terminated = true;
    // Before the event loop runs (a failure during start-up) there is nothing to stop,
    // and Qt's exit() would make every later event loop return at once.
    if (m_running)
        QCoreApplication::exit(m_exitCode);
}

void TApplication::halt(int exitCode)
{
    m_exitCode = exitCode;
    Terminate();
}

void TApplication::HandleException(std::exception_ptr failure) noexcept
{
    if (isSilent(failure))
        return;
    if (!showErrorBox(failureMessage(failure)))
        halt(0);
}

void TApplication::startupFailed(std::exception_ptr failure) noexcept
{
    if (isSilent(failure))
        return halt(StartupFailureExitCode);
    halt(showErrorBox(failureMessage(failure)) ? StartupFailureExitCode : 0);
}

void TApplication::formActivated(TForm *form)
{
    if (m_activeForm == form)
        return;
    m_activeForm = form;
    if (form->OnActivate)
        form->OnActivate();
}

void TApplication::destroyForms() noexcept
{
    m_mainForm = nullptr;
    m_activeForm = nullptr;
    while (!m_forms.empty())
        m_forms.pop_back();   // the last created goes first
}
