#pragma once

// The project connections in Qt's process-wide connection registry, as the
// calling thread may use them without disturbing anyone else's work.
//
// A key's own connection is the one registered under the project key. The
// library registers it on first use and reads through it directly only on the
// thread that registered it, and only while it is closed. Every other read
// goes through a connection of the library's own with the same settings:
// - on another thread: that thread's clone, kept for later calls as long as
//   the key's connection is the very one it copied (Qt deletes a connection's
//   driver as the connection leaves the registry, and the clone notices);
// - when the key's connection is open as a call starts (the host is using it:
//   a transaction, a running query): a clone made for this call, so that the
//   host's connection, transaction and query are left exactly as they were;
// - when the host registered the key's connection itself: a clone made for
//   each call (Qt hands such a connection only to the thread that made it,
//   and which thread that is cannot be asked without Qt warning);
// - when the key equals the name of one of the library's clones: a connection
//   to the key's own file, made for the call.
// Clone names hold a control character and a part drawn at random once per
// process, and a name that someone else registered is never taken.

#include <QSqlDatabase>
#include <QString>

namespace orvolyt::detail {

// One read's connection on the calling thread. Closes what it opened, and
// removes a connection made for the call, as it ends.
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
    // Not empty: made for this read, removed from the registry at its end.
    QString m_temporaryName;
};

// The connection through which the calling thread reads project key `name`,
// whose file is `databasePath`; registers the key's own connection (not
// opened) when the registry has none.
ReadConnection ConnectionForRead(const QString& name, const QString& databasePath);

// The key's shared connection handle as the calling thread may use it: the
// key's own (registered here, not opened, when there is none), or this
// thread's clone of it, asked to open. A connection the host registered is
// handed out as Qt hands it out. The operations read through
// ConnectionForRead; this is the handle of the private GetLocalDb.
QSqlDatabase SharedConnection(const QString& name, const QString& databasePath);

// How a connection registered here names its file: a read-write URI that
// never creates it, with '%', '?' and '#' of the path percent-encoded and an
// empty authority before an absolute path (file:///home/..., on Windows
// file:///C:/... and, for a UNC path, file:////server/share/...).
QString DatabaseUri(const QString& path);

} // namespace orvolyt::detail
