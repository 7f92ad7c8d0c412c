#include "QtRows.h"

#include "ComponentTable.h"
#include "ValueConversion.h"
#include "VersionFold.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <string>

namespace orvolyt::detail {

std::shared_ptr<IProjectComponent> QtNewestRow(QSqlDatabase& db, const QString& componentId)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QLatin1String(kNewestRowSql)))
        return nullptr;
    query.addBindValue(componentId);
    if (!query.exec() || !query.next())
        return nullptr;
    const QSqlRecord row = query.record();
    if (row.isEmpty())
        return nullptr;
    const RecordColumnIndexes columns = FindRecordColumns(
        row.count(), [&](int c) { return row.fieldName(c); },
        [](const QString& name, const char* wanted) {
            return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
        });

    auto component = std::make_shared<IProjectComponent>();
    const auto value = [&](int c) { return c < 0 ? QVariant() : query.value(c); };
    FillRecord(
        *component, columns, [&](int c) { return value(c).toString().toStdWString(); },
        [&](int c) { return ToInt(value(c)); });
    return component;
}

namespace {

// Whether SQLite finds one id's rows through an index. Null when the statement
// cannot be planned: then it cannot be run either. The plan's wording may
// change between SQLite releases; misreading it costs speed, never the answer.
std::optional<bool> qtIndexServesIds(QSqlDatabase& db)
{
    QSqlQuery plan(db);
    plan.setForwardOnly(true);
    if (!plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromStdString(VersionsSql(1))))
        return std::nullopt;
    plan.addBindValue(QString());
    if (!plan.exec())
        return std::nullopt;
    while (plan.next()) {
        if (plan.value(3).toString().startsWith(QLatin1String("SEARCH")))
            return true;
    }
    return false;
}

} // namespace

std::optional<VersionMap> QtVersions(QSqlDatabase& db, const QStringList& ids)
{
    // Qt hands SQLite each "?" as a named placeholder, and SQLite looks every
    // name up among the ones before it, so preparing n of them costs n squared.
    // Where an index finds each id's rows, small statements cost nothing more
    // to run; where each statement reads the whole table, the fewer the better:
    // as many ids as the linked SQLite allows, 32766 since 3.32, 999 before.
    constexpr int kIndexedBatch = 64;
    constexpr int kModernLimit = 32766;
    constexpr int kLegacyLimit = 999;
    int batchSize = std::min(static_cast<int>(ids.size()), kModernLimit);
    if (batchSize > kIndexedBatch) {
        const std::optional<bool> indexed = qtIndexServesIds(db);
        if (!indexed)
            return std::nullopt;
        if (*indexed)
            batchSize = kIndexedBatch;
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    int preparedFor = 0;
    const auto prepare = [&](int count) {
        if (preparedFor != count)
            preparedFor = query.prepare(QString::fromStdString(VersionsSql(count))) ? count : 0;
        return preparedFor == count;
    };
    if (!prepare(batchSize)) {
        if (batchSize <= kLegacyLimit)
            return std::nullopt;
        batchSize = kLegacyLimit;
        if (!prepare(batchSize))
            return std::nullopt;
    }

    // Several statements read one snapshot inside a transaction. BEGIN fails
    // only inside one already (its owner's), which reads one snapshot too:
    // the reads go on in it, and it is left for its owner to end.
    const bool began = ids.size() > batchSize && db.transaction();
    VersionFold fold;
    std::u16string id;
    bool read = true;
    for (int first = 0; read && first < ids.size(); first += batchSize) {
        const int count = std::min(batchSize, static_cast<int>(ids.size()) - first);
        read = prepare(count);
        for (int i = 0; read && i < count; ++i)
            query.bindValue(i, ids.at(first + i));
        read = read && query.exec();
        while (read && query.next()) {
            AssignUtf16(id, query.value(0).toString());
            fold.add(id, ToInt(query.value(1)), ToInt(query.value(2)));
        }
        read = read && !query.lastError().isValid();
    }
    query.finish();
    if (began)
        db.commit();
    if (!read || fold.rows() == 0)
        return std::nullopt;
    return fold.take();
}

} // namespace orvolyt::detail
