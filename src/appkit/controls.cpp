#include "appkit/controls.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <limits>

namespace {

// A button's caption marks its accelerator key with "&"; a static text's shows it as it is.
int captionWidth(const QWidget *control, const QString &caption)
{
    const int flags = qobject_cast<const QAbstractButton *>(control) ? Qt::TextShowMnemonic : 0;
    return control->fontMetrics().size(flags, caption).width();
}

// The width `control` needs to show its caption whole; 0 when it has none or fits as it is.
int widthForCaption(QWidget *control)
{
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option,
                                                           button);
        if (captionWidth(button, button->text()) <= room.width())
            return 0;
        // The style's own width for the caption, with its usual margins.
        return button->sizeHint().width();
    }
    if (auto *label = qobject_cast<QLabel *>(control)) {
        const int room = label->contentsRect().width() - 2 * label->margin();
        const int needed = captionWidth(label, label->text());
        return needed <= room ? 0 : label->width() - room + needed;
    }
    return 0;
}

// Where `control` may extend to: the left edge of the nearest control to its right that
// shares some of its rows, or else the window's right edge.
int rightLimit(const QWidget *control, const QList<QWidget *> &siblings)
{
    const QRect own = control->geometry();
    int limit = control->parentWidget()->width();
    for (const QWidget *other : siblings) {
        const QRect r = other->geometry();
        const bool sameRows = r.top() <= own.bottom() && r.bottom() >= own.top();
        if (other != control && sameRows && r.left() > own.right())
            limit = qMin(limit, r.left());
    }
    return limit;
}

} // namespace

QList<QWidget *> controlsOf(const QWidget *window)
{
    QList<QWidget *> controls = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Windows it owns (the About window is the main window's) are no controls of it.
    controls.removeIf([](const QWidget *child) { return child->isWindow(); });
    return controls;
}

void fitControlsToText(QWidget *window)
{
    const QList<QWidget *> controls = controlsOf(window);
    for (QWidget *control : controls) {
        // Style sheets set a control's font when it is polished.
        control->ensurePolished();
        const int needed = widthForCaption(control);
        if (needed <= control->width())
            continue;
        const int width = qMin(needed, rightLimit(control, controls) - control->x());
        if (width > control->width())
            control->resize(width, control->height());
    }
}

TEdit::TEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());
}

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
    // Qt would scale an empty picture up to the whole box.
    if (picture.width() <= 0 || picture.height() <= 0)
        return {0, 0};
    return picture.scaled(box, Qt::KeepAspectRatio);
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
