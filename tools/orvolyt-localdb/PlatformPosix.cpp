/*
 * Puts POSIX system calls behind the tool's platform functions: it looks at paths, reads the start
 * of files, asks who holds SQLite's locks, lists folders, moves bytes through the standard streams
 * and runs a pager. File probes open without blocking and close through a small owning class.
 * StartPager puts a pipe in stdout's place, so later WriteAll calls on the output stream reach the
 * pager until WaitForPager closes it. Both share the pager's process id with the signal handler.
 */
#include "Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvolyt::tool {
namespace {

int descriptor(platform::Stream stream)
{
    switch (stream) {
    case platform::Stream::Input:
        return STDIN_FILENO;
    case platform::Stream::Output:
        return STDOUT_FILENO;
    case platform::Stream::Error:
        break;
    }
    return STDERR_FILENO;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// Owns one descriptor and closes it on every way out of a scope. It may hold the -1 of a failed
// open, so callers test get() first. A copy would close the same number twice.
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

private:
    int m_fd;
};

// The process holding a lock on [start, start+length) that a lock of
// `type` would meet, or 0 when none does. Asked, not taken: F_GETLK never
// waits or locks.
pid_t holder(int fd, short type, off_t start, off_t length)
{
    struct flock lock = {};
    // F_RDLCK meets only write locks, F_WRLCK meets read locks as well; callers pick the type to
    // tell a writer from readers. POSIX locks of this process itself are not reported.
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return 0;
    // Open file description locks name no process; the lock is there all the same.
    return lock.l_pid > 0 ? lock.l_pid : -1;
}

bool conflicts(int fd, short type, off_t start, off_t length)
{
    // Compared with 0, not tested for a positive id, because a lock that names no process comes
    // back as -1.
    return holder(fd, type, start, length) != 0;
}

// SQLite's lock bytes in the database file (its Unix VFS) and in the -shm file.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;
// With the size below, this range runs from 0x40000002 to 0x400001FF, so the pending, reserved and
// shared bytes fill 512 in a row.
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;
// These two are offsets in the -shm file: a WAL writer locks the first, and open connections hold
// a shared lock on the second.
constexpr off_t kShmWriteLock = 120;
constexpr off_t kShmDeadManSwitch = 128;

} // namespace

PathFacts LookAt(const QString& path)
{
    PathFacts facts;
    // stat takes a C string, which would end at an embedded null and look at another, shorter
    // path.
    if (path.isEmpty() || path.contains(QChar::Null))
        return facts;
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // ENOENT and ENOTDIR mean nothing is there, a dangling link included. Any other failure,
        // such as EACCES on a parent folder, counts as existing with an unknown kind, so isFile()
        // is false and `error` holds the reason.
        if (errno != ENOENT && errno != ENOTDIR) {
            facts.exists = true;
            facts.kind = QStringLiteral("unknown");
            facts.error = errnoText(errno);
        }
        return facts;
    }
    facts.exists = true;
    facts.kind = kindOf(info.st_mode);
    facts.size = static_cast<qint64>(info.st_size);
    return facts;
}

std::optional<QByteArray> ReadHead(const QString& path, qint64 limit, QString& error)
{
    const Descriptor fd(openForLooking(path));
    if (fd.get() < 0) {
        error = errnoText(errno);
        return std::nullopt;
    }
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0) {
        error = errnoText(errno);
        return std::nullopt;
    }
    // Judged from the open descriptor, so a path replaced since an earlier look cannot mislead.
    // Folders and FIFOs open without an error and are turned away here.
    if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("a %1, not a file").arg(kindOf(info.st_mode));
        return std::nullopt;
    }
    QByteArray head;
    head.resize(static_cast<int>(limit));
    qint64 got = 0;
    // A read may return less than asked. With a limit of 100 and a 40-byte file, one read can give
    // 40, the next gives 0, and truncate leaves 40 bytes.
    while (got < limit) {
        const ssize_t n = ::read(fd.get(), head.data() + got, static_cast<std::size_t>(limit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errnoText(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    head.truncate(static_cast<int>(got));
    return head;
}

LockFacts ProbeLocks(const QString& databasePath, bool wal)
{
    LockFacts facts;
    {
        // Probe only while this process holds no SQLite locks on the database: closing any
        // descriptor of a file drops all POSIX locks the process has on it.
        const Descriptor fd(openForLooking(databasePath));
        if (fd.get() >= 0) {
            const pid_t exclusive = holder(fd.get(), F_RDLCK, kSharedFirst, kSharedSize);
            const pid_t pending = holder(fd.get(), F_RDLCK, kPendingByte, 1);
            const pid_t reserved = holder(fd.get(), F_RDLCK, kReservedByte, 1);
            facts.exclusive = exclusive != 0;
            facts.pending = pending != 0;
            facts.reserved = reserved != 0;
            // The first named process wins: if exclusive is -1 and pending is 4711, writerPid
            // becomes 4711. The flags above are set either way.
            for (const pid_t pid : {exclusive, pending, reserved}) {
                if (pid > 0 && facts.writerPid == 0)
                    facts.writerPid = static_cast<long>(pid);
            }
            // A write-lock probe meets an exclusive lock as well as shared ones, so it tells of
            // readers only when no exclusive lock was found.
            facts.readers = !facts.exclusive && conflicts(fd.get(), F_WRLCK, kSharedFirst, kSharedSize);
        }
    }
    if (wal && LookAt(databasePath + QStringLiteral("-shm")).isFile()) {
        const Descriptor fd(openForLooking(databasePath + QStringLiteral("-shm")));
        if (fd.get() >= 0) {
            const pid_t walWriter = holder(fd.get(), F_RDLCK, kShmWriteLock, 1);
            facts.walWriter = walWriter != 0;
            if (walWriter > 0 && facts.writerPid == 0)
                facts.writerPid = static_cast<long>(walWriter);
            facts.walConnections = conflicts(fd.get(), F_WRLCK, kShmDeadManSwitch, 1);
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
        // stat follows a link to its target, so linked folders count, while a dangling link fails
        // and is skipped.
        if (::stat((folder + '/' + name).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        FolderEntry item;
        item.bytes = name;
        item.name = QFile::decodeName(name);
        // Bytes that cannot be decoded become replacement characters, which encode differently, so
        // the round trip exposes them.
        item.isText = QFile::encodeName(item.name) == name;
        entries.push_back(item);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        const int byName = QString::compare(a.name, b.name);
        // Different undecodable names can decode to the same text; the raw bytes then settle their
        // order.
        return byName != 0 ? byName < 0 : a.bytes < b.bytes;
    });
    return entries;
}

namespace platform {

bool GuardStream(Stream stream)
{
    const int fd = descriptor(stream);
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    // The lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", stream == Stream::Input ? O_RDONLY : O_WRONLY);
    // With input and output both closed, guarding output first opens descriptor 0; dup2 puts it on
    // 1 and 0 is freed again. When `opened` is already `fd`, it has to stay open.
    if (opened >= 0 && opened != fd) {
        (void)::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

bool IsTerminal(Stream stream)
{
    return ::isatty(descriptor(stream)) == 1;
}

int WriteAll(Stream stream, const char* bytes, std::size_t size)
{
    const int fd = descriptor(stream);
    // write may take only part: of 10 bytes with 4 taken, the pointer moves by 4 and 6 remain.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Waits without a time limit instead of spinning. The result of poll is not
                // needed, since the next write reports any real error.
                pollfd p{fd, POLLOUT, 0};
                (void)::poll(&p, 1, -1);
                continue;
            }
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int ReadInput(char* buffer, std::size_t size, qint64& got)
{
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0) {
            got = n;
            return 0;
        }
        if (errno == EINTR)
            continue;
        // A non-blocking descriptor (set so by whoever shares it) has
        // no more for now, which is not the end.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            (void)::poll(&p, 1, -1);
            continue;
        }
        return errno;
    }
}

QString ErrorText(int error)
{
    return errnoText(error);
}

std::optional<QStringList> Arguments(int argc, char** argv, QString& error)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString text = QString::fromLocal8Bit(bytes);
        // In a UTF-8 locale a lone byte 0xE9 decodes to a replacement character, which encodes to
        // three other bytes, so the argument is refused.
        if (text.toLocal8Bit() != bytes) {
            QString shown;
            for (const char c : bytes) {
                const auto byte = static_cast<unsigned char>(c);
                shown += byte >= 0x20 && byte < 0x7f ? QString(QLatin1Char(c))
                                                     : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
            }
            error = QStringLiteral("argument %1 ('%2') is not valid text in this locale's encoding; give names as "
                                   "the locale writes them (e.g. UTF-8)")
                        .arg(i)
                        .arg(shown);
            return std::nullopt;
        }
        arguments << text;
    }
    return arguments;
}

QByteArray SqliteFileName(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray UriPath(const QString& path)
{
    return QFile::encodeName(path);
}

QString DefaultBaseFolderHint()
{
    return QStringLiteral("~/.local/share/OrvoLyt");
}

QString ModuleFileOf(void (*function)())
{
    Dl_info info = {};
    if (::dladdr(reinterpret_cast<void*>(function), &info) == 0 || !info.dli_fname)
        return QString();
    // Resolving links leads from a name such as libA.so.1 to the real file, whose name can carry
    // the longer version that LibraryFileVersion cuts out.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

QString LibraryFileVersion(const QString& file)
{
    const int so = file.lastIndexOf(QLatin1String(".so."));
    // Skips the four characters of ".so."; a plain "libA.so" has no match and gives an empty
    // string.
    return so < 0 ? QString() : file.mid(so + 4);
}

std::optional<OtherUser> RunningForAnotherUser()
{
    const char* sudoUser = std::getenv("SUDO_USER");
    if (::geteuid() != 0 || !sudoUser || !*sudoUser || QLatin1String(sudoUser) == QLatin1String("root"))
        return std::nullopt;
    const passwd* user = ::getpwnam(sudoUser);
    const QString name = QString::fromLocal8Bit(sudoUser);
    // Without an account entry the home is assumed under /home: "dev" gives
    // /home/dev/.local/share/OrvoLyt.
    const QString home =
        user && user->pw_dir ? QString::fromLocal8Bit(user->pw_dir) : QStringLiteral("/home/%1").arg(name);
    return OtherUser{name, home + QStringLiteral("/.local/share/OrvoLyt")};
}

namespace {

// The running pager's id, or -1 for none. It is set before the handlers that read it are
// installed.
volatile pid_t g_pager = -1;

// A signal that ends the tool while the pager runs waits for the pager
// first, so that the shell does not take the terminal back from it.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

extern "C" void waitThenEnd(int signal)
{
    ::close(STDOUT_FILENO);
    if (g_pager > 0)
        (void)::waitpid(g_pager, nullptr, 0);
    // Without the default action back in place, raise would lead into this handler again instead
    // of ending the tool.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A command line without quoting, variables or redirection is run
// directly, and only when its program is found, so that a missing pager
// costs nothing of the output; any other goes to the shell as git does.
bool needsShell(const QString& command)
{
    static const QString special = QStringLiteral("|&;<>()$`\\\"'*?[#~=%");
    for (const QChar c : command) {
        if (special.contains(c))
            return true;
    }
    return false;
}

} // namespace

bool StartPager(const QString& command)
{
    std::vector<QByteArray> storage;
    if (needsShell(command)) {
        storage = {"/bin/sh", "-c", command.toLocal8Bit()};
    } else {
        const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return false;
        // execve does not search PATH, so a bare name is resolved here: "less -R" becomes the full
        // path of less, then "-R".
        const QString program = words.first().contains(QLatin1Char('/'))
                                    ? (QFileInfo(words.first()).isExecutable() ? words.first() : QString())
                                    : QStandardPaths::findExecutable(words.first());
        if (program.isEmpty())
            return false;
        storage.push_back(program.toLocal8Bit());
        for (int i = 1; i < words.size(); ++i)
            storage.push_back(words.at(i).toLocal8Bit());
    }
    // These pointers lead into the buffers of `storage`, which must stay unchanged until execve.
    std::vector<char*> argv;
    for (QByteArray& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Made before fork: the child of a process with threads may call
    // nothing that allocates.
    QByteArray less = "LESS=FRX";
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    // A LESS the user has set wins, even an empty one.
    if (!qEnvironmentVariableIsSet("LESS"))
        environment.push_back(less.data());
    environment.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // The child closes the write end too, or the pager would hold its own input open and never see
    // its end. _exit skips the exit handlers and buffered output copied from the parent.
    if (pid == 0) {
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    // Signal changes come after the fork, because an ignored SIGPIPE would pass through execve to
    // the pager.
    g_pager = pid;
    // Quitting the pager early ends the output, not the tool: its status stays the command's.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : kEndingSignals)
        std::signal(signal, waitThenEnd);
    return true;
}

bool IsBrokenPipe(int error)
{
    return error == EPIPE;
}

void WaitForPager()
{
    // Closing stdout below is what ends the pager's input, so all output has to be written before
    // this call.
    if (g_pager <= 0)
        return;
    ::close(STDOUT_FILENO);
    // Ctrl-C meant for the pager reaches the tool too; it has nothing left to do.
    std::signal(SIGINT, SIG_IGN);
    int status = 0;
    while (::waitpid(g_pager, &status, 0) < 0 && errno == EINTR) {
    }
    // Makes a second call do nothing and keeps the handler from waiting for a process already
    // reaped.
    g_pager = -1;
}

} // namespace platform
} // namespace orvolyt::tool
