#pragma once

// Row source 1: SQLite's own functions on the driver's connection. A version
// list's plan is chosen from the file's facts (an index on Id, the page
// count, whether Id IN (...) matches by bytes): lookups of as many ids per
// statement as SQLite binds, or one scan keeping the listed ids' rows.

#include "ReadTypes.h"
#include "SqliteApi.h"

#include <OrvoLytCore/IProjectComponent.h>

#include <QSqlDriver>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvolyt::detail {

std::shared_ptr<IProjectComponent> NativeNewestRow(const NativeConnection& connection,
                                                   QSql::NumericalPrecisionPolicy policy, const QString& componentId);

// `ids` distinct, none of them null.
std::optional<VersionMap> NativeVersions(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy,
                                         const QStringList& ids, ListPlan plan);

} // namespace orvolyt::detail
