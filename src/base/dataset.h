#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The read side of a dataset, as the report engine and other readers see it. The data
// layer implements it over SQLite; tests implement it over a few rows in memory, so the
// report engine needs no database where none is the point.
//
// Names keep the component library's spelling (First, Next, FieldByName ...), except
// that the end-of-data test is Eof(): EOF is a macro from <cstdio>.

class TField
{
public:
    virtual ~TField() = default;

    virtual QString FieldName() const = 0;
    virtual bool IsNull() const = 0;
    // The current row's value: a null QVariant when IsNull(); text as QString, integers
    // as qint64, floating point as double, dates and times as QDate/QTime/QDateTime.
    virtual QVariant Value() const = 0;
    // The value as the user sees it: empty for null.
    virtual QString DisplayText() const = 0;
};

class TDataSet : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool Active() const = 0;
    // Opening an open dataset does nothing (the query never runs twice).
    virtual void Open() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;

    virtual int FieldCount() const = 0;
    virtual TField *Fields(int index) const = 0;
    // Field names compare without regard to ASCII letter case; nullptr when there is none.
    virtual TField *FindField(const QString &name) const = 0;
};

// Links a dataset to whatever shows it; referred to by name from report templates.
class TDatasource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    TDataSet *DataSet = nullptr;
};
