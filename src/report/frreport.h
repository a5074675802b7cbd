#pragma once

#include "base/exception.h"

#include <QByteArray>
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

// A report error that is not a calculation error: a data band naming a component that
// gives no rows, a template that cannot be read. The application shows it in its error box.
class EReportError : public Exception
{
public:
    using Exception::Exception;
};

// Hands the rows of a dataset to a report; templates name it in their data bands.
class TfrDBDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TfrDBDataSet(QObject *owner = nullptr);

    TDataSet *DataSet = nullptr;
    bool OpenDataSource = true;    // open the dataset for the report when it is closed
    bool CloseDataSource = false;  // the dataset interface has no Close: the link never closes it

    // Walking the rows, as preparation does. Without a dataset, or with a closed one that
    // may not be opened, there are no rows.
    void Open();
    void First();
    void Next();
    bool Eof() const;
};

enum TfrPreviewZoom { pzDefault, pzPageWidth, pzOnePage, pzTwoPages };

enum TfrReportOption {
    roIgnoreFieldNotFound = 0x1,    // an unknown field prints as nothing instead of failing
    roIgnoreSymbolNotFound = 0x2,   // likewise for any other unknown name
};
Q_DECLARE_FLAGS(TfrReportOptions, TfrReportOption)

enum TfrPreviewButton {
    pbZoom = 0x01, pbLoad = 0x02, pbSave = 0x04, pbPrint = 0x08, pbFind = 0x10, pbHelp = 0x20, pbExit = 0x40,
};
Q_DECLARE_FLAGS(TfrPreviewButtons, TfrPreviewButton)

enum TfrDataType { dtDataSet, dtDataSource };
enum TfrReportType { rtSimple, rtMultiple };

// A report: a template loaded from a file, prepared over the rows of its data sets into
// pages (EMFPages) that the preview shows and the printer prints.
//
// Names in the template are the names of the components the report's owner (its parent,
// the window) holds as direct children.
class TfrReport : public QObject
{
    Q_OBJECT
public:
    explicit TfrReport(QObject *owner = nullptr);
    ~TfrReport() override;

    // Settings, as a window stores them.
    TfrDBDataSet *Dataset = nullptr;     // the data of a data band that names none
    QString Title = QStringLiteral("Skyndi reikningur");
    TfrPreviewZoom InitialZoom = pzDefault;
    TfrReportOptions Options;
    TfrPreviewButtons PreviewButtons = {pbZoom, pbLoad, pbSave, pbPrint, pbFind, pbHelp, pbExit};
    TfrDataType DataType = dtDataSet;
    TfrReportType ReportType = rtSimple;
    bool ModalPreview = true;
    bool ShowProgress = true;
    bool StoreInDFM = false;
    // The stored report body: the template format number as a 32-bit little-endian
    // integer, and with StoreInDFM false nothing after it, so the report starts empty.
    QByteArray ReportForm = QByteArray("\x19\x00\x00\x00", 4);

    // Loads a template, replacing the pages. ".lrf" (any letter case) is a template in
    // XML; other kinds of file are refused with EReportError. A missing file loads
    // nothing and says nothing. Not well-formed XML and a wrong root element throw
    // EReportError and change nothing. A template too new for this engine shows
    // "Unsupported FRF format" and changes nothing; one whose pages cannot be read shows
    // the same and leaves one empty page; either box says below it where and why. A
    // non-empty template title replaces Title.
    void LoadFromFile(const QString &fileName);
    QString FileName() const { return m_fileName; }
    // Why the last load showed "Unsupported FRF format", with line and column, for the
    // person who wrote the template; empty after a good load.
    QString LoadDiagnostic() const { return m_diagnostic; }
    // Pages of the loaded template (not prepared pages: those are EMFPages->pageCount()).
    int TemplatePageCount() const;

    // Prepares the pages into EMFPages. `progress` is called with the page number when
    // each page begins and every few hundred rows; returning false cancels, keeping the
    // pages prepared so far. Returns false after a calculation error, which has been
    // shown in errorBox and has discarded the pages. Other errors (a data band naming a
    // component that is not a report data set) throw EReportError, discarding the pages.
    bool PrepareReport(const std::function<bool(int pageNumber)> &progress = {});

    // Prepares with the progress window when ShowProgress, then shows the pages in a
    // modal preview; nothing when no page was prepared or a calculation error was shown.
    // Defined in the report UI library (src/reportui), beside the windows it opens.
    void ShowReport();

    std::shared_ptr<Report::PreparedReport> EMFPages;

    // Shows the engine's own error boxes. The default is a message box with one OK button,
    // titled with the application's display name, with each "\r" as a line break; tests
    // put their own in its place to see the text.
    static std::function<void(const QString &text)> errorBox;

private:
    void replaceTemplate(std::unique_ptr<Report::Template> tmpl);

    std::unique_ptr<Report::Template> m_template;
    QString m_fileName = QStringLiteral("Untitled");
    QString m_diagnostic;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TfrReportOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TfrPreviewButtons)
