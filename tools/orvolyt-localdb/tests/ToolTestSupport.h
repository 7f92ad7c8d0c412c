#pragma once

// Running the built orvolyt-localdb as a process. Its tests build their
// fixture folders with tests/support (Fixtures.h), as the library's tests do.

#include <Fixtures.h>

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>
#include <ostream>

void PrintTo(const QString& text, std::ostream* os);

namespace tooltest {

using orvolyt::testing::ExecSql;
using orvolyt::testing::ProjectFiles;
using orvolyt::testing::RowName;
using orvolyt::testing::SqliteHandle;
using orvolyt::testing::WriteFile;
using orvolyt::testing::WriteLeavingWal;

struct Result
{
    int status = -1;
    QString out;
    QString err;
};

std::ostream& operator<<(std::ostream& os, const Result& result);

QProcessEnvironment toolEnvironment();

// Through QProcess: stdin from `input`, stdout and stderr captured.
Result runTool(const QStringList& arguments, const QByteArray& input = {},
               const QProcessEnvironment& environment = toolEnvironment());

// How a spawned tool's standard descriptors are set up.
struct Streams
{
    enum Kind { Pipe, Closed, DevNull, DevFull, Terminal, NonBlockingPipe, BrokenPipe };
    Kind in = Pipe;
    Kind out = Pipe;
    Kind err = Pipe;
    bool ignoreSigpipe = false;
    // Written to a piped stdin: first part, then after a pause the rest.
    QByteArray input;
    QByteArray lateInput;
    // "NAME=value" sets a variable, "NAME" unsets it. Before these, the
    // variables that steer colour and paging are unset and no pager is
    // named, so that the tests' own environment does not decide.
    QList<QByteArray> environment;
};

struct Spawned
{
    // Exit status, or 128 + signal number when a signal ended it.
    int status = -1;
    QByteArray out;
    QByteArray err;
    // What a terminal on stderr showed.
    QByteArray terminal;
};

// Through fork and exec, for what QProcess cannot set up: closed or
// non-blocking descriptors, /dev/full, a terminal, a broken pipe, and
// arguments that are not valid text. Fails the test after `timeoutMs`.
Spawned spawnTool(const QList<QByteArray>& arguments, const Streams& streams, int timeoutMs = 60000);

// Every entry below `folder` with its kind, size, modification time (when
// `times`) and, for small regular files, content.
std::map<QString, std::string> snapshot(const QString& folder, bool times = true);

// Another process that has run `sql` on the database at `path` and keeps its
// connection, with whatever locks that holds, until destroyed. (A connection
// of the test's own process would lose its locks whenever the test closes
// any descriptor of the same file.)
class HeldConnection
{
public:
    HeldConnection(const QString& path, const char* sql);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    bool ok() const { return m_ok; }
    // The writer's process.
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_release = -1;
    bool m_ok = false;
};

} // namespace tooltest
