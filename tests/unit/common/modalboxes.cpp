/*
 * Polls every 10 ms for an active modal message box, records it and clicks the button the chooser
 * returns, or the first one if there is no chooser. The timer fires inside the box's own event
 * loop, so the object must exist before the box opens.
 */
#include "modalboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

ModalBoxes::ModalBoxes(Chooser choose)
    : m_choose(std::move(choose))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxes::poll);
    m_timer.start(10);
}

ModalBoxes::Chooser ModalBoxes::press(QMessageBox::StandardButton button)
{
    return [button](QMessageBox *box) { return box->button(button); };
}

ModalBoxes::Chooser ModalBoxes::escape()
{
    return [](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_Escape);
        // Null tells poll() to click nothing, as the key press has already been sent.
        return static_cast<QAbstractButton *>(nullptr);
    };
}

void ModalBoxes::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    // Set before the chooser runs, so a later tick cannot record or answer the same box again.
    box->setProperty("answered", true);
    QStringList buttons;
    for (QAbstractButton *button : box->buttons())
        buttons << button->text();
    m_boxes.append({box->windowTitle(), box->text(), buttons, box->icon()});

    QAbstractButton *button = m_choose ? m_choose(box) : box->buttons().value(0);
    if (button)
        button->click();
}

void typeText(QWidget *widget, const QString &text)
{
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}
