#include "reportui/pageview.h"

#include "report/preparedreport.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace Report {

namespace {

constexpr int Gap = 12;          // pixels around and between pages
constexpr int ShadowOffset = 3;
constexpr qreal MinScale = 0.05;
constexpr qreal MaxScale = 8.0;

QSize maxPageSize(const PreparedReport &report)
{
    QSize size(1, 1);
    for (const Page &page : report.pages())
        size = size.expandedTo(page.size);
    return size;
}

} // namespace

PageView::PageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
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
    for (int row = 0; row < rows; ++row) {
        int height = 0;
        for (int i = row * m_perRow; i < qMin(count, (row + 1) * m_perRow); ++i)
            height = qMax(height, qRound(m_report->page(i).size.height() * unit));
        m_rowTop[size_t(row) + 1] = m_rowTop[size_t(row)] + height + Gap;
        widest = qMax(widest, rowWidth(row));
    }
    m_contentWidth = widest + 2 * Gap;
    const QSize view = viewport()->size();
    verticalScrollBar()->setRange(0, qMax(0, m_rowTop.back() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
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
        width += qRound(m_report->page(i).size.width() * unit) + Gap;
    return width;
}

int PageView::rowAt(int contentY) const
{
    const auto after = std::upper_bound(m_rowTop.begin(), m_rowTop.end() - 1, contentY);
    return int(qMax(std::ptrdiff_t(0), after - m_rowTop.begin() - 1));
}

QRect PageView::contentRect(int index) const
{
    const int row = index / m_perRow;
    const qreal unit = pixelsPerUnit();
    // Rows narrower than the view are centred in it, as viewers do.
    const int area = qMax(m_contentWidth, viewport()->width());
    int x = (area - rowWidth(row)) / 2;
    for (int i = row * m_perRow; i < index; ++i)
        x += qRound(m_report->page(i).size.width() * unit) + Gap;
    const QSize size = m_report->page(index).size;
    return QRect(x, m_rowTop[size_t(row)], qRound(size.width() * unit), qRound(size.height() * unit));
}

QRect PageView::pageRect(int index) const
{
    return contentRect(index).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void PageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, QColor(0x80, 0x80, 0x80));
    if (!m_report || m_report->pageCount() == 0)
        return;
    const int top = verticalScrollBar()->value();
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
            paintPage(*m_report, i, painter, unit, i == m_matchPage ? &m_match : nullptr);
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

void PageView::zoomIn()
{
    const qreal percent = m_scale * 100 + 0.5;
    for (int step : ZoomSteps) {
        if (step > percent)
            return setZoom(Zoom::Scale, step / 100.0);
    }
}

void PageView::zoomOut()
{
    const qreal percent = m_scale * 100 - 0.5;
    for (auto step = ZoomSteps.rbegin(); step != ZoomSteps.rend(); ++step) {
        if (*step < percent)
            return setZoom(Zoom::Scale, *step / 100.0);
    }
}

void PageView::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    Q_EMIT currentPageChanged(index);
}

void PageView::scrollTo(int x, int y)
{
    // Scrolling we ask for ourselves names the current page already.
    m_navigating = true;
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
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
    const Item &item = m_report->pageItems(page)[highlight.item];
    const qreal unit = pixelsPerUnit();
    const QRect paper = contentRect(page);
    const QRect found = QRectF(paper.x() + item.x * unit, paper.y() + item.y * unit,
                               item.w * unit, item.h * unit).toAlignedRect();
    const QRect view(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                     viewport()->width(), viewport()->height());
    int x = view.x();
    int y = view.y();
    // Bring it in with some of the page above it in sight, not glued to the edge.
    if (found.top() < view.top() || found.bottom() > view.bottom())
        y = found.top() - view.height() / 3;
    if (found.left() < view.left() || found.right() > view.right())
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

void PageView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (!m_navigating)
        currentFromScroll();
}

void PageView::currentFromScroll()
{
    if (!m_report || m_report->pageCount() == 0)
        return;
    const QScrollBar *bar = verticalScrollBar();
    int row = rowAt(bar->value() + viewport()->height() / 2);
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
    if (delta > 0)
        zoomIn();
    else if (delta < 0)
        zoomOut();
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
        scrollTo(horizontalScrollBar()->value(), verticalScrollBar()->maximum());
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
