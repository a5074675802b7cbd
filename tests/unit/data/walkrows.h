#pragma once

#include "app/invoicecomponents.h"

#include <QStringList>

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
