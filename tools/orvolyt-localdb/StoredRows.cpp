/*
 * Reads component rows straight from the database, derives the expected answers from them, and
 * renders single rows as cells or JSON. ReadRows and ReadVersionMap each open a connection of
 * their own through OpenAsDiagnosed and return nothing when that or the statement fails.
 * VersionMapRead::add holds the folding rule, which ReadVersionMap and AnswersFromRows both feed
 * row by row. The headings, cells and JSON fields come from one static column list, which keeps
 * cells under their headings.
 */
#include "StoredRows.h"

#include "Quoted.h"
#include "Record.h"

#include <ComponentTable.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <set>

namespace orvolyt::tool {
namespace {

const char* const kDirtyFlag = "DirtyFlag";

// A column rows shows: one of the record's, or DirtyFlag, which the record
// does not hold.
struct ShownColumn
{
    const char* name;
    // Null stands for DirtyFlag: RowCells and RowJson then take the value from
    // StoredRow::dirtyFlag.
    const detail::RecordColumn* record;
};

// Gives a pointer into kRecordColumns, or null for a name the table lacks. The callers would take
// that null for DirtyFlag, so a name looked up here has to be in the table.
const detail::RecordColumn* recordColumn(const char* name)
{
    for (const detail::RecordColumn& column : detail::kRecordColumns) {
        if (std::strcmp(column.name, name) == 0)
            return &column;
    }
    return nullptr;
}

const std::vector<ShownColumn>& shownColumns()
{
    static const std::vector<ShownColumn> columns = [] {
        // Built on first use. Version is placed by hand at the front, so the loop below passes
        // over it to keep it from showing twice.
        std::vector<ShownColumn> list{{"Version", recordColumn("Version")}, {kDirtyFlag, nullptr}};
        for (const detail::RecordColumn& column : detail::kRecordColumns) {
            if (std::strcmp(column.name, "Id") != 0 && std::strcmp(column.name, "Version") != 0)
                list.push_back({column.name, &column});
        }
        return list;
    }();
    return columns;
}

// The value as read, and what was stored when that reads otherwise.
QString numberCell(int value, const StoredRow& row, const char* column)
{
    const auto stored = row.storedAs.find(QLatin1String(column));
    if (stored == row.storedAs.end())
        return QString::number(value);
    // A value of 0 with NULL in storedAs gives "0 (stored: NULL)". The number goes in first, as it
    // cannot contain a place marker; stored text might.
    return QStringLiteral("%1 (stored: %2)").arg(value).arg(stored->second);
}

} // namespace

std::optional<std::vector<StoredRow>> ReadRows(const DatabaseFacts& database, const QString& componentId,
                                               QString& error)
{
    const std::optional<ReadOnlyDatabase> connection = OpenAsDiagnosed(database, error);
    if (!connection)
        return std::nullopt;
    // The record's columns in the table's order, then DirtyFlag. A column the
    // table lacks is selected as NULL, which reads as the library reads a
    // missing column, as empty or 0.
    QStringList select;
    for (const detail::RecordColumn& column : detail::kRecordColumns)
        select << (database.hasColumn(QLatin1String(column.name)) ? QLatin1String(column.name) : QLatin1String("NULL"));
    select << (database.hasColumn(QLatin1String(kDirtyFlag)) ? QLatin1String(kDirtyFlag) : QLatin1String("NULL"));
    // The select list follows kRecordColumns, so result column i is table entry i and DirtyFlag
    // comes right after the last one. The NULL placeholders keep this true when the table lacks a
    // column; leaving one out would shift the columns after it.
    detail::RecordColumnIndexes indexes;
    for (int i = 0; i < detail::kRecordColumnCount; ++i)
        indexes[static_cast<std::size_t>(i)] = i;
    const int dirtyFlag = detail::kRecordColumnCount;
    return connection->select(
        QStringLiteral("SELECT %1 FROM ComponentId WHERE Id = ? ORDER BY Version DESC")
            .arg(select.join(QStringLiteral(", "))),
        {componentId},
        [&](const Row& row) {
            // A Row is good only while it is the current one, so everything needed later is copied
            // into the StoredRow here.
            StoredRow stored;
            detail::FillRecord(
                stored.record, indexes, [&row](int column) { return row.text(column).toStdWString(); },
                [&row](int column) { return row.readsAsInt(column); });
            stored.dirtyFlag = row.readsAsInt(dirtyFlag);
            for (int i = 0; i < detail::kRecordColumnCount; ++i) {
                if (detail::kRecordColumns[i].number && !row.isPlainInteger(i))
                    stored.storedAs[QLatin1String(detail::kRecordColumns[i].name)] = row.stored(i);
            }
            if (!row.isPlainInteger(dirtyFlag))
                stored.storedAs[QLatin1String(kDirtyFlag)] = row.stored(dirtyFlag);
            return stored;
        },
        error);
}

std::optional<VersionMapRead> ReadVersionMap(const DatabaseFacts& database, const QStringList& ids, QString& error)
{
    const std::optional<ReadOnlyDatabase> connection = OpenAsDiagnosed(database, error);
    if (!connection)
        return std::nullopt;
    VersionMapRead map;
    // One statement for the whole list, whatever its length, with or without an index.
    QJsonArray list;
    // The ids travel as one JSON array in a single bound parameter, such as ["A","B"], which
    // json_each turns back into rows. An empty list becomes [] and matches nothing, and a repeated
    // id does not repeat its rows.
    for (const QString& id : ids)
        list.append(id);
    if (!connection->forEachRow(
            QStringLiteral("SELECT Id, Version, DirtyFlag FROM ComponentId WHERE Id IN (SELECT value FROM "
                           "json_each(?))"),
            {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))},
            [&map](const Row& row) { map.add(row.text(0), row.readsAsInt(1), row.readsAsInt(2)); }, error))
        return std::nullopt;
    return map;
}

void VersionMapRead::add(const QString& id, int version, int dirtyFlag)
{
    if (dirtyFlag == 2) {
        // Erasing handles versions seen before the withdrawing row, and the set blocks those that
        // come after. For versions 5, 7 and 9 where 7 has DirtyFlag 2, 5 is erased and 9 is
        // ignored.
        versions.erase(id);
        withdrawn.insert(id);
    } else if (withdrawn.count(id) == 0) {
        const auto it = versions.find(id);
        // The first version is stored as it is, not compared with a default 0, so an id whose only
        // version is -3 keeps -3.
        if (it == versions.end())
            versions.emplace(id, version);
        else
            it->second = std::max(it->second, version);
    }
}

// The rows must all belong to componentId and be in ReadRows' order. With version 7 withdrawn
// (DirtyFlag 2) above version 5, latest is 7, versions stays unset and withdrawnBy holds 7; with
// no rows, both answers are unset.
RowAnswers AnswersFromRows(const QString& componentId, const std::vector<StoredRow>& rows)
{
    RowAnswers answers;
    VersionMapRead map;
    for (const StoredRow& row : rows) {
        map.add(componentId, row.version(), row.dirtyFlag);
        if (row.dirtyFlag == 2)
            answers.withdrawnBy.push_back(row.version());
    }
    // The library's lookup takes the first row of its order, which ReadRows keeps.
    if (!rows.empty())
        answers.latest = rows.front().version();
    const auto kept = map.versions.find(componentId);
    if (kept != map.versions.end())
        answers.versions = kept->second;
    return answers;
}

QStringList ShownColumns()
{
    QStringList names;
    for (const ShownColumn& column : shownColumns())
        names << QLatin1String(column.name);
    return names;
}

QStringList RowCells(const StoredRow& row)
{
    QStringList cells;
    for (const ShownColumn& column : shownColumns()) {
        if (!column.record)
            cells << numberCell(row.dirtyFlag, row, column.name);
        else if (column.record->number)
            cells << numberCell(row.record.*column.record->number, row, column.name);
        else
            cells << ValueText(row.record, *column.record);
    }
    // Shown is applied to the finished cell, so it covers the "(stored: ...)" part too.
    for (QString& cell : cells)
        cell = Shown(cell);
    return cells;
}

QJsonObject RowJson(const StoredRow& row)
{
    QJsonObject object;
    for (const ShownColumn& column : shownColumns()) {
        object.insert(OutputKey(column.name),
                      column.record ? ValueJson(row.record, *column.record) : QJsonValue(row.dirtyFlag));
        // The main key keeps the value as read; the stored form is added under the unchanged
        // column name, as in storedVersion beside version.
        const auto stored = row.storedAs.find(QLatin1String(column.name));
        if (stored != row.storedAs.end())
            object.insert(QStringLiteral("stored") + stored->first, stored->second);
    }
    return object;
}

} // namespace orvolyt::tool
