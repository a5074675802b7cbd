/*
 * Keeps one process-wide copy of the SQLite library loaded for as long as anyone holds it. The
 * first acquire() loads the configured library and fills a table of function pointers; later calls
 * only raise the count and return the same table. Each release() lowers the count, and the one
 * that reaches zero unloads the library and destroys the table. A changed library name therefore
 * takes effect at the next first acquire().
 */
#include "data/sqliteengine.h"

#include "data/dataerrors.h"
#include "data/datathread_p.h"
#include "data/sqliteapi_p.h"

#include <QLibrary>

#include <memory>

namespace {

// Kept together because the pointers in api are valid only while library stays loaded.
struct LoadedEngine
{
    QLibrary library;
    SqliteApi api;
};

QString &configuredName()
{
    static QString name = SqliteEngine::defaultLibraryName();
    return name;
}

// One load for the whole process; the data components all run on one thread (see
// datathread_p.h), so the count needs no lock.
std::unique_ptr<LoadedEngine> s_engine;
int s_useCount = 0;

template<typename Fn>
bool resolve(QLibrary &library, Fn &slot, const char *symbol)
{
    // Fn is deduced from the table's member, so the cast takes the signature declared in the
    // SQLite header.
    slot = reinterpret_cast<Fn>(library.resolve(symbol));
    return slot != nullptr;
}

bool resolveAll(QLibrary &library, SqliteApi &api)
{
    // Stops at the first symbol not found, leaving the rest of the table null; acquire() then
    // discards the whole table.
    return resolve(library, api.open_v2, "sqlite3_open_v2")
        && resolve(library, api.close, "sqlite3_close")
        && resolve(library, api.close_v2, "sqlite3_close_v2")
        && resolve(library, api.errmsg, "sqlite3_errmsg")
        && resolve(library, api.errcode, "sqlite3_errcode")
        && resolve(library, api.extended_errcode, "sqlite3_extended_errcode")
        && resolve(library, api.exec, "sqlite3_exec")
        && resolve(library, api.free, "sqlite3_free")
        && resolve(library, api.prepare_v2, "sqlite3_prepare_v2")
        && resolve(library, api.step, "sqlite3_step")
        && resolve(library, api.finalize, "sqlite3_finalize")
        && resolve(library, api.column_count, "sqlite3_column_count")
        && resolve(library, api.column_name, "sqlite3_column_name")
        && resolve(library, api.column_decltype, "sqlite3_column_decltype")
        && resolve(library, api.column_type, "sqlite3_column_type")
        && resolve(library, api.column_bytes, "sqlite3_column_bytes")
        && resolve(library, api.column_text, "sqlite3_column_text")
        && resolve(library, api.column_blob, "sqlite3_column_blob")
        && resolve(library, api.column_int64, "sqlite3_column_int64")
        && resolve(library, api.column_double, "sqlite3_column_double")
        && resolve(library, api.column_value, "sqlite3_column_value")
        && resolve(library, api.value_type, "sqlite3_value_type")
        && resolve(library, api.value_bytes, "sqlite3_value_bytes")
        && resolve(library, api.value_text, "sqlite3_value_text");
}

[[noreturn]] void throwCannotLoad(const QString &name)
{
    throw EInOutError(QStringLiteral("Can not load SQLite client library \"%1\". Check your installation.")
                          .arg(name));
}

} // namespace

QString SqliteEngine::defaultLibraryName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("sqlite3.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libsqlite3.dylib");
#else
    return QStringLiteral("libsqlite3.so.0");
#endif
}

QString SqliteEngine::libraryName()
{
    return configuredName();
}

void SqliteEngine::setLibraryName(const QString &name)
{
    Q_ASSERT(onDataLayerThread());
    Q_ASSERT_X(s_useCount == 0, "SqliteEngine::setLibraryName", "the engine is in use");
    configuredName() = name;
}

const SqliteApi &SqliteEngine::acquire()
{
    Q_ASSERT(onDataLayerThread());
    if (s_useCount > 0) {
        ++s_useCount;
        return s_engine->api;
    }
    // Built in a local first: if loading or resolving throws, s_engine stays null and the count
    // stays 0, so the next call starts afresh.
    auto engine = std::make_unique<LoadedEngine>();
    // The bare file name: the operating system's own library search decides where the
    // engine comes from, as it would for a library the program linked against.
    engine->library.setFileName(configuredName());
    if (!engine->library.load())
        throwCannotLoad(configuredName());
    if (!resolveAll(engine->library, engine->api)) {
        // Destroying a QLibrary does not unload it, so this must be done explicitly before the
        // throw.
        engine->library.unload();
        throwCannotLoad(configuredName());
    }
    s_engine = std::move(engine);
    s_useCount = 1;
    return s_engine->api;
}

void SqliteEngine::release()
{
    Q_ASSERT(onDataLayerThread());
    Q_ASSERT(s_useCount > 0);
    // With a connection and its open query both holding the engine, the first release takes the
    // count from 2 to 1 and the other holder's pointers stay valid.
    if (--s_useCount > 0)
        return;
    // Unload comes before reset(), which destroys the QLibrary needed for it; references returned
    // by acquire() dangle from here on.
    s_engine->library.unload();
    s_engine.reset();
}

int SqliteEngine::useCount()
{
    Q_ASSERT(onDataLayerThread());
    return s_useCount;
}
