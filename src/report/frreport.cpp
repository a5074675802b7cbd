#include "report/frreport.h"

#include "base/dataset.h"
#include "report/inputfile.h"
#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/templatereader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Templates are a few kilobytes; a file far beyond that is not one, and is not read
// into memory whole.
constexpr qint64 MaxTemplateBytes = 64 * 1024 * 1024;

EReportError tooLarge(const QString &fileName)
{
    return EReportError(QStringLiteral("\"%1\" is too large to be a report template.").arg(fileName));
}

const QString UnsupportedFormat = QStringLiteral("Unsupported FRF format");

// The box's first line is the one users of the program know; below it, where and what,
// for the person who can fix the file.
QString refusal(const QString &fileName, const QString &reason)
{
    return UnsupportedFormat + u'\r' + QFileInfo(fileName).fileName() + QStringLiteral(", ") + reason;
}

// Until the program gives the report somewhere to show its messages, they are not lost.
void logMessage(const QString &text)
{
    QString shown = text;
    shown.replace(u'\r', u'\n');
    qWarning().noquote() << shown;
}

// The message hook is one for all reports and reaches the user's windows.
void tellUser(const QString &text)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    TfrReport::errorBox(text);
}

} // namespace

// --- TfrReport ------------------------------------------------------------------------

std::function<void(const QString &text)> TfrReport::errorBox = logMessage;

TfrReport::TfrReport(QObject *owner)
    : QObject(owner)
    , m_pages(std::make_shared<Report::PreparedReport>())
{
    setObjectName(QStringLiteral("frReport1"));
}

TfrReport::~TfrReport() = default;

int TfrReport::TemplatePageCount() const
{
    return m_template ? int(m_template->pages.size()) : 0;
}

void TfrReport::replaceTemplate(std::unique_ptr<Report::Template> tmpl)
{
    m_template = std::move(tmpl);
}

void TfrReport::LoadFromFile(const QString &fileName)
{
    if (!fileName.endsWith(QLatin1String(".lrf"), Qt::CaseInsensitive)) {
        throw EReportError(QStringLiteral("Cannot load \"%1\": only report templates (.lrf) can be loaded.")
                               .arg(fileName));
    }
    Report::InputFile input(fileName);
    switch (input.status()) {
    case Report::InputFile::Status::Open:
        break;
    case Report::InputFile::Status::Missing:
        // Nothing to load, nothing to say; the name is still the one asked for.
        m_fileName = fileName;
        return;
    case Report::InputFile::Status::NotAFile:
        throw EReportError(QStringLiteral("Cannot load \"%1\": it is %2, and only a regular file can be a report template.")
                               .arg(fileName, input.notAFileReason()));
    case Report::InputFile::Status::CannotOpen:
        throw EReportError(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, input.errorString()));
    }
    QFile &file = input.file();
    if (file.size() > MaxTemplateBytes)
        throw tooLarge(fileName);
    const QByteArray xml = input.readAtMost(MaxTemplateBytes);
    if (file.error() != QFileDevice::NoError)
        throw EReportError(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, file.errorString()));
    // A file that claims less than it holds is stopped one byte past the limit.
    if (xml.size() > MaxTemplateBytes)
        throw tooLarge(fileName);

    Report::TemplateReadResult result = Report::readTemplate(xml);
    using Status = Report::TemplateReadResult::Status;
    switch (result.status) {
    case Status::NotWellFormed:
        throw EReportError(QStringLiteral("%1: %2").arg(QFileInfo(fileName).fileName(), result.message));
    case Status::WrongRoot:
        throw EReportError(QStringLiteral("XML file has wrong root element name"));
    case Status::TooNew:
        m_diagnostic = result.message;
        tellUser(refusal(fileName, result.message));
        break;
    case Status::BadPages: {
        // Left with one empty page of the default paper, as the box says the file's
        // pages could not be taken.
        m_diagnostic = result.message;
        if (!result.title.isEmpty())
            Title = result.title;
        auto empty = std::make_unique<Report::Template>();
        Report::TemplatePage page;
        page.paper = Report::A4Paper;
        page.margins = QMargins(1000, 1000, 1000, 1000);
        empty->pages.push_back(std::move(page));
        replaceTemplate(std::move(empty));
        tellUser(refusal(fileName, result.message));
        break;
    }
    case Status::Ok:
        m_diagnostic.clear();
        if (!result.title.isEmpty())
            Title = result.title;
        replaceTemplate(std::move(result.tmpl));
        break;
    }
    m_fileName = fileName;
}

TfrReport::Outcome TfrReport::PrepareReport(const std::function<bool(int pageNumber)> &progress)
{
    // Pages still held elsewhere (a preview, a caller's copy) are left as they are;
    // otherwise the last preparation's memory is filled again.
    if (m_pages.use_count() > 1)
        m_pages = std::make_shared<Report::PreparedReport>();
    else
        m_pages->reset();
    if (!m_template || m_template->pages.empty())
        return Outcome::Finished;

    Report::PreparationInput input;
    input.owner = parent();
    input.reportDataSet = Dataset;
    input.title = Title;
    input.ignoreUnknownNames = Options.testAnyFlags(TfrReportOptions(roIgnoreFieldNotFound | roIgnoreSymbolNotFound));
    input.now = QDateTime::currentDateTime();
    input.progress = progress;
    Report::PreparationResult result;
    try {
        result = Report::prepare(*m_template, input, *m_pages);
    } catch (...) {
        m_pages->clear();
        throw;
    }
    if (result.outcome == Outcome::Refused) {
        m_pages->clear();
        throw EReportError(result.reason);
    }
    if (result.outcome == Outcome::Failed) {
        m_pages->clear();
        QStringList parts{QStringLiteral("An error occured during calculating")};
        parts += result.failedObjectLines;
        parts += QStringLiteral("Report: ") + objectName();
        parts += QStringLiteral("Band:");
        tellUser(parts.join(u'\r'));
        return result.outcome;
    }
    m_pages->setCutShort(result.outcome == Outcome::Cancelled);
    return result.outcome;
}
