#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class TForm;

// The application object: creates the windows in their fixed order, runs the event loop,
// shows every failure in the error box and ends the program with the right exit status.
//
// One instance exists while the program runs, reachable through the global Application.
// It needs a QApplication to exist already.
class TApplication : public QObject
{
    Q_OBJECT
public:
    // The exit status of a start-up that failed while a window was being built and the
    // user answered the error box with OK (the status a runtime error gives).
    static constexpr int StartupFailureExitCode = 217;

    TApplication();
    ~TApplication() override;

    // Prepares the application: the program icon, the title used by message boxes.
    void Initialize();

    // Builds one window, runs its OnCreate handler and stores it in `reference`; the
    // window stays hidden. The first window built becomes the main form. A failure while
    // the window is built leaves `reference` empty and ends the start-up (error box,
    // then exit status 217, or 0 after Cancel); a failure in OnCreate is shown and the
    // start-up goes on. After the program has been told to end, does nothing.
    template <class Form>
    void CreateForm(Form *&reference)
    {
        static_assert(std::is_base_of_v<TForm, Form>);
        reference = nullptr;
        if (m_terminated)
            return;
        std::unique_ptr<TForm> form;
        try {
            form = std::make_unique<Form>();
        } catch (...) {
            startupFailed(std::current_exception());
            return;
        }
        reference = static_cast<Form *>(adopt(std::move(form)));
    }

    // Shows the main form alone and runs the event loop until the application is
    // terminated; then destroys the windows in the reverse order of their creation.
    // Returns the process exit status.
    int Run();

    // Ends the event loop once the event being handled is finished.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    TForm *MainForm() const { return m_mainForm; }

    // The program file's name, as the program was started by it, without directory and
    // extension: the title of message boxes and the error box (the program never sets a
    // title of its own).
    QString Title() const;

    // Runs `handler`, the body of an event handler, and shows any failure escaping it in
    // the error box. Every handler of every window is bound through this guard, so an
    // exception never unwinds through Qt's own frames. After the program has been told
    // to end, handlers no longer run.
    template <class Handler>
    void guard(Handler &&handler) noexcept
    {
        if (m_terminated)
            return;
        try {
            std::forward<Handler>(handler)();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

    // Shows a failure in the error box (nothing for EAbort). Cancel ends the program.
    void HandleException(std::exception_ptr failure) noexcept;

    // The activation record: the program's window that last took the focus. A window's
    // OnActivate runs only when the focus enters it while the record names another
    // window or none.
    TForm *activeForm() const { return m_activeForm; }
    void formActivated(TForm *form);
    // Puts the record back without an activation (when a modal window closes).
    void restoreActiveForm(TForm *form) { m_activeForm = form; }

    // The windows in creation order, for the rules that look at all of them.
    const std::vector<std::unique_ptr<TForm>> &forms() const { return m_forms; }

    // Ends the program at once with `exitCode`: every event loop stops, no further
    // handler or window creation runs, and Run() destroys the windows and returns.
    void halt(int exitCode);

private:
    TForm *adopt(std::unique_ptr<TForm> form);
    void startupFailed(std::exception_ptr failure) noexcept;
    void destroyForms() noexcept;

    std::vector<std::unique_ptr<TForm>> m_forms;
    TForm *m_mainForm = nullptr;
    TForm *m_activeForm = nullptr;
    bool m_terminated = false;
    bool m_running = false;
    int m_exitCode = 0;
};

extern TApplication *Application;
