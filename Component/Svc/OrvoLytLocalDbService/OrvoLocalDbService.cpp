#include "OrvoLocalDbService.h"

#include "ComponentIdNotation.h"
#include "ComponentReader.h"
#include "ConnectionRegistry.h"
#include "ThreadState.h"
#include "TimeStampFile.h"
#include "ValueConversion.h"

#include <OrvoLytTools/PathUtils.h>
#include <QuorCommandInterface/ICommandManager.h>
#include <QuorDevService/CommandParameters.h>
#include <QuorDevService/LogManager.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <optional>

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

// Only a regular file (or a link to one) is taken for the database: SQLite
// would block or fail on a FIFO or a device, and a folder is no database.
bool databaseFileExists(const QString& path)
{
    return !path.contains(QChar::Null) && QFileInfo(path).isFile();
}

std::wstring fromUtf8(const char* text)
{
    return QString::fromUtf8(text).toStdWString();
}

QString databasePath(const QString& baseFolder, const std::wstring& projectKey)
{
    return storagePath(baseFolder, projectKey, QStringLiteral("ProductLibrary/ProductLibrary.db3"));
}

// `connect(name, path)` for a project whose database file exists; an
// invalid (default) result when it has none or a standard exception occurs.
template <typename Connect>
auto connectToDatabase(const QString& baseFolder, const std::wstring& projectKey, Connect connect)
    -> decltype(connect(QString(), QString()))
{
    try {
        const QString path = databasePath(baseFolder, projectKey);
        if (!databaseFileExists(path))
            return {};
        return connect(QString::fromStdWString(projectKey), path);
    } catch (const std::exception&) {
        return {};
    }
}

// The connection one read goes through. It closes (and removes what was
// made for the read) as it ends, however the read ends.
detail::ReadConnection readConnection(const QString& baseFolder, const std::wstring& projectKey)
{
    return connectToDatabase(baseFolder, projectKey, detail::ConnectionForRead);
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
    detail::PrepareQtForThreads();
}

OrvoLocalDbService::OrvoLocalDbService(const OrvoLocalDbService& other) = default;

OrvoLocalDbService& OrvoLocalDbService::operator=(const OrvoLocalDbService& other) = default;

OrvoLocalDbService::~OrvoLocalDbService() = default;

QSqlDatabase OrvoLocalDbService::GetLocalDb(const std::wstring& projectKey) const
{
    return connectToDatabase(m_baseFolder, projectKey, detail::SharedConnection);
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
        detail::ReadConnection connection = readConnection(m_baseFolder, projectKey);
        if (!connection.isValid() || !connection.open())
            return nullptr;
        try {
            const QString id = detail::NormaliseComponentId(QString::fromStdWString(componentId)).text;
            std::shared_ptr<IProjectComponent> component =
                detail::ReadNewestRow(connection.db(), id, detail::DefaultReadOptions());
            if (component) {
                connection.close();
                return component;
            }
        } catch (const std::exception&) {
        }
        connection.close();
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
        detail::ReadConnection connection = readConnection(m_baseFolder, projectKey);
        if (!connection.isValid() || !connection.open())
            return {};
        const QStringList ids = detail::ParseComponentIdList(QString::fromStdWString(componentIds));
        return detail::ReadNewestVersions(connection.db(), ids, detail::DefaultReadOptions())
            .value_or(detail::VersionMap());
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
        std::optional<QString> line = detail::ReadFirstTimeStampLine(path);
        if (!line) {
            errorText = L"fail to open file '" + path.toStdWString() + L"'";
            return -1;
        }
        if (line->isEmpty()) {
            errorText = L"time stamp not found";
            return -1;
        }
        // Trimmed in place: a line may be as long as the read limit, and a trimmed copy of it would double it.
        const std::optional<std::int64_t> timeStamp = detail::ParseInteger(std::move(*line).trimmed());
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
