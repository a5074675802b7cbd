#pragma once

// What each name in a template stands for, settled once before any row is read: which
// dataset's field, variable or built-in, which totals each page keeps, and which names
// cannot print. Preparation then only looks the answers up in the plan.

#include "base/dataset.h"
#include "report/expression.h"
#include "report/fieldread.h"
#include "report/reporttemplate.h"

#include <QFont>
#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <vector>

class QObject;
class TfrDBDataSet;

namespace Report {

class PreparedReport;
struct PreparationInput;

enum class Builtin : std::uint8_t { Page, TotalPages, Line, Date, Time, ReportTitle };

std::optional<Builtin> findBuiltin(const QString &name);

// What a name in an expression stands for, settled once when preparation starts.
struct Binding
{
    enum class Kind : std::uint8_t {
        Unresolved,   // a calculation error when evaluated
        Variable,
        Field,        // a field of a known dataset
        BandField,    // a field of whatever band is printing: names inside variables
        Builtin,
    };
    Kind kind = Kind::Unresolved;
    bool fieldsOnly = false;          // BandField after an unknown qualifier
    Builtin builtin = Builtin::Page;
    int variable = -1;
    TDataSet *dataSet = nullptr;      // Field; BandField: the dataset `field` was found in
    TField *field = nullptr;
    QString reason;                   // Unresolved
};

// Bound…: a template's objects, bands, groups and pages as binding settles them, before
// any row is read. Together they are the Plan, which preparation only reads: what
// changes while the rows are walked lives in the evaluator, the page writer and the
// group walker. What preparation produces is PreparedReport's Page and Item
// (preparedreport.h).
struct BoundObject
{
    const TemplateObject *object = nullptr;
    std::uint16_t style = 0;
    std::optional<QFont> font;       // growing text only: the font in layout units
    QString problem;                 // Text: why it cannot be printed, found before any row
    const Node *field = nullptr;     // Text that is one name and nothing else, not growing
    // Text: how each [expression] of its lines, in order, reads a field's bytes, settled
    // once here rather than for every band that prints it (Binder::fieldRead).
    std::vector<FieldRead> reads;
    int totalsScope = -1;            // Text with totals of the page or so far: the scope they read,
                                     // its condition's too
    QString conditionProblem;        // why its condition cannot be worked out, found before any row
};

struct BoundBand
{
    const Band *band = nullptr;
    int index = -1;                  // among all the plan's bands: where the page writer keeps its texts
    std::vector<BoundObject> objects;
    bool grows = false;
    int objectsBottom = 0;           // how far below the band's top its objects reach
    QString conditionProblem;        // why its condition cannot be worked out, found before any row
    bool objectConditions = false;   // some of its objects have a condition
};

struct AggregateUse
{
    int slot = -1;
    int scope = 0;                   // whose rows it totals: 0 the page's, 1 + g group g's
    const Node *arg = nullptr;       // null for COUNT()
    const QStringList *ownerLines = nullptr;
};

// A group of a page: its bands, the totals its bands print, and how its key is read.
struct BoundGroup
{
    const Group *group = nullptr;
    BoundBand header;
    BoundBand footer;
    std::vector<AggregateUse> aggregates;
    QString keyProblem;              // why the key cannot be evaluated, found before any row
    // A key read from a field's bytes is the same on a row with the bytes it was made
    // from, and no text is made for it.
    FieldRead keyRead;
};

struct BoundPage
{
    const TemplatePage *page = nullptr;
    BoundBand bands[BandTypeCount];
    std::vector<BoundGroup> groups;   // outermost first
    TfrDBDataSet *link = nullptr;
    TDataSet *data = nullptr;        // the link's dataset, when open
    std::vector<AggregateUse> aggregates;
    // The totals of the page and of every page so far that the page header and footer
    // print: a row adds to them once its data band has printed, on the page it printed on.
    std::vector<AggregateUse> pageAggregates;
};

// What binding settles for one preparation: every name's meaning by slot, the pages,
// and how totals are numbered. Read-only once made.
struct Plan
{
    std::vector<Binding> bindings;               // by slot
    std::vector<BoundPage> pages;
    int bandCount = 0;                           // BoundBand::index runs below it
    // Scopes of totals: every row of the page's data, each group of the page with the
    // most, the rows printed on the page being formed, and the rows printed so far.
    int scopeCount = 3;
    std::vector<int> totalIndex;                 // by slot: the total's number, -1 for other slots
    std::vector<Function> totalFunctions;        // by total's number

    int pageScope() const { return scopeCount - 2; }
    int runningScope() const { return scopeCount - 1; }
};

// Binds the names of one preparation's template into its plan.
class Binder
{
public:
    Binder(const Template &tmpl, const PreparationInput &input, PreparedReport &out);

    // Opens the data of every page, which makes its fields known (to the variables too),
    // then binds every name and finds the totals each page keeps.
    Plan bind();

private:
    void indexTotals();
    QObject *component(const QString &name) const;
    TDataSet *qualifiedDataSet(const QString &qualifier) const;
    int findVariable(const QString &name) const;
    static Binding fieldBinding(TDataSet *dataSet, const QString &name);
    Binding bindName(const Node &node, TDataSet *bandData, bool dynamic) const;
    void bindTree(const Node &node, TDataSet *bandData, bool dynamic, const BoundPage *page);
    void bindVariables();
    template<typename UseVariable, typename UseTotal>
    int scanTree(const Node &node, bool insideTotal, UseVariable &&useVariable, UseTotal &&useTotal) const;
    void findVariableTotals();
    // The expressions looked at together: a text's [expressions], or a condition.
    struct Expressions
    {
        const TemplateObject *text = nullptr;
        const Condition *condition = nullptr;
        // What the calculation error box shows when one of them fails.
        const QStringList &lines() const { return text ? text->sourceLines : condition->source; }
    };
    template<typename Visit>
    static void forEachExpression(const Expressions &of, Visit &&visit);
    QString totalsProblem(const Expressions &of, bool totalsAllowed) const;
    static QString pageTotalsProblem(const TemplateObject &object, BandType type);
    QString rowlessField(const Expressions &of, TDataSet *rows) const;
    FieldRead fieldRead(const Node &node) const;
    const Binding &binding(int slot) const { return m_plan.bindings[size_t(slot)]; }
    void collectTotals(const Expressions &of, std::vector<AggregateUse> &uses, int scope);
    QString bindExpressions(const Expressions &of, const BandTraits &traits, BoundPage &page,
                            std::vector<AggregateUse> &uses, int scope);
    QString bindPageTotals(const Expressions &of, const TemplateObject &text, BandType type, BoundPage &page);
    TfrDBDataSet *dataLink(const Band &band) const;
    void openData(const TemplatePage &page, BoundPage &prepared);
    void bindPage(BoundPage &prepared);
    void bindBand(const Band &band, BoundPage &page, BoundBand &prepared, int scope);
    void bindGroup(const Group &group, BoundPage &page, BoundGroup &prepared, int scope);

    const Template &m_tmpl;
    const PreparationInput &m_input;
    PreparedReport &m_out;
    Plan m_plan;
    // Variables by name, folded to one letter case: a template may hold many thousands,
    // and a name looked up by a walk over them all made binding quadratic.
    QHash<QString, int> m_variableIndex;
    // Texts of the page header and footer with totals of the page and so far, while their
    // page is bound: their totals are collected once the bands are.
    std::vector<Expressions> m_pageTotalTexts[2];
    std::vector<std::uint8_t> m_variableFlags;   // TotalsFlag bits of each variable
    std::vector<int> m_variableVisit;            // the page that last kept the variable's totals
    int m_visitStamp = 0;
};

} // namespace Report
