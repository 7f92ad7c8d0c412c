/*
 * Reads the start of a file through platform::HeadFile, which opens it and sets `error` on
 * failure.
 */
#include "ProjectFiles.h"

namespace orvolyt::tool {

std::optional<QByteArray> ReadHead(const QString& path, qint64 limit, QString& error)
{
    platform::HeadFile file(path, error);
    if (!file.isOpen())
        return std::nullopt;
    QByteArray head;
    head.resize(static_cast<int>(limit));
    qint64 got = 0;
    while (got < limit) {
        const qint64 n = file.read(head.data() + got, limit - got, error);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    // A 40-byte file read with a limit of 100 leaves 40 bytes.
    head.truncate(static_cast<int>(got));
    return head;
}

} // namespace orvolyt::tool
