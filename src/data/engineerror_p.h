#pragma once

#include "data/dataerrors.h"
#include "data/sqliteapi_p.h"

#include <QObject>

// A failure that a component finds itself, named after the component, as in
// "DBConnection : unable to open database file": the engine's text alone would not say
// which of a window's components was wired or opened wrongly.
inline EDatabaseError componentError(const QObject &component, const QString &text,
                                     int resultCode = 0, int extendedResultCode = 0)
{
    return EDatabaseError(component.objectName() % QStringLiteral(" : ") % text, resultCode,
                          extendedResultCode);
}

// The engine's last failure on db, its message as the engine gives it and its codes.
// This is the form of everything the statement and the transaction run into ("no such
// column: name", "database is locked"): the message already says what is wrong with the
// file, and it reaches the person in the error box as it is. `message` replaces the
// engine's own text where a call hands back one of its own (sqlite3_exec); db may be null
// after an open that ran out of memory, which the engine reports as such.
inline EDatabaseError engineError(const SqliteApi &api, sqlite3 *db, const char *message = nullptr)
{
    return EDatabaseError(QString::fromUtf8(message ? message : api.errmsg(db)), api.errcode(db),
                          api.extended_errcode(db));
}

// The connection's own failures, opening and closing the file, name the connection in
// front of the engine's message: "unable to open database file" alone does not say whose.
inline EDatabaseError connectionError(const QObject &connection, const SqliteApi &api, sqlite3 *db)
{
    const EDatabaseError engine = engineError(api, db);
    return componentError(connection, engine.message(), engine.resultCode(),
                          engine.extendedResultCode());
}
