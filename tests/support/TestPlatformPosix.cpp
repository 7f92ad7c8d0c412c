/*
 * Answers the tests' platform questions for POSIX: how paths and URIs are written, what the
 * process uses in descriptors and memory, and which special files can stand in a database's place.
 * The process figures are read from /proc, and resetting the peak before a call lets the later
 * peak reading show that call alone. RunBoundByPermissions runs a test body directly or in a
 * forked child, depending on the effective user.
 */
#include "TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvolyt::testing {

QString BaseFolderName()
{
    return QStringLiteral("base\\dir %1 %2 ?#");
}

QString HostStyle(const QString& path)
{
    return path;
}

bool NameAllowedHere(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString FileUriOf(const QString& path)
{
    return QStringLiteral("file://") + path;
}

std::vector<UriCase> UriCasesHere()
{
    return {
        {"AbsolutePath", QStringLiteral("/home/a/x.db3"), QStringLiteral("file:///home/a/x.db3?mode=rw")},
        // A backslash is a name's character here, and stays one.
        {"Backslash", QStringLiteral("/home/a\\b/x.db3"), QStringLiteral("file:///home/a\\b/x.db3?mode=rw")},
        {"TwoLeadingSlashes", QStringLiteral("//net/x.db3"), QStringLiteral("file:////net/x.db3?mode=rw")},
        {"Delimiters", QStringLiteral("/a%b?c#d/x.db3"), QStringLiteral("file:///a%25b%3Fc%23d/x.db3?mode=rw")},
        // Not absolute here: a folder named "C:".
        {"DriveLikeName", QStringLiteral("C:/x.db3"), QStringLiteral("file:C:/x.db3?mode=rw")},
        {"Relative", QStringLiteral("a/x.db3"), QStringLiteral("file:a/x.db3?mode=rw")},
    };
}

const void* LinkedFunction(const void* linked, const char*)
{
    return linked;
}

QByteArray SqliteFileName(const QString& path)
{
    return QFile::encodeName(path);
}

int OpenFileDescriptors()
{
    // QDir::System keeps entries for sockets and pipes in the count. Without a readable /proc the
    // list is empty and the result is -1.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size()) -
           1; // the listing's own descriptor
}

std::int64_t ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, so 2560 pages of 4096 bytes give 10485760.
    return fields.size() < 2 ? -1 : fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

bool ResetPeakResident()
{
    // Linux's clear_refs: "5" sets the peak back to the resident size.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    const bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return reset;
}

std::int64_t PeakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArrayLiteral("VmHWM:");
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM: 10240 kB" is cut to its number, 10240, and multiplied by 1024 to
        // give 10485760 bytes.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

std::string WhyMissing(Feature)
{
    return {};
}

std::optional<int> RunBoundByPermissions(const QString& folder, const std::function<int()>& body, std::string& why)
{
    // Root passes permission checks that would stop other users, so only root needs the child;
    // otherwise the body runs in this process and no folder is changed.
    if (::geteuid() != 0)
        return body();
    // Both paths are made canonical so that a symbolic link in either does not spoil the prefix
    // test. The trailing slash keeps /tmp from matching /tmpother. A folder that does not exist
    // has an empty canonical path and is turned down below.
    const QString temp = QDir(QDir::tempPath()).canonicalPath() + QLatin1Char('/');
    QString dir = QDir(folder).canonicalPath();
    if (!dir.startsWith(temp)) {
        why = "the test folder is outside the temporary folder, whose parents stay closed to \"nobody\"";
        return std::nullopt;
    }
    // For /tmp/a/b this opens /tmp/a/b and /tmp/a, then stops, as /tmp itself lacks the trailing
    // slash. Execute permission lets others pass through a folder without listing it.
    for (; dir.startsWith(temp); dir = QFileInfo(dir).path())
        QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ExeOther);
    // Output still buffered at the fork would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (child == 0) {
        constexpr unsigned kNobody = 65534;
        // The groups go first: once setuid has given up root, the process may no longer change
        // them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(255);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is tried again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return -1;
    if (WEXITSTATUS(status) == 255) {
        why = "the child could not take the \"nobody\" identity";
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

namespace {

std::shared_ptr<void> makeFifo(const QString& path)
{
    // EXPECT is used because the function returns a value. A FIFO stands without an open
    // descriptor, so there is nothing to keep alive.
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
    return nullptr;
}

std::shared_ptr<void> makeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    EXPECT_LT(static_cast<std::size_t>(name.size()), sizeof(address.sun_path)) << "path too long for a socket";
    // The strict comparison leaves room for the final zero byte, which the zeroed structure
    // already holds.
    if (static_cast<std::size_t>(name.size()) < sizeof(address.sun_path)) {
        std::copy(name.begin(), name.end(), address.sun_path);
        // It is bind that creates the socket's file, and the file remains after the descriptor is
        // closed.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ::close(fd);
    return nullptr;
}

std::shared_ptr<void> linkTo(const QString& path, const char* target)
{
    // The first argument is what the link points to and the second is where it stands; the target
    // need not exist.
    EXPECT_TRUE(QFile::link(QString::fromLatin1(target), path));
    return nullptr;
}

} // namespace

std::vector<SpecialFile> SpecialFilesHere()
{
    return {
        {"Fifo", makeFifo},
        {"Socket", makeSocket},
        {"LinkToDevZero", [](const QString& path) { return linkTo(path, "/dev/zero"); }},
        {"LinkToDevNull", [](const QString& path) { return linkTo(path, "/dev/null"); }},
        {"DanglingLink", [](const QString& path) { return linkTo(path, "/nonexistent/orvolyt.db3"); }},
    };
}

} // namespace orvolyt::testing
