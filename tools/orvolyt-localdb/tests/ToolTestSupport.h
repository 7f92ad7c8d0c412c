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
#include <optional>
#include <ostream>
#include <string>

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
               const QProcessEnvironment& environment = toolEnvironment(),
               const QString& program = QStringLiteral(ORVOLYT_TOOL_PATH));

// Why a tool that cannot load Qt's SQLite driver cannot be set up here;
// empty where it can. ToolWithoutSqliteDriver copies the tool into `folder`
// beside a qt.conf that points Qt's plugins at an empty folder (as a
// deployment that left sqldrivers/ out) and returns the copy's path; run it
// with QT_PLUGIN_PATH unset.
std::string WhyNoToolWithoutSqliteDriver();
QString ToolWithoutSqliteDriver(const QString& folder);

// How a spawned tool's standard descriptors are set up. Endless is input
// without end (/dev/zero, or a pipe that is fed for ever).
struct Streams
{
    enum Kind { Pipe, Closed, DevNull, DevFull, Terminal, NonBlockingPipe, BrokenPipe, Endless };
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

// Why this platform cannot set up `kind` for a spawned tool, for
// GTEST_SKIP(); empty where it can. The build picks the answers with the
// rest of the spawning: ToolTestSupportPosix.cpp or ToolTestSupportWindows.cpp.
std::string WhyCannotSetUp(Streams::Kind kind);
inline bool CanSetUp(Streams::Kind kind)
{
    return WhyCannotSetUp(kind).empty();
}
// Why a tool writing to a pipe whose reader is gone cannot be ended by
// SIGPIPE here; empty where it is.
std::string WhyNoSigpipe();
// The status of a tool that SIGPIPE ended (where WhyNoSigpipe() is empty).
extern const int kBrokenPipeSignalStatus;
// The system's words for a write to a pipe whose reader is gone, as the
// tool quotes them.
QByteArray BrokenPipeText();
// Whether the command line reaches a program as bytes (so that an argument
// may not be text) rather than as UTF-16 (where only a lone surrogate is not).
extern const bool kArgumentsAreBytes;
// Whether the lock probe can name the writer's process.
extern const bool kLockProbeNamesProcess;
// What check says of a writer that holds the exclusive lock: the probe on
// Windows cannot tell it from the pending lock without meeting the writer.
extern const char* const kWriterLockText;
// The --version line that names the library: its version and file as the
// platform names them (a versioned .so; a DLL with its image version).
extern const char* const kLibraryVersionLine;
// The default base folder as --help names it here.
extern const char* const kDefaultBaseFolderHint;
// Why the build has no bash completion to try; empty where it has.
std::string WhyNoBashCompletion();

// Why this platform cannot put a FIFO, or a link to a character device, at
// a path in a project's folder; empty where it can.
std::string WhyNoSpecialFileInAFolder();
// Put one at `path` (failing the test when they cannot); POSIX only.
void MakeFifo(const QString& path);
void LinkToCharacterDevice(const QString& path);

// Why this platform cannot name a folder with bytes that are not text (a
// Latin-1 name on a UTF-8 system); empty where it can. A FolderNamedBy
// makes one in `parent` (failing the test when it cannot) and removes it
// again, which QDir cannot, since no text names it.
std::string WhyNoFolderNameThatIsNotText();

// Why a folder cannot be made one the tool may not write into here (Windows
// has no such permission on a folder); empty where it can.
std::string WhyNoReadOnlyFolder();
class FolderNamedBy
{
public:
    FolderNamedBy(const QString& parent, const QByteArray& name);
    ~FolderNamedBy();
    FolderNamedBy(const FolderNamedBy&) = delete;
    FolderNamedBy& operator=(const FolderNamedBy&) = delete;

private:
    QByteArray m_path;
};

// Whether the tests run as root, whom file permissions do not stop.
bool RunsAsRoot();
// Points the host stand-in's default base folder below `dataFolder` for a
// tool started with `environment` ($XDG_DATA_HOME, on Windows
// %LOCALAPPDATA%), and the folder it then is, written as the stand-in writes it.
QString PointDefaultBaseFolderAt(QProcessEnvironment& environment, const QString& dataFolder);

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
// On Windows the arguments are UTF-8, handed on as UTF-16 and quoted so that
// CommandLineToArgvW gives them back; the environment changes go into the
// child's environment block.
Spawned spawnTool(const QList<QByteArray>& arguments, const Streams& streams, int timeoutMs = 60000);
// The same with arguments as text: the system's bytes for them on POSIX,
// UTF-16 as given (a lone surrogate too) on Windows.
Spawned spawnTool(const QStringList& arguments, const Streams& streams, int timeoutMs = 60000);

// Every entry below `folder` with its kind, size, modification time (when
// `times`) and, for small regular files, content.
std::map<QString, std::string> snapshot(const QString& folder, bool times = true);

// What the system says of one entry for snapshot(), each platform in its
// own words: its kind and size, its modification time, and whether it is a
// regular file, whose content the walk then hashes. Nothing when the entry
// cannot be looked at.
struct EntryFacts
{
    std::string kindAndSize;
    std::string modified;
    bool regular = false;
    quint64 size = 0;
};
std::optional<EntryFacts> entryFacts(const QString& path);

// A connection that has run `sql` on the database at `path` and keeps it,
// with whatever locks that holds, until destroyed. On POSIX it is another
// process's: a connection of the test's own process would lose its locks
// whenever the test closes any descriptor of the same file. On Windows a
// lock belongs to the handle that took it, so it is the test's own.
class HeldConnection
{
public:
    HeldConnection(const QString& path, const char* sql);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    bool ok() const { return m_ok; }
    // The writer's process.
    long pid() const { return m_pid; }

private:
    long m_pid = -1;
    // The POSIX child's release pipe, or the Windows connection.
    int m_release = -1;
    void* m_db = nullptr;
    bool m_ok = false;
};

} // namespace tooltest
