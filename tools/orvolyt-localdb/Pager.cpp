#include "Pager.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace orvolyt::tool::pager {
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

QString FromEnvironment()
{
    QByteArray command = qgetenv("ORVOLYT_LOCALDB_PAGER");
    if (!qEnvironmentVariableIsSet("ORVOLYT_LOCALDB_PAGER"))
        command = qEnvironmentVariableIsSet("PAGER") ? qgetenv("PAGER") : QByteArray("less");
    const QString text = QString::fromLocal8Bit(command).trimmed();
    return text == QLatin1String("cat") ? QString() : text;
}

bool Start(const QString& command)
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
    for (const int signal : kEndingSignals)
        std::signal(signal, waitThenEnd);
    return true;
}

void Wait()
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

} // namespace orvolyt::tool::pager
