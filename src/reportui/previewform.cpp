#include "reportui/previewform.h"

#include "appkit/dialogs.h"
#include "base/exception.h"
#include "report/frpfile.h"
#include "report/preparedreport.h"
#include "reportui/finddialog.h"
#include "reportui/previewicons.h"
#include "reportui/printing.h"
#include "reportui/progressform.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <type_traits>

using Report::PageView;

namespace {

// What one preview hands on to the next during this run: the zoom a pzDefault preview
// opens with (the one last chosen), and the find options last used. One for the whole
// program, as the GUI thread uses it.
struct Remembered
{
    PageView::Zoom mode = PageView::Zoom::Scale;
    qreal scale = 1.0;
    Qt::CaseSensitivity findCase = Qt::CaseInsensitive;
};

Remembered &remembered()
{
    static Remembered settings;
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    return settings;
}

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

TfrPreviewForm::TfrPreviewForm(std::shared_ptr<const Report::PreparedReport> pages, const QString &title,
                               QWidget *parent, TfrPreviewButtons buttons, TfrPreviewZoom initialZoom)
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
    // The size it takes when un-maximized: two thirds of the screen, centred.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize normal = area.size() * 2 / 3;
        setGeometry(QRect(area.topLeft() + QPoint((area.width() - normal.width()) / 2,
                                                  (area.height() - normal.height()) / 2),
                          normal));
    }
    setWindowState(Qt::WindowMaximized);
    setSizeGripEnabled(false);
    m_view->setObjectName(QStringLiteral("pageView"));
    buildToolBar(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view, 1);

    m_view->setReport(m_pages);
    applyInitialZoom(initialZoom);
    showZoomChoice();
    // Only a zoom chosen here is remembered, not the one the preview opened with.
    connect(m_view, &PageView::zoomChanged, this, &TfrPreviewForm::onZoomChanged);
    connect(m_view, &PageView::currentPageChanged, this, &TfrPreviewForm::onPageChanged);
    connect(m_view, &PageView::paintFailed, this, [this](std::exception_ptr failure) {
        // One box at a time: the pages behind it fail again as they repaint.
        if (m_showingPaintFailure)
            return;
        m_showingPaintFailure = true;
        reportingErrors([&] { std::rethrow_exception(failure); });
        m_showingPaintFailure = false;
    });
    updateCommands();
    m_view->setFocus();
}

// The slot an action runs: the command inside the error guard.
template <class Slot>
auto TfrPreviewForm::guarded(Slot slot)
{
    return [this, slot] {
        reportingErrors([&] {
            if constexpr (std::is_member_function_pointer_v<Slot>)
                (this->*slot)();
            else
                slot();
        });
    };
}

TfrPreviewForm::~TfrPreviewForm() = default;

// The toolbar, left to right, and the commands reached by the keyboard only.
void TfrPreviewForm::buildToolBar(TfrPreviewButtons buttons)
{
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setMovable(false);
    // Arrows say enough; the words are kept for the commands that act on files, so the
    // whole toolbar fits a small screen.
    using enum Shown;

    if (buttons & pbZoom) {
        addZoomBox();
        addCommand({"actZoomOut", tr("Zoom out"), Report::previewIcon(Report::PreviewIcon::ZoomOut),
                    QKeySequence::ZoomOut, IconOnly},
                   [this] { m_view->zoomOut(); });
        addCommand({"actZoomIn", tr("Zoom in"), Report::previewIcon(Report::PreviewIcon::ZoomIn),
                    QKeySequence::ZoomIn, IconOnly},
                   [this] { m_view->zoomIn(); });
        m_toolBar->addSeparator();
    }

    const auto standard = [this](QStyle::StandardPixmap icon) { return style()->standardIcon(icon); };
    m_first = addCommand({"actFirst", tr("First"), standard(QStyle::SP_MediaSkipBackward), {}, IconOnly},
                         [this] { m_view->goToPage(0); });
    m_previous = addCommand({"actPrevious", tr("Previous"), standard(QStyle::SP_ArrowLeft), {}, IconOnly},
                            [this] { m_view->goToPage(m_view->currentPage() - 1); });
    addPageNumberBox();
    m_next = addCommand({"actNext", tr("Next"), standard(QStyle::SP_ArrowRight), {}, IconOnly},
                        [this] { m_view->goToPage(m_view->currentPage() + 1); });
    m_last = addCommand({"actLast", tr("Last"), standard(QStyle::SP_MediaSkipForward), {}, IconOnly},
                        [this] { m_view->goToPage(m_pages->pageCount() - 1); });
    addCommand({"actGoToPage", tr("Go to page"), {}, QKeySequence(Qt::CTRL | Qt::Key_G), KeyOnly},
               &TfrPreviewForm::onGoToPage);

    if (buttons & (pbLoad | pbSave | pbPrint))
        m_toolBar->addSeparator();
    if (buttons & pbLoad)
        addCommand({"actOpen", tr("Open"), standard(QStyle::SP_DialogOpenButton), QKeySequence::Open, WithText},
                   &TfrPreviewForm::onOpen);
    if (buttons & pbSave)
        addCommand({"actSave", tr("Save"), standard(QStyle::SP_DialogSaveButton), QKeySequence::Save, WithText},
                   &TfrPreviewForm::onSave);
    if (buttons & pbPrint) {
        m_print = addCommand({"actPrint", tr("Print"), Report::previewIcon(Report::PreviewIcon::Print),
                              QKeySequence::Print, WithText},
                             &TfrPreviewForm::onPrint);
        m_exportPdf = addCommand({"actExportPdf", tr("Export PDF"), Report::previewIcon(Report::PreviewIcon::Pdf),
                                  QKeySequence(Qt::CTRL | Qt::Key_E), WithText},
                                 &TfrPreviewForm::onExportPdf);
        // Asked once: the answer comes from the print system, and pages change often.
        m_printerInstalled = !QPrinterInfo::availablePrinters().isEmpty();
    }

    if (buttons & pbExit) {
        m_toolBar->addSeparator();
        addCommand({"actClose", tr("Close"), standard(QStyle::SP_DialogCloseButton), {}, WithText}, &QDialog::reject);
    }

    if (buttons & pbFind) {
        addCommand({"actFind", tr("Find"), {}, QKeySequence::Find, KeyOnly},
                   &TfrPreviewForm::onFind);
        addCommand({"actFindNext", tr("Find next"), {}, QKeySequence(Qt::Key_F3), KeyOnly},
                   [this] { findNext(); });
        addCommand({"actFindPrevious", tr("Find previous"), {}, QKeySequence(Qt::SHIFT | Qt::Key_F3), KeyOnly},
                   [this] { findPrevious(); });
    }

    addStatusLabel();
}

// A command as a button on the toolbar (its shortcut in the tooltip), or as a shortcut
// of the window alone; either runs its slot inside the error guard.
template <class Slot>
QAction *TfrPreviewForm::addCommand(const Command &command, Slot slot)
{
    QAction *action;
    if (command.shown == Shown::KeyOnly) {
        action = new QAction(command.text, this);
        addAction(action);
    } else {
        action = m_toolBar->addAction(command.icon, command.text);
        const QKeySequence &key = command.key;
        action->setToolTip(key.isEmpty() ? command.text
                                         : command.text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')');
        if (command.shown == Shown::IconOnly)
            qobject_cast<QToolButton *>(m_toolBar->widgetForAction(action))->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    action->setObjectName(QLatin1String(command.name));
    action->setShortcut(command.key);
    connect(action, &QAction::triggered, this, guarded(slot));
    return action;
}

void TfrPreviewForm::addZoomBox()
{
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
}

void TfrPreviewForm::addPageNumberBox()
{
    m_pageNumber = new QSpinBox(m_toolBar);
    m_pageNumber->setObjectName(QStringLiteral("sbPage"));
    m_pageNumber->setKeyboardTracking(false);
    m_pageNumber->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageNumber->setAlignment(Qt::AlignRight);
    m_pageNumber->setMinimumWidth(60);
    m_toolBar->addWidget(m_pageNumber);
    connect(m_pageNumber, &QSpinBox::valueChanged, this,
            [this](int page) { reportingErrors([&] { m_view->goToPage(page - 1); }); });
    // Once a page is chosen the keys belong to the pages again: in the box, PgDn and
    // PgUp would step the number to its ends instead of paging.
    connect(m_pageNumber, &QSpinBox::editingFinished, this, [this] {
        if (m_pageNumber->hasFocus())
            m_view->setFocus();
    });
    m_pageCount = new QLabel(m_toolBar);
    m_pageCount->setObjectName(QStringLiteral("lblPageCount"));
    m_toolBar->addWidget(m_pageCount);
    // Short, so that the toolbar still fits a small screen; the tooltip says the rest.
    m_cutShort = new QLabel(tr("(cut short)"), m_toolBar);
    m_cutShort->setToolTip(tr("Preparation was cancelled: these are the pages prepared before it stopped, "
                              "not the whole report."));
    m_cutShort->setObjectName(QStringLiteral("lblCutShort"));
    m_cutShort->setContentsMargins(6, 0, 6, 0);
    m_cutShort->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
    m_cutShortAction = m_toolBar->addWidget(m_cutShort);
}

void TfrPreviewForm::addStatusLabel()
{
    m_status = new QLineEdit(m_toolBar);
    m_status->setObjectName(QStringLiteral("edtStatus"));
    m_status->setReadOnly(true);
    m_status->setFrame(false);
    // Reached by Tab from the page box or by a click, to be copied; Enter leaves it.
    m_status->setFocusPolicy(Qt::StrongFocus);
    connect(m_status, &QLineEdit::returnPressed, this, [this] { m_view->setFocus(); });
    // It reads as a label on the toolbar's own background.
    m_status->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_status->setTextMargins(12, 0, 6, 0);
    m_status->setMinimumWidth(220);
    m_toolBar->addWidget(m_status);
}

void TfrPreviewForm::applyInitialZoom(TfrPreviewZoom initialZoom)
{
    switch (initialZoom) {
    case pzDefault:
        m_view->setZoom(remembered().mode, remembered().scale);
        break;
    case pzPageWidth:
        m_view->setZoom(PageView::Zoom::PageWidth);
        break;
    case pzOnePage:
        m_view->setZoom(PageView::Zoom::WholePage);
        break;
    case pzTwoPages:
        m_view->setZoom(PageView::Zoom::TwoPages);
        break;
    }
}

void TfrPreviewForm::setZoomChoice(int index)
{
    const int steps = int(PageView::ZoomSteps.size());
    if (index < 0 || index >= steps + FitEntries)
        return;
    if (index < steps)
        m_view->zoomTo(PageView::ZoomSteps[size_t(index)] / 100.0, m_view->viewport()->rect().center());
    else
        m_view->setZoom(FitModes[index - steps]);
}

void TfrPreviewForm::onZoomChanged()
{
    remembered().mode = m_view->zoomMode();
    remembered().scale = m_view->scale();
    showZoomChoice();
}

// The zoom box shows the zoom in effect.
void TfrPreviewForm::showZoomChoice()
{
    if (!m_zoom)
        return;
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
    m_cutShortAction->setVisible(m_pages->cutShort());
    m_first->setEnabled(current > 0);
    m_previous->setEnabled(current > 0);
    m_next->setEnabled(current + 1 < count);
    m_last->setEnabled(current + 1 < count);
    // Without a printer the print dialog could only fail, and without pages it would be
    // asked for the range 1 to 0: say so before either is tried. No pages, no PDF.
    if (m_print) {
        m_print->setEnabled(count > 0 && m_printerInstalled);
        m_exportPdf->setEnabled(count > 0);
        const QString key = m_print->shortcut().toString(QKeySequence::NativeText);
        m_print->setToolTip(m_printerInstalled ? tr("Print (%1)").arg(key)
                                               : tr("Print (%1): no printer is installed").arg(key));
    }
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
    std::shared_ptr<const Report::PreparedReport> loaded;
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
    const QString fileName = askFileToWrite(tr("Save prepared report"), reportFilter(), QStringLiteral("frp"));
    if (!fileName.isEmpty())
        saveFile(fileName);
}

QString TfrPreviewForm::askFileToWrite(const QString &caption, const QString &filter, const QString &extension)
{
    QString chosen;
    for (;;) {
        chosen = QFileDialog::getSaveFileName(this, caption, chosen, filter);
        if (chosen.isEmpty())
            return {};
        const QString written = withExtension(chosen, extension);
        // The dialog has asked about the name it was given; only a name the extension
        // changed into an existing file is left to ask about. Where the file system
        // ignores case (Windows), "Name.FRP" is the file "Name.frp" the dialog asked about.
        if (written == chosen || !QFileInfo::exists(written)
            || (QFileInfo::exists(chosen) && QFileInfo(chosen) == QFileInfo(written)))
            return written;
        const QString question = tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(written).fileName());
        if (showBox(question, {.icon = QMessageBox::Warning, .title = caption,
                               .buttons = QMessageBox::Yes | QMessageBox::No, .escape = QMessageBox::No},
                    this)
            == QMessageBox::Yes)
            return written;
        chosen = written;
    }
}

QString TfrPreviewForm::withFrpExtension(const QString &fileName)
{
    return withExtension(fileName, QStringLiteral("frp"));
}

bool TfrPreviewForm::saveFile(const QString &fileName)
{
    const QString written = withFrpExtension(fileName);
    return reportingErrors([&] {
        const QByteArray bytes = Report::encodePreparedReport(*m_pages);
        Report::saveWhole(written, [&](QIODevice &file) { return file.write(bytes) == bytes.size(); });
        m_status->setText(tr("Saved “%1”.").arg(QFileInfo(written).fileName()));
    });
}

void TfrPreviewForm::onPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    // The job's name in the print queue, and the file name a PDF printer gives its output;
    // left empty, Qt names every job "document1".
    printer.setDocName(m_title);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies
                      | QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, m_pages->pageCount());
    dialog.setFromTo(1, m_pages->pageCount());
    if (dialog.exec() == QDialog::Accepted)
        printOn(printer);
}

bool TfrPreviewForm::printOn(QPrinter &printer)
{
    bool done = false;
    const int pages = int(Report::chosenPages(printer, m_pages->pageCount()).size());
    return reportingErrors([&] {
        done = withProgress(tr("Printing"), pages, [&](const Report::SheetProgress &progress) {
            switch (Report::printReport(*m_pages, printer, progress)) {
            case Report::PrintOutcome::Done:
                return true;
            case Report::PrintOutcome::Cancelled:
                return false;
            case Report::PrintOutcome::Failed:
                break;
            }
            throw Exception(tr("The report could not be printed on “%1”.").arg(printer.printerName()));
        });
        m_status->setText(done ? tr("Printed %n page(s).", nullptr, pages)
                               : tr("Printing cancelled: nothing was sent to the printer."));
    }) && done;
}

void TfrPreviewForm::onExportPdf()
{
    const QString fileName = askFileToWrite(tr("Export PDF"), tr("PDF file (*.pdf)"), QStringLiteral("pdf"));
    if (!fileName.isEmpty())
        exportPdfFile(fileName);
}

bool TfrPreviewForm::exportPdfFile(const QString &fileName)
{
    bool done = false;
    const QString shown = QFileInfo(fileName).fileName();
    return reportingErrors([&] {
        done = withProgress(tr("Exporting PDF"), m_pages->pageCount(), [&](const Report::SheetProgress &progress) {
            return Report::exportPdf(*m_pages, fileName, m_title, progress);
        });
        m_status->setText(done ? tr("Exported “%1”.").arg(shown)
                               : tr("Export cancelled: “%1” was not written.").arg(shown));
    }) && done;
}

bool TfrPreviewForm::withProgress(const QString &caption, int pages,
                                  const std::function<bool(const Report::SheetProgress &)> &work)
{
    TfrProgressForm progress(caption, m_title, pages, this);
    progress.start();
    return work([&progress](int done, int total) {
        progress.setTotal(total);
        return progress.step(done);
    });
}

void TfrPreviewForm::onFind()
{
    TfrFindDialog dialog(this);
    dialog.setText(m_findText);
    dialog.setCaseSensitivity(remembered().findCase);
    if (dialog.exec() == QDialog::Accepted)
        find(dialog.text(), dialog.caseSensitivity(), dialog.fromFirstPage());
}

void TfrPreviewForm::onGoToPage()
{
    m_pageNumber->setFocus(Qt::ShortcutFocusReason);
    m_pageNumber->selectAll();
}

bool TfrPreviewForm::find(const QString &text, Qt::CaseSensitivity cs, bool fromFirstPage)
{
    m_findText = text;
    remembered().findCase = cs;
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
    const Qt::CaseSensitivity cs = remembered().findCase;
    if (!m_match.isValid())
        return find(m_findText, cs, false);
    const Report::TextMatch next = Report::findNext(*m_pages, m_findText, cs, m_match);
    if (!next.isValid()) {
        // Keep the last one marked: pressing F3 again should not start over unasked.
        m_status->setText(tr("No more “%1” after this.").arg(m_findText));
        return false;
    }
    m_match = next;
    showMatch();
    return true;
}

bool TfrPreviewForm::findPrevious()
{
    if (m_findText.isEmpty()) {
        onFind();
        return m_match.isValid();
    }
    if (!m_match.isValid())
        return find(m_findText, remembered().findCase, false);
    const Report::TextMatch previous = Report::findPrevious(*m_pages, m_findText, remembered().findCase, m_match);
    if (!previous.isValid()) {
        m_status->setText(tr("No more “%1” before this.").arg(m_findText));
        return false;
    }
    m_match = previous;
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

QString TfrPreviewForm::pageCountText() const
{
    const QString count = m_pageCount->text().trimmed();
    return m_pages->cutShort() ? count + u' ' + m_cutShort->text() : count;
}

bool TfrPreviewForm::reportingErrors(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (...) {
        showBox(failureMessage(std::current_exception()), {.icon = QMessageBox::Critical, .title = windowTitle()}, this);
        return false;
    }
}

void TfrPreviewForm::resetRememberedZoom()
{
    remembered() = {};
}
