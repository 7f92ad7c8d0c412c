#include "RegularFile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvolyt::detail {

// Opened without blocking, so that a FIFO without a writer cannot hold the
// call in open(); the type is taken from the descriptor, so a FIFO or device
// swapped in after the existence test is refused as well. The path's type is
// tested first all the same: opening a device can act on it (a tape rewinds,
// a watchdog starts), which only such a swap can still bring about.
RegularFile::RegularFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    m_native = fd;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close();
        return;
    }
    m_size = status.st_size;
    // A regular file ignores the flag on most file systems, not on all.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        close();
}

qint64 RegularFile::read(char* data, int size)
{
    ssize_t got = 0;
    do {
        got = ::read(static_cast<int>(m_native), data, static_cast<std::size_t>(size));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : got;
}

void RegularFile::close()
{
    if (m_native != kClosed)
        ::close(static_cast<int>(m_native));
    m_native = kClosed;
}

} // namespace orvolyt::detail
