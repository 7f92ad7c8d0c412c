#pragma once

// The project connections in Qt's process-wide connection registry, and the
// connections the library reads through, so that nothing a host does with
// its own connections can break a read or be broken by one.
//
// A key's own connection is the one registered under the project key. The
// library registers it when the registry has none (and never opens it), but
// reads through connections of its own: one per thread and key, under a name
// only the library uses, reused across calls and opened and closed by each.
// Its settings follow the key's registration:
// - the library's own registration: the key's file;
// - a host's registration: the database name, connect options and precision
//   of the key's connection, copied by Qt (cloneDatabase into a probe that is
//   removed at once) on every call, since which registration is there now
//   cannot be asked of Qt without touching it.
// The library touches no driver but its own, with two exceptions: Qt's copy of
// a host's settings reads the host's driver, and when the key's connection is
// open on the calling thread (the host opened it there), the read goes
// through it, so that it sees what the host's connection sees and waits on
// none of its locks.
//
// The library's registration is told from a host's by its driver: Qt deletes
// a connection's driver as the connection leaves the registry (removed or
// replaced), and the library watches its drivers without holding them.

#include <QSqlDatabase>
#include <QString>

namespace orvolyt::detail {

// One read's connection on the calling thread. Closes what it opened as it
// ends; a host's open connection it reads through is left open.
class ReadConnection
{
public:
    ReadConnection() = default;
    ~ReadConnection();
    ReadConnection(ReadConnection&& other) noexcept;
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;
    ReadConnection& operator=(ReadConnection&&) = delete;

    // Invalid: no file, or no SQLite driver.
    bool isValid() const { return m_db.isValid(); }
    // Opens it for this read; false when it does not open.
    bool open();
    // Closes it if open() opened it; SQLite then copies no changes of a -wal
    // file into the database (a reader rewrites nothing).
    void close();
    QSqlDatabase& db() { return m_db; }

private:
    friend ReadConnection ConnectionForRead(const QString& name, const QString& databasePath);

    QSqlDatabase m_db;
    bool m_opened = false;
    // The host's connection, open on this thread: read as it is, never closed.
    bool m_borrowed = false;
};

// The connection through which the calling thread reads project key `name`,
// whose file is `databasePath`; registers the key's own connection (not
// opened) when the registry has none.
ReadConnection ConnectionForRead(const QString& name, const QString& databasePath);

// The key's shared connection handle as the calling thread may use it, asked
// to open: the key's own (registered here, not opened, when there is none)
// on the thread that registered it, this thread's connection of the
// library's own elsewhere. The operations read through ConnectionForRead;
// this is the handle of the private GetLocalDb.
QSqlDatabase SharedConnection(const QString& name, const QString& databasePath);

// How a connection registered here names its file: a read-write URI that
// never creates it, with '%', '?' and '#' of the path percent-encoded and an
// empty authority before an absolute path (file:///home/..., on Windows
// file:///C:/... and, for a UNC path, file:////server/share/...).
QString DatabaseUri(const QString& path);

// The same file read as one nobody changes (mode=ro&immutable=1): for a WAL
// file the reader cannot write whose -wal holds nothing, which SQLite could
// otherwise read only by creating a -wal and a -shm.
QString UnchangingDatabaseUri(const QString& path);

} // namespace orvolyt::detail
