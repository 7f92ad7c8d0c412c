#pragma once

// The Qt row source: QSqlQuery, where SQLite's own functions cannot be had
// or when asked for. The same statements and the same answers as the native
// row source. A version list follows the plan of VersionListPlan.h, with
// facts read by SQL alone: lookups in batches sized by whether an index
// serves, or one scan keeping the listed ids' rows.

#include "ReadTypes.h"

#include <OrvoLytCore/IProjectComponent.h>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvolyt::detail {

std::shared_ptr<IProjectComponent> QtNewestRow(QSqlDatabase& db, const QString& componentId);

// `ids` distinct, none of them null.
std::optional<VersionMap> QtVersions(QSqlDatabase& db, const QStringList& ids, ListPlan plan);

} // namespace orvolyt::detail
