#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// What a box shows besides its text.
struct BoxLook
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title = {};
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The answer of Escape and the close box; NoButton leaves it to Qt, which takes a
    // box's only button.
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    // The OK button's caption where it is not the platform's own.
    QString okCaption = {};
};

// Every box of the program is shown through this: modal, over `parent`, OK the default
// button when there is one. The text is shown as plain text, whatever it holds (a file
// named "<b>x</b>.frp" is shown by that name, never as markup), with each "\r" as a line
// break. Returns the button the box was answered with.
QMessageBox::StandardButton showBox(const QString &text, const BoxLook &look, QWidget *parent);

// A modal box with the text, the information icon and one "OK" button, titled with the
// application title. Returns when the user has closed it.
void ShowMessage(const QString &text);

// The error box's text for a failure's message: a full stop is added unless the message
// is empty or already ends in one; then two carriage returns and the two instructions,
// separated by one carriage return.
QString errorBoxText(const QString &message);

// Shows the error box (error icon, "OK" the default and "Cancel"). True when the user
// answered OK; Cancel, Escape and the close box all count as Cancel.
bool showErrorBox(const QString &message);
