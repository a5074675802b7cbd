#pragma once

#include <QtGlobal>

class QFont;
class QPaintDevice;
class QPainter;

// The one painter of prepared pages: the preview, the printer, the PDF export and
// images all go through paintPage, so what is printed is what was shown.
namespace Report {

class PreparedReport;
struct Style;

// A stretch of one text item to be marked (a found word).
struct Highlight
{
    int item = -1;    // index among the page's items
    int start = 0;    // in the item's text as shown, page count filled in
    int length = 0;
};

// Paints page pageIndex with its top-left corner at the painter's origin, one layout
// unit (1/100 mm) becoming pixelsPerUnit device pixels. Paints no paper: the caller
// decides whether the page needs a white sheet under it. Items wholly outside the
// painter's clip region are skipped, so a partly visible page is cheap.
void paintPage(const PreparedReport &report, int pageIndex, QPainter &painter,
               qreal pixelsPerUnit, const Highlight *highlight = nullptr);

// Device pixels per layout unit at the device's true size (100%).
qreal pixelsPerUnit(const QPaintDevice &device);


} // namespace Report
