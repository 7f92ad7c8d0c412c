#include "UnwritableWal.h"

#include <QFile>

#include <unistd.h>

namespace orvolyt::detail {

NativeNames NativeNamesOf(const QString& databasePath)
{
    const QByteArray file = QFile::encodeName(databasePath);
    return {file, file.left(file.lastIndexOf('/'))};
}

bool Writable(const QByteArray& nativeName)
{
    return ::access(nativeName.constData(), W_OK) == 0;
}

} // namespace orvolyt::detail
