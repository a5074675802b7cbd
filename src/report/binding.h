#pragma once

// What each name in a template stands for, settled once before any row is read: which
// dataset's field, variable or built-in, which totals each page keeps, and which names
// cannot print. The layout (preparation.cpp) then only looks the answers up.

#include "base/dataset.h"
#include "report/expression.h"
#include "report/fieldread.h"
#include "report/reporttemplate.h"

#include <QFont>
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

constexpr std::uint32_t NoPicture = std::numeric_limits<std::uint32_t>::max();

// Bound…: a template's objects, bands, groups and pages as binding settles them and
// preparation walks them, with the working state of one preparation. What preparation
// produces is PreparedReport's Page and Item (preparedreport.h).
struct BoundObject
{
    const TemplateObject *object = nullptr;
    std::uint16_t style = 0;
    std::uint32_t picture = NoPicture;   // in the prepared report, once a page shows it
    std::optional<QFont> font;       // growing text only: the font in layout units
    QString problem;                 // Text: why it cannot be printed, found before any row
    const Node *field = nullptr;     // Text that is one name and nothing else, not growing
    // Text: how each [expression] of its lines, in order, reads a field's bytes, settled
    // once here rather than for every band that prints it (Binder::fieldRead).
    std::vector<FieldRead> reads;
    int totalsScope = -1;            // Text with totals of the page or so far: the scope they read
};

// An object's text on the row being printed: a field's text where its dataset keeps it,
// when field.block is set, or else a QString with the values still to come beside it.
struct BandText
{
    StoredText field;
    QString text;
    TextFills fills;
};

struct BoundBand
{
    const Band *band = nullptr;
    std::vector<BoundObject> objects;
    bool grows = false;
    int objectsBottom = 0;           // how far below the band's top its objects reach
    std::vector<BandText> texts;     // reused from row to row
    std::vector<int> heights;
};

struct AggregateUse
{
    int slot = -1;
    int scope = 0;                   // whose rows it totals: 0 the page's, 1 + g group g's
    const Node *arg = nullptr;       // null for COUNT()
    const QStringList *ownerLines = nullptr;
};

// A field's value on a row the data has moved on from: its text's bytes where the dataset
// keeps them (the block held, nothing copied), or else its value.
struct KeptField
{
    const TField *field = nullptr;
    std::shared_ptr<const char[]> block;   // null: `value` holds it
    QByteArrayView utf8;
    QVariant value;
};
using KeptRow = std::vector<KeptField>;

// A group of a page as preparation walks it: its bands, the totals its bands print, and
// whether it is open and with which key.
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
    std::string keyBytes;            // the key, when keyFromBytes: read from a field's bytes
    bool keyFromBytes = false;
    // A key that copies letters of a code: the bytes of the field up to the copy's end,
    // when those and the letter after them are ASCII. Any field that begins with them,
    // an ASCII letter after, gives the same key, which need not be read (copyOfUtf8).
    std::string keyWindow;
    bool windowKnown = false;
    Value key;                       // the key, when evaluated
    bool open = false;
    KeptRow firstRow;                // the row the group opened with, when its header repeats
    // Header texts on the prepared pages (PreparedReport's waiting texts) that wait for
    // the group's totals.
    std::vector<std::size_t> waiting;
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

// Binds the names of one preparation's template; the layout asks it what the name in
// an expression's slot stands for, and for the totals kept in the slot.
class Binder
{
public:
    Binder(const Template &tmpl, const PreparationInput &input, PreparedReport &out);

    // Opens the data of every page, which makes its fields known (to the variables too),
    // then binds every name and finds the totals each page keeps.
    void bind(std::vector<BoundPage> &pages);

    FieldRead fieldRead(const Node &node) const;
    Binding &binding(int slot) { return m_bindings[size_t(slot)]; }
    const Binding &binding(int slot) const { return m_bindings[size_t(slot)]; }
    // Scopes of totals beyond the groups': the rows printed on the page being formed,
    // and the rows printed so far.
    int pageScope() const { return m_scopeCount - 2; }
    int runningScope() const { return m_scopeCount - 1; }
    // A total's running value for the rows of one scope: 0 every row of the page's data,
    // 1 + g group g's, pageScope() and runningScope().
    Accumulator &accumulator(int slot, int scope)
    {
        Q_ASSERT(m_totalIndex[size_t(slot)] >= 0);
        return m_accumulators[size_t(m_totalIndex[size_t(slot)]) * size_t(m_scopeCount) + size_t(scope)];
    }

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
    template<typename Visit>
    static void forEachExpression(const TemplateObject &object, Visit &&visit);
    QString totalsProblem(const TemplateObject &object, bool totalsAllowed) const;
    static QString pageTotalsProblem(const TemplateObject &object, BandType type);
    QString rowlessField(const TemplateObject &object, TDataSet *rows) const;
    void collectTotals(const TemplateObject &object, std::vector<AggregateUse> &uses, int scope);
    TfrDBDataSet *dataLink(const Band &band) const;
    void openData(const TemplatePage &page, BoundPage &prepared);
    void bindPage(BoundPage &prepared);
    void bindBand(const Band &band, BoundPage &page, BoundBand &prepared, int scope);
    void bindGroup(const Group &group, BoundPage &page, BoundGroup &prepared, int scope);

    const Template &m_tmpl;
    const PreparationInput &m_input;
    PreparedReport &m_out;
    std::vector<Binding> m_bindings;
    int m_scopeCount = 3;                        // the page, the most groups a page has, page and so far
    // Texts of the page header and footer with totals of the page and so far, while their
    // page is bound: their totals are collected once the bands are.
    std::vector<const TemplateObject *> m_pageTotalTexts[2];
    std::vector<int> m_totalIndex;               // by slot: the total's number, -1 for other slots
    std::size_t m_totalCount = 0;
    std::vector<Accumulator> m_accumulators;     // by total, then scope
    std::vector<std::uint8_t> m_variableFlags;   // TotalsFlag bits of each variable
    std::vector<int> m_variableVisit;            // the page that last kept the variable's totals
    int m_visitStamp = 0;
};

} // namespace Report
