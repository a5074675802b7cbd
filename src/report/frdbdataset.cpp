/*
 * Walks a dataset's rows for a report; First opens a closed one if allowed.
 */
#include "report/frdbdataset.h"

#include "base/dataset.h"

TfrDBDataSet::TfrDBDataSet(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("frDBDataSet1"));
}

void TfrDBDataSet::Open()
{
    if (DataSet && !DataSet->Active() && OpenDataSource)
        DataSet->Open();
}

void TfrDBDataSet::First()
{
    Open();
    if (DataSet && DataSet->Active())
        DataSet->First();
}

void TfrDBDataSet::Next()
{
    // Eof() is also true when DataSet is null, so this check guards the call below.
    if (!Eof())
        DataSet->Next();
}

bool TfrDBDataSet::Eof() const
{
    return !DataSet || !DataSet->Active() || DataSet->Eof();
}
