#pragma once

#include <QString>

class TfrReport;

// Shows a report as the invoice view's button does: prepares it (with the progress
// window when its ShowProgress is set), then shows the pages in a modal preview with
// the report's PreviewButtons and InitialZoom. A cancelled preparation shows the pages
// prepared until then; no preview when there are none or a calculation error was
// shown. Other failures of preparation reach the caller, with the progress window
// closed.
void ShowReport(TfrReport &report);

// The box a report's messages are shown in (TfrReport::errorBox): no icon, one OK
// button, titled with the application's name, each "\r" a line break.
void showReportMessage(const QString &text);
