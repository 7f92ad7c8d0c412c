#pragma once

// How the service reads table ComponentId on an open connection.
//
// Two row sources give the same answers: the native one, SQLite's own
// functions on the driver's connection (fast; see SqliteApi.h), and the Qt
// one, QSqlQuery (where those functions cannot be had safely, or when asked
// for).
//
// One failure model: a reader answers "nothing" with an empty result, never
// with an exception. A miss is the everyday answer of a lookup and costs as
// much to unwind as the lookup itself, and every caller maps a missing row, a
// missing table, a busy or damaged file alike to its own failure result.
// Only exceptions of the runtime (memory) leave a reader.

#include "ReadTypes.h"

#include <OrvoLytCore/IProjectComponent.h>

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QSqlDatabase;

namespace orvolyt::detail {

// Native, unless the environment variable ORVOLYT_LOCALDB_READER is "qt".
ReadOptions DefaultReadOptions();

// The component's newest row (greatest Version; of equal ones, the first SQLite
// returns) as a new record. Null when it has no row or the table cannot be read.
std::shared_ptr<IProjectComponent> ReadNewestRow(QSqlDatabase& db, const QString& componentId,
                                                 ReadOptions options = {});

// The newest version of each listed id that has rows, leaving out every id
// with a DirtyFlag 2 row; keys as read from the rows. Empty when no row
// matches or any statement fails, also part-way: a partial map would show
// withdrawn components as present. Several statements read one snapshot.
std::optional<VersionMap> ReadNewestVersions(QSqlDatabase& db, const QStringList& ids, ReadOptions options = {});

} // namespace orvolyt::detail
