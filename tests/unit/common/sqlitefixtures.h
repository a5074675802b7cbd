#pragma once

// Database files for the tests, written through the engine's C interface, linked directly:
// that keeps the code under test (which loads the engine at run time) out of the
// fixture's way. A test that includes this links SQLite::SQLite3.

#include <QByteArray>
#include <QString>
#include <QTest>

#include <sqlite3.h>

// Runs `sql` on the database at `path`, creating the file when it is missing.
inline void writeDatabase(const QString &path, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    QVERIFY(sqlite3_open_v2(path.toUtf8().constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            == SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    const QByteArray message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, message.constData());
}
