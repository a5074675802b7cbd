#include "appkit/dialogs.h"

#include "appkit/application.h"

#include <QAbstractButton>
#include <QApplication>

namespace {

// Windows, with the themed controls that the manifest asks for, shows such a box as its
// task dialog, which has no icon; elsewhere the box has the information icon.
#ifdef Q_OS_WIN
constexpr QMessageBox::Icon MessageIcon = QMessageBox::NoIcon;
#else
constexpr QMessageBox::Icon MessageIcon = QMessageBox::Information;
#endif

} // namespace

QMessageBox::StandardButton showBox(const QString &text, const BoxLook &look, QWidget *parent)
{
    // Messages separate their lines with carriage returns; a plain-text label breaks
    // lines only on line feeds.
    QString shown = text;
    shown.replace(u'\r', u'\n');
    QMessageBox box(look.icon, look.title, shown, look.buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (QAbstractButton *ok = box.button(QMessageBox::Ok)) {
        box.setDefaultButton(QMessageBox::Ok);
        if (!look.okCaption.isEmpty())
            ok->setText(look.okCaption);
    }
    if (look.escape != QMessageBox::NoButton)
        box.setEscapeButton(look.escape);
    return QMessageBox::StandardButton(box.exec());
}

void ShowMessage(const QString &text)
{
    const BoxLook look{.icon = MessageIcon, .title = Application->Title(), .buttons = QMessageBox::Ok,
                       .escape = QMessageBox::Ok, .okCaption = QStringLiteral("&OK")};
    showBox(text, look, QApplication::activeWindow());
}

QString errorBoxText(const QString &message)
{
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text + QStringLiteral("\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
}

bool showErrorBox(const QString &message)
{
    const BoxLook look{.icon = QMessageBox::Critical, .title = Application->Title(),
                       .buttons = QMessageBox::Ok | QMessageBox::Cancel, .escape = QMessageBox::Cancel};
    return showBox(errorBoxText(message), look, QApplication::activeWindow()) == QMessageBox::Ok;
}
