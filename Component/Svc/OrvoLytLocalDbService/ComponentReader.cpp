#include "ComponentReader.h"

#include "IdText.h"

#include "NativeRows.h"
#include "QtRows.h"
#include "SqliteApi.h"
#include "VersionFold.h"

#include <QSqlDatabase>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

namespace orvolyt::detail {
namespace {

// An id as a bound text: Qt binds a null QString as NULL, which equals no
// row, where the empty id names rows whose Id is empty text.
QString boundId(const QString& id)
{
    return id.isNull() ? QString(QLatin1String("")) : id;
}

QStringList distinct(const QStringList& listed)
{
    QStringList ids;
    ids.reserve(listed.size());
    std::unordered_set<std::u16string> seen;
    std::u16string key;
    for (const QString& id : listed) {
        AssignUtf16(key, id);
        // The set copies the key, so its buffer serves the next id. Of equal ids the first keeps
        // its place.
        if (seen.insert(key).second)
            ids.append(boundId(id));
    }
    return ids;
}

} // namespace

ReadOptions DefaultReadOptions()
{
    ReadOptions options;
    const char* reader = std::getenv("ORVOLYT_LOCALDB_READER");
    if (reader && std::strcmp(reader, "qt") == 0)
        options.path = ReadPath::Qt;
    return options;
}

std::shared_ptr<IProjectComponent> ReadNewestRow(QSqlDatabase& db, const QString& componentId, ReadOptions options)
{
    const QString id = boundId(componentId);
    if (options.path == ReadPath::Native) {
        if (const NativeConnection native = NativeConnectionOf(db))
            return NativeNewestRow(native, db.numericalPrecisionPolicy(), id);
    }
    return QtNewestRow(db, id);
}

std::optional<VersionMap> ReadNewestVersions(QSqlDatabase& db, const QStringList& listedIds, ReadOptions options)
{
    const QStringList ids = distinct(listedIds);
    if (ids.isEmpty())
        return std::nullopt;
    if (options.path == ReadPath::Native) {
        if (const NativeConnection native = NativeConnectionOf(db))
            return NativeVersions(native, db.numericalPrecisionPolicy(), ids, options.plan);
    }
    return QtVersions(db, ids, options.plan);
}

} // namespace orvolyt::detail
