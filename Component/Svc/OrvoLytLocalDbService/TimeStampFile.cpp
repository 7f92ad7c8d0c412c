#include "TimeStampFile.h"

#include "ValueConversion.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvolyt::detail {
namespace {

#ifdef Q_OS_UNIX

// Opened without blocking, so that a FIFO without a writer cannot hold the
// call in open(); the type is taken from the descriptor, so a FIFO or device
// swapped in after the existence test is refused as well. The path's type is
// tested first all the same: opening a device can act on it (a tape rewinds,
// a watchdog starts), which only such a swap can still bring about.
class RegularFile
{
public:
    explicit RegularFile(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat status = {};
        if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            return;
        do {
            m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            return;
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            close();
            return;
        }
        m_size = status.st_size;
        // A regular file ignores the flag on most file systems, not on all.
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            close();
    }
    ~RegularFile() { close(); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // The size when it was opened; the file may have grown or shrunk since.
    qint64 size() const { return m_size; }

    // Up to `size` bytes; 0 at the end and, as for QIODevice::readAll, on an error.
    qint64 read(char* data, int size)
    {
        ssize_t got = 0;
        do {
            got = ::read(m_fd, data, static_cast<std::size_t>(size));
        } while (got < 0 && errno == EINTR);
        return got < 0 ? 0 : got;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

#else

class RegularFile
{
public:
    explicit RegularFile(const QString& path)
        : m_file(path)
    {
        (void)m_file.open(QIODevice::ReadOnly);
    }

    bool isOpen() const { return m_file.isOpen(); }

    qint64 size() const { return m_file.size(); }

    qint64 read(char* data, int size) { return std::max<qint64>(m_file.read(data, size), 0); }

    void close() { m_file.close(); }

private:
    QFile m_file;
};

#endif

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
