/*
 * Answers what lies at a path, reads a file's bytes, and asks which locks other processes hold on
 * a database, through plain POSIX calls and without writing anything. A path is encoded with
 * QFile::encodeName before the system sees it. Opens go through openForLooking, and a local
 * Descriptor owns the result until the function ends or HeadFile takes it over. Absence and
 * failure come back as empty facts, an empty list or an error text, not as exceptions.
 */
#include "ProjectFiles.h"

#include "SqliteLockBytes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvolyt::tool {
namespace {

QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("file");
    if (S_ISDIR(mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    if (S_ISCHR(mode))
        return QStringLiteral("character device");
    if (S_ISBLK(mode))
        return QStringLiteral("block device");
    return QStringLiteral("special file");
}

// Opens without blocking (a FIFO without a writer would wait for one) and
// without making a terminal the controlling one.
int openForLooking(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Closes its descriptor at the end of the scope, so early returns need no cleanup. Copying is
// deleted because two owners would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind, which the destructor skips; the caller must close what it gets.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The process holding a lock on [start, start+length) that a lock of
// `type` would meet, or 0 when none does. Asked, not taken: F_GETLK never
// waits or locks.
pid_t holder(int fd, short type, off_t start, off_t length)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    // When the range is free, F_GETLK changes l_type to F_UNLCK; otherwise it fills in the lock
    // that is in the way. A failed fcntl also counts as no lock.
    if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return 0;
    // Open file description locks name no process; the lock is there all the same.
    return lock.l_pid > 0 ? lock.l_pid : -1;
}

bool conflicts(int fd, short type, off_t start, off_t length)
{
    return holder(fd, type, start, length) != 0;
}

} // namespace

// Follows symbolic links, since it uses stat. Only ENOENT and ENOTDIR count as absence; after
// another error, such as EACCES on a parent folder, the path is reported as existing with the kind
// "unknown" and the reason in error.
PathFacts LookAt(const QString& path)
{
    PathFacts facts;
    if (path.isEmpty() || path.contains(QChar::Null))
        return facts;
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            facts.exists = true;
            facts.kind = QStringLiteral("unknown");
            facts.error = platform::ErrorText(errno);
        }
        return facts;
    }
    facts.exists = true;
    facts.kind = kindOf(info.st_mode);
    facts.size = static_cast<qint64>(info.st_size);
    return facts;
}

platform::HeadFile::HeadFile(const QString& path, QString& error)
{
    Descriptor fd(openForLooking(path));
    if (fd.get() < 0) {
        error = ErrorText(errno);
        return;
    }
    // Asks the open descriptor rather than the path, so the object checked is the one read later,
    // even if the name is replaced meanwhile.
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0) {
        error = ErrorText(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("a %1, not a file").arg(kindOf(info.st_mode));
        return;
    }
    // Reached only for a regular file. The destructor closes it from here on; on the returns
    // above, Descriptor already has.
    m_native = fd.release();
}

platform::HeadFile::~HeadFile()
{
    if (isOpen())
        ::close(static_cast<int>(m_native));
}

// Returns the number of bytes read, which may be less than size, 0 at the end of the file, or -1
// with error set. A read interrupted by a signal is started again.
qint64 platform::HeadFile::read(char* data, qint64 size, QString& error)
{
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_native), data, static_cast<std::size_t>(size));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = ErrorText(errno);
            return -1;
        }
    }
}

// F_GETLK leaves out the calling process's own locks, so only other processes show up. Closing a
// descriptor drops every POSIX lock this process has on that file, so don't call this while a
// connection in this process relies on such locks.
LockFacts ProbeLocks(const QString& databasePath, bool wal)
{
    LockFacts facts;
    {
        const Descriptor fd(openForLooking(databasePath));
        if (fd.get() >= 0) {
            // Asking for a read lock meets only write locks, so readers in the shared range don't
            // look like a writer.
            const pid_t exclusive = holder(fd.get(), F_RDLCK, sqlite_lock::kSharedFirst, sqlite_lock::kSharedSize);
            const pid_t pending = holder(fd.get(), F_RDLCK, sqlite_lock::kPendingByte, 1);
            const pid_t reserved = holder(fd.get(), F_RDLCK, sqlite_lock::kReservedByte, 1);
            facts.exclusive = exclusive != 0;
            facts.pending = pending != 0;
            facts.reserved = reserved != 0;
            // The first known process wins, in the order exclusive, pending, reserved. A holder of
            // -1 sets its flag but gives no number.
            for (const pid_t pid : {exclusive, pending, reserved}) {
                if (pid > 0 && facts.writerPid == 0)
                    facts.writerPid = static_cast<long>(pid);
            }
            // A write lock would meet any lock, including the exclusive one, so readers are looked
            // for only when no writer holds the range.
            facts.readers =
                !facts.exclusive && conflicts(fd.get(), F_WRLCK, sqlite_lock::kSharedFirst, sqlite_lock::kSharedSize);
        }
    }
    if (wal && LookAt(databasePath + QStringLiteral("-shm")).isFile()) {
        const Descriptor fd(openForLooking(databasePath + QStringLiteral("-shm")));
        if (fd.get() >= 0) {
            const pid_t walWriter = holder(fd.get(), F_RDLCK, sqlite_lock::kShmWriteLock, 1);
            facts.walWriter = walWriter != 0;
            if (walWriter > 0 && facts.writerPid == 0)
                facts.writerPid = static_cast<long>(walWriter);
            facts.walConnections = conflicts(fd.get(), F_WRLCK, sqlite_lock::kShmDeadManSwitch, 1);
        }
    }
    return facts;
}

std::vector<FolderEntry> ListFolders(const QString& path)
{
    std::vector<FolderEntry> entries;
    const QByteArray folder = QFile::encodeName(path);
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info = {};
        // stat follows links, so a link to a folder is listed and a dangling one is skipped.
        if (::stat((folder + '/' + name).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        FolderEntry item;
        item.bytes = name;
        item.name = QFile::decodeName(name);
        // Bytes that don't survive decoding and encoding again are not text in the system's
        // encoding; item.bytes still holds the exact name.
        item.isText = QFile::encodeName(item.name) == name;
        entries.push_back(item);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        const int byName = QString::compare(a.name, b.name);
        // Different byte names can decode to the same text; comparing the bytes keeps their order
        // fixed.
        return byName != 0 ? byName < 0 : a.bytes < b.bytes;
    });
    return entries;
}

namespace platform {

QByteArray SqliteFileName(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray UriPath(const QString& path)
{
    return QFile::encodeName(path);
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace platform
} // namespace orvolyt::tool
