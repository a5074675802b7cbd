#pragma once

#include <QObject>

class TDataSet;

// Hands the rows of a dataset to a report; templates name it in their data bands.
class TfrDBDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TfrDBDataSet(QObject *owner = nullptr);

    TDataSet *DataSet = nullptr;
    bool OpenDataSource = true;    // open the dataset for the report when it is closed

    // Walking the rows, as preparation does. Without a dataset, or with a closed one that
    // may not be opened, there are no rows.
    void Open();
    void First();
    void Next();
    bool Eof() const;
};
