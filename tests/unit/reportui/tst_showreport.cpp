#include "report/frreport.h"
#include "report/preparedreport.h"
#include "reportui/previewform.h"
#include "reportui/progressform.h"
#include "reportui/showreport.h"
#include "invoicewindow.h"
#include "memorydataset.h"
#include "testreports.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

// The invoice window over `rows` postal codes and place names.
struct PostalWindow : InvoiceWindow
{
    explicit PostalWindow(int rows)
        : InvoiceWindow([rows](QObject *window) { return postalRows(window, rows, TestReports::placeNames()); })
    {
    }
};

// What a person saw of one ShowReport: the previews that opened and what they showed.
struct Seen
{
    QStringList captions;
    QList<int> pageCounts;
    QStringList pageCountTexts;   // beside the page number
    QStringList firstRows;
    QList<qreal> scales;
    QList<Report::PageView::Zoom> zooms;
    QStringList commands;        // the first preview's toolbar and keyboard commands
    bool progressShown = false;
    QStringList progressTexts;   // what the progress window's label said, each change once
};

// Watches the windows ShowReport opens. Each preview is looked at and then closed
// after `act` has done with it; a progress window is passed to onProgress.
class Watcher : public QObject
{
public:
    Watcher(Seen &seen, std::function<void(TfrPreviewForm &)> act = {},
            std::function<void(TfrProgressForm &)> onProgress = {})
        : m_seen(seen), m_act(std::move(act)), m_onProgress(std::move(onProgress))
    {
        // Connecting by member pointer needs no slot declaration, which lets Watcher do without
        // Q_OBJECT.
        connect(&m_timer, &QTimer::timeout, this, &Watcher::poll);
        // An interval of 0 makes the timer fire whenever the event loop has dealt with its pending
        // events, so even a briefly shown window has a chance to be caught.
        m_timer.start(0);
    }

private:
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *progress = qobject_cast<TfrProgressForm *>(widget); progress && progress->isVisible()) {
                m_seen.progressShown = true;
                if (m_seen.progressTexts.value(m_seen.progressTexts.size() - 1) != progress->pageText())
                    m_seen.progressTexts << progress->pageText();
                if (m_onProgress)
                    m_onProgress(*progress);
            }
            auto *preview = qobject_cast<TfrPreviewForm *>(widget);
            if (!preview || !preview->isVisible() || preview->property("seen").toBool())
                continue;
            preview->setProperty("seen", true);
            m_seen.captions << preview->windowTitle();
            m_seen.pageCounts << preview->pages()->pageCount();
            m_seen.pageCountTexts << preview->pageCountText();
            m_seen.scales << preview->view()->scale();
            m_seen.zooms << preview->view()->zoomMode();
            if (m_seen.commands.isEmpty()) {
                for (QAction *action : preview->findChildren<QAction *>())
                    if (!action->objectName().isEmpty())
                        m_seen.commands << action->objectName();
            }
            const auto &pages = *preview->pages();
            QString first;
            for (quint32 i = 0; i < pages.page(0).itemCount; ++i) {
                const QString text = pages.text(pages.pageItems(0)[i]);
                if (text.startsWith(QLatin1String("10"))) {
                    first = text;
                    break;
                }
            }
            m_seen.firstRows << first;
            if (m_act)
                m_act(*preview);
            preview->close();
        }
    }

    // Held by reference: the Seen has to outlive the Watcher, which is why the tests declare it
    // first.
    Seen &m_seen;
    std::function<void(TfrPreviewForm &)> m_act;
    std::function<void(TfrProgressForm &)> m_onProgress;
    QTimer m_timer;
};

bool progressLeftStanding()
{
    // Looks for existence, not visibility, so a progress window that was hidden but not deleted
    // also counts as left standing.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<TfrProgressForm *>(widget))
            return true;
    return false;
}

QString fixture(const char *name)
{
    return QStringLiteral(REPORTUI_TEMPLATES "/") + QLatin1String(name);
}

} // namespace

class tst_ShowReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void preparesAndShowsThePreview();
    void secondShowingStartsAgainAtTheFirstRow();
    void cancelShowsThePagesSoFar_data();
    void cancelShowsThePagesSoFar();
    void calculationErrorShowsNoPreview();
    void otherErrorsReachTheCallerWithTheProgressClosed();
    void noTemplateShowsNothing();
    void settingsReachTheWindows_data();
    void settingsReachTheWindows();

private:
    QStringList m_errorBoxes;
};

void tst_ShowReport::init()
{
    // The zoom chosen in one preview is carried to the next, so without this reset the expected
    // scales would depend on the order of the tests.
    TfrPreviewForm::resetRememberedZoom();
    m_errorBoxes.clear();
    // Collects the messages in a list, so a test can check both their number and their wording.
    TfrReport::errorBox = [this](const QString &text) { m_errorBoxes << text; };
}

void tst_ShowReport::preparesAndShowsThePreview()
{
    PostalWindow window(150);
    window.frReport1->LoadFromFile(QStringLiteral(EXAMPLE_TEMPLATE));
    QVERIFY(window.frReport1->TemplatePageCount() > 0);
    Seen seen;
    Watcher watcher(seen);
    ShowReport(*window.frReport1);
    QCOMPARE(seen.captions, QStringList{QStringLiteral("Preview - Skyndi reikningur")});
    QVERIFY(seen.pageCounts.value(0) >= 3);   // 150 rows at 5.5 mm each
    QCOMPARE(seen.pageCountTexts, QStringList{QStringLiteral("of %1").arg(seen.pageCounts.value(0))});
    QCOMPARE(seen.firstRows, QStringList{QStringLiteral("100")});
    // Prepared well within one of the progress window's time slices: its first page
    // shows all the same.
    QVERIFY2(seen.progressTexts.contains(QStringLiteral("Processing page: 1")), qPrintable(seen.progressTexts.join(u'|')));
    QVERIFY(!progressLeftStanding());
    QVERIFY(m_errorBoxes.isEmpty());
}

void tst_ShowReport::secondShowingStartsAgainAtTheFirstRow()
{
    PostalWindow window(150);
    window.frReport1->LoadFromFile(QStringLiteral(EXAMPLE_TEMPLATE));
    Seen seen;
    {
        Watcher watcher(seen, [](TfrPreviewForm &preview) { preview.setZoomChoice(1); });   // 50%
        ShowReport(*window.frReport1);
    }
    {
        Watcher watcher(seen);
        ShowReport(*window.frReport1);
    }
    QCOMPARE(seen.firstRows, (QStringList{QStringLiteral("100"), QStringLiteral("100")}));
    QCOMPARE(seen.pageCounts.value(0), seen.pageCounts.value(1));
    QCOMPARE(window.SQLQuery1->firsts, 2);
    // The second preview opens at the zoom chosen in the first.
    QCOMPARE(seen.scales, (QList<qreal>{1.0, 0.5}));
}

void tst_ShowReport::cancelShowsThePagesSoFar_data()
{
    QTest::addColumn<int>("cancelOnPage");   // 0: as soon as the progress window shows

    QTest::newRow("before any page: nothing is shown") << 0;
    QTest::newRow("on page 3: the pages so far are shown") << 3;
}

void tst_ShowReport::cancelShowsThePagesSoFar()
{
    QFETCH(int, cancelOnPage);
    // Enough rows that preparing them takes several of the progress window's time slices
    // (50 ms) even in a fast build: the window shows page 3 only once a slice has passed.
    PostalWindow window(1'000'000);
    window.frReport1->LoadFromFile(QStringLiteral(EXAMPLE_TEMPLATE));
    Seen seen;
    int pageWhenCancelled = -1;
    Watcher watcher(seen, {}, [&](TfrProgressForm &progress) {
        // Every page lets events through, so that the watcher sees page 3 however fast
        // the machine prepares pages within one time slice.
        progress.setSliceMs(0);
        // "Processing page:" alone before the first page, then with its number.
        const int page = progress.pageText().section(u' ', 2).toInt();
        if (progress.cancelled() || page < cancelOnPage)
            return;
        pageWhenCancelled = page;
        QTest::mouseClick(progress.findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    ShowReport(*window.frReport1);
    QVERIFY(seen.progressShown);
    QVERIFY(!progressLeftStanding());
    if (cancelOnPage == 0) {
        QCOMPARE(pageWhenCancelled, 0);
        QVERIFY(seen.captions.isEmpty());
        return;
    }
    QCOMPARE(seen.pageCounts.size(), 1);
    // Stopped at the next row or page after the click, long before 1,000,000 rows. Page 3
    // is named as it is about to begin, so a click then keeps the two before it.
    QVERIFY2(seen.pageCounts[0] >= cancelOnPage - 1 && seen.pageCounts[0] <= pageWhenCancelled + 1,
             qPrintable(QStringLiteral("%1 pages, cancelled on %2").arg(seen.pageCounts[0]).arg(pageWhenCancelled)));
    // The preview says the pages are not the whole report; the caption stays as it was.
    QCOMPARE(seen.pageCountTexts, QStringList{QStringLiteral("of %1 (cut short)")
                                                  .arg(seen.pageCounts[0])});
    QCOMPARE(seen.captions, QStringList{QStringLiteral("Preview - Skyndi reikningur")});
}

void tst_ShowReport::calculationErrorShowsNoPreview()
{
    PostalWindow window(10);
    window.frReport1->LoadFromFile(fixture("unknown-name.lrf"));
    Seen seen;
    Watcher watcher(seen);
    ShowReport(*window.frReport1);
    QVERIFY(seen.captions.isEmpty());
    QCOMPARE(m_errorBoxes.size(), 1);
    QVERIFY(m_errorBoxes[0].startsWith(QLatin1String("An error occured during calculating\r")));
    QCOMPARE(window.frReport1->PreparedPages()->pageCount(), 0);
    QVERIFY(!progressLeftStanding());
}

void tst_ShowReport::otherErrorsReachTheCallerWithTheProgressClosed()
{
    PostalWindow window(10);
    window.frReport1->LoadFromFile(fixture("band-names-query.lrf"));
    Seen seen;
    Watcher watcher(seen);
    QVERIFY_THROWS_EXCEPTION(Exception, ShowReport(*window.frReport1));
    QVERIFY(seen.captions.isEmpty());
    QVERIFY(!progressLeftStanding());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void tst_ShowReport::noTemplateShowsNothing()
{
    PostalWindow window(10);
    window.frReport1->LoadFromFile(QStringLiteral("no-such-template.lrf"));
    Seen seen;
    Watcher watcher(seen);
    ShowReport(*window.frReport1);
    QVERIFY(seen.captions.isEmpty());
    QVERIFY(m_errorBoxes.isEmpty());
    QVERIFY(!progressLeftStanding());
}

// The report's settings for its showing reach the windows it opens.
void tst_ShowReport::settingsReachTheWindows_data()
{
    QTest::addColumn<bool>("showProgress");
    QTest::addColumn<TfrPreviewButtons>("buttons");
    QTest::addColumn<TfrPreviewZoom>("initialZoom");
    QTest::addColumn<bool>("progressShown");
    QTest::addColumn<QStringList>("commands");   // of the preview, sorted
    QTest::addColumn<Report::PageView::Zoom>("zoom");

    const QStringList paging{"actFirst", "actGoToPage", "actLast", "actNext", "actPrevious"};
    QStringList all = paging + QStringList{"actClose", "actExportPdf", "actFind", "actFindNext", "actFindPrevious",
                                           "actOpen", "actPrint", "actSave", "actZoomIn", "actZoomOut"};
    all.sort();
    QTest::newRow("as the invoice view has them") << true << AllPreviewButtons << pzDefault << true << all
                                                  << Report::PageView::Zoom::Scale;
    QTest::newRow("no progress window") << false << AllPreviewButtons << pzDefault << false << all
                                        << Report::PageView::Zoom::Scale;
    QTest::newRow("print only, two pages") << true << TfrPreviewButtons(pbPrint) << pzTwoPages << true
                                           << QStringList{"actExportPdf", "actFirst", "actGoToPage", "actLast",
                                                          "actNext", "actPrevious", "actPrint"}
                                           << Report::PageView::Zoom::TwoPages;
}

void tst_ShowReport::settingsReachTheWindows()
{
    QFETCH(bool, showProgress);
    QFETCH(TfrPreviewButtons, buttons);
    QFETCH(TfrPreviewZoom, initialZoom);
    QFETCH(bool, progressShown);
    QFETCH(QStringList, commands);
    QFETCH(Report::PageView::Zoom, zoom);
    PostalWindow window(150);
    window.frReport1->LoadFromFile(QStringLiteral(EXAMPLE_TEMPLATE));
    window.frReport1->ShowProgress = showProgress;
    window.frReport1->PreviewButtons = buttons;
    window.frReport1->InitialZoom = initialZoom;
    Seen seen;
    Watcher watcher(seen);
    ShowReport(*window.frReport1);
    QCOMPARE(seen.progressShown, progressShown);
    seen.commands.sort();
    QCOMPARE(seen.commands, commands);
    QCOMPARE(seen.zooms, QList<Report::PageView::Zoom>{zoom});
}

QTEST_MAIN(tst_ShowReport)
#include "tst_showreport.moc"
