#include "reportui/previewform.h"

#include "base/exception.h"
#include "report/frpfile.h"
#include "report/preparedreport.h"
#include "reportui/finddialog.h"
#include "reportui/printing.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <type_traits>

using Report::PageView;

namespace {

// The zoom a preview opens with: the one last chosen in a preview during this run.
struct RememberedZoom
{
    PageView::Zoom mode = PageView::Zoom::Scale;
    qreal scale = 1.0;
};
RememberedZoom s_zoom;

// The zoom box lists the fixed scales first, then the fitting modes.
constexpr int FitEntries = 3;
const PageView::Zoom FitModes[FitEntries] = {PageView::Zoom::PageWidth, PageView::Zoom::WholePage,
                                             PageView::Zoom::TwoPages};

QString reportFilter()
{
    return QCoreApplication::translate("TfrPreviewForm", "Report file (*.frp)");
}

// The extension exactly as given: a file saved as ".FRP" would not be found by a case-
// sensitive filter or file system looking for ".frp".
QString withExtension(const QString &fileName, const QString &extension)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return fileName.endsWith(u'.') ? QString(fileName + extension) : QString(fileName + u'.' + extension);
    return fileName.chopped(suffix.size()) + extension;
}

} // namespace

TfrPreviewForm::TfrPreviewForm(std::shared_ptr<Report::PreparedReport> pages, const QString &title,
                               QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , m_pages(std::move(pages))
    , m_title(title)
    , m_view(new PageView(this))
    , m_toolBar(new QToolBar(this))
{
    const QString caption = QStringLiteral("Preview");
    setWindowTitle(title.isEmpty() ? caption : caption + QStringLiteral(" - ") + title);
    setObjectName(QStringLiteral("TfrPreviewForm"));
    setWindowState(Qt::WindowMaximized);
    setSizeGripEnabled(false);
    m_view->setObjectName(QStringLiteral("pageView"));
    buildToolBar();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view, 1);

    connect(m_view, &PageView::zoomChanged, this, &TfrPreviewForm::onZoomChanged);
    connect(m_view, &PageView::currentPageChanged, this, &TfrPreviewForm::onPageChanged);
    m_view->setReport(m_pages);
    m_view->setZoom(s_zoom.mode, s_zoom.scale);
    updateCommands();
    m_view->setFocus();
}

// The slot an action runs: the command inside the error guard.
template <class Command>
auto TfrPreviewForm::guarded(Command command)
{
    return [this, command] {
        reportingErrors([&] {
            if constexpr (std::is_member_function_pointer_v<Command>)
                (this->*command)();
            else
                command();
        });
    };
}

TfrPreviewForm::~TfrPreviewForm() = default;

void TfrPreviewForm::buildToolBar()
{
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setMovable(false);
    auto add = [this](const QString &name, const QString &text, QStyle::StandardPixmap icon,
                      const QKeySequence &key, auto slot) {
        QAction *action = m_toolBar->addAction(style()->standardIcon(icon), text);
        action->setObjectName(name);
        action->setShortcut(key);
        action->setToolTip(key.isEmpty() ? text
                                         : text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')');
        connect(action, &QAction::triggered, this, guarded(slot));
        return action;
    };

    m_zoom = new QComboBox(m_toolBar);
    m_zoom->setObjectName(QStringLiteral("cbZoom"));
    for (int percent : PageView::ZoomSteps)
        m_zoom->addItem(QString::number(percent) + u'%');
    m_zoom->addItems({tr("Page width"), tr("Whole page"), tr("Two pages")});
    m_zoom->setToolTip(tr("Zoom"));
    m_toolBar->addWidget(m_zoom);
    connect(m_zoom, &QComboBox::activated, this, [this](int index) { reportingErrors([&] { setZoomChoice(index); }); });
    // Once a zoom is chosen the keys belong to the pages again: Home, End and the arrows
    // would otherwise go on changing the zoom.
    connect(m_zoom, &QComboBox::activated, this, [this] { m_view->setFocus(); });
    QAction *zoomOut = add(QStringLiteral("actZoomOut"), tr("Zoom out"), QStyle::SP_ArrowDown, QKeySequence::ZoomOut,
        [this] { m_view->zoomOut(); });
    QAction *zoomIn = add(QStringLiteral("actZoomIn"), tr("Zoom in"), QStyle::SP_ArrowUp, QKeySequence::ZoomIn,
        [this] { m_view->zoomIn(); });
    m_toolBar->addSeparator();

    m_first = add(QStringLiteral("actFirst"), tr("First"), QStyle::SP_MediaSkipBackward, {},
                  [this] { m_view->goToPage(0); });
    m_previous = add(QStringLiteral("actPrevious"), tr("Previous"), QStyle::SP_ArrowLeft, {},
                     [this] { m_view->goToPage(m_view->currentPage() - 1); });
    m_pageNumber = new QSpinBox(m_toolBar);
    m_pageNumber->setObjectName(QStringLiteral("sbPage"));
    m_pageNumber->setKeyboardTracking(false);
    m_pageNumber->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageNumber->setAlignment(Qt::AlignRight);
    m_pageNumber->setMinimumWidth(60);
    m_toolBar->addWidget(m_pageNumber);
    connect(m_pageNumber, &QSpinBox::valueChanged, this,
            [this](int page) { reportingErrors([&] { m_view->goToPage(page - 1); }); });
    m_pageCount = new QLabel(m_toolBar);
    m_pageCount->setObjectName(QStringLiteral("lblPageCount"));
    m_toolBar->addWidget(m_pageCount);
    m_next = add(QStringLiteral("actNext"), tr("Next"), QStyle::SP_ArrowRight, {},
                 [this] { m_view->goToPage(m_view->currentPage() + 1); });
    m_last = add(QStringLiteral("actLast"), tr("Last"), QStyle::SP_MediaSkipForward, {},
                 [this] { m_view->goToPage(m_pages->pageCount() - 1); });
    m_toolBar->addSeparator();

    add(QStringLiteral("actOpen"), tr("Open"), QStyle::SP_DialogOpenButton, QKeySequence::Open,
        &TfrPreviewForm::onOpen);
    add(QStringLiteral("actSave"), tr("Save"), QStyle::SP_DialogSaveButton, QKeySequence::Save,
        &TfrPreviewForm::onSave);
    m_print = add(QStringLiteral("actPrint"), tr("Print"), QStyle::SP_FileIcon, QKeySequence::Print,
                  &TfrPreviewForm::onPrint);
    // Asked once: the answer comes from the print system, and pages change often.
    m_printerInstalled = !QPrinterInfo::availablePrinters().isEmpty();
    m_exportPdf = add(QStringLiteral("actExportPdf"), tr("Export PDF"), QStyle::SP_FileIcon,
                      QKeySequence(Qt::CTRL | Qt::Key_E), &TfrPreviewForm::onExportPdf);
    m_toolBar->addSeparator();
    add(QStringLiteral("actClose"), tr("Close"), QStyle::SP_DialogCloseButton, {}, &QDialog::reject);
    // Arrows say enough; the words are kept for the commands that act on files, so the
    // whole toolbar fits a small screen.
    for (QAction *iconOnly : {zoomOut, zoomIn, m_first, m_previous, m_next, m_last})
        qobject_cast<QToolButton *>(m_toolBar->widgetForAction(iconOnly))->setToolButtonStyle(Qt::ToolButtonIconOnly);

    // Find has no button; it is reached by the keyboard only.
    auto *findAction = new QAction(tr("Find"), this);
    findAction->setObjectName(QStringLiteral("actFind"));
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, guarded(&TfrPreviewForm::onFind));
    addAction(findAction);
    auto *findNextAction = new QAction(tr("Find next"), this);
    findNextAction->setObjectName(QStringLiteral("actFindNext"));
    findNextAction->setShortcut(QKeySequence(Qt::Key_F3));
    connect(findNextAction, &QAction::triggered, this, guarded([this] { findNext(); }));
    addAction(findNextAction);

    m_status = new QLabel(m_toolBar);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setContentsMargins(12, 0, 6, 0);
    m_toolBar->addWidget(m_status);
}

void TfrPreviewForm::setZoomChoice(int index)
{
    const int steps = int(PageView::ZoomSteps.size());
    if (index < 0 || index >= steps + FitEntries)
        return;
    if (index < steps)
        m_view->setZoom(PageView::Zoom::Scale, PageView::ZoomSteps[size_t(index)] / 100.0);
    else
        m_view->setZoom(FitModes[index - steps]);
}

void TfrPreviewForm::onZoomChanged()
{
    s_zoom = {m_view->zoomMode(), m_view->scale()};
    int entry = -1;
    if (m_view->zoomMode() == PageView::Zoom::Scale) {
        const int percent = qRound(m_view->scale() * 100);
        const auto *step = std::find(PageView::ZoomSteps.begin(), PageView::ZoomSteps.end(), percent);
        if (step != PageView::ZoomSteps.end())
            entry = int(step - PageView::ZoomSteps.begin());
    } else {
        entry = int(PageView::ZoomSteps.size()) + int(std::find(FitModes, FitModes + FitEntries,
                                                                m_view->zoomMode()) - FitModes);
    }
    // Every zoom the preview offers is an entry; none matches only a scale clamped at
    // the view's limits, and then the box shows no choice.
    const QSignalBlocker blocker(m_zoom);
    m_zoom->setCurrentIndex(entry);
}

void TfrPreviewForm::onPageChanged(int)
{
    updateCommands();
}

void TfrPreviewForm::updateCommands()
{
    const int count = m_pages->pageCount();
    const int current = m_view->currentPage();
    const QSignalBlocker blocker(m_pageNumber);
    m_pageNumber->setRange(count ? 1 : 0, count);
    m_pageNumber->setValue(current + 1);
    m_pageCount->setText(tr(" of %1 ").arg(count));
    m_first->setEnabled(current > 0);
    m_previous->setEnabled(current > 0);
    m_next->setEnabled(current + 1 < count);
    m_last->setEnabled(current + 1 < count);
    // Without a printer the print dialog could only fail, and without pages it would be
    // asked for the range 1 to 0: say so before either is tried. No pages, no PDF.
    m_print->setEnabled(count > 0 && m_printerInstalled);
    m_exportPdf->setEnabled(count > 0);
}

void TfrPreviewForm::onOpen()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open prepared report"), QString(),
                                                          reportFilter());
    if (!fileName.isEmpty())
        openFile(fileName);
}

bool TfrPreviewForm::openFile(const QString &fileName)
{
    // Read into a report of its own: a refused file leaves the pages on screen.
    std::shared_ptr<Report::PreparedReport> loaded;
    if (!reportingErrors([&] {
            loaded = std::make_shared<Report::PreparedReport>(Report::loadPreparedReport(fileName));
        }))
        return false;
    m_pages = std::move(loaded);
    m_match = {};
    m_status->clear();
    m_view->setReport(m_pages);
    updateCommands();
    return true;
}

void TfrPreviewForm::onSave()
{
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Save prepared report"), QString(),
                                                          reportFilter());
    if (!fileName.isEmpty())
        saveFile(fileName);
}

QString TfrPreviewForm::withFrpExtension(const QString &fileName)
{
    return withExtension(fileName, QStringLiteral("frp"));
}

bool TfrPreviewForm::saveFile(const QString &fileName)
{
    return reportingErrors([&] { Report::savePreparedReport(*m_pages, withFrpExtension(fileName)); });
}

void TfrPreviewForm::onPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies
                      | QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, m_pages->pageCount());
    dialog.setFromTo(1, m_pages->pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    reportingErrors([&] {
        if (!Report::printReport(*m_pages, printer))
            throw Exception(tr("The report could not be printed on “%1”.").arg(printer.printerName()));
    });
}

void TfrPreviewForm::onExportPdf()
{
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Export PDF"), QString(),
                                                          tr("PDF file (*.pdf)"));
    if (!fileName.isEmpty())
        exportPdfFile(withExtension(fileName, QStringLiteral("pdf")));
}

bool TfrPreviewForm::exportPdfFile(const QString &fileName)
{
    return reportingErrors([&] { Report::exportPdf(*m_pages, fileName, m_title); });
}

void TfrPreviewForm::onFind()
{
    TfrFindDialog dialog(this);
    dialog.setText(m_findText);
    if (dialog.exec() == QDialog::Accepted)
        find(dialog.text(), dialog.caseSensitivity(), dialog.fromFirstPage());
}

bool TfrPreviewForm::find(const QString &text, Qt::CaseSensitivity cs, bool fromFirstPage)
{
    m_findText = text;
    m_findCase = cs;
    m_match = Report::findText(*m_pages, text, cs, fromFirstPage ? 0 : m_view->currentPage());
    showMatch();
    if (!m_match.isValid())
        m_status->setText(tr("“%1” was not found.").arg(text));
    return m_match.isValid();
}

bool TfrPreviewForm::findNext()
{
    if (m_findText.isEmpty()) {
        onFind();
        return m_match.isValid();
    }
    if (!m_match.isValid())
        return find(m_findText, m_findCase, false);
    const Report::TextMatch next = Report::findNext(*m_pages, m_findText, m_findCase, m_match);
    if (!next.isValid()) {
        // Keep the last one marked: pressing F3 again should not start over unasked.
        m_status->setText(tr("No more “%1” after this.").arg(m_findText));
        return false;
    }
    m_match = next;
    showMatch();
    return true;
}

void TfrPreviewForm::showMatch()
{
    m_status->clear();
    if (m_match.isValid())
        m_view->showMatch(m_match.page, {m_match.item, m_match.start, m_match.length});
    else
        m_view->clearMatch();
}

QString TfrPreviewForm::statusText() const
{
    return m_status->text();
}

bool TfrPreviewForm::reportingErrors(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (...) {
        QMessageBox::critical(this, windowTitle(), failureMessage(std::current_exception()));
        return false;
    }
}

void TfrPreviewForm::resetRememberedZoom()
{
    s_zoom = {};
}
