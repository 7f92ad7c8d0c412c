#pragma once

// SQLite's functions as the readers call them, and how each platform finds
// them in the copy the driver calls: LoadSqliteApi is defined once per
// platform, in SqliteApiLoaderPosix.cpp (the dynamic linker's view,
// dladdr/dlsym; where a POSIX system has no <dlfcn.h>, nothing is found and
// QSqlQuery serves) or SqliteApiLoaderWindows.cpp (the driver's PE import
// table). SqliteApi.h keeps what was found, per driver.

#include <cstdint>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace orvolyt::detail {

// The few constants of SQLite's stable interface that the readers use.
namespace sqlite {
inline constexpr int kOk = 0;
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;
inline constexpr int kInteger = 1;
inline constexpr int kFloat = 2;
inline constexpr int kText = 3;
inline constexpr int kBlob = 4;
inline constexpr int kNull = 5;
inline constexpr int kLimitVariableNumber = 9;
inline constexpr int kFcntlJournalPointer = 28;
inline constexpr int kDbConfigNoCheckpointOnClose = 1006;
} // namespace sqlite

// The functions of one copy of SQLite, each found by name.
struct SqliteApi
{
    using Destructor = void (*)(void*);

    int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    int (*bind_text)(sqlite3_stmt*, int, const char*, int, Destructor);
    int (*bind_text16)(sqlite3_stmt*, int, const void*, int, Destructor);
    int (*step)(sqlite3_stmt*);
    int (*reset)(sqlite3_stmt*);
    int (*finalize)(sqlite3_stmt*);
    int (*column_count)(sqlite3_stmt*);
    const char* (*column_name)(sqlite3_stmt*, int);
    int (*column_type)(sqlite3_stmt*, int);
    std::int64_t (*column_int64)(sqlite3_stmt*, int);
    int (*column_int)(sqlite3_stmt*, int);
    double (*column_double)(sqlite3_stmt*, int);
    const unsigned char* (*column_text)(sqlite3_stmt*, int);
    const void* (*column_text16)(sqlite3_stmt*, int);
    const void* (*column_blob)(sqlite3_stmt*, int);
    int (*column_bytes)(sqlite3_stmt*, int);
    int (*column_bytes16)(sqlite3_stmt*, int);
    int (*limit)(sqlite3*, int, int);
    int (*get_autocommit)(sqlite3*);
    // Only in builds with column metadata; null otherwise.
    int (*table_column_metadata)(sqlite3*, const char*, const char*, const char*, const char**, const char**, int*,
                                 int*, int*);
    // Null where the copy lacks them; only KeepWalOnClose uses them.
    int (*file_control)(sqlite3*, const char*, int, void*);
    int (*db_config)(sqlite3*, int, ...);
};

// The functions of the copy of SQLite that calls from the driver whose code
// holds `driverCode` (its vtable) reach; null when that copy cannot be told
// with certainty or lacks a required function. Called once per driver type,
// under a lock; the table lives as long as the process.
const SqliteApi* LoadSqliteApi(const void* driverCode);

// Fills `api` with `lookup(name)` for each of SQLite's functions that the
// readers use, stopping at the first required one that is missing; false then.
template <typename Lookup> bool FillSqliteApi(SqliteApi& api, Lookup&& lookup)
{
    bool complete = true;
    const auto find = [&](auto& function, const char* name, bool required) {
        void* address = complete ? lookup(name) : nullptr;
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
    return complete;
}

} // namespace orvolyt::detail
