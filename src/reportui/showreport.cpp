#include "reportui/showreport.h"

#include "appkit/dialogs.h"
#include "report/frreport.h"
#include "report/preparedreport.h"
#include "reportui/previewform.h"
#include "reportui/progressform.h"

#include <QApplication>
#include <QWidget>

#include <optional>

namespace {

QWidget *windowOf(QObject *owner)
{
    if (auto *widget = qobject_cast<QWidget *>(owner))
        return widget->window();
    return QApplication::activeWindow();
}

} // namespace

void ShowReport(TfrReport &report)
{
    QWidget *parent = windowOf(report.parent());
    TfrReport::Outcome outcome;
    {
        // Closed on every way out of this block, an exception from preparation included:
        // the application shows that exception in its error box, and a modal progress
        // window left standing would keep the user from it.
        std::optional<TfrProgressForm> progress;
        std::function<bool(int)> onProgress;
        if (report.ShowProgress) {
            progress.emplace(report.Title, parent);
            progress->start();
            onProgress = [&progress](int page) { return progress->step(page); };
        }
        outcome = report.PrepareReport(onProgress);
    }
    // A calculation error has been shown; a cancelled preparation shows what it made.
    if (outcome == TfrReport::Outcome::Failed || report.PreparedPages()->pageCount() == 0)
        return;
    TfrPreviewForm preview(report.PreparedPages(), report.Title, parent, report.PreviewButtons,
                           report.InitialZoom);
    preview.exec();
}

void showReportMessage(const QString &text)
{
    // Titled as the application object's boxes are: it sets the application name.
    showBox(text, {.icon = QMessageBox::NoIcon, .title = QGuiApplication::applicationDisplayName()}, nullptr);
}
