#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the message boxes that code under test opens with exec(), as a person would:
// each box that comes up modally is recorded (title and text) and answered by a click on
// the button that `choose` picks (by default the first accepting one).
class ModalBoxes : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        QStringList buttons;
        QMessageBox::Icon icon;
    };

    using Chooser = std::function<QAbstractButton *(QMessageBox *)>;

    explicit ModalBoxes(Chooser choose = {});

    // Answers with the standard button `button` (Ok, Cancel ...).
    static Chooser press(QMessageBox::StandardButton button);
    // Answers by pressing Escape on the box.
    static Chooser escape();

    void setChooser(Chooser choose) { m_choose = std::move(choose); }
    const QList<Box> &boxes() const { return m_boxes; }
    QString lastText() const { return m_boxes.isEmpty() ? QString() : m_boxes.last().text; }
    void clear() { m_boxes.clear(); }

private:
    void poll();

    Chooser m_choose;
    QList<Box> m_boxes;
    QTimer m_timer;
};

// Sends text to a widget one character at a time, as typing does. (QTest::keyClicks
// cannot send letters outside Latin-1's key codes, such as þ or full-width digits.)
void typeText(QWidget *widget, const QString &text);
