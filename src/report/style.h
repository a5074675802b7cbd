#pragma once

#include <QColor>
#include <QFont>

#include <cstdint>

// How a template's object and a prepared item look, and the units both are measured in.
namespace Report {

// Geometry is in layout units of 1/100 mm, independent of any device: the renderer
// scales them onto whatever QPainter it is given.
constexpr int UnitsPerMm = 100;

// The largest text a template may ask for, in points, and the same as a pixel size in
// layout units (1 pt = 2540/72 units, rounded): 17,639. A prepared report's fonts come
// from templates, so its reader takes no larger ones; larger still, a glyph that no
// font has is drawn as a box of that size, and costs gigabytes.
inline constexpr int MaxFontPoints = 500;
inline constexpr int MaxFontPixelSize = (MaxFontPoints * 2540 * 2 + 72) / (72 * 2);
static_assert(MaxFontPixelSize == 17639);

enum FrameSide : std::uint8_t { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8 };

struct Style
{
    QFont font;
    QColor textColor = Qt::black;
    QColor fillColor;              // invalid: no fill
    QColor frameColor = Qt::black;
    std::uint8_t frameSides = 0;   // FrameSide bits; for a Line item the line itself
    std::int32_t frameWidth = 0;   // layout units; 0 is a hairline when frameSides is set
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool wordWrap = false;

    friend bool operator==(const Style &, const Style &) = default;
};

} // namespace Report
