#pragma once

#include "report/expression.h"
#include "report/preparedreport.h"

#include <QImage>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A report template as read from its file: pages of bands of objects, with every
// expression already parsed. Geometry is in layout units (1/100 mm), like the prepared
// pages it turns into.
namespace Report {

// The template format number this engine reads; a template declaring more is too new.
constexpr int TemplateFormat = 25;

enum class BandType : std::uint8_t {
    ReportTitle, PageHeader, ColumnHeader, MasterHeader, MasterData, MasterFooter, PageFooter, ReportSummary,
};
constexpr int BandTypeCount = 8;

struct TemplateObject
{
    enum class Kind : std::uint8_t { Text, Line, Rect, Picture };

    // Move-only (it owns parsed expressions); noexcept so that vectors move, not copy.
    TemplateObject() = default;
    TemplateObject(TemplateObject &&) noexcept = default;
    TemplateObject &operator=(TemplateObject &&) noexcept = default;

    Kind kind = Kind::Text;
    QRect rect;                  // within the band; a Line goes from its top-left by (w, h)
    Style style;
    bool grow = false;           // Text: taller when its text needs it
    QStringList sourceLines;     // Text: the lines as written, for the calculation error box
    std::vector<std::vector<TextPart>> lines;   // Text: parsed lines
    QImage picture;              // Picture
};

struct Band
{
    BandType type = BandType::MasterData;
    int height = 0;
    QString dataName;            // MasterData: the component that gives the rows
    std::vector<TemplateObject> objects;
};

struct TemplatePage
{
    QSize paper;                 // as oriented
    QMargins margins;
    // At most one band of each type, indexed by BandType; null where the page has none.
    std::unique_ptr<Band> bands[BandTypeCount];

    const Band *band(BandType type) const { return bands[int(type)].get(); }
};

struct Variable
{
    QString name;
    QString source;
    NodePtr expr;
};

struct Template
{
    int format = TemplateFormat;
    QString title;
    std::vector<Variable> variables;
    std::vector<TemplatePage> pages;
    int slotCount = 0;           // Name and aggregate slots handed out while parsing
};

} // namespace Report
