#include "TimeStampFile.h"

#include "RegularFile.h"
#include "ValueConversion.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

namespace orvolyt::detail {
namespace {

// Qt's size type: int in Qt 5, qsizetype in Qt 6.
using Size = decltype(QByteArray().size());

// Whether `bytes` hold the "\r\n" that ends the first non-empty line; if so,
// they are cut right after it. Searches from `from`, where the last read
// began, less one byte: the "\r" of a pair split between two reads.
bool endsFirstLine(QByteArray& bytes, Size from, Size& lineStart)
{
    for (Size end = bytes.indexOf("\r\n", std::max(lineStart, from - 1)); end >= 0;
         end = bytes.indexOf("\r\n", lineStart)) {
        // Decoded on its own, a line reads as in the whole text, except that a
        // byte order mark after the first line reads as empty, not as U+FEFF:
        // reading on then costs nothing but reading.
        if (end > lineStart && !DecodeUtf8(bytes.mid(lineStart, end - lineStart)).isEmpty()) {
            bytes.truncate(end + 2);
            return true;
        }
        lineStart = end + 2;
    }
    return false;
}

// The bytes that decide the answer: up to the first NUL, the end of the first
// non-empty line, the end of the file or the read limit, whichever comes first.
QByteArray decidingBytes(RegularFile& file)
{
    QByteArray bytes;
    Size lineStart = 0;
    while (bytes.size() < kTimeStampReadLimit) {
        const Size before = bytes.size();
        const Size wanted = std::min<Size>(kTimeStampChunk, kTimeStampReadLimit - before);
        bytes.resize(before + wanted);
        const qint64 got = file.read(bytes.data() + before, static_cast<int>(wanted));
        bytes.resize(before + static_cast<Size>(got));
        if (got == 0)
            break;
        const Size nul = bytes.indexOf('\0', before);
        if (nul >= 0) {
            bytes.truncate(nul);
            break;
        }
        if (endsFirstLine(bytes, before, lineStart))
            break;
        // Undecided after the first piece: room for the rest at once, so that
        // growing the buffer does not leave copies of it behind.
        if (before == 0)
            bytes.reserve(static_cast<Size>(std::clamp<qint64>(file.size(), 0, kTimeStampReadLimit)));
    }
    return bytes;
}

// The first line that is not empty, lines ending in "\r\n" exactly; null when there is none.
QString firstNonEmptyLine(QString text)
{
    const QString lineEnd = QStringLiteral("\r\n");
    for (Size start = 0; start < text.size();) {
        Size end = text.indexOf(lineEnd, start);
        if (end < 0)
            end = text.size();
        if (end > start) {
            // Cut in place: a copy of a line as long as the read limit would double the memory.
            text.truncate(end);
            text.remove(0, start);
            return text;
        }
        start = end + lineEnd.size();
    }
    return QString();
}

} // namespace

std::optional<QString> ReadFirstTimeStampLine(const QString& path)
{
    QByteArray bytes;
    {
        RegularFile file(path);
        if (!file.isOpen())
            return std::nullopt;
        bytes = decidingBytes(file);
    }
    QString text = DecodeUtf8(bytes);
    bytes = QByteArray();
    return firstNonEmptyLine(std::move(text));
}

} // namespace orvolyt::detail
