#pragma once

// SQLite's own functions, called on the connection Qt's driver opened.
//
// They must come from the very copy of SQLite that the driver uses: a Qt build
// may bundle SQLite inside its plugin, and calling another copy on that copy's
// handle is undefined behaviour. So the library links no SQLite; the functions
// are looked up at run time in the driver's own shared object, and where that
// cannot be done with certainty the readers use QSqlQuery instead.

#include <cstdint>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_file;
struct sqlite3_stmt;

namespace orvolyt::detail {

// The few constants of SQLite's stable interface that the readers use.
namespace sqlite {
inline constexpr int kOk = 0;
inline constexpr int kError = 1;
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
// Primary result code of a possibly extended one (Qt turns extended codes on).
inline constexpr int Primary(int code)
{
    return code & 0xff;
}
} // namespace sqlite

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

// SQLite's functions and handle for an open connection of Qt's SQLite driver.
struct NativeConnection
{
    const SqliteApi* api = nullptr;
    sqlite3* handle = nullptr;

    explicit operator bool() const { return api && handle; }
};

// The native connection behind `db`; empty (so QSqlQuery must serve) when the
// driver's handle is no sqlite3*, its shared object or one of the functions
// cannot be found, or the process resolves a function to another copy.
NativeConnection NativeConnectionOf(const QSqlDatabase& db);

// Call on an open connection just before closing it. When its -wal file holds
// changes, SQLite is told not to copy them into the database as it closes
// (which it does when this is the file's last connection): a reader then
// rewrites no database file, and the -wal and -shm stay for their writer. An
// empty -wal is left to SQLite, which removes it and the -shm it created as
// the last connection closes, leaving the folder as it was. Where SQLite's
// functions cannot be had, SQLite closes as it always does.
void KeepWalOnClose(const QSqlDatabase& db);

} // namespace orvolyt::detail
