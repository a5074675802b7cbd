#pragma once

#include <QString>

struct SqliteApi;

// The SQLite engine, loaded at run time from the system's own shared library so that the
// program carries no copy of it. Connections share one load: the first acquire() loads
// the library and looks up its entry points by name, the last release() unloads it.
class SqliteEngine
{
public:
    // The library's file name as the operating system looks it up. Change it only while
    // no connection holds the engine (tests name a library that does not exist).
    static QString libraryName();
    static void setLibraryName(const QString &name);
    static QString defaultLibraryName();

    // Loads the library on first use; throws EInOutError when it cannot be loaded or
    // lacks an entry point. Every acquire() that returns needs one release().
    static const SqliteApi &acquire();
    static void release();

    // How many holders the engine has now: 0 means the library is not loaded.
    static int useCount();
};
