#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <memory>

// The read side of a dataset, as the report engine and other readers see it. The data
// layer implements it over SQLite; tests implement it over a few rows in memory, so the
// report engine needs no database where none is the point.
//
// Names keep the component library's spelling (First, Next, FieldByName ...), except
// that the end-of-data test is Eof(): EOF is a macro from <cstdio>.

// A text value where the dataset keeps it: bytes inside a block of memory that never
// moves and whose bytes, once written, never change. A reader that keeps a copy of the
// block's pointer may keep referring to the bytes after the dataset has moved on,
// fetched more rows or closed, instead of copying the text.
struct StoredText
{
    QByteArrayView utf8;
    // Points into the dataset: valid until it next moves, fetches or closes. Copy the
    // pointer it points to, not the pointer itself, to keep the block.
    const std::shared_ptr<const char[]> *block = nullptr;
    std::size_t blockSize = 0;   // every byte of [block, block + blockSize) stays readable
};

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
    // The current row's text where the dataset keeps it, for a text field that is not
    // null; false otherwise, and for datasets that keep no such bytes (the default). The
    // bytes are what Value() gives as a QString, as the dataset stored them: a reader
    // must check that they are valid UTF-8 before it relies on that.
    virtual bool TextBytes(StoredText &out) const
    {
        Q_UNUSED(out);
        return false;
    }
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
