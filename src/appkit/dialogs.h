#pragma once

#include <QString>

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
