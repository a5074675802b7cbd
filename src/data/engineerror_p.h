#pragma once

#include "data/dataerrors.h"
#include "data/sqliteapi_p.h"

#include <QObject>

// Every failure a data component raises starts with the component's name, as in
// "SQLQuery1 : no such table: postalcode", so that the person who reads it can tell which
// of a window's components failed.
inline EDatabaseError componentError(const QObject &component, const QString &text,
                                     int resultCode = 0, int extendedResultCode = 0)
{
    return EDatabaseError(component.objectName() % QStringLiteral(" : ") % text, resultCode,
                          extendedResultCode);
}

// The engine's last failure on db as the component reports it, with the engine's codes.
// `message` replaces the engine's own text where a call hands back one of its own
// (sqlite3_exec); db may be null after an open that ran out of memory, which the engine
// reports as such.
inline EDatabaseError engineError(const QObject &component, const SqliteApi &api, sqlite3 *db,
                                  const char *message = nullptr)
{
    return componentError(component, QString::fromUtf8(message ? message : api.errmsg(db)),
                          api.errcode(db), api.extended_errcode(db));
}
