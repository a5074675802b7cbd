#pragma once

#include "app/invoicecomponents.h"
#include "memorydataset.h"

#include <QList>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

// The invoice window as the report and its windows see it, for their tests: the window's
// own components, named, owned and linked as InvoiceComponents sets them up, with the
// query's rows in memory instead of a database. The rows (a MemoryDataSet) take the
// query's name and its place in every link, so a template finds them as it finds the
// query; the query itself stays closed under another name. Unlike the query, the rows
// can leave out the text bytes the data layer offers, so that a test can prepare a
// report both ways. Tests that need the data layer itself use LoadedInvoiceComponents.
class InvoiceWindow
{
public:
    // Makes the rows, as a child of the window.
    using MakeRows = std::function<MemoryDataSet *(QObject *window)>;

    explicit InvoiceWindow(const MakeRows &makeRows)
        : SQLQuery1(makeRows(&owner))
    {
        components.SQLQuery1.setObjectName(QStringLiteral("SQLQuery1 (closed, rows in memory instead)"));
        SQLQuery1->setObjectName(QStringLiteral("SQLQuery1"));
        components.Datasource1.DataSet = SQLQuery1;
        components.frDBDataSet1.DataSet = SQLQuery1;
        // A control of the window, which a template may name by mistake.
        auto *button = new QObject(&owner);
        button->setObjectName(QStringLiteral("Button1"));
    }

    // Rows `rows`, each a postal code, a place name and an amount.
    explicit InvoiceWindow(const QList<QVariantList> &rows)
        : InvoiceWindow([rows](QObject *window) {
            return new MemoryDataSet(window, QStringLiteral("SQLQuery1"),
                                     {QStringLiteral("pcode"), QStringLiteral("name"), QStringLiteral("amount")},
                                     rows);
        })
    {
    }

    // `rowCount` rows: row i has the code 100 + i, the place "Staður i" and the amount 100.5 + i.
    explicit InvoiceWindow(int rowCount) : InvoiceWindow(numberedRows(rowCount)) {}

    // Rows whose postal codes are `codes`, in that order (an empty one is null), all of
    // the place "Staður" and the amount 1.
    explicit InvoiceWindow(const QStringList &codes) : InvoiceWindow(codeRows(codes)) {}

    static QList<QVariantList> numberedRows(int rowCount)
    {
        QList<QVariantList> rows;
        for (int i = 0; i < rowCount; ++i)
            rows.append(QVariantList{qint64(100 + i), QStringLiteral("Staður %1").arg(i), 100.5 + i});
        return rows;
    }

    static QList<QVariantList> codeRows(const QStringList &codes)
    {
        QList<QVariantList> rows;
        for (const QString &code : codes)
            rows.append(QVariantList{code.isEmpty() ? QVariant() : QVariant(code), QStringLiteral("Staður"), 1.0});
        return rows;
    }

    // The window: every component's owner, where templates look components up by name,
    // and the parent of the windows the report opens.
    QWidget owner;
    InvoiceComponents components{&owner};
    MemoryDataSet *const SQLQuery1;   // the rows, in the query's place
    TfrDBDataSet *const frDBDataSet1 = &components.frDBDataSet1;
    TfrReport *const frReport1 = &components.frReport1;
};
