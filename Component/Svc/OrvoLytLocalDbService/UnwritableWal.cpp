#include "UnwritableWal.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace orvolyt::detail {

bool IsUnwritableWalWithEmptyLog(const QString& databasePath, const NativeNames& names)
{
    if (Writable(names.file) && Writable(names.folder))
        return false;
    QFile database(databasePath);
    char header[20];
    if (!database.open(QIODevice::ReadOnly) || database.read(header, sizeof header) != sizeof header)
        return false;
    // Bytes 18 and 19 of the header are the file format's write and read
    // versions: 2 and 2 in WAL mode.
    if (std::memcmp(header, "SQLite format 3", 16) != 0 || header[18] != 2 || header[19] != 2)
        return false;
    // A -wal's frames follow its 32-byte header.
    const QFileInfo log(databasePath + QStringLiteral("-wal"));
    return !log.exists() || log.size() <= 32;
}

} // namespace orvolyt::detail
