#include "SqliteApi.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <cstring>
#include <mutex>
#include <type_traits>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#define ORVOLYT_FIND_SQLITE_BY_DLADDR 1
#endif

namespace orvolyt::detail {
namespace {

#ifdef ORVOLYT_FIND_SQLITE_BY_DLADDR

// The definition the driver's object binds `name` to: the dynamic linker looks
// in the process's global scope first, then in the object and what it loaded.
// A definition in both that differs (a bundled copy beside a global one, a
// preloaded SQLite) could be either: refused.
void* driverSymbol(void* object, const char* name, bool& refused)
{
    void* own = dlsym(object, name);
    if (!own)
        return nullptr;
    void* global = dlsym(RTLD_DEFAULT, name);
    if (global && global != own)
        refused = true;
    return own;
}

// Null when any required function is missing or refused. `vtable` lies in the
// shared object that holds the driver's code.
const SqliteApi* resolveApi(const void* vtable)
{
    Dl_info info{};
    if (dladdr(vtable, &info) == 0 || !info.dli_fname)
        return nullptr;
    void* object = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!object)
        return nullptr;
    // A driver linked into the program itself (static Qt) may use a hidden
    // copy while the program also links a shared one: nothing tells them apart.
    void* program = dlopen(nullptr, RTLD_LAZY);
    const bool inProgram = object == program;
    if (program)
        dlclose(program);

    SqliteApi api{};
    bool complete = !inProgram;
    bool refused = false;
    const auto find = [&](auto& function, const char* name, bool required) {
        void* address = complete ? driverSymbol(object, name, refused) : nullptr;
        if (!address && required)
            complete = false;
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    };
    find(api.prepare_v2, "sqlite3_prepare_v2", true);
    find(api.bind_text, "sqlite3_bind_text", true);
    find(api.bind_text16, "sqlite3_bind_text16", true);
    find(api.step, "sqlite3_step", true);
    find(api.reset, "sqlite3_reset", true);
    find(api.finalize, "sqlite3_finalize", true);
    find(api.column_count, "sqlite3_column_count", true);
    find(api.column_name, "sqlite3_column_name", true);
    find(api.column_type, "sqlite3_column_type", true);
    find(api.column_int64, "sqlite3_column_int64", true);
    find(api.column_int, "sqlite3_column_int", true);
    find(api.column_double, "sqlite3_column_double", true);
    find(api.column_text, "sqlite3_column_text", true);
    find(api.column_text16, "sqlite3_column_text16", true);
    find(api.column_blob, "sqlite3_column_blob", true);
    find(api.column_bytes, "sqlite3_column_bytes", true);
    find(api.column_bytes16, "sqlite3_column_bytes16", true);
    find(api.limit, "sqlite3_limit", true);
    find(api.get_autocommit, "sqlite3_get_autocommit", true);
    find(api.table_column_metadata, "sqlite3_table_column_metadata", false);
    find(api.file_control, "sqlite3_file_control", false);
    find(api.db_config, "sqlite3_db_config", false);
    dlclose(object);
    if (!complete || refused)
        return nullptr;
    // One table per driver type for the life of the process, like the plugin.
    return new SqliteApi(api);
}

// Resolving costs a few microseconds, so the answer (also a refusal) is kept
// per driver type. Constant-initialised: loading the library runs nothing.
std::mutex g_cacheMutex;
struct CachedApi
{
    const void* vtable;
    const SqliteApi* api;
};
CachedApi g_cache[4];
int g_cached = 0;

const SqliteApi* apiFor(const void* vtable)
{
    const std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (int i = 0; i < g_cached; ++i) {
        if (g_cache[i].vtable == vtable)
            return g_cache[i].api;
    }
    // More driver types than that in one process is no use the readers know
    // of: QSqlQuery serves them, rather than a table resolved on every call.
    if (g_cached == static_cast<int>(std::size(g_cache)))
        return nullptr;
    const SqliteApi* api = resolveApi(vtable);
    g_cache[g_cached++] = {vtable, api};
    return api;
}

#else

const SqliteApi* apiFor(const void*)
{
    return nullptr;
}

#endif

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
