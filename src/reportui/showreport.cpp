// TfrReport::ShowReport lives here rather than in the engine because it opens windows:
// the engine stays free of widgets, and its tests of preparation need no GUI.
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

void TfrReport::ShowReport()
{
    // PrepareReport discards the pages of the last showing itself, keeping their memory
    // for the new ones.
    QWidget *parent = windowOf(this->parent());
    bool prepared = false;
    {
        // Closed on every way out of this block, an exception from preparation included:
        // the application shows that exception in its error box, and a modal progress
        // window left standing would keep the user from it.
        std::optional<TfrProgressForm> progress;
        std::function<bool(int)> onProgress;
        if (ShowProgress) {
            progress.emplace(Title, parent);
            progress->start();
            onProgress = [&progress](int page) { return progress->step(page); };
        }
        prepared = PrepareReport(onProgress);
    }
    if (!prepared || EMFPages->pageCount() == 0)
        return;
    TfrPreviewForm preview(EMFPages, Title, parent);
    preview.exec();
}
