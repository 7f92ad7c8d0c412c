#include "Console.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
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

} // namespace

namespace platform {

bool GuardStream(Stream stream)
{
    const int fd = descriptor(stream);
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    // The lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", stream == Stream::Input ? O_RDONLY : O_WRONLY);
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
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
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

std::optional<QStringList> Arguments(int argc, char** argv, QString& error)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString text = QString::fromLocal8Bit(bytes);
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

QString DefaultBaseFolderHint()
{
    return QStringLiteral("~/.local/share/OrvoLyt");
}

QString ModuleFileOf(void (*function)())
{
    Dl_info info = {};
    if (::dladdr(reinterpret_cast<void*>(function), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

QString LibraryFileVersion(const QString& file)
{
    const int so = file.lastIndexOf(QLatin1String(".so."));
    return so < 0 ? QString() : file.mid(so + 4);
}

std::optional<OtherUser> RunningForAnotherUser()
{
    const char* sudoUser = std::getenv("SUDO_USER");
    if (::geteuid() != 0 || !sudoUser || !*sudoUser || QLatin1String(sudoUser) == QLatin1String("root"))
        return std::nullopt;
    const passwd* user = ::getpwnam(sudoUser);
    const QString name = QString::fromLocal8Bit(sudoUser);
    const QString home =
        user && user->pw_dir ? QString::fromLocal8Bit(user->pw_dir) : QStringLiteral("/home/%1").arg(name);
    return OtherUser{name, home + QStringLiteral("/.local/share/OrvoLyt")};
}

namespace {

volatile pid_t g_pager = -1;

// A signal that ends the tool while the pager runs waits for the pager
// first, so that the shell does not take the terminal back from it.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

extern "C" void waitThenEnd(int signal)
{
    ::close(STDOUT_FILENO);
    if (g_pager > 0)
        (void)::waitpid(g_pager, nullptr, 0);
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
        const QString program = words.first().contains(QLatin1Char('/'))
                                    ? (QFileInfo(words.first()).isExecutable() ? words.first() : QString())
                                    : QStandardPaths::findExecutable(words.first());
        if (program.isEmpty())
            return false;
        storage.push_back(program.toLocal8Bit());
        for (int i = 1; i < words.size(); ++i)
            storage.push_back(words.at(i).toLocal8Bit());
    }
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
    if (g_pager <= 0)
        return;
    ::close(STDOUT_FILENO);
    // Ctrl-C meant for the pager reaches the tool too; it has nothing left to do.
    std::signal(SIGINT, SIG_IGN);
    int status = 0;
    while (::waitpid(g_pager, &status, 0) < 0 && errno == EINTR) {
    }
    g_pager = -1;
}

} // namespace platform
} // namespace orvolyt::tool
