#pragma once

#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

// Controls whose behaviour differs from the plain Qt widget they stand on. The .ui forms
// name them as promoted widgets.

// Widens the window's controls whose caption does not fit them in the font they are drawn
// in (a system font wider than the one the places and sizes were chosen for): each such
// button or static text grows to the right, keeping its left edge, up to the width its
// text needs, but never into the next control on its row nor past the window's edge.
// Stated sizes are the minimum; nothing shrinks, nothing moves.
void fitControlsToText(QWidget *window);
// The window's own controls: its child widgets that are not windows themselves.
QList<QWidget *> controlsOf(const QWidget *window);

// A single-line text field that selects its whole text whenever it takes the focus, so
// that typing replaces it; when the focus comes by a mouse click, as the button is
// released (selecting on the press would be undone by the click placing the cursor).
//
// It holds whatever the user types or pastes, however long: no limit of its own (Qt's
// default would cut a paste at 32,767 characters).
class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_selectOnRelease = false;
};

// A static text: never takes the focus; raises clicked() when the left button is pressed
// on it and released inside it. With AutoSize on, its box follows its text from the
// top-left corner.
class TStaticText : public QLabel
{
    Q_OBJECT
public:
    explicit TStaticText(QWidget *parent = nullptr);

    bool AutoSize = false;

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// The size a picture is drawn at when stretched proportionally into a box: as large as
// fits the box with the picture's proportions, the side that does not fill the box
// rounded down. A smaller picture is enlarged by the same rule; an empty one is not drawn.
QSize proportionalSize(QSize picture, QSize box);

// An image: with Stretch and Proportional on, the picture is scaled by proportionalSize()
// and drawn from the top-left corner of the box, not centred.
class TImage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool Stretch = false;
    bool Proportional = false;

    const QImage &Picture() const { return m_picture; }
    void SetPicture(const QImage &picture);
    QSize drawnSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};
