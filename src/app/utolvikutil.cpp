#include "app/utolvikutil.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

void ShellOpen(const QString &URL, const QString &PARAMS)
{
#ifdef Q_OS_WIN
    // The shell's open operation takes a bare host name as it is. Empty texts go as
    // empty strings, never as null.
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t *>(URL.utf16()),
                  reinterpret_cast<const wchar_t *>(PARAMS.utf16()), nullptr, SW_SHOWNORMAL);
#else
    // The desktop's opener (xdg-open and its kin) needs a scheme to treat a bare host
    // name as a web address. The text goes to it as one URL, never through a shell, so
    // nothing in it can run a command. Parameters have no meaning for a web address here.
    Q_UNUSED(PARAMS);
    QUrl url(URL);
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("https://") + URL);
    QDesktopServices::openUrl(url);
#endif
}
