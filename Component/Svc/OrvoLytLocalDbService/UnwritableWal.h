#pragma once

#include <QByteArray>
#include <QString>

namespace orvolyt::detail {

// Whether the database at `databasePath` is in WAL mode, the reader cannot
// write it or its folder, and its -wal holds no frame (absent, or no longer
// than its header). The file alone then holds every change, and SQLite could
// read it only by creating a -wal and a -shm: where it cannot create them it
// refuses the file, and where it can it leaves them behind.
// Asked on every read, so the names are made once per file.
struct NativeNames
{
    QByteArray file;
    QByteArray folder;
};
bool IsUnwritableWalWithEmptyLog(const QString& databasePath, const NativeNames& names);

// The platform's own calls, in UnwritableWalPosix.cpp or UnwritableWalWindows.cpp:
// the names of the database file and its folder as the platform takes them,
// and whether this process may write a file, or a folder's entries.
NativeNames NativeNamesOf(const QString& databasePath);
bool Writable(const QByteArray& nativeName);

} // namespace orvolyt::detail
