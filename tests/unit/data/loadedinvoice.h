#pragma once

#include "app/invoicecomponents.h"

#include <QStringList>

// The invoice view's components, set up and loaded as the window does it, so that each
// test runs the program's own start-up sequence and, on destruction (or when loading
// throws), its end sequence. No owner: nothing here looks the components up by name.
struct LoadedInvoice : InvoiceComponents
{
    explicit LoadedInvoice(const QString &databaseName)
        : InvoiceComponents(nullptr, databaseName)
    {
        loadComponents();
    }
};

// Each row from the current position to the end as "value | value", null as "<null>".
inline QStringList walkRows(TDataSet &dataSet)
{
    QStringList rows;
    for (; !dataSet.Eof(); dataSet.Next()) {
        QStringList values;
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            const TField *field = dataSet.Fields(i);
            values.append(field->IsNull() ? QStringLiteral("<null>") : field->DisplayText());
        }
        rows.append(values.join(QStringLiteral(" | ")));
    }
    return rows;
}
