#pragma once

#include "report/frreport.h"
#include "reportui/pageview.h"
#include "reportui/printing.h"
#include "reportui/textfinder.h"

#include <QDialog>
#include <QIcon>
#include <QKeySequence>
#include <QStyle>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QSpinBox;
class QToolBar;

namespace Report { class PreparedReport; }

// The print preview: shows prepared pages, zooms and pages through them, finds text,
// saves and opens prepared reports, prints and exports PDF. It never changes a page.
// `buttons` chooses the commands it offers; it opens at `initialZoom`.
class TfrPreviewForm : public QDialog
{
    Q_OBJECT

public:
    TfrPreviewForm(std::shared_ptr<const Report::PreparedReport> pages, const QString &title,
                   QWidget *parent = nullptr, TfrPreviewButtons buttons = AllPreviewButtons,
                   TfrPreviewZoom initialZoom = pzDefault);
    ~TfrPreviewForm() override;

    Report::PageView *view() const { return m_view; }
    std::shared_ptr<const Report::PreparedReport> pages() const { return m_pages; }

    // The commands, each as its toolbar button runs it after its dialog.
    void setZoomChoice(int index);              // an entry of the zoom box
    bool openFile(const QString &fileName);     // false, after an error box, when refused
    bool saveFile(const QString &fileName);     // forces ".frp"
    // With the progress window; false when refused or cancelled (the status says which).
    bool exportPdfFile(const QString &fileName);
    bool printOn(QPrinter &printer);            // a printer the print dialog has set up
    bool find(const QString &text, Qt::CaseSensitivity cs, bool fromFirstPage);
    bool findNext();
    bool findPrevious();
    Report::TextMatch lastMatch() const { return m_match; }
    QString statusText() const;
    QString pageCountText() const;   // "of 5", and that the report was cut short if it was

    // The name a save really writes to: the chosen name with its extension made ".frp",
    // in small letters whatever letters were typed.
    static QString withFrpExtension(const QString &fileName);
    // Forgets the zoom and the find options carried from one preview to the next, as at
    // program start.
    static void resetRememberedZoom();

    // Every command runs through this guard: whatever it throws (our own failures, running
    // out of memory, anything at all) ends here in a box the user can read, and never
    // unwinds into Qt's event handling. False when the command failed.
    bool reportingErrors(const std::function<void()> &command);

private:
    // How a command is offered.
    enum class Shown { WithText, IconOnly, KeyOnly };
    struct Command
    {
        const char *name;   // the action's object name
        QString text;
        QIcon icon;   // none for KeyOnly
        QKeySequence key;
        Shown shown;
    };

    void buildToolBar(TfrPreviewButtons buttons);
    template <class Slot>
    QAction *addCommand(const Command &command, Slot slot);
    void addZoomBox();
    void addPageNumberBox();
    void addStatusLabel();
    void applyInitialZoom(TfrPreviewZoom initialZoom);
    void showZoomChoice();
    void onOpen();
    void onSave();
    void onPrint();
    void onExportPdf();
    // Asks for a file name to write, the extension made `extension`; empty when the user
    // gave up. A name that the extension makes into an existing file is asked about as
    // the dialog asks about the name it sees; No goes back to the dialog.
    QString askFileToWrite(const QString &caption, const QString &filter, const QString &extension);
    // Runs work with a progress window over the preview; false when cancelled.
    bool withProgress(const QString &caption, int pages, const std::function<bool(const Report::SheetProgress &)> &work);
    void onFind();
    void onGoToPage();
    void onZoomChanged();
    void onPageChanged(int index);
    void showMatch();
    template <class Slot>
    auto guarded(Slot slot);
    void updateCommands();

    std::shared_ptr<const Report::PreparedReport> m_pages;
    QString m_title;
    Report::PageView *m_view;
    QToolBar *m_toolBar;
    QComboBox *m_zoom = nullptr;
    QSpinBox *m_pageNumber = nullptr;
    QLabel *m_pageCount = nullptr;
    QLabel *m_cutShort = nullptr;
    QAction *m_cutShortAction = nullptr;   // the label on the toolbar, shown for a report cut short
    // Read-only text rather than a label, so that it can be selected and copied.
    QLineEdit *m_status = nullptr;
    QAction *m_first = nullptr;
    QAction *m_previous = nullptr;
    QAction *m_next = nullptr;
    QAction *m_last = nullptr;
    QAction *m_print = nullptr;
    QAction *m_exportPdf = nullptr;
    bool m_printerInstalled = false;

    QString m_findText;
    Report::TextMatch m_match;
    bool m_showingPaintFailure = false;
};
