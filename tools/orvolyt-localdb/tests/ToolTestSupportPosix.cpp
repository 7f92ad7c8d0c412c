// Spawning the tool, looking at files and holding a writer's connection,
// with POSIX calls: fork and exec, a pty, lstat.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tooltest {

QByteArray BrokenPipeText()
{
    return "Broken pipe";
}

// The same sum spawnTool forms for a signalled child: with SIGPIPE as 13, the status is 141.
const int kBrokenPipeSignalStatus = 128 + SIGPIPE;
const bool kArgumentsAreBytes = true;
const char* const kDefaultBaseFolderHint = "~/.local/share/OrvoLyt";
const bool kLockProbeNamesProcess = true;
const char* const kWriterLockText = "a writer holds the exclusive lock, process ";

const char* const kLibraryVersionLine =
    "^library: OrvoLytLocalDbService \\d+\\.\\d+\\.\\d+ "
    "\\(/.*libOrvoLytLocalDbService[^/]*\\.so\\.[0-9.]+\\), built against \\d+\\.\\d+\\.\\d+$";

std::string WhyNoBashCompletion()
{
    return {};
}

std::string WhyCannotSetUp(Streams::Kind /*kind*/)
{
    return {};
}

std::string WhyNoSigpipe()
{
    return {};
}

std::string WhyNoSpecialFileInAFolder()
{
    return {};
}

void MakeFifo(const QString& path)
{
    // A fatal assertion in a helper returns from the helper only; the calling test is marked
    // failed but runs on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
}

void LinkToCharacterDevice(const QString& path)
{
    ASSERT_TRUE(QFile::link("/dev/zero", path)) << path.toStdString();
}

std::string WhyNoToolWithoutSqliteDriver()
{
    return {};
}

QString ToolWithoutSqliteDriver(const QString& folder)
{
    const QString empty = folder + "/no-plugins";
    const QString copy = folder + "/orvolyt-localdb";
    EXPECT_TRUE(QDir().mkpath(empty));
    EXPECT_TRUE(QFile::copy(QStringLiteral(ORVOLYT_TOOL_PATH), copy));
    // Replaces the copied permissions with exactly read and execute for the owner, so the copy is
    // not writable.
    EXPECT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
    WriteFile(folder + "/qt.conf",
              "[Paths]\nPrefix=" + QFile::encodeName(empty) + "\nPlugins=" + QFile::encodeName(empty) + "\n");
    return copy;
}

std::string WhyNoReadOnlyFolder()
{
    return {};
}

std::string WhyNoFolderNameThatIsNotText()
{
    return {};
}

// Only the parent goes through encodeName. The name is appended byte for byte, so bytes that are
// not valid UTF-8 reach mkdir unchanged.
FolderNamedBy::FolderNamedBy(const QString& parent, const QByteArray& name)
    : m_path(QFile::encodeName(parent) + '/' + name)
{
    EXPECT_EQ(::mkdir(m_path.constData(), 0755), 0) << parent.toStdString();
}

// rmdir removes an empty folder only, so whatever a test put inside has to be gone by now.
FolderNamedBy::~FolderNamedBy()
{
    ::rmdir(m_path.constData());
}

bool RunsAsRoot()
{
    return ::geteuid() == 0;
}

QString PointDefaultBaseFolderAt(QProcessEnvironment& environment, const QString& dataFolder)
{
    // Changes only the given environment and creates no folder: "/tmp/d" yields "/tmp/d/OrvoLyt".
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder);
    return dataFolder + QStringLiteral("/OrvoLyt");
}

namespace {

struct Ends
{
    // -1 means there is no such end: spawnTool neither reads nor writes a missing parent end, and
    // closes the child's standard descriptor where the child end is missing.
    int parent = -1;
    int child = -1;
};

// The parent's and the child's end of one standard descriptor.
Ends ends(Streams::Kind kind, bool input)
{
    Ends e;
    int fds[2] = {-1, -1};
    switch (kind) {
    case Streams::Pipe:
    case Streams::NonBlockingPipe:
    case Streams::BrokenPipe:
        if (::pipe(fds) != 0)
            return e;
        // pipe() puts the reading end in fds[0] and the writing end in fds[1]. For stdin the child
        // reads, so it gets fds[0]; for stdout and stderr it gets fds[1].
        e.parent = input ? fds[1] : fds[0];
        e.child = input ? fds[0] : fds[1];
        if (kind == Streams::NonBlockingPipe)
            (void)::fcntl(e.child, F_SETFL, ::fcntl(e.child, F_GETFL) | O_NONBLOCK);
        // With the reading end closed before the fork, no process holds it, so the child's first
        // write already fails with EPIPE or raises SIGPIPE.
        if (kind == Streams::BrokenPipe) {
            ::close(e.parent);
            e.parent = -1;
        }
        return e;
    case Streams::DevNull:
        e.child = ::open("/dev/null", input ? O_RDONLY : O_WRONLY);
        return e;
    case Streams::DevFull:
        // Opens normally, but each write fails with ENOSPC, as on a full disk.
        e.child = ::open("/dev/full", O_WRONLY);
        return e;
    case Streams::Endless:
        e.child = ::open("/dev/zero", O_RDONLY);
        return e;
    case Streams::Terminal: {
        // The parent keeps the master side and the child gets the slave. O_NOCTTY keeps either
        // open from making the terminal the controlling one of the test process.
        e.parent = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (e.parent < 0 || ::grantpt(e.parent) != 0 || ::unlockpt(e.parent) != 0)
            return e;
        e.child = ::open(::ptsname(e.parent), O_RDWR | O_NOCTTY);
        return e;
    }
    case Streams::Closed:
        return e;
    }
    return e;
}

// Reads until end of file or an error. The descriptor must be non-blocking, so that an empty pipe
// still held open by some process ends the loop with EAGAIN instead of hanging it.
void drain(int fd, QByteArray& into)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

} // namespace

Spawned spawnTool(const QList<QByteArray>& arguments, const Streams& streams, int timeoutMs)
{
    Spawned result;
    const Ends in = ends(streams.in, true);
    const Ends out = ends(streams.out, false);
    const Ends err = ends(streams.err, false);
    // The strings are all in place before the loop below takes pointers to them, and they must
    // stay alive and unchanged until execve, since argv owns nothing.
    std::vector<QByteArray> storage{QByteArray(ORVOLYT_TOOL_PATH)};
    for (const QByteArray& argument : arguments)
        storage.push_back(argument);
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child's environment, made before fork: after it, a child of a
    // process with threads may call nothing that allocates.
    QList<QByteArray> changes{"LC_ALL=C.UTF-8",        "SUDO_USER", "NO_COLOR", "TERM", "PAGER", "LESS",
                              "ORVOLYT_LOCALDB_PAGER="};
    // The caller's changes come last and so win over the defaults: "TERM=xterm" brings back the
    // variable that "TERM" has just removed.
    changes += streams.environment;
    std::map<QByteArray, QByteArray> variables;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        variables[text.left(text.indexOf('='))] = text;
    }
    for (const QByteArray& change : changes) {
        // "PAGER" has no equals sign and is erased, while "ORVOLYT_LOCALDB_PAGER=" is set to an
        // empty value. The name ends at the first sign, so a value may hold more of them.
        const int equals = change.indexOf('=');
        if (equals < 0)
            variables.erase(change);
        else
            variables[change.left(equals)] = change;
    }
    std::vector<QByteArray> envStorage;
    for (const auto& [name, entry] : variables)
        envStorage.push_back(entry);
    std::vector<char*> envp;
    for (QByteArray& entry : envStorage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int childEnds[3] = {in.child, out.child, err.child};
        // Moved out of the way first, so that no dup2 overwrites one still needed.
        int moved[3];
        // F_DUPFD with 10 picks a free descriptor from 10 upwards, clear of the targets 0 to 2.
        for (int i = 0; i < 3; ++i)
            moved[i] = childEnds[i] >= 0 ? ::fcntl(childEnds[i], F_DUPFD, 10) : -1;
        for (int fd = 0; fd < 3; ++fd) {
            if (moved[fd] >= 0)
                ::dup2(moved[fd], fd);
            else
                ::close(fd);
        }
        // Drops the moved copies and all else inherited in this range, including the parent's pipe
        // ends. A child that kept the writing end of its own stdin would never see end of file
        // there. If execve then fails, the child exits with 127.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ::signal(SIGPIPE, streams.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent must not hold the child's ends, or the pipes and terminals would not report that
    // the child has closed its side.
    for (const Ends* e : {&in, &out, &err}) {
        if (e->child >= 0)
            ::close(e->child);
    }
    // Input is sent only where the parent has an end, so a closed stdin, /dev/null or an endless
    // one ignores it. Closing the end afterwards tells the tool that no more follows.
    if (in.parent >= 0) {
        (void)!::write(in.parent, streams.input.constData(), static_cast<std::size_t>(streams.input.size()));
        if (!streams.lateInput.isEmpty()) {
            // The pause lets the tool meet the first part alone and wait for the rest.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            (void)!::write(in.parent, streams.lateInput.constData(),
                           static_cast<std::size_t>(streams.lateInput.size()));
        }
        ::close(in.parent);
    }
    // Read until the child ends; a terminal reports EIO once its last user closes it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    struct Reader
    {
        int fd;
        QByteArray* into;
    };
    // Each reader points into result, which outlives the loop. A terminal on stdout or stderr
    // collects into the same terminal field.
    std::vector<Reader> readers;
    if (out.parent >= 0)
        readers.push_back({out.parent, streams.out == Streams::Terminal ? &result.terminal : &result.out});
    if (err.parent >= 0 && err.parent != out.parent)
        readers.push_back({err.parent, streams.err == Streams::Terminal ? &result.terminal : &result.err});
    int wstatus = 0;
    bool ended = false;
    while (!ended) {
        // poll waits 50 ms at most, so the child's end and the deadline are checked even while the
        // tool is silent or when there is nothing to read.
        std::vector<pollfd> fds;
        for (const Reader& r : readers)
            fds.push_back({r.fd, POLLIN, 0});
        (void)::poll(fds.data(), static_cast<nfds_t>(fds.size()), 50);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) {
                char buffer[65536];
                // One read per descriptor and turn: POLLIN promises that this one does not block,
                // but says nothing of a second.
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    readers[i].into->append(buffer, static_cast<int>(n));
            }
        }
        // WNOHANG makes waitpid return 0 while the child still runs, and its pid once it has ended
        // and been reaped.
        ended = ::waitpid(pid, &wstatus, WNOHANG) == pid;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the tool did not end within " << timeoutMs << " ms";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            ended = true;
        }
    }
    // Output written just before the end may still sit in a pipe. Non-blocking mode keeps the
    // drain from waiting on a process the tool started that still holds the writing end.
    for (const Reader& r : readers) {
        (void)::fcntl(r.fd, F_SETFL, ::fcntl(r.fd, F_GETFL) | O_NONBLOCK);
        drain(r.fd, *r.into);
        ::close(r.fd);
    }
    // An exit with 3 gives 3; the SIGKILL sent at the deadline, signal 9, gives 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

Spawned spawnTool(const QStringList& arguments, const Streams& streams, int timeoutMs)
{
    QList<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes << QFile::encodeName(argument);
    return spawnTool(bytes, streams, timeoutMs);
}

std::optional<EntryFacts> entryFacts(const QString& path)
{
    struct stat info = {};
    // lstat describes a link itself, not its target, so a link to a device or a broken link is
    // recorded and never counts as a regular file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    EntryFacts facts;
    // The mode holds type and permission bits and is printed in decimal: a regular file with 0644
    // is 0100644 in octal, shown as 33188. A changed permission therefore changes the snapshot.
    facts.kindAndSize = "mode " + std::to_string(info.st_mode) + " size " + std::to_string(info.st_size);
    // The nanoseconds are not padded: 5 s and 7 ns give "5.7". The text serves to compare for
    // equality, not to be read as a decimal number.
    facts.modified = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    facts.regular = S_ISREG(info.st_mode);
    facts.size = static_cast<quint64>(info.st_size);
    return facts;
}

// Two pipes tie the processes together: the child reports through `ready` once the SQL has run,
// then keeps its connection until `release` closes.
HeldConnection::HeldConnection(const QString& path, const char* sql)
{
    int ready[2];
    int release[2];
    // Leaves ok() false and the pid at -1, and the destructor then has nothing to close or wait
    // for.
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return;
    const QByteArray file = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Opened after the fork, because an SQLite connection must not be carried across one.
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        const char status = ok ? '1' : '0';
        (void)!::write(ready[1], &status, 1);
        char byte = 0;
        // Nothing is ever written to this pipe. The read blocks until the parent closes its end,
        // then returns 0, and the locks go with the connection.
        while (::read(release[0], &byte, 1) > 0) {
        }
        sqlite3_close_v2(db);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_pid = static_cast<long>(pid);
    m_release = release[1];
    char status = '0';
    // Blocks until the child has reported, so the locks are already held when the constructor
    // returns. A child that died first gives end of file, since the parent closed its own copy of
    // the writing end, and ok() is false.
    m_ok = ::read(ready[0], &status, 1) == 1 && status == '1';
    ::close(ready[0]);
}

HeldConnection::~HeldConnection()
{
    // The close must come before the wait: the child leaves its read only then, and waiting first
    // would never return.
    if (m_release >= 0)
        ::close(m_release);
    if (m_pid > 0)
        ::waitpid(static_cast<pid_t>(m_pid), nullptr, 0);
}

} // namespace tooltest
