#include "StoredRows.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>

namespace orvolyt::tool {

std::optional<std::vector<StoredRow>> ReadRows(const DatabaseFacts& database, const QString& componentId,
                                               QString& error)
{
    const std::optional<ReadOnlyDatabase> connection = ReadOnlyDatabase::Open(database.path, database.wal, error);
    if (!connection)
        return std::nullopt;
    // A column the table lacks reads as NULL, as the library reads it as empty or 0.
    QStringList select;
    for (const char* column : {"Version", "DirtyFlag", "Name", "PublicCompId", "CategoryCode"})
        select << (database.hasColumn(QLatin1String(column)) ? QLatin1String(column) : QLatin1String("NULL"));
    return connection->select(
        QStringLiteral("SELECT %1 FROM ComponentId WHERE Id = ? ORDER BY Version DESC")
            .arg(select.join(QStringLiteral(", "))),
        {componentId},
        [](const Row& row) {
            StoredRow stored;
            stored.version = row.readsAsInt(0);
            stored.dirtyFlag = row.readsAsInt(1);
            stored.name = row.text(2);
            stored.publicCompId = row.text(3);
            stored.categoryCode = row.text(4);
            if (!row.isPlainInteger(0))
                stored.storedVersion = row.stored(0);
            if (!row.isPlainInteger(1))
                stored.storedDirtyFlag = row.stored(1);
            return stored;
        },
        error);
}

std::optional<std::map<QString, int>> ReadVersionMap(const DatabaseFacts& database, const QStringList& ids,
                                                     QString& error)
{
    const std::optional<ReadOnlyDatabase> connection = ReadOnlyDatabase::Open(database.path, database.wal, error);
    if (!connection)
        return std::nullopt;
    std::map<QString, int> versions;
    std::set<QString> withdrawn;
    const auto add = [&](const QString& id, int version, int dirtyFlag) {
        if (dirtyFlag == 2) {
            versions.erase(id);
            withdrawn.insert(id);
        } else if (withdrawn.count(id) == 0) {
            const auto it = versions.find(id);
            if (it == versions.end())
                versions.emplace(id, version);
            else
                it->second = std::max(it->second, version);
        }
    };
    // One statement for the whole list, whatever its length, with or without an index.
    QJsonArray list;
    for (const QString& id : ids)
        list.append(id);
    if (!connection->forEachRow(
            QStringLiteral("SELECT Id, Version, DirtyFlag FROM ComponentId WHERE Id IN (SELECT value FROM "
                           "json_each(?))"),
            {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))},
            [&add](const Row& row) { add(row.text(0), row.readsAsInt(1), row.readsAsInt(2)); }, error))
        return std::nullopt;
    return versions;
}

} // namespace orvolyt::tool
