#pragma once

#include "report/renderer.h"

#include <QAbstractScrollArea>

#include <array>
#include <memory>
#include <vector>

namespace Report {

class PreparedReport;

// The pages of a prepared report one under the other (or two by two), as a document
// viewer shows them. It holds no widget per page: the layout is a list of row
// positions, and a paint works out from the scroll offset which pages it touches and
// paints only those, so twenty thousand pages scroll like two.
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
    void setZoom(Zoom mode, qreal scale = 1.0);
    Zoom zoomMode() const { return m_mode; }
    qreal scale() const { return m_scale; }   // in effect, whatever the mode
    void zoomIn();
    void zoomOut();

    int currentPage() const { return m_current; }   // 0-based
    void goToPage(int index);

    // Marks a stretch of a text item and scrolls it into view.
    void showMatch(int page, const Highlight &highlight);
    void clearMatch();
    int matchPage() const { return m_matchPage; }

    // Where page index is, in viewport coordinates.
    QRect pageRect(int index) const;

Q_SIGNALS:
    void currentPageChanged(int index);
    void zoomChanged();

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
    int rowAt(int contentY) const;
    int rowWidth(int row) const;
    QRect contentRect(int index) const;
    void setCurrent(int index);
    void scrollTo(int x, int y);
    void currentFromScroll();

    std::shared_ptr<const PreparedReport> m_report;
    Zoom m_mode = Zoom::Scale;
    qreal m_requestedScale = 1.0;
    qreal m_scale = 1.0;
    int m_perRow = 1;
    std::vector<int> m_rowTop;   // content y of each row, and one past the last
    int m_contentWidth = 0;
    int m_current = 0;
    bool m_navigating = false;
    int m_matchPage = -1;
    Highlight m_match;
};

} // namespace Report
