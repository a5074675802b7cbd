#pragma once

#include "report/frdbdataset.h"
#include "report/preparation.h"
#include "report/reporterror.h"

#include <QFlags>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TDataSet;

namespace Report {
class PreparedReport;
struct Template;
}

// The zoom the preview opens with. pzDefault is the zoom last chosen in a preview during
// this run (100% at first); the others fit the page's width, one whole page, or two pages
// side by side into the window.
enum TfrPreviewZoom { pzDefault, pzPageWidth, pzOnePage, pzTwoPages };

// The engine does not tell an unknown field from any other unknown name: either flag,
// or both, makes every name that stands for nothing print as nothing instead of giving
// the calculation error.
enum TfrReportOption {
    roIgnoreFieldNotFound = 0x1,
    roIgnoreSymbolNotFound = 0x2,
};
Q_DECLARE_FLAGS(TfrReportOptions, TfrReportOption)

// The commands the preview offers. Paging through the report is always there.
enum TfrPreviewButton {
    pbZoom = 0x01,    // the zoom box, zoom in and zoom out
    pbLoad = 0x02,    // open a saved prepared report
    pbSave = 0x04,    // save the prepared report
    pbPrint = 0x08,   // print, and export PDF
    pbFind = 0x10,    // find and find next (keyboard only: they have no button)
    pbExit = 0x40,    // the close button (Esc and the close box close the preview regardless)
};
Q_DECLARE_FLAGS(TfrPreviewButtons, TfrPreviewButton)
constexpr TfrPreviewButtons AllPreviewButtons{pbZoom, pbLoad, pbSave, pbPrint, pbFind, pbExit};

// A report: a template loaded from a file, prepared over the rows of its data sets into
// pages (PreparedPages()) that the preview shows and the printer prints.
//
// Where each failure goes; each cause has one channel:
//
// | Step            | Failure                                                   | Channel                          |
// |-----------------|-----------------------------------------------------------|----------------------------------|
// | LoadFromFile    | not a .lrf, not a regular file, unreadable or too large, not well-formed XML (an internal DTD subset too), wrong root element | throws EReportError |
// | LoadFromFile    | no such file                                              | none: nothing loaded, nothing said |
// | LoadFromFile    | format too new, pages that cannot be read                 | errorBox "Unsupported FRF format", LoadDiagnostic() |
// | PrepareReport   | an object's expression fails                              | errorBox, returns Failed         |
// | PrepareReport   | data band names no report data set, unreadable picture, report too large | throws EReportError |
// | Report::prepare | either of the two above                                   | its result: Failed or Refused    |
//
// Names in the template are the names of the components the report's owner (its parent,
// the window) holds as direct children.
class TfrReport : public QObject
{
    Q_OBJECT
public:
    explicit TfrReport(QObject *owner = nullptr);
    ~TfrReport() override;

    // Settings the window gives the report.
    TfrDBDataSet *Dataset = nullptr;     // the data of a data band that names none
    QString Title = QStringLiteral("Skyndi reikningur");   // captions of the progress window and preview
    TfrReportOptions Options;
    // How ShowReport shows the report (src/reportui/showreport.h).
    TfrPreviewZoom InitialZoom = pzDefault;
    TfrPreviewButtons PreviewButtons = AllPreviewButtons;
    bool ShowProgress = true;            // the progress window, with Cancel, while preparing

    // Loads a template, replacing the pages. ".lrf" (any letter case) is a template in
    // XML; other kinds of file are refused with EReportError, and so is a folder, a pipe
    // or a device of that name, before anything is read. A missing file loads nothing
    // and says nothing. Not well-formed XML and a wrong root element throw
    // EReportError and change nothing. A template too new for this engine gives the
    // message "Unsupported FRF format" (through errorBox) and changes nothing; one whose
    // pages cannot be read gives the same and leaves one empty page; either message says
    // below it where and why. A non-empty template title replaces Title.
    void LoadFromFile(const QString &fileName);
    // The name passed to the last load that raised no exception (a missing file's too);
    // "Untitled" before one.
    QString FileName() const { return m_fileName; }
    // Why the last load showed "Unsupported FRF format", with line and column, for the
    // person who wrote the template; empty after a good load.
    QString LoadDiagnostic() const { return m_diagnostic; }
    // Pages of the loaded template (the prepared ones are PreparedPages()->pageCount()).
    int TemplatePageCount() const;

    // Prepares the pages anew. `progress` is called with the page number when each page
    // begins and every few hundred rows; returning false cancels, keeping the pages
    // prepared so far (Cancelled). A calculation error is passed to errorBox and discards
    // the pages (Failed). A report that cannot be made (Report::prepare's Refused: a data
    // band naming a component that is not a report data set, an unreadable picture, a
    // report too large) throws EReportError, discarding the pages; Refused is never
    // returned.
    using Outcome = Report::PreparationResult::Outcome;
    Outcome PrepareReport(const std::function<bool(int pageNumber)> &progress = {});

    // The pages the last preparation left; empty before the first. Pages handed out stay
    // as they are: a preparation while they are still held prepares into new ones.
    std::shared_ptr<const Report::PreparedReport> PreparedPages() const { return m_pages; }

    // Where the report's messages for the user go: a template it cannot take, a
    // calculation error. Lines are separated by "\r". The report shows no windows
    // itself: the program puts its message box here (src/reportui/showreport.h) and
    // tests put their own to see the text; until then a message goes to the warning
    // log. Used on the GUI thread only.
    static std::function<void(const QString &text)> errorBox;

private:
    void replaceTemplate(std::unique_ptr<Report::Template> tmpl);

    std::unique_ptr<Report::Template> m_template;
    std::shared_ptr<Report::PreparedReport> m_pages;
    QString m_fileName = QStringLiteral("Untitled");
    QString m_diagnostic;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TfrReportOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TfrPreviewButtons)
