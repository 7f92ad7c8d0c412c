#pragma once

// Row source 2: QSqlQuery, where SQLite's own functions cannot be had or
// when asked for. The same statements and the same answers as the native
// row source. A version list's plan is chosen from facts read by SQL alone
// (an index on Id, the page count, whether Id IN (...) matches by bytes):
// lookups in batches sized by whether an index serves, or one scan keeping
// the listed ids' rows.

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
