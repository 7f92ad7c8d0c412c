#pragma once

#include <QString>

namespace orvolyt::detail {

// Whether the database at `databasePath` is in WAL mode, the reader cannot
// write it or its folder, and its -wal holds no frame (absent, or no longer
// than its header). The file alone then holds every change, and SQLite could
// read it only by creating a -wal and a -shm: where it cannot create them it
// refuses the file, and where it can it leaves them behind.
bool IsUnwritableWalWithEmptyLog(const QString& databasePath);

} // namespace orvolyt::detail
