#include "appkit/form.h"

#include "appkit/controls.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

TForm::TForm(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
}

TForm::~TForm() = default;

void TForm::placeForShowing()
{
    if (Position == TPosition::poDesigned)
        return;
    // Centred on the screen of the active window (the program's windows share one).
    QScreen *screen = QGuiApplication::primaryScreen();
    if (Application->activeForm() && Application->activeForm()->screen())
        screen = Application->activeForm()->screen();
    if (!screen)
        return;
    const QRect area = Position == TPosition::poDesktopCenter ? screen->availableVirtualGeometry()
                                                              : screen->geometry();
    const QPoint frameTopLeft(area.x() + (area.width() - width()) / 2,
                              area.y() + (area.height() - height()) / 2);
    // The place is the frame's. move() alone is not enough once the window exists: Qt
    // turns the place into the client area's by the frame margins its X11 window last
    // saw, and after the window manager has given up the frame of a hidden window that
    // was dragged, those are stale (the window lands off by the frame). move() keeps the
    // widget's own geometry in step, so that showing does not put the window back where it
    // was; setFramePosition() then has the window system take the place as the frame's.
    move(frameTopLeft);
    if (QWindow *window = windowHandle())
        window->setFramePosition(frameTopLeft);
}

void TForm::Show()
{
    placeForShowing();
    show();
    raise();
    activateWindow();
}

int TForm::ShowModal()
{
    TForm *previous = Application->activeForm();
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    Show();

    QEventLoop loop;
    m_modalLoop = &loop;
    if (m_modalResult == mrNone && !Application->Terminated())
        loop.exec();
    m_modalLoop = nullptr;

    hide();
    setWindowModality(Qt::NonModal);
    // Coming back to the window that opened this one is no new activation.
    Application->restoreActiveForm(previous);
    if (previous && previous->isVisible())
        previous->activateWindow();
    return m_modalResult;
}

void TForm::SetModalResult(int result)
{
    m_modalResult = result;
    if (m_modalLoop && result != mrNone)
        m_modalLoop->quit();
}

void TForm::Close()
{
    if (isShownModally()) {
        SetModalResult(mrCancel);
        return;
    }
    hide();
    if (Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    const auto &forms = Application->forms();
    const bool anyVisible = std::any_of(forms.begin(), forms.end(),
                                        [](const auto &form) { return form->isVisible(); });
    if (!anyVisible)
        Application->Terminate();
}

bool TForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && Application)
        Application->formActivated(this);
    return QWidget::event(event);
}

void TForm::showEvent(QShowEvent *event)
{
    // Here the controls have their fonts, and the window is not on the screen yet.
    fitControlsToText(this);
    // What the styles draw the focus for, as Qt sets it after the first Tab. Qt clears it
    // whenever a window is shown, just before this event.
    setAttribute(Qt::WA_KeyboardFocusChange);
    QWidget::showEvent(event);
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The close box and Alt+F4 go through the same rules as Close(); Qt must not hide
    // or destroy the window on its own.
    event->ignore();
    Application->guard([this] { Close(); });
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto *button = qobject_cast<QAbstractButton *>(focusWidget());
    if (enter && button && event->modifiers() == Qt::NoModifier) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
