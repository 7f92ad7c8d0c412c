#pragma once

// SQLite's own functions, called on the connection Qt's driver opened.
//
// They must come from the very copy of SQLite that the driver uses: a Qt build
// may bundle SQLite inside its plugin, and calling another copy on that copy's
// handle is undefined behaviour. So the library links no SQLite; the functions
// are looked up at run time in the driver's own shared object, and where that
// cannot be done with certainty the readers use QSqlQuery instead.

#include "SqliteApiLoader.h"

class QSqlDatabase;

namespace orvolyt::detail {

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
