#include "appkit/controls.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

void TEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::MouseFocusReason)
        m_selectOnRelease = true;
    else
        selectAll();
}

void TEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (m_selectOnRelease && event->button() == Qt::LeftButton) {
        m_selectOnRelease = false;
        selectAll();
    }
}

TStaticText::TStaticText(QWidget *parent)
    : QLabel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
}

void TStaticText::SetCaption(const QString &caption)
{
    setText(caption);
    if (AutoSize)
        adjustSize();
}

void TStaticText::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TStaticText::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton
                    && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}

QSize proportionalSize(QSize picture, QSize box)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {0, 0};
    const int height = picture.height() * box.width() / picture.width();
    if (height > box.height())
        return {picture.width() * box.height() / picture.height(), box.height()};
    return {box.width(), height};
}

void TImage::SetPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

QSize TImage::drawnSize() const
{
    if (!Stretch)
        return m_picture.size();
    if (!Proportional)
        return size();
    return proportionalSize(m_picture.size(), size());
}

void TImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), drawnSize()), m_picture);
}
