#include "reportui/pageview.h"

#include "report/preparedreport.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>

namespace Report {

namespace {

constexpr int Gap = 12;          // pixels around and between pages
constexpr int ShadowOffset = 3;
constexpr int SingleStep = 40;   // pixels an arrow key or a wheel notch scrolls
constexpr qreal MinScale = 0.05;
constexpr qreal MaxScale = 8.0;
// The most a scroll bar is asked to count: well inside int, because the slider adds
// steps and page steps to its value and styles scale it to pixels.
constexpr qint64 MaxScrollRange = qint64(1) << 30;
// How far pageRect reports a page out of view: far enough, and inside a QRect's int.
constexpr qint64 FarAway = qint64(1) << 30;

// A page's length on screen: never less than a pixel, so that even a sliver of a page
// (a file may hold one) is somewhere the view can show and scroll to.
int onScreen(int units, qreal pixelsPerUnit)
{
    return qMax(1, qRound(units * pixelsPerUnit));
}

QSize maxPageSize(const PreparedReport &report)
{
    QSize size(1, 1);
    for (const Page &page : report.pages())
        size = size.expandedTo(page.size);
    return size;
}

// A scroll bar painted again only when what it shows changes. Over a long report a step
// of the wheel moves the slider by less than a pixel, and a plain scroll bar paints
// itself on every step, which costs more than the strip of pages coming into view.
class SteadyScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange && look() == m_painted)
            return;
        QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent *event) override
    {
        m_painted = look();
        QScrollBar::paintEvent(event);
    }

private:
    // What a value change can alter: where the slider is, and whether an end is reached
    // (styles draw the arrow there as disabled).
    struct Look
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &) const = default;
    };

    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }

    Look m_painted;
};

} // namespace

PageView::PageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // paintEvent covers every pixel it is asked for; only so does Qt move the pixels
    // when scrolling (scrollContentsBy) instead of painting the whole view again.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(SingleStep);
    horizontalScrollBar()->setSingleStep(SingleStep);
    relayout();   // an empty layout, so positions are defined before any report
}

PageView::~PageView() = default;

void PageView::setReport(std::shared_ptr<const PreparedReport> report)
{
    m_report = std::move(report);
    m_matchPage = -1;
    relayout();
    m_current = -1;
    goToPage(0);
    viewport()->update();
}

qreal PageView::pixelsPerUnit() const
{
    return m_scale * Report::pixelsPerUnit(*viewport());
}

qreal PageView::fitScale() const
{
    const QSize page = maxPageSize(*m_report);
    const qreal unit = Report::pixelsPerUnit(*viewport());
    const qreal width = viewport()->width() - 2 * Gap;
    const qreal height = viewport()->height() - 2 * Gap;
    switch (m_mode) {
    case Zoom::PageWidth:
        return width / (page.width() * unit);
    case Zoom::WholePage:
        return qMin(width / (page.width() * unit), height / (page.height() * unit));
    case Zoom::TwoPages:
        return qMin((width - Gap) / (2 * page.width() * unit), height / (page.height() * unit));
    case Zoom::Scale:
        break;
    }
    return m_requestedScale;
}

void PageView::relayout()
{
    const int count = m_report ? m_report->pageCount() : 0;
    m_scale = count ? qBound(MinScale, fitScale(), MaxScale) : 1.0;
    m_perRow = m_mode == Zoom::TwoPages ? 2 : 1;
    const int rows = (count + m_perRow - 1) / m_perRow;
    const qreal unit = pixelsPerUnit();
    m_rowTop.assign(size_t(rows) + 1, Gap);
    int widest = 0;
    // Each row is a few million pixels at most (a 100 m page at 800%): an int holds
    // it, the sum of all rows needs 64 bits.
    for (int row = 0; row < rows; ++row) {
        int height = 0;
        for (int i = row * m_perRow; i < qMin(count, (row + 1) * m_perRow); ++i)
            height = qMax(height, onScreen(m_report->page(i).size.height(), unit));
        m_rowTop[size_t(row) + 1] = m_rowTop[size_t(row)] + height + Gap;
        widest = qMax(widest, rowWidth(row));
    }
    m_contentWidth = widest + 2 * Gap;
    const QSize view = viewport()->size();
    const qint64 range = qMax(qint64(0), m_rowTop.back() - view.height());
    m_scrollUnit = qMax(qint64(1), (range + MaxScrollRange - 1) / MaxScrollRange);
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int((range + m_scrollUnit - 1) / m_scrollUnit));
    bar->setPageStep(int(qMax(qint64(1), view.height() / m_scrollUnit)));
    bar->setSingleStep(int(qMax(qint64(1), SingleStep / m_scrollUnit)));
    horizontalScrollBar()->setRange(0, qMax(0, m_contentWidth - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    viewport()->update();
}

int PageView::rowWidth(int row) const
{
    const qreal unit = pixelsPerUnit();
    const int count = m_report->pageCount();
    int width = -Gap;
    for (int i = row * m_perRow; i < qMin(count, (row + 1) * m_perRow); ++i)
        width += onScreen(m_report->page(i).size.width(), unit) + Gap;
    return width;
}

int PageView::rowAt(qint64 contentY) const
{
    const auto after = std::upper_bound(m_rowTop.begin(), m_rowTop.end() - 1, contentY);
    return int(qMax(std::ptrdiff_t(0), after - m_rowTop.begin() - 1));
}

// Where page index is across the pages (x) and down from its row's top (y).
QRect PageView::rectInRow(int index) const
{
    const int row = index / m_perRow;
    const qreal unit = pixelsPerUnit();
    // Rows narrower than the view are centred in it, as viewers do.
    const int area = qMax(m_contentWidth, viewport()->width());
    int x = (area - rowWidth(row)) / 2;
    for (int i = row * m_perRow; i < index; ++i)
        x += onScreen(m_report->page(i).size.width(), unit) + Gap;
    const QSize size = m_report->page(index).size;
    return QRect(x, 0, onScreen(size.width(), unit), onScreen(size.height(), unit));
}

QRect PageView::pageRect(int index) const
{
    const qint64 top = m_rowTop[size_t(index / m_perRow)] - scrollY();
    return rectInRow(index).translated(-horizontalScrollBar()->value(), int(qBound(-FarAway, top, FarAway)));
}

qint64 PageView::scrollY() const
{
    return qMin(qint64(verticalScrollBar()->value()) * m_scrollUnit, m_rowTop.back());
}

void PageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, QColor(0x80, 0x80, 0x80));
    if (!m_report || m_report->pageCount() == 0)
        return;
    // Nothing may unwind through Qt's paint handling: a failure is shown after it.
    try {
        paintPages(painter, dirty);
    } catch (...) {
        painter.resetTransform();
        painter.setClipping(false);
        painter.fillRect(dirty, QColor(0x80, 0x80, 0x80));
        // Queued: a box must not open inside a paint event.
        QMetaObject::invokeMethod(this, [this, failure = std::current_exception()] { Q_EMIT paintFailed(failure); },
                                  Qt::QueuedConnection);
    }
}

void PageView::paintPages(QPainter &painter, const QRect &dirty)
{
    const qint64 top = scrollY();
    const int count = m_report->pageCount();
    const qreal unit = pixelsPerUnit();
    for (int row = rowAt(top + dirty.top()); row + 1 < int(m_rowTop.size()); ++row) {
        if (m_rowTop[size_t(row)] - top > dirty.bottom())
            break;
        for (int i = row * m_perRow; i < qMin(count, (row + 1) * m_perRow); ++i) {
            const QRect paper = pageRect(i);
            if (!paper.adjusted(0, 0, ShadowOffset, ShadowOffset).intersects(dirty))
                continue;
            painter.fillRect(paper.translated(ShadowOffset, ShadowOffset), QColor(0x40, 0x40, 0x40));
            painter.fillRect(paper, Qt::white);
            painter.save();
            painter.setClipRect(paper & dirty);
            painter.translate(paper.topLeft());
            m_renderer.paintPage(*m_report, i, painter, unit, i == m_matchPage ? &m_match : nullptr);
            painter.restore();
        }
    }
}

void PageView::setZoom(Zoom mode, qreal scale)
{
    m_mode = mode;
    m_requestedScale = qBound(MinScale, scale, MaxScale);
    const int current = m_current;
    relayout();
    m_current = -1;
    goToPage(qMax(0, current));
    Q_EMIT zoomChanged();
}

PageView::PagePoint PageView::pagePointAt(QPoint viewportPos) const
{
    const int row = rowAt(scrollY() + viewportPos.y());
    const int first = row * m_perRow;
    const int last = qMin(m_report->pageCount(), first + m_perRow) - 1;
    int page = first;
    while (page < last && pageRect(page).right() < viewportPos.x())
        ++page;
    const QRect rect = pageRect(page);
    // A point in the gap beside or between pages is taken on the nearest page's edge.
    const QPoint on(qBound(rect.left(), viewportPos.x(), rect.right() + 1),
                    qBound(rect.top(), viewportPos.y(), rect.bottom() + 1));
    return {page, QPointF(on - rect.topLeft()) / pixelsPerUnit()};
}

void PageView::zoomTo(qreal scale, QPoint anchor)
{
    if (!m_report || m_report->pageCount() == 0)
        return setZoom(Zoom::Scale, scale);
    const PagePoint point = pagePointAt(anchor);
    m_mode = Zoom::Scale;
    m_requestedScale = qBound(MinScale, scale, MaxScale);
    relayout();
    // The same point of the same page, at the new scale, back under the anchor.
    const QRect paper = rectInRow(point.page);
    const QPointF at = point.units * pixelsPerUnit();
    const qint64 y = m_rowTop[size_t(point.page / m_perRow)] + qRound64(at.y()) - anchor.y();
    const int x = paper.x() + qRound(at.x()) - anchor.x();
    scrollTo(qBound(0, x, horizontalScrollBar()->maximum()), qMax(qint64(0), y));
    m_current = -1;
    currentFromScroll();
    Q_EMIT zoomChanged();
}

void PageView::zoomIn(std::optional<QPoint> anchor)
{
    const qreal percent = m_scale * 100 + 0.5;
    for (int step : ZoomSteps) {
        if (step > percent)
            return zoomTo(step / 100.0, anchor.value_or(viewport()->rect().center()));
    }
}

void PageView::zoomOut(std::optional<QPoint> anchor)
{
    const qreal percent = m_scale * 100 - 0.5;
    for (auto step = ZoomSteps.rbegin(); step != ZoomSteps.rend(); ++step) {
        if (*step < percent)
            return zoomTo(*step / 100.0, anchor.value_or(viewport()->rect().center()));
    }
}

void PageView::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    Q_EMIT currentPageChanged(index);
}

void PageView::scrollTo(int x, qint64 y)
{
    // Scrolling we ask for ourselves names the current page already.
    m_navigating = true;
    horizontalScrollBar()->setValue(x);
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(int(qBound(qint64(0), y / m_scrollUnit, qint64(bar->maximum()))));
    m_navigating = false;
}

void PageView::goToPage(int index)
{
    if (!m_report || m_report->pageCount() == 0)
        return setCurrent(0);
    index = qBound(0, index, m_report->pageCount() - 1);
    scrollTo(horizontalScrollBar()->value(), m_rowTop[size_t(index / m_perRow)] - Gap);
    setCurrent(index);
}

void PageView::showMatch(int page, const Highlight &highlight)
{
    m_matchPage = page;
    m_match = highlight;
    const Item item = m_report->item(page, std::uint32_t(highlight.item));
    const qreal unit = pixelsPerUnit();
    // Across in pixels of the row, down in pixels from the row's top: the view is then
    // placed in 64-bit content positions.
    const QRect paper = rectInRow(page);
    const QRect found = QRectF(paper.x() + item.x * unit, item.y * unit, item.w * unit, item.h * unit)
                            .toAlignedRect();
    const qint64 rowTop = m_rowTop[size_t(page / m_perRow)];
    const qint64 viewTop = scrollY();
    const int viewLeft = horizontalScrollBar()->value();
    int x = viewLeft;
    qint64 y = viewTop;
    // Bring it in with some of the page above it in sight, not glued to the edge.
    if (rowTop + found.top() < viewTop || rowTop + found.bottom() >= viewTop + viewport()->height())
        y = rowTop + found.top() - viewport()->height() / 3;
    if (found.left() < viewLeft || found.right() >= viewLeft + viewport()->width())
        x = found.left() - Gap;
    scrollTo(x, y);
    setCurrent(page);
    viewport()->update();
}

void PageView::clearMatch()
{
    m_matchPage = -1;
    viewport()->update();
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_mode == Zoom::Scale) {
        relayout();
        return;
    }
    // A fitting zoom changes with the view; keep the same page in front.
    const int current = m_current;
    relayout();
    m_current = -1;
    goToPage(qMax(0, current));
}

void PageView::scrollContentsBy(int dx, int dy)
{
    // Pages sit on whole pixels (onScreen, rectInRow), so what is already painted moves
    // as it is and only the strip that comes into view is painted: the same pixels a
    // whole repaint would give, at a fraction of the cost when zoomed in. Where a step of
    // the scroll bar stands for several pixels (and the last step for fewer), the whole
    // view is painted again instead.
    if (m_scrollUnit == 1)
        viewport()->scroll(dx, dy);
    else
        viewport()->update();
    if (!m_navigating)
        currentFromScroll();
}

void PageView::currentFromScroll()
{
    if (!m_report || m_report->pageCount() == 0)
        return;
    const QScrollBar *bar = verticalScrollBar();
    int row = rowAt(scrollY() + viewport()->height() / 2);
    if (bar->value() == bar->minimum())
        row = 0;
    else if (bar->value() == bar->maximum())
        row = int(m_rowTop.size()) - 2;
    setCurrent(row * m_perRow);
}

void PageView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return QAbstractScrollArea::wheelEvent(event);
    const int delta = event->angleDelta().y();
    const QPoint mouse = event->position().toPoint();
    if (delta > 0)
        zoomIn(mouse);
    else if (delta < 0)
        zoomOut(mouse);
    event->accept();
}

void PageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        goToPage(0);
        break;
    case Qt::Key_End:
        // To the very end, as viewers do, not just to the last page's top.
        goToPage(m_report ? m_report->pageCount() - 1 : 0);
        scrollTo(horizontalScrollBar()->value(), m_rowTop.back());
        break;
    case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
}

} // namespace Report
