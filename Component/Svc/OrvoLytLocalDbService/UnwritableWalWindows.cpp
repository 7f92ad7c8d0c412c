#include "UnwritableWal.h"

#include <QFileInfo>

namespace orvolyt::detail {

NativeNames NativeNamesOf(const QString& databasePath)
{
    const QByteArray file = databasePath.toUtf8();
    return {file, file.left(file.lastIndexOf('/'))};
}

// A folder's read-only attribute does not stop Windows from creating files in
// it, so only a file's attribute says no here.
bool Writable(const QByteArray& nativeName)
{
    const QFileInfo info(QString::fromUtf8(nativeName));
    return info.isDir() || info.isWritable();
}

} // namespace orvolyt::detail
