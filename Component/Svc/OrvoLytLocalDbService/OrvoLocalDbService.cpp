#include "OrvoLocalDbService.h"

#include "ComponentIdNotation.h"
#include "ValueConversion.h"

#include <OrvoLytTools/PathUtils.h>
#include <QuorCommandInterface/ICommandManager.h>
#include <QuorDevService/CommandParameters.h>
#include <QuorDevService/LogManager.h>

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_set>

namespace orvolyt {
namespace {

QString storagePath(const QString& baseFolder, const std::wstring& projectKey, const QString& relativePath)
{
    // One multi-argument arg(): markers inside the inserted texts stay as they are.
    return QStringLiteral("%1/%2/%3").arg(baseFolder, QString::fromStdWString(projectKey), relativePath);
}

// A key may hold a NUL, which no file name can: Qt would warn about such a
// path on the host's stderr, so it is answered here as the missing file it is.
bool fileExists(const QString& path)
{
    return !path.contains(QChar::Null) && QFile::exists(path);
}

std::wstring fromUtf8(const char* text)
{
    return QString::fromUtf8(text).toStdWString();
}

// Raised for a query without rows, and for one that cannot be run.
class ComponentNotFound : public std::runtime_error
{
public:
    explicit ComponentNotFound(const QString& sql)
        : std::runtime_error(QStringLiteral("component not found. sql:%1").arg(sql).toStdString())
    {
    }
};

// Closes the connection when the scope ends, however it ends.
class ConnectionCloser
{
public:
    explicit ConnectionCloser(QSqlDatabase& db)
        : m_db(db)
    {
    }
    ~ConnectionCloser() { m_db.close(); }
    ConnectionCloser(const ConnectionCloser&) = delete;
    ConnectionCloser& operator=(const ConnectionCloser&) = delete;

private:
    QSqlDatabase& m_db;
};

// GetLocalDb hands out a registered connection already opened; opening it
// again would close and reopen the file for nothing.
bool openConnection(QSqlDatabase& db)
{
    return db.isValid() && (db.isOpen() || db.open());
}

// The newest row as a new record; null when there is no row or the query
// cannot be run. A miss is a lookup's everyday failure, and throwing and
// unwinding an exception for it would cost a sizeable share of the lookup.
std::shared_ptr<IProjectComponent> readNewestRow(QSqlDatabase& db, const QString& componentId)
{
    // Qt's driver describes and converts every column a statement returns, so
    // "*" would cost in proportion to the table's width: the five columns are
    // named. A table that lacks one of them (SQLITE_ERROR, unlike a busy or
    // damaged file) is read with "*", where a missing column reads as empty text.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool named = query.prepare(QStringLiteral("SELECT Id, Version, Name, PublicCompId, CategoryCode "
                                                    "FROM ComponentId WHERE Id = ? ORDER BY Version DESC LIMIT 1"));
    if (!named &&
        (query.lastError().nativeErrorCode() != QLatin1String("1") ||
         !query.prepare(QStringLiteral("SELECT * FROM ComponentId WHERE Id = ? ORDER BY Version DESC LIMIT 1"))))
        return nullptr;
    query.addBindValue(componentId);
    if (!query.exec() || !query.next())
        return nullptr;

    // Where Id, Version, Name, PublicCompId and CategoryCode stand in the row;
    // -1 for one the table lacks.
    int columns[] = {0, 1, 2, 3, 4};
    if (!named) {
        const QSqlRecord row = query.record();
        if (row.isEmpty())
            return nullptr;
        const QString names[] = {QStringLiteral("Id"), QStringLiteral("Version"), QStringLiteral("Name"),
                                 QStringLiteral("PublicCompId"), QStringLiteral("CategoryCode")};
        for (int i = 0; i < 5; ++i)
            columns[i] = row.indexOf(names[i]);
    }
    const auto value = [&](int column) { return columns[column] < 0 ? QVariant() : query.value(columns[column]); };

    auto component = std::make_shared<IProjectComponent>();
    component->m_componentId = value(0).toString().toStdWString();
    component->m_version = detail::ToInt(value(1));
    component->m_name = value(2).toString().toStdWString();
    component->m_publicCompId = value(3).toString().toStdWString();
    component->m_categoryCode = value(4).toString().toStdWString();
    return component;
}

// Newest version per id, leaving out every id that has a DirtyFlag 2 row. The
// result does not depend on the order in which rows are added.
class VersionFold
{
public:
    void add(const std::wstring& id, int version, int dirtyFlag)
    {
        if (dirtyFlag == 2) {
            m_versions.erase(id);
            m_withdrawn.insert(id);
            return;
        }
        // An id withdrawn once never returns to m_versions, so one found there needs no other test.
        const auto it = m_versions.lower_bound(id);
        if (it != m_versions.end() && it->first == id) {
            if (version > it->second)
                it->second = version;
            return;
        }
        if (m_withdrawn.count(id) == 0)
            m_versions.emplace_hint(it, id, version);
    }

    std::map<std::wstring, int> take() { return std::move(m_versions); }

private:
    std::map<std::wstring, int> m_versions;
    std::unordered_set<std::wstring> m_withdrawn;
};

QString versionsQuery(int idCount)
{
    QString sql = QStringLiteral("SELECT Id, Version, DirtyFlag FROM ComponentId WHERE Id IN (");
    sql.reserve(sql.size() + 2 * idCount + 1);
    for (int i = 0; i < idCount; ++i)
        sql += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    sql += QLatin1Char(')');
    return sql;
}

// Whether SQLite finds the rows of one id through an index rather than by
// reading the whole table. A statement that cannot be planned (no table, a busy
// file after the driver's timeout) cannot be run either: that fails the read
// at once rather than after a second wait.
bool idLookupsUseAnIndex(QSqlDatabase& db)
{
    const QString sql = QStringLiteral("EXPLAIN QUERY PLAN ") + versionsQuery(1);
    QSqlQuery plan(db);
    plan.setForwardOnly(true);
    if (!plan.prepare(sql))
        throw ComponentNotFound(sql);
    plan.addBindValue(QString());
    if (!plan.exec())
        throw ComponentNotFound(sql);
    while (plan.next()) {
        if (plan.value(3).toString().startsWith(QLatin1String("SEARCH")))
            return true;
    }
    return false;
}

// Every row of the listed ids, read to the end. Any error, also one met after
// some rows, fails the whole read: a partial answer would show withdrawn
// components as present.
std::map<std::wstring, int> readNewestVersions(QSqlDatabase& db, const QStringList& listedIds)
{
    QStringList ids;
    ids.reserve(listedIds.size());
    QSet<QString> seen;
    for (const QString& id : listedIds) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    if (ids.isEmpty())
        throw ComponentNotFound(versionsQuery(0));

    // Qt hands SQLite each "?" as a named placeholder, and SQLite looks every
    // name up among the ones before it, so preparing n of them costs n squared.
    // Where an index finds each id's rows, small statements cost nothing more
    // to run; where each statement reads the whole table, the fewer the better:
    // as many ids as the linked SQLite allows, 32766 since 3.32, 999 before.
    constexpr int kIndexedBatch = 64;
    constexpr int kModernLimit = 32766;
    constexpr int kLegacyLimit = 999;
    int batchSize = std::min(static_cast<int>(ids.size()), kModernLimit);
    if (batchSize > kIndexedBatch && idLookupsUseAnIndex(db))
        batchSize = kIndexedBatch;

    QSqlQuery query(db);
    query.setForwardOnly(true);
    int preparedFor = 0;
    auto prepare = [&](int count) {
        if (preparedFor == count)
            return true;
        preparedFor = query.prepare(versionsQuery(count)) ? count : 0;
        return preparedFor == count;
    };
    if (!prepare(batchSize)) {
        if (batchSize <= kLegacyLimit)
            throw ComponentNotFound(versionsQuery(batchSize));
        batchSize = kLegacyLimit;
        if (!prepare(batchSize))
            throw ComponentNotFound(versionsQuery(batchSize));
    }

    VersionFold fold;
    long long rows = 0;
    // Converted into the same storage row after row: a new string per row
    // would cost an allocation for each of them.
    std::wstring id;
    for (int first = 0; first < ids.size(); first += batchSize) {
        const int count = std::min(batchSize, static_cast<int>(ids.size()) - first);
        if (!prepare(count))
            throw ComponentNotFound(versionsQuery(count));
        for (int i = 0; i < count; ++i)
            query.bindValue(i, ids.at(first + i));
        if (!query.exec())
            throw ComponentNotFound(query.lastQuery());
        while (query.next()) {
            const QString text = query.value(0).toString();
            id.resize(static_cast<std::size_t>(text.size()));
            id.resize(static_cast<std::size_t>(text.toWCharArray(&id[0])));
            fold.add(id, detail::ToInt(query.value(1)), detail::ToInt(query.value(2)));
            ++rows;
        }
        if (query.lastError().isValid())
            throw ComponentNotFound(query.lastQuery());
    }
    if (rows == 0)
        throw ComponentNotFound(query.lastQuery());
    return fold.take();
}

// The first line that is not empty, lines ending in "\r\n" exactly; null when there is none.
QString firstNonEmptyLine(const QString& text)
{
    const QString lineEnd = QStringLiteral("\r\n");
    for (int start = 0; start < text.size();) {
        int end = text.indexOf(lineEnd, start);
        if (end < 0)
            end = text.size();
        if (end > start)
            return text.mid(start, end - start);
        start = end + lineEnd.size();
    }
    return QString();
}

// The manager, or null with the reason in errorText when it or the command is missing.
quor::ICommandManager* managerWithCommand(const std::wstring& command, std::wstring& errorText)
{
    quor::ICommandManager* manager = quor::ICommandManager::Get();
    if (!manager) {
        errorText = L"fail to get command manager";
        return nullptr;
    }
    if (!manager->GetCommand(command)) {
        errorText = L"未找到命令'" + command + L"'";
        return nullptr;
    }
    return manager;
}

} // namespace

OrvoLocalDbService* OrvoLocalDbService::s_pInstance = nullptr;

OrvoLocalDbService* OrvoLocalDbService::Get()
{
    if (!s_pInstance)
        s_pInstance = new OrvoLocalDbService;
    return s_pInstance;
}

OrvoLocalDbService::OrvoLocalDbService()
    : m_baseFolder(QString::fromStdWString(PathUtils::GetAppDataLocalAppFolderPath()))
{
}

OrvoLocalDbService::OrvoLocalDbService(const OrvoLocalDbService& other) = default;

OrvoLocalDbService& OrvoLocalDbService::operator=(const OrvoLocalDbService& other) = default;

OrvoLocalDbService::~OrvoLocalDbService() = default;

QSqlDatabase OrvoLocalDbService::GetLocalDb(const std::wstring& projectKey) const
{
    try {
        const QString path = storagePath(m_baseFolder, projectKey, QStringLiteral("ProductLibrary/ProductLibrary.db3"));
        if (!fileExists(path))
            return QSqlDatabase();
        const QString name = QString::fromStdWString(projectKey);
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name, true);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        return db;
    } catch (const std::exception&) {
        return QSqlDatabase();
    }
}

QString OrvoLocalDbService::GetLastSyncTimeStampPath(std::wstring projectKey) const
{
    try {
        return storagePath(m_baseFolder, projectKey, QStringLiteral("ProductLibrary/time.txt"));
    } catch (const std::exception&) {
        return QString();
    }
}

std::shared_ptr<IProjectComponent> OrvoLocalDbService::GetComponentOfMaxVersion(const std::wstring& projectKey,
                                                                                const std::wstring& componentId) const
{
    try {
        QSqlDatabase db = GetLocalDb(projectKey);
        if (!openConnection(db))
            return nullptr;
        ConnectionCloser closer(db);
        try {
            const QString id = detail::NormaliseComponentId(QString::fromStdWString(componentId)).text;
            std::shared_ptr<IProjectComponent> component = readNewestRow(db, id);
            if (component) {
                db.close();
                return component;
            }
        } catch (const std::exception&) {
        }
        db.close();
        quor::LogManager::CreateOrGetForWrite(L"", L"", false)->DumpLine(L"close db", false, false);
        return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::map<std::wstring, int> OrvoLocalDbService::GetComponentsMaxVersion(const std::wstring& projectKey,
                                                                        const std::wstring& componentIds)
{
    try {
        QSqlDatabase db = GetLocalDb(projectKey);
        if (!openConnection(db))
            return {};
        ConnectionCloser closer(db);
        const QStringList ids = detail::ParseComponentIdList(QString::fromStdWString(componentIds));
        return readNewestVersions(db, ids);
    } catch (const std::exception&) {
        return {};
    }
}

bool OrvoLocalDbService::IsComponentSyncable(const std::wstring& projectKey, const std::wstring& componentId,
                                             const int& version, const bool& presenceOnly) const
{
    try {
        const std::shared_ptr<IProjectComponent> newest = GetComponentOfMaxVersion(projectKey, componentId);
        if (presenceOnly)
            return newest != nullptr;
        return !newest || newest->m_version < version;
    } catch (const std::exception&) {
        return true;
    }
}

std::int64_t OrvoLocalDbService::GetLastSyncTimeStamp(std::wstring projectKey, std::wstring& errorText) const
{
    try {
        const QString path = GetLastSyncTimeStampPath(std::move(projectKey));
        if (!fileExists(path)) {
            errorText = L"time stamp file not exist '" + path.toStdWString() + L"'";
            return -1;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            errorText = L"fail to open file '" + path.toStdWString() + L"'";
            return -1;
        }
        const QByteArray content = file.readAll();
        file.close();

        const QString text = detail::DecodeUtf8(content);
        const QString line = firstNonEmptyLine(text);
        if (line.isEmpty()) {
            errorText = L"time stamp not found";
            return -1;
        }
        const std::optional<std::int64_t> timeStamp = detail::ParseInteger(line);
        if (!timeStamp) {
            errorText = L"fail to parse time stamp to int64_t";
            return -1;
        }
        errorText.clear();
        return *timeStamp;
    } catch (const std::exception& e) {
        errorText = fromUtf8(e.what());
        return -1;
    }
}

bool OrvoLocalDbService::SyncComponents(std::wstring& errorText) const
{
    try {
        const std::wstring command = L"KVTSyncComponentsCmd";
        quor::ICommandManager* manager = managerWithCommand(command, errorText);
        if (!manager)
            return false;
        errorText.clear();
        manager->ExecuteCommand(command);
        return true;
    } catch (const std::exception& e) {
        errorText = fromUtf8(e.what());
        return false;
    }
}

bool OrvoLocalDbService::SyncComponent(const std::wstring&, const std::wstring& componentId, const int& version,
                                       std::wstring& errorText) const
{
    try {
        const std::wstring command = L"KVTUpdateComponentsCmd";
        quor::ICommandManager* manager = managerWithCommand(command, errorText);
        if (!manager)
            return false;
        quor::CommandParameters parameters;
        parameters[componentId] = quor::CommandParameterValue(version);
        errorText.clear();
        manager->ExecuteCommandWithParameters(command, parameters);
        return true;
    } catch (const std::exception& e) {
        errorText = fromUtf8(e.what());
        return false;
    }
}

} // namespace orvolyt
