#include "appkit/dialogs.h"

#include "appkit/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Windows, with the themed controls that the manifest asks for, shows such a box as its
// task dialog, which has no icon; elsewhere the box has the information icon.
#ifdef Q_OS_WIN
constexpr QMessageBox::Icon kMessageIcon = QMessageBox::NoIcon;
#else
constexpr QMessageBox::Icon kMessageIcon = QMessageBox::Information;
#endif

} // namespace

void ShowMessage(const QString &text)
{
    QMessageBox box(kMessageIcon, Application->Title(), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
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
    // The text keeps its carriage returns; a plain-text QLabel breaks lines only on
    // line feeds, so each one is shown as a line feed.
    QString shown = errorBoxText(message);
    shown.replace(u'\r', u'\n');
    QMessageBox box(QMessageBox::Critical, Application->Title(), shown,
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}
