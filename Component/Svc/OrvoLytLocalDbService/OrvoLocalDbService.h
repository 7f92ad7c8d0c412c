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
/// Connections: the service registers a connection in Qt's registry under
/// the project key when the registry has none, and never opens it. Each query
/// reads through a connection of the service's own, one per thread and key,
/// which it opens and closes. That connection follows the key's registration:
/// the key's file while it is the service's; the database name, connect
/// options and precision of a connection the host registered under the key,
/// copied on every call.
///
/// When the host has opened the service's registration on the calling thread
/// (the one thread Qt hands it to), the call reads through it and leaves it
/// open: it answers as that connection sees the file, its uncommitted rows
/// included, waits on none of its locks and leaves its transaction and queries
/// as they were. A connection the host registered itself is always read
/// through the service's own, since which thread it belongs to cannot be asked
/// of Qt without a warning: a write lock the host holds on it, on the calling
/// thread, makes the call wait. A lock held by any other connection makes a
/// call wait up to the driver's busy timeout (5 s unless the host's connect
/// options set QSQLITE_BUSY_TIMEOUT), then answer as for a failure.
///
/// The host re-points a key (removes the connection, and registers its own to
/// another file if it likes) only while no call about that key runs on
/// another thread, Qt's own rule for a connection in use; every thread's next
/// call then reads the new registration's file, or after a removal the key's
/// own. It does not change the settings of the service's registration. To a
/// host that breaks the rule Qt's interface leaves three instants open. The
/// service tests the registry and registers the key in two steps: a
/// registration the host makes between them is replaced by the service's (Qt
/// says "duplicate connection name"), and calls read the key's own file until
/// the host registers again. It takes the driver of its new registration
/// right after registering, and copies the settings of a host's connection on
/// every call, holding it for that instant: a removal or replacement on
/// another thread at that very instant can touch the driver Qt is deleting
/// (and Qt warns that the connection "is still in use").
///
/// WAL files: a WAL project the reader cannot write whose -wal holds nothing
/// is read as a file nobody changes, so that no -wal or -shm is created; one
/// whose -wal holds changes but has no -shm where none can be made cannot be
/// read, and answers as for a failure.
///
/// Threads: the host makes the first call of Get() before any other thread
/// calls it, on a thread that lasts as long as the service is used (on
/// Windows it has Qt look up its SQL drivers there: Qt 6 under MinGW leaves
/// per-thread state on that thread which crashes it as it ends). After that
/// any thread may call any operation. The host does not ask about one project
/// from two threads at once. Each call runs wholly on the caller's thread and
/// returns without waiting for another thread, but for a lock on the file.
///
/// The record: GetComponentOfMaxVersion() fills m_componentId (Id),
/// m_version (Version), m_name (Name), m_publicCompId (PublicCompId) and
/// m_categoryCode (CategoryCode), each column found by name regardless of
/// case, a missing text column reading as empty; the other members keep the
/// values the record's constructor gives them.
///
/// Texts a caller may compare, exactly: "time stamp file not exist 'PATH'",
/// "fail to open file 'PATH'", "time stamp not found", "fail to parse time
/// stamp to int64_t" (GetLastSyncTimeStamp); "fail to get command manager"
/// and "未找到命令'NAME'" (the Sync operations); any other text is a caught
/// exception's message. The host's log gets "close db" whenever
/// GetComponentOfMaxVersion() opened the database and returns no record.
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
