#pragma once

#include <QIcon>

// The preview's toolbar icons that say what they do, drawn here rather than taken from
// the style (whose arrows stood for zoom as well as paging, and whose blank page stood
// for both Print and Export PDF). Drawn in a few sizes, sharp on any screen.
namespace Report {

enum class PreviewIcon { ZoomIn, ZoomOut, Print, Pdf };

QIcon previewIcon(PreviewIcon icon);

} // namespace Report
