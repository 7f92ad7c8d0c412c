#pragma once

// How SqliteApi.cpp finds SQLite's functions on each platform. The build picks
// one source file per platform: SqliteApiPosix.cpp (the dynamic linker's view,
// dladdr/dlsym), SqliteApiWindows.cpp (the driver's PE import table) or
// SqliteApiNone.cpp (nothing found, so QSqlQuery serves).

#include "SqliteApi.h"

#include <type_traits>

namespace orvolyt::detail {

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
