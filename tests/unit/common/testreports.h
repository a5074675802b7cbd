#pragma once

#include "report/preparedreport.h"
#include "report/renderer.h"
#include "report/reporttemplate.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// Hand-built prepared reports for the tests of the renderer, the .frp file and the
// windows, so none of them depends on templates or preparation.
namespace TestReports {

constexpr int A4Width = Report::A4Paper.width();    // layout units (1/100 mm)
constexpr int A4Height = Report::A4Paper.height();

// A text style in DejaVu Sans, the font every test machine here has.
Report::Style textStyle(qreal pointSize = 10, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop,
                        bool wordWrap = false);

// One A4 page holding a single text item at rect in style.
std::shared_ptr<Report::PreparedReport> singleText(QRect rect, const QString &text,
                                                   const Report::Style &style,
                                                   std::uint8_t flags = 0);

// The place names the rows cycle through, Icelandic letters included.
const QStringList &placeNames();

// An invoice-like listing: per page a title, a header with a fill and frame, rows of
// "postal code / place name", a rule, a logo picture shared by all pages, and a footer
// "Síða X af Y" whose total is the page-count marker.
std::shared_ptr<Report::PreparedReport> invoiceList(int pages, int rowsPerPage = 40);

// The rows of invoiceList: row r (0-based, over all pages) has code 100 + r and the
// place placeNames()[r % size].
QString rowCode(int row);

// Page `page` painted on white at `scale` device pixels per layout unit, by `renderer`
// or, without one, by a renderer of its own.
QImage paint(const Report::PreparedReport &report, int page, qreal scale,
             const Report::Highlight *highlight = nullptr, Report::Renderer *renderer = nullptr);

// The smallest rectangle holding every pixel of image (within `within`, when given)
// that is not (nearly) white; a null rectangle when there is none.
QRect inkBounds(const QImage &image, QRect within = {});

// Runs answer on the next modal window that comes up (a message box, a file or find
// dialog) once the caller enters its event loop.
void onNextModal(std::function<void(QWidget *)> answer);

} // namespace TestReports
