#pragma once

// The native row source: SQLite's own functions on the driver's connection.
// A version list follows the plan of VersionListPlan.h: lookups of as many
// ids per statement as SQLite binds, or one scan keeping the listed ids' rows,
// which are matched by their bytes where the schema allows.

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
