#pragma once

// Looking at a project's files without changing them: no byte written, no
// -journal, -wal or -shm file created, no wait on another process's lock, and
// no read that can block (a FIFO or a device in place of a file).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace orvolyt::tool {

// What stands at a path, following symbolic links as the library's own
// existence test does.
struct PathFacts
{
    bool exists = false;
    // "file", "folder", "FIFO", "socket", "character device", "block device"
    QString kind;
    qint64 size = -1;
    // Why the path could not be looked at, when it exists but stat failed.
    QString error;

    bool isFile() const { return exists && kind == QLatin1String("file"); }
};

PathFacts LookAt(const QString& path);

// Up to `limit` bytes from the start of a regular file, opened without
// blocking; checks that what was opened is still a regular file.
std::optional<QByteArray> ReadHead(const QString& path, qint64 limit, QString& error);

// Who holds SQLite's locks on a database file, as fcntl(F_GETLK) sees them:
// found at once, without taking any lock.
struct LockFacts
{
    bool readers = false;
    bool reserved = false;
    bool pending = false;
    bool exclusive = false;
    // In WAL mode, from the -shm file: a writer's transaction is open, and
    // other connections have the database open.
    bool walWriter = false;
    bool walConnections = false;

    // Readers (the library among them) wait for these and then give up.
    bool blocksReaders() const { return pending || exclusive; }
    QString describe() const;
};

LockFacts ProbeLocks(const QString& databasePath, bool wal);

// A database opened read-only so that it stays as it is: a WAL-mode file
// without changes in its -wal is opened immutable (a plain read-only open
// would create -wal and -shm files), and one with changes only beside an
// existing -shm, which is then read without being written.
class ReadOnlyDatabase
{
public:
    ReadOnlyDatabase() = default;
    ~ReadOnlyDatabase();
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // Empty on success, else SQLite's reason. `how` says how it was opened,
    // `note` what such an open leaves unseen (empty when nothing).
    QString open(const QString& path, bool wal, QString& how, QString& note);
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// One prepared statement; every call reports SQLite's error text.
class Statement
{
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // SQLite's extended result code of the last failure; 0 when none.
    int errorCode() const { return m_code; }

    void bind(int index, const QString& text);
    // True for a row; false at the end or on an error (then !ok()).
    bool next();
    QString text(int column) const;
    std::int64_t integer(int column) const;
    int type(int column) const;
    // The value as Qt's SQLite driver hands it to the library, and that
    // value read as the library reads Version and DirtyFlag (its own function).
    QVariant value(int column) const;
    int readsAsInt(int column) const;
    // The value as stored, for people: NULL, a number, or a quoted text.
    QString stored(int column) const;
    bool isPlainInteger(int column) const;

private:
    void fail();

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    QString m_error;
    int m_code = 0;
};

} // namespace orvolyt::tool
