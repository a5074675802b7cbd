#pragma once

#include <QString>

// Asks the desktop to open `URL` (a web address or a document) with the application it
// has registered for it, shown normally. One request, no result: an address the desktop
// cannot open is ignored. `URL` and `PARAMS` are passed as they are; on desktops whose
// opener needs a scheme, a bare host name is opened as a web address.
void ShellOpen(const QString &URL, const QString &PARAMS);
