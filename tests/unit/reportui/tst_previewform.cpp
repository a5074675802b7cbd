#include "base/exception.h"
#include "report/frpfile.h"
#include "report/preparedreport.h"
#include "reportui/finddialog.h"
#include "reportui/previewform.h"
#include "reportui/progressform.h"
#include "reportui/showreport.h"
#include "testreports.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

using Report::PageView;
using Report::TextMatch;

namespace {

// Index of a fixed scale in the zoom box, which lists them first.
int zoomEntry(int percent)
{
    // For a percentage not among ZoomSteps this gives ZoomSteps.size(), which is the page width
    // entry, so ask only for listed ones.
    return int(std::find(PageView::ZoomSteps.begin(), PageView::ZoomSteps.end(), percent)
               - PageView::ZoomSteps.begin());
}
// The fitting modes follow the fixed scales in the zoom box: with n scales, page width is entry n,
// whole page n + 1 and two pages n + 2.
constexpr int PageWidthEntry = int(PageView::ZoomSteps.size());
constexpr int WholePageEntry = PageWidthEntry + 1;
constexpr int TwoPagesEntry = PageWidthEntry + 2;

QAction *action(QWidget *form, const char *name)
{
    // Null when the form has no such action. buttonsChooseTheCommands() relies on that to tell
    // which commands exist; the other tests use the result directly.
    return form->findChild<QAction *>(QLatin1String(name));
}

// A preview as ShowReport makes one, shown so its view has a real size.
std::unique_ptr<TfrPreviewForm> shownPreview(std::shared_ptr<Report::PreparedReport> pages,
                                             const QString &title = QStringLiteral("Skyndi reikningur"))
{
    // The form shares the report with the caller, so a test can keep its own pointer and later
    // check that the preview still holds the same object.
    auto preview = std::make_unique<TfrPreviewForm>(std::move(pages), title);
    preview->show();
    // The offscreen platform has no window manager to maximize it: give it a size.
    preview->resize(800, 700);
    // Waiting lets events through, so the layout has settled before a test reads viewport sizes.
    // Null means the window never came up; callers check for it before going on.
    if (!QTest::qWaitForWindowExposed(preview.get()))
        return nullptr;
    return preview;
}

// Closes the next message box when it comes up, keeping its text in shown.
void closeNextBox(QString &shown)
{
    // Call this before the command that brings up the box. The string is held by reference and
    // must outlive the box. A modal window of another kind is closed too, which leaves the string
    // as it was, so the test fails on the text and does not hang.
    TestReports::onNextModal([&shown](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            shown = box->text();
        modal->close();
    });
}

// Pages a metre tall, with nothing on them: 200,000 of them at 300% are some two
// billion pixels, more than an int counts.
std::shared_ptr<Report::PreparedReport> metrePages(int count)
{
    auto report = std::make_shared<Report::PreparedReport>();
    for (int i = 0; i < count; ++i)
        report->beginPage(QSize(TestReports::A4Width, 1000 * Report::UnitsPerMm));
    return report;
}

} // namespace

// Lets a std::function be a column of a test table, for the rows that carry a command to run. The
// macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::function<void()>)

class tst_PreviewForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void captions_data();
    void captions();
    void opensMaximizedAtFirstPageAtHundredPercent();
    void commandsOnTheToolbar();
    void buttonsChooseTheCommands_data();
    void buttonsChooseTheCommands();
    void initialZoom_data();
    void initialZoom();
    void zoomCarriesToTheNextPreview_data();
    void zoomCarriesToTheNextPreview();
    void zoomInOutAndCtrlWheel();
    void navigation();
    void typedPageNumber();
    void keysPageAndScroll();
    void paintsOnlyVisiblePages();
    void scrollingRepaintsWhatAWholePaintWould_data();
    void scrollingRepaintsWhatAWholePaintWould();
    void tallReportPagesAtEveryZoom_data();
    void tallReportPagesAtEveryZoom();
    void find_data();
    void find();
    void f3FindsTheNext();
    void ctrlFOpensTheFindDialog();
    void openReplacesThePages();
    void damagedFileKeepsThePages();
    void reportWithoutPagesShowsNothing();
    void exportWithoutPagesWritesNothing();
    void everyFailureOfACommandIsReported_data();
    void everyFailureOfACommandIsReported();
    void boxesShowPlainText_data();
    void boxesShowPlainText();
    void saveForcesTheExtension_data();
    void saveForcesTheExtension();
    void saveDialogOffersReportFiles();
    void printNeedsAPrinter();
    void exportPdfWritesAPdf();
    void escCloses();
    void progressCaptionAndPage();
    void progressCancelStopsAndKeepsPages();
    void progressCancelBeforeAnyPage();
    void enterInThePageBoxGivesThePagesTheKeys();
    void zoomKeepsThePointInPlace_data();
    void zoomKeepsThePointInPlace();
    void normalSizeIsTwoThirdsOfTheScreen();
    void iconsSayWhatTheyDo();
    void shiftF3FindsThePreviousAndCaseIsRemembered();
    void existingFileIsAskedAbout_data();
    void existingFileIsAskedAbout();
    void exportShowsProgressAndCancelKeepsTheOldFile();
    void cutShortReportSaysSo();
    void paintFailureReachesTheErrorBoxOnce();

private:
    // Made with the test object and removed with it. Files stay from one test to the next, so a
    // test that depends on a file's content writes it first.
    QTemporaryDir m_dir;
};

// Qt Test calls this before every data row as well as every plain test. Without it the row of
// initialZoom() that expects 100% at program start would depend on what an earlier row chose.
void tst_PreviewForm::init()
{
    // Each test starts as a fresh run of the program would.
    TfrPreviewForm::resetRememberedZoom();
}

void tst_PreviewForm::captions_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("progress");

    // With no title the " - " goes too; otherwise the caption is the fixed words, " - " and the
    // title.
    QTest::newRow("empty title") << QString() << "Preview" << "Report preparing";
    QTest::newRow("the report's default title") << "Skyndi reikningur" << "Preview - Skyndi reikningur"
                                  << "Report preparing - Skyndi reikningur";
    QTest::newRow("template's own title") << "Þjónustureikningur" << "Preview - Þjónustureikningur"
                                          << "Report preparing - Þjónustureikningur";
}

void tst_PreviewForm::captions()
{
    QFETCH(QString, title);
    QFETCH(QString, preview);
    QFETCH(QString, progress);
    QCOMPARE(TfrPreviewForm(TestReports::invoiceList(1), title).windowTitle(), preview);
    QCOMPARE(TfrProgressForm(title).windowTitle(), progress);
}

void tst_PreviewForm::opensMaximizedAtFirstPageAtHundredPercent()
{
    // Not shown, so what follows is the state the constructor alone sets up.
    TfrPreviewForm preview(TestReports::invoiceList(3), QString());
    QVERIFY(preview.windowState() & Qt::WindowMaximized);
    QVERIFY(!(preview.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(preview.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(preview.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(preview.view()->currentPage(), 0);
    QCOMPARE(preview.view()->zoomMode(), PageView::Zoom::Scale);
    QCOMPARE(preview.view()->scale(), 1.0);
    QCOMPARE(preview.findChild<QComboBox *>(QStringLiteral("cbZoom"))->currentText(), QStringLiteral("100%"));
    // The view counts pages from 0 and the page box from 1.
    QCOMPARE(preview.findChild<QSpinBox *>(QStringLiteral("sbPage"))->value(), 1);
    QCOMPARE(preview.findChild<QLabel *>(QStringLiteral("lblPageCount"))->text().trimmed(), QStringLiteral("of 3"));
}

void tst_PreviewForm::commandsOnTheToolbar()
{
    TfrPreviewForm preview(TestReports::invoiceList(1), QString());
    auto *toolBar = preview.findChild<QWidget *>(QStringLiteral("toolBar"));
    QStringList onToolbar;
    // Separators and the action that carries the zoom box have no object name, so they are left
    // out of this list; buttonsChooseTheCommands() checks their places.
    for (QAction *a : toolBar->actions())
        if (!a->objectName().isEmpty())
            onToolbar << a->objectName();
    QCOMPARE(onToolbar, (QStringList{"actZoomOut", "actZoomIn", "actFirst", "actPrevious", "actNext",
                                     "actLast", "actOpen", "actSave", "actPrint", "actExportPdf", "actClose"}));
    // Find is there for the keyboard only; nothing designs or edits.
    QVERIFY(action(&preview, "actFind"));
    QVERIFY(!toolBar->actions().contains(action(&preview, "actFind")));
    QCOMPARE(action(&preview, "actFind")->shortcut(), QKeySequence(QKeySequence::Find));
    QCOMPARE(action(&preview, "actFindNext")->shortcut(), QKeySequence(Qt::Key_F3));
}

void tst_PreviewForm::buttonsChooseTheCommands_data()
{
    QTest::addColumn<TfrPreviewButtons>("buttons");
    QTest::addColumn<QStringList>("toolbar");    // in order, separators as "|"
    QTest::addColumn<bool>("keyboardFind");

    // Paging belongs to no button flag: it is expected in every row, even with none set.
    const QStringList paging{"actFirst", "actPrevious", "actNext", "actLast"};
    QTest::newRow("all") << AllPreviewButtons
                         << QStringList{"cbZoom", "actZoomOut", "actZoomIn", "|"} + paging
                                + QStringList{"|", "actOpen", "actSave", "actPrint", "actExportPdf", "|", "actClose"}
                         << true;
    QTest::newRow("none: paging alone") << TfrPreviewButtons() << paging << false;
    QTest::newRow("zoom") << TfrPreviewButtons(pbZoom)
                          << QStringList{"cbZoom", "actZoomOut", "actZoomIn", "|"} + paging << false;
    // A separator stands only between groups that are there, so open and close each get one in
    // front and no empty group leaves two in a row.
    QTest::newRow("open and close") << TfrPreviewButtons(pbLoad | pbExit)
                                    << paging + QStringList{"|", "actOpen", "|", "actClose"} << false;
    // These two flags together bring three commands, PDF export among them.
    QTest::newRow("save and print") << TfrPreviewButtons(pbSave | pbPrint)
                                    << paging + QStringList{"|", "actSave", "actPrint", "actExportPdf"} << false;
    // The flag for finding adds the two shortcut actions, but nothing to the toolbar.
    QTest::newRow("find has no button") << TfrPreviewButtons(pbFind) << paging << true;
}

void tst_PreviewForm::buttonsChooseTheCommands()
{
    QFETCH(TfrPreviewButtons, buttons);
    QFETCH(QStringList, toolbar);
    QFETCH(bool, keyboardFind);
    TfrPreviewForm preview(TestReports::invoiceList(2), QString(), nullptr, buttons);
    auto *toolBar = preview.findChild<QToolBar *>(QStringLiteral("toolBar"));
    QStringList shown;
    for (QAction *a : toolBar->actions()) {
        // Separators are tested first because they have no name either. The zoom box is known by
        // its widget, since the action that holds it is unnamed; any other unnamed widget is
        // passed over.
        if (a->isSeparator())
            shown << QStringLiteral("|");
        else if (!a->objectName().isEmpty())
            shown << a->objectName();
        else if (QWidget *widget = toolBar->widgetForAction(a); widget && widget->objectName() == u"cbZoom")
            shown << widget->objectName();
    }
    QCOMPARE(shown, toolbar);
    // A command not offered has no shortcut either.
    QCOMPARE(bool(action(&preview, "actFind")), keyboardFind);
    QCOMPARE(bool(action(&preview, "actFindNext")), keyboardFind);
    QCOMPARE(bool(action(&preview, "actOpen")), toolbar.contains(QStringLiteral("actOpen")));
    // The preview works all the same: paging, and the page counter.
    QTest::keyClick(preview.view(), Qt::Key_End);
    // End goes to the last of two pages, which the box shows as 2, even in rows where few commands
    // exist.
    QCOMPARE(preview.findChild<QSpinBox *>(QStringLiteral("sbPage"))->value(), 2);
}

void tst_PreviewForm::initialZoom_data()
{
    QTest::addColumn<int>("chosenBefore");   // a zoom box entry chosen in an earlier preview; -1: none
    QTest::addColumn<TfrPreviewZoom>("initialZoom");
    QTest::addColumn<PageView::Zoom>("mode");
    QTest::addColumn<qreal>("scale");         // for a fixed scale only
    QTest::addColumn<int>("entry");           // shown in the zoom box

    QTest::newRow("default, at program start: 100%") << -1 << pzDefault << PageView::Zoom::Scale << 1.0
                                                     << zoomEntry(100);
    QTest::newRow("default: the zoom chosen last") << zoomEntry(50) << pzDefault << PageView::Zoom::Scale << 0.5
                                                   << zoomEntry(50);
    // A scale of 0.0 means not checked: in the fitting modes it depends on the size of the view.
    QTest::newRow("page width, whatever was chosen") << zoomEntry(50) << pzPageWidth << PageView::Zoom::PageWidth
                                                     << 0.0 << PageWidthEntry;
    QTest::newRow("one page") << -1 << pzOnePage << PageView::Zoom::WholePage << 0.0 << WholePageEntry;
    QTest::newRow("two pages") << zoomEntry(200) << pzTwoPages << PageView::Zoom::TwoPages << 0.0 << TwoPagesEntry;
}

void tst_PreviewForm::initialZoom()
{
    QFETCH(int, chosenBefore);
    QFETCH(TfrPreviewZoom, initialZoom);
    QFETCH(PageView::Zoom, mode);
    QFETCH(qreal, scale);
    QFETCH(int, entry);
    // A preview that lives for this line only: setZoomChoice() records the choice for the whole
    // process. With -1 the state stays as init() left it.
    if (chosenBefore >= 0)
        TfrPreviewForm(TestReports::invoiceList(1), QString()).setZoomChoice(chosenBefore);
    {
        // The block ends this preview before the next one opens, so an opening zoom recorded at
        // any point of its life, closing included, would show up below.
        TfrPreviewForm preview(TestReports::invoiceList(4), QString(), nullptr, AllPreviewButtons, initialZoom);
        preview.show();
        preview.resize(800, 700);
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QCOMPARE(preview.view()->zoomMode(), mode);
        if (scale > 0)
            QCOMPARE(preview.view()->scale(), scale);
        QCOMPARE(preview.findChild<QComboBox *>(QStringLiteral("cbZoom"))->currentIndex(), entry);
        if (mode == PageView::Zoom::WholePage || mode == PageView::Zoom::TwoPages)
            QVERIFY(preview.view()->pageRect(0).height() <= preview.view()->viewport()->height());
    }
    // The zoom a preview opens with is no choice: the next default preview opens at the
    // one chosen before.
    TfrPreviewForm next(TestReports::invoiceList(1), QString());
    QCOMPARE(next.view()->zoomMode(), PageView::Zoom::Scale);
    // chosenBefore is used as an index into ZoomSteps: zoomEntry(50) leads back to 50, and so to
    // 0.5. This holds only while the rows choose fixed scales; a fitting entry would lie past the
    // end.
    QCOMPARE(next.view()->scale(), chosenBefore >= 0 ? PageView::ZoomSteps[size_t(chosenBefore)] / 100.0 : 1.0);
}

void tst_PreviewForm::zoomCarriesToTheNextPreview_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<PageView::Zoom>("mode");
    QTest::addColumn<qreal>("scale");   // for a fixed scale only

    QTest::newRow("200%") << zoomEntry(200) << PageView::Zoom::Scale << 2.0;
    QTest::newRow("50%") << zoomEntry(50) << PageView::Zoom::Scale << 0.5;
    QTest::newRow("page width") << PageWidthEntry << PageView::Zoom::PageWidth << 0.0;
    QTest::newRow("whole page") << WholePageEntry << PageView::Zoom::WholePage << 0.0;
    QTest::newRow("two pages") << TwoPagesEntry << PageView::Zoom::TwoPages << 0.0;
}

void tst_PreviewForm::zoomCarriesToTheNextPreview()
{
    QFETCH(int, entry);
    QFETCH(PageView::Zoom, mode);
    QFETCH(qreal, scale);
    {
        // The first preview is gone before the second is made, so the zoom can only come from what
        // the class remembers.
        auto first = shownPreview(TestReports::invoiceList(4));
        QVERIFY(first);
        first->setZoomChoice(entry);
        QCOMPARE(first->view()->zoomMode(), mode);
        // Leaves the first preview on its third page, so that the second one opening at page index
        // 0 shows that the page, unlike the zoom, is not carried over.
        first->view()->goToPage(2);
    }
    auto second = shownPreview(TestReports::invoiceList(4));
    QVERIFY(second);
    QCOMPARE(second->view()->zoomMode(), mode);
    if (scale > 0)
        QCOMPARE(second->view()->scale(), scale);
    QCOMPARE(second->view()->currentPage(), 0);   // always from page 1
    QCOMPARE(second->findChild<QComboBox *>(QStringLiteral("cbZoom"))->currentIndex(), entry);
    // The fitting modes fit: a whole page is no taller than the view.
    if (mode == PageView::Zoom::WholePage || mode == PageView::Zoom::TwoPages)
        QVERIFY(second->view()->pageRect(0).height() <= second->view()->viewport()->height());
    // The page need not fill the view exactly: up to 39 pixels may go to the space beside it.
    if (mode == PageView::Zoom::PageWidth)
        QVERIFY(qAbs(second->view()->pageRect(0).width() - second->view()->viewport()->width()) < 40);
    // Equal tops mean the first two pages stand side by side.
    if (mode == PageView::Zoom::TwoPages)
        QCOMPARE(second->view()->pageRect(1).top(), second->view()->pageRect(0).top());
}

void tst_PreviewForm::zoomInOutAndCtrlWheel()
{
    auto preview = shownPreview(TestReports::invoiceList(2));
    QVERIFY(preview);
    PageView *view = preview->view();
    // The steps followed are 100% to 125%, then back through 100% to 75%.
    action(preview.get(), "actZoomIn")->trigger();
    QCOMPARE(view->scale(), 1.25);
    action(preview.get(), "actZoomOut")->trigger();
    action(preview.get(), "actZoomOut")->trigger();
    QCOMPARE(view->scale(), 0.75);

    const QPoint at = view->viewport()->rect().center();
    // An angle of 120 is one notch of a common wheel, and positive is away from the user. The
    // event goes to the viewport, where real wheel events arrive. One notch with Ctrl is one zoom
    // step, here 75% to 100%.
    QWheelEvent up(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &up);
    QCOMPARE(view->scale(), 1.0);
    // Without Ctrl the wheel scrolls and leaves the zoom alone.
    QWheelEvent down(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    QCOMPARE(view->scale(), 1.0);
    // The bar stood at 0 on the first page, so any positive value shows that the wheel scrolled.
    QVERIFY(view->verticalScrollBar()->value() > 0);
    // The zoom box follows, and the choice is remembered for the next preview.
    QCOMPARE(preview->findChild<QComboBox *>(QStringLiteral("cbZoom"))->currentText(), QStringLiteral("100%"));
}

void tst_PreviewForm::navigation()
{
    auto preview = shownPreview(TestReports::invoiceList(5));
    QVERIFY(preview);
    PageView *view = preview->view();
    auto *page = preview->findChild<QSpinBox *>(QStringLiteral("sbPage"));
    QVERIFY(!action(preview.get(), "actFirst")->isEnabled());
    QVERIFY(!action(preview.get(), "actPrevious")->isEnabled());

    // Each step names a command and the page index expected after it. Two of them ask for a page
    // beyond an end, the second actNext at 4 and the last actPrevious at 0, and expect no move.
    const struct { const char *command; int page; } steps[] = {
        {"actNext", 1}, {"actNext", 2}, {"actLast", 4}, {"actNext", 4},
        {"actPrevious", 3}, {"actFirst", 0}, {"actPrevious", 0},
    };
    for (const auto &step : steps) {
        QAction *a = action(preview.get(), step.command);
        // A command disabled at an end is not triggered, so its step checks only that page and
        // buttons stay right.
        if (a->isEnabled())
            a->trigger();
        QCOMPARE(view->currentPage(), step.page);
        QCOMPARE(page->value(), step.page + 1);
        // Five pages have indexes 0 to 4, so Next is off only at 4 and First only at 0.
        QCOMPARE(action(preview.get(), "actNext")->isEnabled(), step.page < 4);
        QCOMPARE(action(preview.get(), "actFirst")->isEnabled(), step.page > 0);
        // The current page is the one in view.
        QVERIFY(view->pageRect(step.page).intersects(view->viewport()->rect()));
    }
}

void tst_PreviewForm::typedPageNumber()
{
    auto preview = shownPreview(TestReports::invoiceList(12));
    QVERIFY(preview);
    auto *page = preview->findChild<QSpinBox *>(QStringLiteral("sbPage"));
    page->setFocus();
    page->selectAll();
    // Typing goes through the page box as key events, because setting its value from code would
    // not show whether the view waits for Enter.
    QTest::keyClicks(page, QStringLiteral("7"));
    QCOMPARE(preview->view()->currentPage(), 0);   // not before Enter
    QTest::keyClick(page, Qt::Key_Return);
    QCOMPARE(preview->view()->currentPage(), 6);
    // Page 7 has index 6. Its top lies 12 pixels below the viewport's edge, the same gap as above
    // the first page.
    QCOMPARE(preview->view()->pageRect(6).top(), 12);
    // A number past the last page cannot be typed: "99" stops at "9".
    page->selectAll();
    QTest::keyClicks(page, QStringLiteral("99"));
    QTest::keyClick(page, Qt::Key_Return);
    // Of "99" only "9" was taken, which is index 8.
    QCOMPARE(preview->view()->currentPage(), 8);
    page->selectAll();
    QTest::keyClicks(page, QStringLiteral("12"));
    QTest::keyClick(page, Qt::Key_Return);
    // Two digits are accepted when the number exists: 12 is the last page, index 11.
    QCOMPARE(preview->view()->currentPage(), 11);
}

void tst_PreviewForm::keysPageAndScroll()
{
    auto preview = shownPreview(TestReports::invoiceList(6));
    QVERIFY(preview);
    PageView *view = preview->view();
    QScrollBar *bar = view->verticalScrollBar();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_PageDown);
    // From the top, one Page Down moves the bar by exactly the viewport's height, so nothing is
    // skipped between screens.
    QCOMPARE(bar->value(), view->viewport()->height());   // one screenful
    QTest::keyClick(view, Qt::Key_PageUp);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(bar->value(), bar->singleStep());
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->currentPage(), 5);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->currentPage(), 0);
    QCOMPARE(bar->value(), 0);
    // Scrolling by hand moves the current page along.
    bar->setValue(view->pageRect(3).top() + bar->value());
    // pageRect() is measured from the viewport, so adding the bar's value gave the page's place in
    // the whole document, and the scroll put its top at the viewport's edge.
    QCOMPARE(view->currentPage(), 3);
    QCOMPARE(preview->findChild<QSpinBox *>(QStringLiteral("sbPage"))->value(), 4);
}

void tst_PreviewForm::paintsOnlyVisiblePages()
{
    // A report too big to paint whole in a test's time: if a paint touched every page,
    // this would not finish; with the visible rows worked out it is instant.
    auto preview = shownPreview(TestReports::invoiceList(20000, 2));
    QVERIFY(preview);
    PageView *view = preview->view();
    // Far from both ends, so neither the first nor the last pages can be the ones painted by
    // chance.
    view->goToPage(12345);
    QCOMPARE(view->currentPage(), 12345);
    // Grabbing makes the viewport paint itself, which is the step that must not visit every page.
    const QImage shot = view->viewport()->grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(view->pageRect(12345).intersects(view->viewport()->rect()));
    // An A4 page at 100% is about 1,123 pixels tall and the window 700, so the page two further on
    // must be out of view.
    QVERIFY(!view->pageRect(12347).intersects(view->viewport()->rect()));
    // The page painted there is page 12346 of 20000, as its footer says.
    QCOMPARE(preview->findChild<QSpinBox *>(QStringLiteral("sbPage"))->value(), 12346);
}

void tst_PreviewForm::scrollingRepaintsWhatAWholePaintWould_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("dx");   // pixels a step
    QTest::addColumn<int>("dy");

    QTest::newRow("100%, wheel steps down") << 1.0 << 0 << 40;
    QTest::newRow("300%, wheel steps down") << 3.0 << 0 << 40;
    QTest::newRow("300%, odd steps up and across") << 3.0 << 13 << -37;
    QTest::newRow("75%, odd steps down") << 0.75 << 0 << 29;
}

// Scrolling moves what is painted and paints only the strip that comes into view, and a
// scroll bar is painted only when its slider moves: after many steps, what the window
// holds of the pages and the scroll bars is what painting them whole gives, pixel for pixel.
void tst_PreviewForm::scrollingRepaintsWhatAWholePaintWould()
{
    QFETCH(qreal, scale);
    QFETCH(int, dx);
    QFETCH(int, dy);
    auto preview = shownPreview(TestReports::invoiceList(6));
    QVERIFY(preview);
    PageView *view = preview->view();
    view->setZoom(PageView::Zoom::Scale, scale);
    QScrollBar *across = view->horizontalScrollBar();
    QScrollBar *down = view->verticalScrollBar();
    if (dy < 0)
        down->setValue(down->maximum());
    across->setValue(dx < 0 ? across->maximum() : 0);
    QCoreApplication::processEvents();
    const auto shown = [view] {
        QCoreApplication::processEvents();   // the posted paint of the strip
        const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
        return view->window()->windowHandle()->screen()->grabWindow(view->window()->winId(), at.x(), at.y(),
                                                                    view->width(), view->height()).toImage();
    };
    for (int step = 0; step < 25; ++step) {
        across->setValue(across->value() + dx);
        down->setValue(down->value() + dy);
        shown();
    }
    QVERIFY(down->value() != (dy < 0 ? down->maximum() : 0));
    const QImage scrolled = shown();
    for (QWidget *part : {view->viewport(), static_cast<QWidget *>(across), static_cast<QWidget *>(down)})
        part->update();
    QCOMPARE(shown(), scrolled);
}

void tst_PreviewForm::tallReportPagesAtEveryZoom_data()
{
    QTest::addColumn<int>("entry");
    // Taken from ZoomSteps itself, so a scale added there is tested without a change here.
    for (int percent : PageView::ZoomSteps)
        QTest::newRow(qPrintable(QString::number(percent) + u'%')) << zoomEntry(percent);
    QTest::newRow("page width") << PageWidthEntry;
    QTest::newRow("whole page") << WholePageEntry;
    QTest::newRow("two pages") << TwoPagesEntry;
}

void tst_PreviewForm::tallReportPagesAtEveryZoom()
{
    QFETCH(int, entry);
    // A metre at 96 dots per inch and 300% is 1000 / 25.4 * 96 * 3, about 11,339 pixels. Times
    // 200,000 that is about 2.27 billion, above the 2,147,483,647 an int can hold.
    constexpr int Count = 200'000;
    // Static, so the 200,000 pages are built once and shared by the rows. The test only looks at
    // them.
    static const auto pages = metrePages(Count);
    auto preview = shownPreview(pages);
    QVERIFY(preview);
    preview->setZoomChoice(entry);
    PageView *view = preview->view();
    QScrollBar *bar = view->verticalScrollBar();
    auto *counter = preview->findChild<QSpinBox *>(QStringLiteral("sbPage"));
    const QRect viewport = view->viewport()->rect();

    // The scroll bar reaches over every page, however many pixels that is.
    const int rows = entry == TwoPagesEntry ? Count / 2 : Count;
    // One step of the bar stands for scrollUnit() pixels, so the reach is the product, worked out
    // in 64 bits. The gaps between pages are left out of the right-hand side, which makes it a
    // lower limit. Two pages to a row halve the rows.
    QVERIFY(qint64(bar->maximum()) * view->scrollUnit() >= qint64(rows - 1) * view->pageRect(0).height());

    // The indexes 199,999, 100,001 and 1 are all odd. In two-page mode each is the right-hand page
    // of its row, and the view must name that page and not its neighbour on the left.
    for (int page : {Count - 1, Count / 2 + 1, 1}) {
        view->goToPage(page);
        QCOMPARE(view->currentPage(), page);
        QCOMPARE(counter->value(), page + 1);
        QVERIFY(view->pageRect(page).intersects(viewport));
    }
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(bar->value(), bar->maximum());
    // End must name the very last page, also where the last row holds two.
    QCOMPARE(view->currentPage(), Count - 1);
    QCOMPARE(counter->value(), view->currentPage() + 1);
    // Dragged half-way, the counter names a page in the middle, and that page is in view.
    bar->setValue(bar->maximum() / 2);
    // A few pages either way are allowed, since a step of the bar can be many pixels and the
    // middle can fall between pages.
    QVERIFY2(qAbs(view->currentPage() - Count / 2) < 4, qPrintable(QString::number(view->currentPage())));
    QCOMPARE(counter->value(), view->currentPage() + 1);
    QVERIFY(view->pageRect(view->currentPage()).intersects(viewport));
    // Paints at a far offset, where positions in pixels are at their largest.
    QVERIFY(!view->viewport()->grab().isNull());
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->currentPage(), 0);
    QCOMPARE(view->pageRect(0).top(), 12);   // the gap above the first page
}

void tst_PreviewForm::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("fromFirst");
    QTest::addColumn<int>("currentPage");
    QTest::addColumn<int>("page");   // -1: not found
    QTest::addColumn<QString>("found");   // the text item it lands in

    // invoiceList(4, 40): rows 100..259; places cycle through nine names, row r gets
    // placeNames()[r % 9]: Þorlákshöfn on rows 1, 10, …; ÞÓRSHÖFN on rows 8, 17, ….
    QTest::newRow("plain word") << "Akureyri" << false << true << 0 << 0 << "Akureyri";
    QTest::newRow("þ finds Þ without case") << "þorlák" << false << true << 0 << 0 << "Þorlákshöfn";
    QTest::newRow("þórshöfn finds ÞÓRSHÖFN") << "þórshöfn" << false << true << 0 << 0 << "ÞÓRSHÖFN";
    // Þorlákshöfn on row 1 comes before ÞÓRSHÖFN on row 8, and both contain the word once case is
    // ignored.
    QTest::newRow("ö finds Ö") << "HÖFN" << false << true << 0 << 0 << "Þorlákshöfn";
    QTest::newRow("with case: þ does not find Þ") << "þorlák" << true << true << 0 << -1 << "";
    QTest::newRow("with case: exact letters") << "ÞÓRS" << true << true << 0 << 0 << "ÞÓRSHÖFN";
    QTest::newRow("from the current page") << "staður" << false << false << 2 << 2 << "Staður";
    // Starts on page index 2 and still lands on 0: the choice to search from the first page wins
    // over the page in view.
    QTest::newRow("from the first page though on another") << "staður" << false << true << 2 << 0
                                                           << "Staður";
    // Code 250 is row 150; with 40 rows to a page that is 150 / 40, page index 3, and the search
    // from page 1 has to pass page 2 to reach it.
    QTest::newRow("a row on a later page only") << "250" << false << false << 1 << 3 << "250";
    // Code 105 is row 5, on page index 0. The search starts at 1 and does not wrap round to the
    // beginning.
    QTest::newRow("behind the current page is not searched") << "105" << false << false << 1 << -1 << "";
    QTest::newRow("the filled-in page count") << "af 4" << false << true << 0 << 0 << "Síða 1 af 4";
    QTest::newRow("nowhere") << "Kópasker" << false << true << 0 << -1 << "";
}

void tst_PreviewForm::find()
{
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, fromFirst);
    QFETCH(int, currentPage);
    QFETCH(int, page);
    QFETCH(QString, found);
    auto preview = shownPreview(TestReports::invoiceList(4, 40));
    QVERIFY(preview);
    preview->view()->goToPage(currentPage);
    // The answer is whether a match was found; where it lies is asked for separately with
    // lastMatch().
    const bool ok = preview->find(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive, fromFirst);
    QCOMPARE(ok, page >= 0);
    const TextMatch match = preview->lastMatch();
    // After a failed search lastMatch() has page -1, which is also what the rows use for not
    // found.
    QCOMPARE(match.page, page);
    if (page < 0) {
        // The status line names the text that was not found, and no mark is left on any page.
        QVERIFY(preview->statusText().contains(text));
        QCOMPARE(preview->view()->matchPage(), -1);
        return;
    }
    const auto &pages = *preview->pages();
    // match.item counts within its page and not within the whole report, so it is looked up in
    // that page's items.
    const QString itemText = pages.text(pages.pageItems(match.page)[match.item]);
    QCOMPARE(itemText, found);
    // start and length must cut out exactly the word searched for. Case is ignored here because
    // the text found may differ from the one typed in case alone.
    QCOMPARE(itemText.mid(match.start, match.length).compare(text, Qt::CaseInsensitive), 0);
    // Marked, on the current page, and in view.
    QCOMPARE(preview->view()->matchPage(), page);
    QCOMPARE(preview->view()->currentPage(), page);
    QVERIFY(preview->view()->pageRect(page).intersects(preview->view()->viewport()->rect()));
}

void tst_PreviewForm::f3FindsTheNext()
{
    auto preview = shownPreview(TestReports::invoiceList(2, 20));
    QVERIFY(preview);
    // Akureyri is on rows 3, 12 (page 1) and 21, 30, 39 (page 2, rows 1, 10, 19).
    QVERIFY(preview->find(QStringLiteral("akureyri"), Qt::CaseInsensitive, true));
    QList<int> pages{preview->lastMatch().page};
    for (int i = 0; i < 4; ++i) {
        // The key goes to the form, and nothing is typed again: F3 repeats the last search from
        // behind the last match, two of which can be on the same page.
        QTest::keyClick(preview.get(), Qt::Key_F3);
        pages << preview->lastMatch().page;
    }
    // One page index for each of the five matches, the first from find() and four from F3.
    QCOMPARE(pages, (QList<int>{0, 0, 1, 1, 1}));
    QVERIFY(preview->statusText().isEmpty());
    // Past the last one F3 says so and keeps the last match marked.
    const TextMatch last = preview->lastMatch();
    QTest::keyClick(preview.get(), Qt::Key_F3);
    QCOMPARE(preview->lastMatch(), last);
    QVERIFY(preview->statusText().contains(QStringLiteral("akureyri")));
    QCOMPARE(preview->view()->matchPage(), 1);
}

void tst_PreviewForm::ctrlFOpensTheFindDialog()
{
    auto preview = shownPreview(TestReports::invoiceList(3, 40));
    QVERIFY(preview);
    preview->view()->goToPage(1);
    bool seen = false;
    // Registered before the shortcut is sent, since the key click below does not return until the
    // dialog closes. A window of another kind is closed, which leaves seen false, so the test
    // fails and does not hang.
    TestReports::onNextModal([&seen](QWidget *modal) {
        auto *dialog = qobject_cast<TfrFindDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        seen = true;
        auto *text = dialog->findChild<QLineEdit *>(QStringLiteral("edtFindText"));
        // Typed one letter at a time: QTest::keyClicks cannot send non-ASCII text.
        for (QChar ch : QStringLiteral("ísafj"))
            QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        // Page index 1 is in view, so this choice is what makes the search pass over the matches
        // on the first page.
        dialog->findChild<QRadioButton *>(QStringLiteral("rbFromCurrent"))->setChecked(true);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTest::keyClick(preview.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(seen);
    // From page 2 (index 1): Ísafjörður on rows 2, 11, … ; the first on page 2 is row 47.
    QCOMPARE(preview->lastMatch().page, 1);
    // Of the rows 2, 11, 20, 29, 38 and 47, the first five are on page index 0, which holds rows 0
    // to 39.
    const auto &pages = *preview->pages();
    QCOMPARE(pages.text(pages.pageItems(1)[preview->lastMatch().item]), QStringLiteral("Ísafjörður"));
    // A row's code is the item just before its place name, so this shows which of the equal names
    // was found.
    QCOMPARE(pages.text(pages.pageItems(1)[preview->lastMatch().item - 1]), TestReports::rowCode(47));
}

void tst_PreviewForm::openReplacesThePages()
{
    const QString name = m_dir.filePath(QStringLiteral("three.frp"));
    Report::savePreparedReport(*TestReports::invoiceList(3, 7), name);
    auto preview = shownPreview(TestReports::invoiceList(5));
    QVERIFY(preview);
    // The page in view, index 4, does not exist in the three-page file, so opening it must go back
    // to the first page.
    preview->view()->goToPage(4);
    QVERIFY(preview->openFile(name));
    QCOMPARE(preview->pages()->pageCount(), 3);
    QCOMPARE(preview->view()->currentPage(), 0);
    QCOMPARE(preview->findChild<QLabel *>(QStringLiteral("lblPageCount"))->text().trimmed(), QStringLiteral("of 3"));
    // The view has to point at the report the form now holds; the old one may be freed once it is
    // replaced.
    QCOMPARE(preview->view()->report(), preview->pages().get());
}

void tst_PreviewForm::damagedFileKeepsThePages()
{
    const QString name = m_dir.filePath(QStringLiteral("damaged.frp"));
    QByteArray bytes = Report::encodePreparedReport(*TestReports::invoiceList(2));
    // Only the end is cut off, so the file still begins like a good one and the damage shows
    // further in.
    bytes.truncate(bytes.size() - 100);
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    auto pages = TestReports::invoiceList(5);
    auto preview = shownPreview(pages);
    QVERIFY(preview);
    preview->view()->goToPage(3);
    QString shown;
    // The box comes up inside openFile(), so its handler has to be waiting before the call.
    closeNextBox(shown);
    QVERIFY(!preview->openFile(name));
    QVERIFY2(shown.contains(QStringLiteral("“damaged.frp” is damaged")), qPrintable(shown));
    // The same object and not an equal copy: a failed read leaves the form's report untouched, and
    // with it the page in view.
    QCOMPARE(preview->pages().get(), pages.get());
    QCOMPARE(preview->pages()->pageCount(), 5);
    QCOMPARE(preview->view()->currentPage(), 3);
}

void tst_PreviewForm::reportWithoutPagesShowsNothing()
{
    // Preparation never gives one, but a file can hold a report without pages.
    const QString name = m_dir.filePath(QStringLiteral("empty.frp"));
    Report::savePreparedReport(Report::PreparedReport(), name);
    auto preview = shownPreview(TestReports::invoiceList(2));
    QVERIFY(preview);
    QVERIFY(preview->openFile(name));
    QCOMPARE(preview->pages()->pageCount(), 0);
    // Painting has to work with no page to paint.
    QVERIFY(!preview->view()->viewport()->grab().isNull());
    for (const char *command : {"actFirst", "actPrevious", "actNext", "actLast"})
        QVERIFY(!action(preview.get(), command)->isEnabled());
    QVERIFY(!preview->find(QStringLiteral("Reykjavík"), Qt::CaseInsensitive, true));
    // These keys and the fitting zoom after them work from page positions and sizes, of which
    // there are none here.
    QTest::keyClick(preview->view(), Qt::Key_End);
    QTest::keyClick(preview->view(), Qt::Key_PageDown);
    preview->setZoomChoice(WholePageEntry);
    // The current page is 0 even when there is no page 0, so code that uses it must ask for the
    // page count first.
    QCOMPARE(preview->view()->currentPage(), 0);
    // Nothing to print or export: the print dialog would be asked for pages 1 to 0.
    QVERIFY(!action(preview.get(), "actPrint")->isEnabled());
    QVERIFY(!action(preview.get(), "actExportPdf")->isEnabled());
    // A report with pages brings export back.
    const QString withPages = m_dir.filePath(QStringLiteral("two.frp"));
    Report::savePreparedReport(*TestReports::invoiceList(2), withPages);
    QVERIFY(preview->openFile(withPages));
    QVERIFY(action(preview.get(), "actExportPdf")->isEnabled());
}

void tst_PreviewForm::exportWithoutPagesWritesNothing()
{
    // The export refuses by itself, whoever calls it: an empty PDF would replace the file.
    const QString name = m_dir.filePath(QStringLiteral("eldri.pdf"));
    // Stands for an earlier export that a refused one must leave as it is.
    QFile old(name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("%PDF-1.4 an older export");
    old.close();
    TfrPreviewForm preview(std::make_shared<Report::PreparedReport>(), QString());
    QString shown;
    closeNextBox(shown);
    QVERIFY(!preview.exportPdfFile(name));
    QVERIFY2(shown.contains(QStringLiteral("no pages")), qPrintable(shown));
    QVERIFY(old.open(QIODevice::ReadOnly));
    // Compared byte for byte, since opening the file for writing would already have emptied it.
    QCOMPARE(old.readAll(), QByteArray("%PDF-1.4 an older export"));
}

void tst_PreviewForm::everyFailureOfACommandIsReported_data()
{
    QTest::addColumn<std::function<void()>>("command");
    QTest::addColumn<QString>("shown");

    // The four rows throw the program's own Exception, std::bad_alloc, which gets a sentence of
    // its own, another std::exception, shown by its what(), and an int, which carries no text at
    // all.
    QTest::newRow("our own failure") << std::function<void()>([] { throw Exception(QStringLiteral("Skráin er læst.")); })
                                     << "Skráin er læst.";
    QTest::newRow("out of memory") << std::function<void()>([] { throw std::bad_alloc(); })
                                   << "There is not enough memory to do this.";
    QTest::newRow("another std::exception") << std::function<void()>([] { throw std::length_error("vector too long"); })
                                            << "vector too long";
    QTest::newRow("not an exception class") << std::function<void()>([] { throw 42; }) << "Unknown failure";
}

void tst_PreviewForm::everyFailureOfACommandIsReported()
{
    QFETCH(std::function<void()>, command);
    QFETCH(QString, shown);
    auto pages = TestReports::invoiceList(2);
    TfrPreviewForm preview(pages, QString());
    QString text;
    closeNextBox(text);
    // False means the command failed. The exception must end inside reportingErrors(), whatever
    // its type; here it would otherwise leave the test function.
    QVERIFY(!preview.reportingErrors(command));
    QCOMPARE(text, shown);
    QCOMPARE(preview.pages().get(), pages.get());
}

// Text that looks like markup is shown as written, in every box a preview can bring up.
void tst_PreviewForm::boxesShowPlainText_data()
{
    QTest::addColumn<std::function<void()>>("show");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QMessageBox::Icon>("icon");

    const QString name = QStringLiteral("<b>x</b>.frp");
    // The lambdas hold the name by value, as they run after this function has returned.
    QTest::newRow("a command's failure")
        << std::function<void()>([name] {
               TfrPreviewForm(TestReports::invoiceList(1), QString())
                   .reportingErrors([name] { throw Exception(QStringLiteral("“%1” is damaged.").arg(name)); });
           })
        << "“<b>x</b>.frp” is damaged." << QMessageBox::Critical;
    // The message breaks its lines with a carriage return, and the box must show a line feed in
    // its place.
    QTest::newRow("a report's message, its lines broken")
        << std::function<void()>([name] { showReportMessage(QStringLiteral("Unsupported FRF format\r") + name); })
        << "Unsupported FRF format\n<b>x</b>.frp" << QMessageBox::NoIcon;
}

void tst_PreviewForm::boxesShowPlainText()
{
    QFETCH(std::function<void()>, show);
    QFETCH(QString, text);
    QFETCH(QMessageBox::Icon, icon);
    bool seen = false;
    // Runs while show() is blocked by the box, so the locals it refers to are still there.
    TestReports::onNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->text(), text);
        // With Qt's automatic format the <b> would be taken for markup and vanish from the text on
        // screen.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->icon(), icon);
        QCOMPARE(box->buttons().size(), 1);
        modal->close();
    });
    show();
    // Without this a command that opens no box would pass, since none of the checks in the handler
    // would have run.
    QVERIFY(seen);
}

void tst_PreviewForm::saveForcesTheExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    QTest::newRow("no extension") << "reikningur" << "reikningur.frp";
    QTest::newRow("already .frp") << "reikningur.frp" << "reikningur.frp";
    QTest::newRow(".FRP in capitals made small") << "REIKNINGUR.FRP" << "REIKNINGUR.frp";
    QTest::newRow(".Frp mixed made small") << "reikningur.Frp" << "reikningur.frp";
    QTest::newRow("another extension replaced") << "reikningur.pdf" << "reikningur.frp";
    // Only the last part of the path is searched for an extension; the dot in the folder's name
    // must not be cut at.
    QTest::newRow("dotted folder, no extension") << "skýrslur.2026/des" << "skýrslur.2026/des.frp";
    // A trailing dot counts as an empty extension and is replaced, so the name does not end in
    // "..frp".
    QTest::newRow("trailing dot") << "reikningur." << "reikningur.frp";
}

void tst_PreviewForm::saveForcesTheExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    // Checks the rule on the name alone first; saving then has to apply the same rule by itself,
    // as it is given the chosen name.
    QCOMPARE(TfrPreviewForm::withFrpExtension(chosen), written);
    // Needed by the row with the dotted folder, since the file is written into it.
    QDir(m_dir.path()).mkpath(QStringLiteral("skýrslur.2026"));
    auto pages = TestReports::invoiceList(2, 3);
    TfrPreviewForm preview(pages, QString());
    QVERIFY(preview.saveFile(m_dir.filePath(chosen)));
    QVERIFY(QFile::exists(m_dir.filePath(written)));
    // Reading the file back and comparing its text shows that a whole report was written under the
    // new name, not just that a file exists.
    QCOMPARE(Report::loadPreparedReport(m_dir.filePath(written)).textArena(), pages->textArena());
}

void tst_PreviewForm::saveDialogOffersReportFiles()
{
    auto preview = shownPreview(TestReports::invoiceList(1));
    QVERIFY(preview);
    for (const char *command : {"actSave", "actOpen"}) {
        QStringList filters;
        // Closing the dialog chooses no file, so nothing is saved or opened. If another kind of
        // window comes up, the list stays empty and the comparison fails.
        TestReports::onNextModal([&filters](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal))
                filters = dialog->nameFilters();
            modal->close();
        });
        action(preview.get(), command)->trigger();
        QCOMPARE(filters, QStringList{QStringLiteral("Report file (*.frp)")});
    }
}

void tst_PreviewForm::printNeedsAPrinter()
{
    TfrPreviewForm preview(TestReports::invoiceList(1), QString());
    const bool printers = !QPrinterInfo::availablePrinters().isEmpty();
    QCOMPARE(action(&preview, "actPrint")->isEnabled(), printers);
    // The skip comes after the comparison, so an action wrongly enabled or disabled still fails on
    // a machine with a printer.
    if (printers)
        QSKIP("this machine has a printer; checked only that printing is offered");
}

void tst_PreviewForm::exportPdfWritesAPdf()
{
    const QString name = m_dir.filePath(QStringLiteral("reikningur.pdf"));
    TfrPreviewForm preview(TestReports::invoiceList(3), QStringLiteral("Skyndi reikningur"));
    QVERIFY(preview.exportPdfFile(name));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF-"));
    // Trimmed because a line end may follow the marker.
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    // Counts the page objects. The character after the word keeps out "/Type /Pages", the node
    // that lists them; three spellings allow for different line ends.
    QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 3);
    // Into a folder that is not there: an error box, and no file.
    TestReports::onNextModal([](QWidget *modal) { modal->close(); });
    QVERIFY(!preview.exportPdfFile(m_dir.filePath(QStringLiteral("no-such-folder/x.pdf"))));
}

void tst_PreviewForm::escCloses()
{
    TfrPreviewForm preview(TestReports::invoiceList(2), QString());
    // exec() blocks, so the key press is queued first and delivered once the dialog's own event
    // loop runs.
    QTimer::singleShot(0, &preview, [&preview] { QTest::keyClick(preview.view(), Qt::Key_Escape); });
    QCOMPARE(preview.exec(), int(QDialog::Rejected));
    QVERIFY(!preview.isVisible());
    // The same form is run a second time: closing hides it and does not use it up. The action must
    // give the same result as Esc.
    QTimer::singleShot(0, &preview, [&preview] { action(&preview, "actClose")->trigger(); });
    QCOMPARE(preview.exec(), int(QDialog::Rejected));
}

void tst_PreviewForm::progressCaptionAndPage()
{
    TfrProgressForm progress(QStringLiteral("Skyndi reikningur"));
    progress.start();
    QVERIFY(progress.isVisible());
    QCOMPARE(progress.windowModality(), Qt::ApplicationModal);
    QCOMPARE(progress.pageText(), QStringLiteral("Processing page:"));
    // The first page shows at once, however quickly the report is prepared; later ones
    // only when the window next lets events through, a time slice later. An hour's slice
    // cannot pass between two steps; a slice of nothing has passed at the next step.
    progress.setSliceMs(60 * 60 * 1000);
    QVERIFY(progress.step(1));
    QCOMPARE(progress.pageText(), QStringLiteral("Processing page: 1"));
    QVERIFY(progress.step(2));
    QCOMPARE(progress.pageText(), QStringLiteral("Processing page: 1"));
    progress.setSliceMs(0);
    QVERIFY(progress.step(7));
    QCOMPARE(progress.pageText(), QStringLiteral("Processing page: 7"));
    QCOMPARE(progress.findChild<QPushButton *>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Cancel"));
    // The close box cancels too, and the window stays until its owner closes it.
    progress.close();
    QVERIFY(progress.cancelled());
    QVERIFY(!progress.step(8));
}

// A stand-in for preparation: forms pages of rows, asking the progress window after
// every row, until it says stop or maxPages are done.
static int prepareUntilCancelled(TfrProgressForm &progress, Report::PreparedReport &pages, int maxPages)
{
    const auto style = pages.addStyle(TestReports::textStyle());
    for (int page = 1; page <= maxPages; ++page) {
        // Asked before the page is begun, so a stop here leaves pages as it was: refused at page
        // 3, the result is 2.
        if (!progress.step(page))
            return page - 1;
        pages.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
        for (int row = 0; row < 40; ++row) {
            pages.addText(QRect(2000, 3000 + row * 500, 4000, 500), TestReports::rowCode(row), style);
            // A stop in the middle of a page keeps what is on it and counts it: refused after some
            // row of page 3, the result is 3. Either way the result equals pages.pageCount().
            if (!progress.step(page))
                return page;
        }
    }
    return maxPages;
}

void tst_PreviewForm::progressCancelStopsAndKeepsPages()
{
    TfrProgressForm progress{QString()};
    progress.start();
    // Cancel is clicked when the window lets events through past the first page (which
    // it shows at once), on its time slice while "preparation" runs.
    QTimer clicker;
    // An interval of 0 fires whenever events are handled, which during preparation happens only
    // inside step().
    clicker.setInterval(0);
    QObject::connect(&clicker, &QTimer::timeout, &progress, [&progress, &clicker] {
        // "Processing page: 7" split at spaces has "7" as part 2. With no number there the part is
        // empty and toInt() gives 0, so the timer goes on waiting.
        if (progress.pageText().section(u' ', 2).toInt() <= 1)
            return;
        // Stopped before the click, so that one click is sent and no more.
        clicker.stop();
        QTest::mouseClick(progress.findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    clicker.start();
    Report::PreparedReport pages;
    // The limit only ends the loop if the cancel is never noticed; the check on formed below then
    // fails.
    const int formed = prepareUntilCancelled(progress, pages, 1'000'000);
    QVERIFY(progress.cancelled());
    QVERIFY(formed < 1'000'000);
    QVERIFY(formed >= 1);
    QCOMPARE(pages.pageCount(), formed);
    // The label shows the page that was being formed, or about to begin, at the click.
    const int shown = progress.pageText().section(u' ', 2).toInt();
    // If the click came in step() before page 3 was begun, the label shows 3 and 2 pages are
    // formed; if it came between the rows of page 3, both are 3.
    QVERIFY(shown == formed || shown == formed + 1);
}

void tst_PreviewForm::progressCancelBeforeAnyPage()
{
    TfrProgressForm progress{QString()};
    progress.start();
    QTest::mouseClick(progress.findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    Report::PreparedReport pages;
    // The click came before preparation began, so the window has to remember it: the first step()
    // already answers no, and no page is begun.
    QCOMPARE(prepareUntilCancelled(progress, pages, 10), 0);
    QCOMPARE(pages.pageCount(), 0);
}

void tst_PreviewForm::enterInThePageBoxGivesThePagesTheKeys()
{
    auto preview = shownPreview(TestReports::invoiceList(12));
    QVERIFY(preview);
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview.get()));
    auto *page = preview->findChild<QSpinBox *>(QStringLiteral("sbPage"));
    // Ctrl+G reaches the box from the pages, with its number selected to type over.
    QTest::keyClick(preview->view(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(page->hasFocus());
    QTest::keyClicks(page, QStringLiteral("7"));
    QTest::keyClick(page, Qt::Key_Return);
    QCOMPARE(preview->view()->currentPage(), 6);
    QVERIFY(preview->view()->hasFocus());
    // PgDn now pages on from page 7, a screenful down, as it does anywhere else in the
    // preview; in the box it would have stepped the number to page 1.
    QScrollBar *bar = preview->view()->verticalScrollBar();
    const int atSeven = bar->value();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), atSeven + preview->view()->viewport()->height());
    QVERIFY(preview->view()->currentPage() >= 6);
}

void tst_PreviewForm::zoomKeepsThePointInPlace_data()
{
    QTest::addColumn<std::function<void(TfrPreviewForm &)>>("zoom");
    QTest::addColumn<QPoint>("anchor");   // in the viewport; the point that must stay

    QTest::newRow("Ctrl+wheel up, under the mouse") << std::function<void(TfrPreviewForm &)>([](TfrPreviewForm &form) {
        const QPoint at(150, 200);
        QWidget *viewport = form.view()->viewport();
        QWheelEvent up(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &up);
    }) << QPoint(150, 200);
    QTest::newRow("Ctrl+wheel down, under the mouse") << std::function<void(TfrPreviewForm &)>([](TfrPreviewForm &form) {
        const QPoint at(300, 400);
        QWidget *viewport = form.view()->viewport();
        QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &down);
    }) << QPoint(300, 400);
    QTest::newRow("zoom in, about the centre") << std::function<void(TfrPreviewForm &)>([](TfrPreviewForm &form) {
        action(&form, "actZoomIn")->trigger();
    }) << QPoint(-1, -1);
    QTest::newRow("a scale from the box, about the centre")
        << std::function<void(TfrPreviewForm &)>([](TfrPreviewForm &form) { form.setZoomChoice(zoomEntry(300)); })
        << QPoint(-1, -1);
}

// The point of the pages under the mouse (or at the view's centre) stays where it is on
// screen, not the current page's top-left corner.
void tst_PreviewForm::zoomKeepsThePointInPlace()
{
    QFETCH(std::function<void(TfrPreviewForm &)>, zoom);
    QFETCH(QPoint, anchor);
    auto preview = shownPreview(TestReports::invoiceList(6));
    QVERIFY(preview);
    PageView *view = preview->view();
    if (anchor.x() < 0)
        anchor = view->viewport()->rect().center();
    // Somewhere inside page 3, scrolled a little across at 200%.
    preview->setZoomChoice(zoomEntry(200));
    view->goToPage(2);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 300);
    view->horizontalScrollBar()->setValue(100);
    const QRect before = view->pageRect(2);
    const qreal oldScale = view->scale();
    const QPointF onPage = QPointF(anchor - before.topLeft()) / oldScale;
    zoom(*preview);
    QVERIFY(view->scale() != oldScale);
    const QRect after = view->pageRect(2);
    const QPointF now = QPointF(after.topLeft()) + onPage * view->scale();
    QVERIFY2(qAbs(now.x() - anchor.x()) <= 2 && qAbs(now.y() - anchor.y()) <= 2,
             qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)").arg(anchor.x()).arg(anchor.y()).arg(now.x()).arg(now.y())));
}

void tst_PreviewForm::normalSizeIsTwoThirdsOfTheScreen()
{
    TfrPreviewForm preview(TestReports::invoiceList(2), QString());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(preview.windowState() & Qt::WindowMaximized);
    // What it shrinks to when un-maximized.
    QCOMPARE(preview.geometry().size(), screen.size() * 2 / 3);
    QVERIFY(qAbs(preview.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(preview.geometry().center().y() - screen.center().y()) <= 1);
}

void tst_PreviewForm::iconsSayWhatTheyDo()
{
    TfrPreviewForm preview(TestReports::invoiceList(2), QString());
    const char *names[] = {"actZoomOut", "actZoomIn", "actPrevious", "actNext", "actPrint", "actExportPdf"};
    QList<QImage> images;
    for (const char *name : names) {
        const QIcon icon = action(&preview, name)->icon();
        QVERIFY2(!icon.isNull(), name);
        images << icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    // No two commands share a picture: zoom is no paging arrow, Print no Export PDF.
    for (qsizetype i = 0; i < images.size(); ++i)
        for (qsizetype j = i + 1; j < images.size(); ++j)
            QVERIFY2(images[i] != images[j], qPrintable(QStringLiteral("%1 looks like %2").arg(names[i], names[j])));
    // Greyed for want of a printer, Print says so.
    if (QPrinterInfo::availablePrinters().isEmpty())
        QVERIFY2(action(&preview, "actPrint")->toolTip().contains(QStringLiteral("no printer is installed")),
                 qPrintable(action(&preview, "actPrint")->toolTip()));
    else
        QCOMPARE(action(&preview, "actPrint")->toolTip(), QStringLiteral("Print (Ctrl+P)"));
}

void tst_PreviewForm::shiftF3FindsThePreviousAndCaseIsRemembered()
{
    auto preview = shownPreview(TestReports::invoiceList(2, 20));
    QVERIFY(preview);
    // Akureyri is on rows 3, 12 (page 1) and 21, 30, 39 (page 2, rows 1, 10, 19).
    QVERIFY(preview->find(QStringLiteral("Akureyri"), Qt::CaseSensitive, true));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(preview.get(), Qt::Key_F3);
    QCOMPARE(preview->lastMatch().page, 1);
    const TextMatch third = preview->lastMatch();
    QTest::keyClick(preview.get(), Qt::Key_F3);
    QTest::keyClick(preview.get(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(preview->lastMatch(), third);
    QList<int> pages;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(preview.get(), Qt::Key_F3, Qt::ShiftModifier);
        pages << preview->lastMatch().page;
    }
    QCOMPARE(pages, (QList<int>{1, 0, 0}));
    // Before the first one Shift+F3 says so and keeps it marked.
    const TextMatch first = preview->lastMatch();
    QTest::keyClick(preview.get(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(preview->lastMatch(), first);
    QVERIFY(preview->statusText().contains(QStringLiteral("before")));
    // The next find, in this preview or the next, starts with "Case sensitive" as left.
    auto next = shownPreview(TestReports::invoiceList(1));
    QVERIFY(next);
    bool checked = false;
    TestReports::onNextModal([&checked](QWidget *modal) {
        if (auto *box = modal->findChild<QCheckBox *>(QStringLiteral("chkCaseSensitive")))
            checked = box->isChecked();
        modal->close();
    });
    QTest::keyClick(next.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(checked);
}

void tst_PreviewForm::existingFileIsAskedAbout_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");     // into the file dialog
    QTest::addColumn<QString>("existing");  // the file the extension makes of it
    QTest::addColumn<bool>("replace");      // the answer to the question

    QTest::newRow("save, no extension typed, No") << "actSave" << "Reikningur" << "Reikningur.frp" << false;
    QTest::newRow("save, no extension typed, Yes") << "actSave" << "Reikningur" << "Reikningur.frp" << true;
    QTest::newRow("save, .FRP typed, No") << "actSave" << "Reikningur.FRP" << "Reikningur.frp" << false;
    QTest::newRow("export, no extension typed, No") << "actExportPdf" << "Reikningur" << "Reikningur.pdf" << false;
    QTest::newRow("export, no extension typed, Yes") << "actExportPdf" << "Reikningur" << "Reikningur.pdf" << true;
}

// A name that gets its extension after the dialog has closed is asked about as the dialog
// would have: Yes replaces the file, No goes back to the dialog and leaves it as it was.
void tst_PreviewForm::existingFileIsAskedAbout()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(bool, replace);
    QTemporaryDir dir;
    QFile old(dir.filePath(existing));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the older file");
    old.close();
    auto preview = shownPreview(TestReports::invoiceList(2));
    QVERIFY(preview);

    QStringList seen;   // each modal window in turn, and what the question asked
    // Each answer waits for the next window only where one is to come, so that no watcher
    // is left over for the next test.
    std::function<void(QWidget *)> answer = [&](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            seen << QStringLiteral("dialog");
            if (seen.count(QStringLiteral("dialog")) > 1) {
                dialog->reject();   // back at the dialog after No: give up
                return;
            }
            // Typed into the name box, as a person does; the whole path, so that the folder
            // the dialog is still reading does not matter.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(dir.filePath(typed));
            TestReports::onNextModal(answer);
            static_cast<QDialog *>(dialog)->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen << box->text();
            if (!replace)
                TestReports::onNextModal(answer);
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        } else {
            modal->close();
        }
    };
    TestReports::onNextModal(answer);
    action(preview.get(), command.toLatin1().constData())->trigger();
    // Give the last watcher a moment to notice that nothing more comes.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

    // Where the file system ignores case (Windows), the typed name is the existing file, and
    // the dialog itself asks, in the same words, about the name as typed; once only.
    const bool dialogAsks = QFileInfo::exists(dir.filePath(typed));
    const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(dialogAsks ? typed : existing);
    QCOMPARE(seen, replace ? (QStringList{"dialog", question}) : (QStringList{"dialog", question, "dialog"}));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll() == "the older file", !replace);
}

void tst_PreviewForm::exportShowsProgressAndCancelKeepsTheOldFile()
{
    const QString name = m_dir.filePath(QStringLiteral("long.pdf"));
    QFile old(name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("%PDF-1.4 an older export");
    old.close();
    auto preview = shownPreview(TestReports::invoiceList(400, 40));
    QVERIFY(preview);
    QString caption, label;
    TestReports::onNextModal([&](QWidget *modal) {
        auto *progress = qobject_cast<TfrProgressForm *>(modal);
        if (!progress) {
            modal->close();
            return;
        }
        caption = progress->windowTitle();
        label = progress->pageText();
        QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    QVERIFY(!preview->exportPdfFile(name));
    QCOMPARE(caption, QStringLiteral("Exporting PDF - Skyndi reikningur"));
    QVERIFY2(label.startsWith(QStringLiteral("Page ")) && label.endsWith(QStringLiteral(" of 400")), qPrintable(label));
    QCOMPARE(preview->statusText(), QStringLiteral("Export cancelled: “long.pdf” was not written."));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("%PDF-1.4 an older export"));
    // The progress window is gone, and the preview goes on.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(preview->isVisible());
}

// Pages that preparation was cancelled on say so beside the page count, also once saved
// and opened again; a whole report opened in their place does not.
void tst_PreviewForm::cutShortReportSaysSo()
{
    auto cut = TestReports::invoiceList(3);
    cut->setCutShort(true);
    auto preview = shownPreview(cut);
    QVERIFY(preview);
    const QString cutShort = QStringLiteral("of 3 (cut short)");
    QCOMPARE(preview->pageCountText(), cutShort);
    QCOMPARE(preview->windowTitle(), QStringLiteral("Preview - Skyndi reikningur"));
    QVERIFY(preview->findChild<QLabel *>(QStringLiteral("lblCutShort"))->isVisible());
    const QString saved = m_dir.filePath(QStringLiteral("cut.frp"));
    QVERIFY(preview->saveFile(saved));

    const QString whole = m_dir.filePath(QStringLiteral("whole.frp"));
    Report::savePreparedReport(*TestReports::invoiceList(2), whole);
    auto other = shownPreview(TestReports::invoiceList(2));
    QVERIFY(other);
    QCOMPARE(other->pageCountText(), QStringLiteral("of 2"));
    QVERIFY(other->openFile(saved));
    QCOMPARE(other->pageCountText(), cutShort);
    QVERIFY(other->openFile(whole));
    QCOMPARE(other->pageCountText(), QStringLiteral("of 2"));
    QVERIFY(!other->findChild<QLabel *>(QStringLiteral("lblCutShort"))->isVisible());
}

// Running out of memory while pages are painted ends in the error box, not in Qt's paint
// handling; pages that fail again as they repaint behind it bring up no second box.
void tst_PreviewForm::paintFailureReachesTheErrorBoxOnce()
{
    auto preview = shownPreview(TestReports::invoiceList(2));
    QVERIFY(preview);
    QStringList shown;
    TestReports::onNextModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            shown << box->text();
        // The pages behind the box fail again while it is open. A second box, were one to
        // come, is noted and closed, so that the test fails rather than waits.
        QTimer::singleShot(50, preview.get(), [&shown, modal] {
            QWidget *second = QApplication::activeModalWidget();
            if (second && second != modal) {
                shown << QStringLiteral("a second box");
                second->close();
            }
        });
        Q_EMIT preview->view()->paintFailed(std::make_exception_ptr(std::bad_alloc()));
        QCoreApplication::processEvents();
        modal->close();
    });
    Q_EMIT preview->view()->paintFailed(std::make_exception_ptr(std::bad_alloc()));
    QCOMPARE(shown, QStringList{QStringLiteral("There is not enough memory to do this.")});
    QVERIFY(preview->isVisible());
}

// Sets up the QApplication that widgets need and runs the slots. The include below it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_PreviewForm)
#include "tst_previewform.moc"
