#pragma once

// The project connections in Qt's process-wide connection registry, as the
// calling thread may use them.
//
// A connection is registered under the project key. Qt hands a connection
// only to the thread that registered it, so every other thread gets a clone
// of its own (same driver, file and options), registered under a name derived
// from the key; a clone of a thread that has ended is replaced.

#include <QSqlDatabase>
#include <QString>

namespace orvolyt::detail {

struct ProjectConnection
{
    QSqlDatabase db;
    // Whether this lookup itself opened the connection: then the caller's own
    // open would only close and reopen the file.
    bool openedByLookup = false;
};

// The connection for project key `name` whose file is `databasePath`: the one
// registered under the key (registered here, not opened, when there is none),
// opened if it was closed; or this thread's clone of it.
ProjectConnection ConnectionFor(const QString& name, const QString& databasePath);

// How a connection registered here names its file: a read-write URI that
// never creates it, with '%', '?' and '#' of the path percent-encoded.
QString DatabaseUri(const QString& path);

} // namespace orvolyt::detail
