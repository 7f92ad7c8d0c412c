#include "SqliteApi.h"

#include "SqliteApiLoader.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <cstring>
#include <iterator>
#include <mutex>

struct sqlite3_file;

namespace orvolyt::detail {
namespace {

// Resolving costs a few microseconds, so the answer (also a refusal) is kept
// per driver type. Constant-initialised: loading the library runs nothing.
struct CachedApi
{
    const void* vtable;
    const SqliteApi* api;
};
CachedApi g_cache[4];
int g_cached = 0;

// Made on first use: a std::mutex is not constant-initialised everywhere
// (MinGW's is not), and a namespace-scope one would run code as the library loads.
std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

const SqliteApi* apiFor(const void* vtable)
{
    const std::lock_guard<std::mutex> lock(cacheMutex());
    for (int i = 0; i < g_cached; ++i) {
        if (g_cache[i].vtable == vtable)
            return g_cache[i].api;
    }
    // More driver types than that in one process is no use the readers know
    // of: QSqlQuery serves them, rather than a table resolved on every call.
    if (g_cached == static_cast<int>(std::size(g_cache)))
        return nullptr;
    const SqliteApi* api = LoadSqliteApi(vtable);
    g_cache[g_cached++] = {vtable, api};
    return api;
}

// The start of SQLite's sqlite3_file and sqlite3_io_methods, as its stable
// interface declares them (VFS modules are written against it).
struct FileMethods
{
    int version;
    int (*close)(sqlite3_file*);
    int (*read)(sqlite3_file*, void*, int, long long);
    int (*write)(sqlite3_file*, const void*, int, long long);
    int (*truncate)(sqlite3_file*, long long);
    int (*sync)(sqlite3_file*, int);
    int (*fileSize)(sqlite3_file*, long long*);
};

struct FileObject
{
    const FileMethods* methods;
};

} // namespace

NativeConnection NativeConnectionOf(const QSqlDatabase& db)
{
    const QSqlDriver* driver = db.driver();
    if (!driver)
        return {};
    const QVariant handle = driver->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return {};
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (!connection)
        return {};
    // The first word of a polymorphic object points into its class's vtable,
    // which lives in the object file that defines the driver.
    const void* vtable = *reinterpret_cast<const void* const*>(driver);
    const SqliteApi* api = apiFor(vtable);
    if (!api)
        return {};
    return {api, connection};
}

} // namespace orvolyt::detail

namespace orvolyt::detail {

void KeepWalOnClose(const QSqlDatabase& db)
{
    const NativeConnection native = NativeConnectionOf(db);
    if (!native || !native.api->file_control || !native.api->db_config)
        return;
    // In WAL mode the journal pointer is the -wal file, open from the first
    // read on. A rollback journal is open only inside a write, which a reader
    // never starts; if one were, the setting would change nothing.
    sqlite3_file* log = nullptr;
    if (native.api->file_control(native.handle, "main", sqlite::kFcntlJournalPointer, &log) != sqlite::kOk || !log)
        return;
    const FileMethods* methods = reinterpret_cast<const FileObject*>(log)->methods;
    long long size = 0;
    if (!methods || !methods->fileSize || methods->fileSize(log, &size) != sqlite::kOk || size <= 0)
        return;
    native.api->db_config(native.handle, sqlite::kDbConfigNoCheckpointOnClose, 1, static_cast<int*>(nullptr));
}

} // namespace orvolyt::detail
