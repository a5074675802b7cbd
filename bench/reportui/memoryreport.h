#pragma once

#include "report/frdbdataset.h"
#include "report/frreport.h"

#include <QString>

class TDataSet;

// A report wired as the invoice view wires its own (frDBDataSet1 handing data's rows to
// frReport1), over rows in memory, with templateFile loaded. Owned by owner.
inline TfrReport *memoryReport(QObject *owner, TDataSet *data, const QString &templateFile)
{
    auto *link = new TfrDBDataSet(owner);
    link->setObjectName(QStringLiteral("frDBDataSet1"));
    link->DataSet = data;
    auto *report = new TfrReport(owner);
    report->setObjectName(QStringLiteral("frReport1"));
    report->Dataset = link;
    report->LoadFromFile(templateFile);
    return report;
}
