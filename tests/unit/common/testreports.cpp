/*
 * Builds small prepared reports directly through the report classes, paints their pages into
 * images and measures what was painted. The two report builders register styles first and pass the
 * resulting indexes along with each text, in layout units. A page then goes through paint(), which
 * yields a 32-bit image, and inkBounds() can scan that image for dark pixels. Separately,
 * onNextModal() polls with a timer, so it must be called before the modal window blocks its
 * caller.
 */
#include "testreports.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QtMath>
#include <QWidget>

#include <climits>

namespace TestReports {

Report::Style textStyle(qreal pointSize, Qt::Alignment alignment, bool wordWrap)
{
    Report::Style style;
    style.font = QFont(QStringLiteral("DejaVu Sans"));
    style.font.setPointSizeF(pointSize);
    style.alignment = alignment;
    style.wordWrap = wordWrap;
    return style;
}

std::shared_ptr<Report::PreparedReport> singleText(QRect rect, const QString &text,
                                                   const Report::Style &style, std::uint8_t flags)
{
    auto report = std::make_shared<Report::PreparedReport>();
    report->beginPage(QSize(A4Width, A4Height));
    report->addText(rect, text, report->addStyle(style), flags);
    return report;
}

// The list is built once and returned by reference. Its nine names repeat, so row 9 shows
// Reykjavík again while its code moves on to 109.
const QStringList &placeNames()
{
    static const QStringList names = {
        QStringLiteral("Reykjavík"), QStringLiteral("Þorlákshöfn"), QStringLiteral("Ísafjörður"),
        QStringLiteral("Akureyri"),  QStringLiteral("Höfn"),        QStringLiteral("Egilsstaðir"),
        QStringLiteral("Selfoss"),   QStringLiteral("Ólafsvík"),    QStringLiteral("ÞÓRSHÖFN"),
    };
    return names;
}

// Codes are not padded or wrapped: row 0 gives 100, and row 900 gives the four-digit 1000.
QString rowCode(int row)
{
    return QString::number(100 + row);
}

namespace {

QImage logo()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(QColor(0, 90, 160));
    QPainter painter(&image);
    painter.fillRect(20, 0, 20, 20, QColor(220, 30, 40));
    return image;
}

} // namespace

// Styles and the logo are added once, before the page loop, so that all pages share their indexes.
std::shared_ptr<Report::PreparedReport> invoiceList(int pages, int rowsPerPage)
{
    using namespace Report;
    auto report = std::make_shared<PreparedReport>();
    const auto title = report->addStyle(textStyle(16));
    Style headerStyle = textStyle(10);
    headerStyle.font.setBold(true);
    headerStyle.fillColor = QColor(220, 220, 220);
    headerStyle.frameSides = FrameTop | FrameBottom;
    headerStyle.frameWidth = 30;
    const auto header = report->addStyle(headerStyle);
    const auto row = report->addStyle(textStyle(10));
    const auto right = report->addStyle(textStyle(9, Qt::AlignRight | Qt::AlignVCenter));
    Style ruleStyle;
    ruleStyle.frameSides = FrameTop;
    ruleStyle.frameWidth = 20;
    const auto rule = report->addStyle(ruleStyle);
    const auto picture = report->addPicture(logo());

    constexpr int left = 2000;
    constexpr int rowHeight = 500;
    for (int p = 0; p < pages; ++p) {
        report->beginPage(QSize(A4Width, A4Height));
        report->addItem(Item{left, 1500, 2000, 1000, picture, 0, row, ItemKind::Picture, 0});
        report->addText(QRect(4500, 1500, 12000, 1000), QStringLiteral("Póstnúmeralisti"), title);
        report->addText(QRect(left, 3000, 4000, rowHeight), QStringLiteral("Póstnúmer"), header);
        report->addText(QRect(left + 4000, 3000, 13000, rowHeight), QStringLiteral("Staður"), header);
        for (int r = 0; r < rowsPerPage; ++r) {
            // Rows are numbered across pages: with 40 per page, r = 5 on p = 2 is row 85, with
            // code 185 and place 85 % 9 = 4, Höfn.
            const int n = p * rowsPerPage + r;
            // Rows start at 3600, so up to 46 of them end above the rule at 27000 (3600 + 46 * 500
            // = 26600).
            const int y = 3600 + r * rowHeight;
            report->addText(QRect(left, y, 4000, rowHeight), rowCode(n), row);
            report->addText(QRect(left + 4000, y, 13000, rowHeight), placeNames()[n % placeNames().size()], row);
        }
        report->addItem(Item{left, 27000, 17000, 0, 0, 0, rule, ItemKind::Line, 0});
        // The page count as preparation puts it in: a fill, filled in once the last
        // page is known.
        const QString pageOf = QStringLiteral("Síða %1 af ").arg(p + 1);
        report->addText(QRect(left, 27200, 17000, 600), pageOf, right,
                        TextFills{{TextFill::What::TotalPages, -1, pageOf.size()}});
    }
    const QString count = QString::number(report->pageCount());
    // Every fill gets the same answer, which holds because the footers' page totals are the only
    // fills added here.
    report->fillAll([&count](const TextFill &) -> std::optional<QString> { return count; });
    return report;
}

QImage paint(const Report::PreparedReport &report, int page, qreal scale, const Report::Highlight *highlight,
             Report::Renderer *renderer)
{
    const QSize size = report.page(page).size;
    // Rounding up keeps a partly covered last pixel column or row inside the image.
    QImage image(qCeil(size.width() * scale), qCeil(size.height() * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (renderer)
        renderer->paintPage(report, page, painter, scale, highlight);
    else
        Report::paintPage(report, page, painter, scale, highlight);
    return image;
}

QRect inkBounds(const QImage &image, QRect within)
{
    // A rectangle given by the caller must lie inside the image, because the loops below do not
    // clip it.
    if (within.isNull())
        within = image.rect();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        // Reading the line as QRgb needs a 32-bit format, such as the one paint() makes.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qGray(line[x]) < 200) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    // right stays -1 until a dark pixel is found. Both corners are inclusive, so a single pixel
    // gives a 1 x 1 rectangle.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void onNextModal(std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before answering, since answer may run an event loop of its own and a further
        // tick would answer twice. The deletion is deferred because this lambda belongs to the
        // timer's connection and is still running.
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

} // namespace TestReports
