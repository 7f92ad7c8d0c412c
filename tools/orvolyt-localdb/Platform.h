#pragma once

// What the tool asks of its operating system, behind one header: the
// build compiles PlatformPosix.cpp or PlatformWindows.cpp, and no other
// file of the tool makes a system call of its own.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace orvolyt::tool {

// What stands at a path, following symbolic links as the library's own
// existence test does.
struct PathFacts
{
    bool exists = false;
    // "file", "folder", "FIFO", "socket", "character device", "block device",
    // "pipe", "device"
    QString kind;
    qint64 size = -1;
    // Why the path could not be looked at, when it exists but stat failed.
    QString error;

    bool isFile() const { return exists && kind == QLatin1String("file"); }
};

// Who holds SQLite's locks on a database file, found at once without
// taking a lock that a writer could meet.
struct LockFacts
{
    bool readers = false;
    bool reserved = false;
    bool pending = false;
    bool exclusive = false;
    // Where the system cannot tell the two apart without disturbing the writer.
    bool pendingOrExclusive = false;
    // In WAL mode, from the -shm file: a writer's transaction is open, and
    // other connections have the database open.
    bool walWriter = false;
    bool walConnections = false;
    // The writer's process, when the lock names it (0: unknown or none), so
    // that support can find the synchroniser that holds the file.
    long writerPid = 0;

    // Readers (the library among them) wait for these and then give up.
    bool blocksReaders() const { return pending || exclusive || pendingOrExclusive; }
    QString describe() const;
};

// Files, read-only: nothing is created, no lock is taken, no read blocks.
PathFacts LookAt(const QString& path);
// Up to `limit` bytes from the start of a regular file, opened without
// blocking; checks that what was opened is still a regular file.
std::optional<QByteArray> ReadHead(const QString& path, qint64 limit, QString& error);
LockFacts ProbeLocks(const QString& databasePath, bool wal);

// One folder inside a folder, as the system names it.
struct FolderEntry
{
    // The name as text; when `isText` is false, the system's bytes decoded
    // with replacements, which name no folder.
    QString name;
    // The system's own bytes for it (POSIX), shown by ShownBytes.
    QByteArray bytes;
    bool isText = true;
};
// The folders in `path` (following symbolic links), hidden ones too, in
// the order of their names; names that are not text in the system's
// encoding are listed as well, marked so.
std::vector<FolderEntry> ListFolders(const QString& path);

namespace platform {

enum class Stream { Input, Output, Error };

// Whether the stream was closed when the tool started; a closed one is
// pointed at the null device, so that no file the tool opens later takes
// its place. Called once for each, before anything opens a file.
bool GuardStream(Stream stream);

bool IsTerminal(Stream stream);

// Writes all of `bytes` (UTF-8); 0, or the system's error number.
int WriteAll(Stream stream, const char* bytes, std::size_t size);

// Reads what standard input has, waiting while a non-blocking one has
// nothing for now: 0 with `got` 0 at its end, or the system's error number.
int ReadInput(char* buffer, std::size_t size, qint64& got);

// The system's words for one of the error numbers above.
QString ErrorText(int error);

// The command line as text; nothing, with `error` set, when an argument
// is not text (it would name another project or component).
std::optional<QStringList> Arguments(int argc, char** argv, QString& error);

// A path as SQLite takes it: UTF-8 where SQLite's file names are, else
// the system's own bytes.
QByteArray SqliteFileName(const QString& path);
// The path part of a file: URI, before percent-encoding: absolute paths
// begin with '/', so "file://" and it make the URI.
QByteArray UriPath(const QString& path);

// The host's default base folder as people write it on this system, for
// help and messages: ~/.local/share/OrvoLyt, %LOCALAPPDATA%\OrvoLyt.
QString DefaultBaseFolderHint();

// The file of the loaded module (library or program) that holds
// `function`, or nothing when the loader cannot say.
QString ModuleFileOf(void (*function)());
// The library's file name from its full path, such as "1.0.0" of
// "libOrvoLytLocalDbService.so.1.0.0": the part the release names.
QString LibraryFileVersion(const QString& file);

// When the tool runs with another user's rights than the one who started
// it (root under sudo) and so the default base folder is not that user's:
// the name to say, and that user's own base folder; nothing otherwise.
struct OtherUser
{
    QString name;
    QString baseFolder;
};
std::optional<OtherUser> RunningForAnotherUser();

// Starts `command` reading a pipe that then takes stdout's place; false,
// with stdout left as it was, when it cannot be started. A write to the
// pipe after the pager quit fails with an error IsBrokenPipe names, rather
// than ending the tool.
bool StartPager(const QString& command);
bool IsBrokenPipe(int error);
// Ends its input and waits for it to quit.
void WaitForPager();

} // namespace platform
} // namespace orvolyt::tool
