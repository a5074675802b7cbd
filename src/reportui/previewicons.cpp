/*
 * Paints the preview toolbar's icons in code, so no image files are loaded. A request makes one
 * blank pixmap per size, scales a painter from the shared 16-unit grid to that size, and lets a
 * switch pick the drawing routine. The routines set their own pens and brushes before drawing and
 * rely on the caller for scaling and antialiasing.
 */
#include "reportui/previewicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Report {

namespace {

const QColor Ink(0x30, 0x30, 0x30);
const QColor Glass(0xd8, 0xe8, 0xf8);
const QColor Paper(0xfc, 0xfc, 0xfc);
const QColor PdfRed(0xc8, 0x20, 0x20);

// Every icon is drawn on a 16 × 16 grid, scaled to the size asked for.

void drawMagnifier(QPainter &p, bool plus)
{
    p.setPen(QPen(Ink, 1.5));
    p.setBrush(Glass);
    p.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
    p.setPen(QPen(Ink, 2.6, Qt::SolidLine, Qt::RoundCap));
    // The circle's edge on this diagonal lies at 6.5 + 4.8 × 0.707, about 9.9, so the handle
    // starts just past it and its round cap closes the gap.
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.5, 14.5));
    p.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(4.0, 6.5), QPointF(9.0, 6.5));
    if (plus)
        p.drawLine(QPointF(6.5, 4.0), QPointF(6.5, 9.0));
}

void drawPrinter(QPainter &p)
{
    // Edges on half units let a pen 1 wide fill whole pixels at size 16: the line at 4.5 covers 4
    // to 5.
    p.setPen(QPen(Ink, 1));
    p.setBrush(Paper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));             // the sheet going in
    p.setBrush(QColor(0x90, 0x98, 0xa0));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 5.5), 1, 1);   // the body
    p.setBrush(Paper);
    // Painted after the body, whose lower edge at 12 it must cover.
    p.drawRect(QRectF(4.5, 10.5, 7, 4));            // the sheet coming out
    p.setPen(QPen(Ink, 0.8));
    p.drawLine(QPointF(6, 12.3), QPointF(10, 12.3));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0xc0, 0x40));
    p.drawEllipse(QPointF(12.5, 8.3), 0.8, 0.8);    // the power light
}

void drawPdf(QPainter &p)
{
    // A page with its corner folded, and a red band across it.
    QPainterPath page;
    page.moveTo(2.5, 0.5);
    page.lineTo(10.5, 0.5);
    page.lineTo(13.5, 3.5);
    page.lineTo(13.5, 15.5);
    page.lineTo(2.5, 15.5);
    page.closeSubpath();
    p.setPen(QPen(Ink, 1));
    p.setBrush(Paper);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(10.5, 0.5), QPointF(10.5, 3.5), QPointF(13.5, 3.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(PdfRed);
    p.drawRect(QRectF(0.5, 7, 15, 6));
    // "PDF" in strokes, so that no font is needed and it reads at 16 pixels.
    p.setPen(QPen(Qt::white, 1.1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(2, 12.3), QPointF(2, 8), QPointF(4.2, 8), QPointF(4.2, 10.2),
                              QPointF(2, 10.2)}));
    QPainterPath d;
    d.moveTo(6.2, 8);
    d.lineTo(6.2, 12.3);
    d.lineTo(7.4, 12.3);
    // Two curves form the bowl, meeting at 10.15, halfway between 8 and 12.3.
    d.quadTo(9.2, 12.3, 9.2, 10.15);
    d.quadTo(9.2, 8, 7.4, 8);
    d.closeSubpath();
    p.drawPath(d);
    p.drawPolyline(QPolygonF({QPointF(13.8, 8), QPointF(11.2, 8), QPointF(11.2, 12.3)}));
    p.drawLine(QPointF(11.2, 10.1), QPointF(13.2, 10.1));
}

void draw(QPainter &p, PreviewIcon icon)
{
    switch (icon) {
    case PreviewIcon::ZoomIn:
        return drawMagnifier(p, true);
    case PreviewIcon::ZoomOut:
        return drawMagnifier(p, false);
    case PreviewIcon::Print:
        return drawPrinter(p);
    case PreviewIcon::Pdf:
        return drawPdf(p);
    }
}

} // namespace

QIcon previewIcon(PreviewIcon icon)
{
    QIcon result;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pen widths scale too: at 48 the factor is 3, so a 1.5 pen paints 4.5 pixels.
        painter.scale(size / 16.0, size / 16.0);
        draw(painter, icon);
        // Painting must finish before the pixmap is shared with the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace Report
