#pragma once

// What the tool asks of its operating system about a project's files: what
// stands at a path, the first bytes of a file, SQLite's locks, the folders
// of the base folder, and a path as SQLite takes it. ProjectFiles.cpp holds
// what every system shares; the build adds ProjectFilesPosix.cpp or
// ProjectFilesWindows.cpp for the rest. Console.h is the other half of the
// tool's platform seam.

#include <QByteArray>
#include <QString>

#include <cstdint>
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

// The system's words for one of its error numbers (errno, GetLastError).
QString ErrorText(int error);
// A path as SQLite takes it: UTF-8 where SQLite's file names are, else
// the system's own bytes.
QByteArray SqliteFileName(const QString& path);
// The path part of a file: URI, before percent-encoding: absolute paths
// begin with '/', so "file://" and it make the URI.
QByteArray UriPath(const QString& path);

// A regular file opened for ReadHead without blocking, found to be one from
// what was opened, not from the path alone; else `error` says why not.
class HeadFile
{
public:
    HeadFile(const QString& path, QString& error);
    ~HeadFile();
    HeadFile(const HeadFile&) = delete;
    HeadFile& operator=(const HeadFile&) = delete;

    bool isOpen() const { return m_native != kClosed; }
    // Up to `size` bytes: how many, 0 at the end, -1 with `error` set.
    qint64 read(char* data, qint64 size, QString& error);

private:
    // A file descriptor, or a Windows HANDLE; both systems' invalid value is -1.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_native = kClosed;
};

} // namespace platform
} // namespace orvolyt::tool
