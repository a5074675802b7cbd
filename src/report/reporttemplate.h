#pragma once

#include "report/expression.h"
#include "report/style.h"

#include <QImage>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// A report template as read from its file: pages of bands of objects, with every
// expression already parsed. Geometry is in layout units (1/100 mm), like the prepared
// pages it turns into.
namespace Report {

// The template format number this engine reads; a template declaring more is too new.
// Band kinds (BandKinds below) and functions (expression.h) say which format brings them.
constexpr int TemplateFormat = 28;
// The first format that may hold groups; a template of an older format holding one was
// written by hand for an engine that would refuse it, and is refused here too.
constexpr int GroupsFormat = 26;
// The first format whose texts may total the rows of their page, or of every page so far.
constexpr int PageTotalsFormat = 27;
// The first format that may hold a page's own footer for its last page, and conditions
// on bands and objects.
constexpr int LastPageFooterFormat = 28;
constexpr int ConditionsFormat = 28;

// A4 upright, in layout units: the paper of a page whose template names none.
inline constexpr QSize A4Paper(210 * UnitsPerMm, 297 * UnitsPerMm);

enum class BandType : std::uint8_t {
    ReportTitle, PageHeader, ColumnHeader, MasterHeader, MasterData, MasterFooter, PageFooter, ReportSummary,
    LastPageFooter,             // on the last page of its page, in place of the page footer
    GroupHeader, GroupFooter,   // only inside a group
};

// Which totals of the page and so far (TotalsOf) a band's texts may print: the page's are
// known at its foot, those so far at its head (the pages before) and at its foot.
enum class PageTotals : std::uint8_t { None, Running, PageAndRunning };

// Where a band prints: in the body of the page, where it may break to a new page, or in
// the page's own frame, which starts or ends the page and never breaks: at the top of
// every page, at the top of every page while the data's rows print (and in the body
// before the first row), at the foot of every page, or at the foot of the last page in
// place of the page footer (which, with no room there, breaks to a page of its own).
enum class Placement : std::uint8_t { Body, PageTop, PageTopInData, PageFoot, LastPageFoot };

// What each kind of band is to the reader, binding and preparation; one row per
// BandType, in its order. A new kind is a row here (the order of preparation's band
// sequence, preparation.cpp, says when it prints).
struct BandTraits
{
    const char *name;           // the value of <band type="…">
    BandType type;
    bool inGroup;               // only inside a <group>; a page holds the others, one of each
    bool seesRows;              // bare names read the fields of the page's data rows
    bool rowless;               // prints after its rows with none current: a bare field is refused
    bool printsTotals;          // may print totals of its rows (the page's data, or its group's)
    PageTotals pageTotals;
    Placement placement;
    int since;                  // the first template format that may hold it
};

inline constexpr BandTraits BandKinds[] = {
    {"report-title", BandType::ReportTitle, false, false, false, false, PageTotals::None, Placement::Body, FirstFormat},
    {"page-header", BandType::PageHeader, false, false, false, false, PageTotals::Running, Placement::PageTop, FirstFormat},
    {"column-header", BandType::ColumnHeader, false, false, false, false, PageTotals::None, Placement::PageTopInData, FirstFormat},
    {"master-header", BandType::MasterHeader, false, false, false, false, PageTotals::None, Placement::Body, FirstFormat},
    {"master-data", BandType::MasterData, false, true, false, false, PageTotals::None, Placement::Body, FirstFormat},
    {"master-footer", BandType::MasterFooter, false, true, false, true, PageTotals::None, Placement::Body, FirstFormat},
    {"page-footer", BandType::PageFooter, false, false, false, false, PageTotals::PageAndRunning, Placement::PageFoot, FirstFormat},
    {"report-summary", BandType::ReportSummary, false, false, false, true, PageTotals::None, Placement::Body, FirstFormat},
    {"last-page-footer", BandType::LastPageFooter, false, false, false, false, PageTotals::PageAndRunning,
     Placement::LastPageFoot, LastPageFooterFormat},
    {"group-header", BandType::GroupHeader, true, true, false, true, PageTotals::None, Placement::Body, FirstFormat},
    {"group-footer", BandType::GroupFooter, true, false, true, true, PageTotals::None, Placement::Body, FirstFormat},
};

constexpr const BandTraits &bandTraits(BandType type) { return BandKinds[std::size_t(type)]; }

namespace detail {
constexpr bool bandKindsInOrder()
{
    bool groupBandsSeen = false;
    for (std::size_t i = 0; i < std::size(BandKinds); ++i) {
        if (std::size_t(BandKinds[i].type) != i || (groupBandsSeen && !BandKinds[i].inGroup))
            return false;
        groupBandsSeen = groupBandsSeen || BandKinds[i].inGroup;
    }
    return true;
}
constexpr int pageBandKinds()
{
    int count = 0;
    for (const BandTraits &kind : BandKinds)
        count += kind.inGroup ? 0 : 1;
    return count;
}
} // namespace detail
static_assert(detail::bandKindsInOrder(), "BandKinds: one row per BandType in its order, the group bands last");

// The types a page holds directly, at most one of each; group bands come after them.
constexpr int BandTypeCount = detail::pageBandKinds();

// Whose rows the totals in a text total: those its band totals (a group's, or every row
// of the page's data), or, in a page header or footer, the rows printed on this page or
// on every page so far.
enum class TotalsOf : std::uint8_t { Band, Page, Running };

// Whether a band or an object prints: an expression worked out where it would print.
// Read when the template loads, so a condition that cannot be read is refused there.
struct Condition
{
    // As written, one line: the calculation error box shows it as it shows a text's lines.
    QStringList source;
    NodePtr expr;                // null: always printed

    explicit operator bool() const { return expr != nullptr; }
};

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
    TotalsOf totals = TotalsOf::Band;   // Text: whose rows its totals total, its condition's too
    Condition condition;
    QStringList sourceLines;     // Text: the lines as written, for the calculation error box
    std::vector<std::vector<TextPart>> lines;   // Text: parsed lines
    std::uint32_t picture = 0;   // Picture: index into Template::pictures
};

// A picture kept in a template, as its PNG or JPEG file. It is decoded the first time a
// page shows it, so that a picture in a band that never prints costs only its bytes;
// its size, from the file's header, was checked against the limits when it was read.
class TemplatePicture
{
public:
    TemplatePicture(QByteArray file, QSize size, QString place)
        : m_file(std::move(file)), m_size(size), m_place(std::move(place))
    {
    }

    QSize size() const { return m_size; }
    QString place() const { return m_place; }   // "line N, column M" in the template
    // The decoded picture, kept for later preparations; a null image when the file's
    // data cannot be decoded, with the reason in `error`.
    QImage image(QString *error) const;

private:
    QByteArray m_file;
    QSize m_size;
    QString m_place;
    mutable QImage m_image;
};

struct Band
{
    BandType type = BandType::MasterData;
    int height = 0;
    QString dataName;            // MasterData: the component that gives the rows
    Condition condition;         // false: the band is left out and takes no room
    std::vector<TemplateObject> objects;
};

// Rows of the data band that follow each other with the same key. Groups nest in the
// order the page lists them, the first outermost.
struct Group
{
    Group() = default;
    Group(Group &&) noexcept = default;
    Group &operator=(Group &&) noexcept = default;

    QString keySource;           // as written, for the calculation error box
    NodePtr key;
    bool newPage = false;        // each group starts a page
    bool keepWithFirstRow = true;   // the header never ends a page alone
    bool repeatHeader = false;   // the header again on every page the group runs on to
    std::unique_ptr<Band> header;   // either may be missing
    std::unique_ptr<Band> footer;
};

struct TemplatePage
{
    QSize paper;                 // as oriented
    QMargins margins;
    // At most one band of each type, indexed by BandType; null where the page has none.
    std::unique_ptr<Band> bands[BandTypeCount];
    std::vector<Group> groups;   // outermost first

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
    std::vector<TemplatePicture> pictures;
    int slotCount = 0;           // Name and aggregate slots handed out while parsing
};

} // namespace Report
