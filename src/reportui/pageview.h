#pragma once

#include "report/renderer.h"

#include <QAbstractScrollArea>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace Report {

class PreparedReport;

// The pages of a prepared report one under the other (or two by two), as a document
// viewer shows them. It holds no widget per page: the layout is a list of row
// positions, and a paint works out from the scroll offset which pages it touches and
// paints only those, so twenty thousand pages scroll like two.
//
// Positions down the pages are 64-bit: a report the reader accepts may be far taller in
// pixels than an int counts (200,000 pages of a metre at 300%). A scroll bar counts in
// int, so when the pages are that tall each of its steps stands for several pixels.
class PageView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class Zoom { Scale, PageWidth, WholePage, TwoPages };
    // The fixed scales offered, in percent; zooming in and out steps through them.
    static constexpr std::array<int, 9> ZoomSteps = {25, 50, 75, 100, 125, 150, 200, 300, 400};

    explicit PageView(QWidget *parent = nullptr);
    ~PageView() override;

    // Shows report from its first page.
    void setReport(std::shared_ptr<const PreparedReport> report);
    const PreparedReport *report() const { return m_report.get(); }

    // scale is used with Zoom::Scale only (1.0 is the paper's true size); the other
    // modes work out their scale from the pages and the view.
    // Shows the current page from its top.
    void setZoom(Zoom mode, qreal scale = 1.0);
    Zoom zoomMode() const { return m_mode; }
    qreal scale() const { return m_scale; }   // in effect, whatever the mode
    // One step of ZoomSteps, keeping the point of the pages under `anchor` (viewport
    // coordinates; the view's centre by default) where it is on screen.
    void zoomIn(std::optional<QPoint> anchor = std::nullopt);
    void zoomOut(std::optional<QPoint> anchor = std::nullopt);
    // A scale, keeping the point of the pages under anchor where it is.
    void zoomTo(qreal scale, QPoint anchor);

    int currentPage() const { return m_current; }   // 0-based
    void goToPage(int index);

    // Marks a stretch of a text item and scrolls it into view.
    void showMatch(int page, const Highlight &highlight);
    void clearMatch();
    int matchPage() const { return m_matchPage; }

    // Where page index is, in viewport coordinates. For a page far out of view the
    // distance is cut short at a billion pixels, which is still out of view.
    QRect pageRect(int index) const;
    // Pixels of the pages that one step of the vertical scroll bar stands for: 1 unless
    // the pages are too tall in all for the scroll bar to count them.
    qint64 scrollUnit() const { return m_scrollUnit; }

Q_SIGNALS:
    void currentPageChanged(int index);
    void zoomChanged();
    // Painting failed (out of memory, most likely): the view shows grey where pages
    // would be, and the failure is handed on once the paint is over.
    void paintFailed(std::exception_ptr failure);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    qreal pixelsPerUnit() const;
    qreal fitScale() const;
    void relayout();
    int rowAt(qint64 contentY) const;
    int rowWidth(int row) const;
    QRect rectInRow(int index) const;
    qint64 scrollY() const;
    void setCurrent(int index);
    void scrollTo(int x, qint64 y);
    void currentFromScroll();
    void paintPages(QPainter &painter, const QRect &dirty);
    // Where a viewport point is on the pages: the page and the point on it in layout units.
    struct PagePoint
    {
        int page;
        QPointF units;
    };
    PagePoint pagePointAt(QPoint viewportPos) const;

    std::shared_ptr<const PreparedReport> m_report;
    Zoom m_mode = Zoom::Scale;
    qreal m_requestedScale = 1.0;
    qreal m_scale = 1.0;
    int m_perRow = 1;
    std::vector<qint64> m_rowTop;   // content y of each row, and one past the last
    qint64 m_scrollUnit = 1;
    int m_contentWidth = 0;
    int m_current = 0;
    bool m_navigating = false;
    int m_matchPage = -1;
    Highlight m_match;
    // Keeps the texts laid out for as long as the preview is open: scrolling back, zooming
    // or repainting lays none of them out again.
    Renderer m_renderer;
};

} // namespace Report
