#pragma once

#include "appkit/application.h"

#include <QObject>
#include <QWidget>

#include <functional>

class QEventLoop;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Where a window is placed when it is shown.
enum class TPosition { poDesigned, poScreenCenter, poDesktopCenter };

// A top-level window of the program. Each window class derives from it, is built from its
// compiled .ui form, and binds its event handlers in its constructor through bind(),
// which routes any escaping failure to the application's error box.
//
// The closing rules: on a window shown modally, Close() (and the close box) end the
// modal loop with mrCancel and hide the window; on the main form they end the program;
// on any other window they hide it, and when no window of the program is left visible,
// the program ends too.
//
// Keyboard rules that Qt does not give a plain QWidget window: Enter or Return presses
// the button that has the focus. Escape does nothing; there are no default buttons. Since
// Enter acts on the focused button, the focus is drawn from the first showing on, not
// only once the keyboard has moved it (Qt's default).
//
// A control whose caption does not fit it in the font in force grows to show it whole
// (fitControlsToText) when the window is shown.
class TForm : public QWidget
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // Makes the window visible, not modal, and brings it to the front.
    void Show();
    // Shows the window modally and returns its modal result once it is closed; the
    // window is then hidden, not destroyed.
    int ShowModal();
    void Close();

    bool Visible() const { return isVisible(); }
    bool isShownModally() const { return m_modalLoop != nullptr; }

    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);

    TPosition Position = TPosition::poDesigned;

    // Bound handlers of the window's own events; empty when the form binds none.
    std::function<void()> OnCreate;
    std::function<void()> OnActivate;

protected:
    // Binds `handler` (a method of the window) to `signal` of `sender`, through the guard.
    template <class Sender, class Signal, class Form>
    void bind(Sender *sender, Signal signal, void (Form::*handler)())
    {
        QObject::connect(sender, signal, this, handle(handler));
    }

    // The handler as a callable that runs it through the guard.
    template <class Form>
    std::function<void()> handle(void (Form::*handler)())
    {
        Form *self = static_cast<Form *>(this);
        return [self, handler] { Application->guard([&] { (self->*handler)(); }); };
    }

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeForShowing();

    QEventLoop *m_modalLoop = nullptr;
    int m_modalResult = mrNone;
};
