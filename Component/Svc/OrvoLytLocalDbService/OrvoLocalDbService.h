#pragma once

/// \file
/// The library's one public class, orvolyt::OrvoLocalDbService.

#include <OrvoLytLocalDbService/OrvoLytLocalDbServiceExport.h>

#include <OrvoLytCore/IProjectComponent.h>

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QSqlDatabase;

/// The library's namespace.
namespace orvolyt {

/// Reads a project's local component library and starts the host's
/// synchronisation commands. One instance per process, reached through Get().
///
/// A project is named by its key: the folder `BASE/KEY` under the host's base
/// folder holds `ProductLibrary/ProductLibrary.db3` (table `ComponentId`) and
/// `ProductLibrary/time.txt`. The service only reads these files; it never
/// creates, writes or deletes anything there. One exception is SQLite's own:
/// a hot `-journal` that a crashed writer left behind is rolled back as the
/// file is opened, which is what keeps the answers right. Changes waiting in a
/// `-wal` are read and left there: a read never copies them into the database.
///
/// Connections: each query reads through a connection to the project's file
/// and closes it before it returns. The one the service registers in Qt's
/// registry under the project key is read through directly only on the thread
/// that registered it, and only while it is closed. The host may use the key's
/// connection, the service's or one it registered itself, as it likes: open
/// it, hold a transaction, step through a query. A call that finds it open
/// reads through a connection of its own and leaves the host's open, its
/// transaction and its query untouched; a connection the host registered is
/// always read through a copy of its settings. The host must not change the
/// settings of the connection the service registered; to point a key at
/// another file it removes the connection and registers its own, and every
/// thread's next call follows.
///
/// Threads: the first call of Get() comes before any other thread calls it.
/// After that any thread may call any operation; a thread other than the one
/// that registered a project's connection gets its own clone of it. One
/// project is never asked from two threads at once. Each call runs wholly on
/// the caller's thread and returns without waiting for another thread.
///
/// Component ids may be written plain or quoted: surrounding blanks are
/// trimmed, and an id enclosed in '...' or "..." loses its quotes, a doubled
/// quote inside reading as one ('O''Brien' names O'Brien). A list separates ids
/// by commas outside quotes and skips unquoted empty entries.
class ORVOLYTLOCALDBSERVICE_EXPORT OrvoLocalDbService
{
public:
    /// The one service object; created on the first call, which asks the host
    /// for its base folder. An exception from the host reaches the caller and
    /// the next call tries again. Never returns null.
    static OrvoLocalDbService* Get();

    /// The newest stored row (greatest Version) of one component as a new
    /// record, or null when there is none or anything fails.
    std::shared_ptr<orvolyt::IProjectComponent> GetComponentOfMaxVersion(const std::wstring& projectKey,
                                                                         const std::wstring& componentId) const;

    /// The newest stored version of each listed component that has rows.
    /// A component with any row whose DirtyFlag is 2 is left out. Every
    /// failure gives an empty map. Lists of any length are read completely.
    std::map<std::wstring, int> GetComponentsMaxVersion(const std::wstring& projectKey,
                                                        const std::wstring& componentIds);

    /// presenceOnly: whether the component has a stored record.
    /// Otherwise: true when it has none, or its newest version is below `version`.
    bool IsComponentSyncable(const std::wstring& projectKey, const std::wstring& componentId, const int& version,
                             const bool& presenceOnly) const;

    /// The number on the first non-empty line of time.txt (lines end in `\r\n`).
    /// -1 on failure, with the reason in errorText; errorText is empty exactly on success.
    std::int64_t GetLastSyncTimeStamp(std::wstring projectKey, std::wstring& errorText) const;

    /// Runs the host command "KVTUpdateComponentsCmd" with one parameter,
    /// componentId -> version. The first argument is not read. True when the
    /// command was found and run; otherwise false with the reason in errorText.
    bool SyncComponent(const std::wstring&, const std::wstring& componentId, const int& version,
                       std::wstring& errorText) const;

    /// Runs the host command "KVTSyncComponentsCmd"; results as SyncComponent.
    bool SyncComponents(std::wstring& errorText) const;

private:
    QSqlDatabase GetLocalDb(const std::wstring& projectKey) const;
    QString GetLastSyncTimeStampPath(std::wstring projectKey) const;

    // These four are part of the exported interface the host was built
    // against: the copy operations are defined and exported, and the
    // destructor is the class's one vtable entry. Declaring them "= delete" or
    // dropping "virtual" would change the library's ABI (tests/abi checks it).
    OrvoLocalDbService();
    OrvoLocalDbService(const OrvoLocalDbService& other);
    OrvoLocalDbService& operator=(const OrvoLocalDbService& other);
    virtual ~OrvoLocalDbService();

    static OrvoLocalDbService* s_pInstance;

    QString m_baseFolder;
};

} // namespace orvolyt
