#include "ConnectionRegistry.h"

#include "SqliteApi.h"
#include "ThreadState.h"
#include "UnwritableWal.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDriver>
#include <QVector>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace orvolyt::detail {
namespace {

constexpr QChar kOwnMark(0x1f);

// Threads are told apart by a number that is never given out twice, so a
// record of an ended thread cannot be taken for a later thread's.
std::atomic<ThreadToken> g_lastToken{0};

// A key's own connection as the library registered it: the thread that made
// it, the one Qt hands it to (where the host may have opened it), and its
// driver, which Qt deletes as the connection leaves the registry (removed, or
// replaced by another of the same name). The pointer is only ever asked
// whether it is null, never followed: the driver may be deleted on another
// thread at any moment.
struct KeyRecord
{
    ThreadToken owner = 0;
    QPointer<QSqlDriver> driver;
};

// What the registry keeps for the whole process; ThreadState.h, what it
// keeps per thread.
struct RegistryState
{
    std::mutex mutex;
    QHash<QString, KeyRecord> keys;
    // Every connection of the library's own in the registry now, probes
    // included: a key equal to one of them is not that connection.
    QSet<QString> ownNames;
    // Readers of ended threads, to be removed by the next thread that makes
    // one: Qt would refuse them to every thread.
    QVector<QString> endedReaders;
    std::uint64_t names = 0;
    // Drawn once per process, so that no key can be written to equal an own name.
    const QString processTag = QString::number(QRandomGenerator::system()->generate64(), 36);
};

// Never destroyed, like the connections it describes: threads may end while
// the process exits.
RegistryState& registryState()
{
    static RegistryState* const instance = new RegistryState;
    return *instance;
}

// A name for a new connection of the library's own, kept as its name until
// it is removed. Taken by nobody else: a name registered by someone is skipped.
QString ownName(const QString& key)
{
    RegistryState& registry = registryState();
    for (;;) {
        QString name;
        {
            const std::lock_guard<std::mutex> lock(registry.mutex);
            name = key + kOwnMark + QStringLiteral("orvolyt-") + registry.processTag + QLatin1Char('-') +
                   QString::number(++registry.names);
            if (registry.ownNames.contains(name))
                continue;
            registry.ownNames.insert(name);
        }
        if (!QSqlDatabase::contains(name))
            return name;
        const std::lock_guard<std::mutex> lock(registry.mutex);
        registry.ownNames.remove(name);
    }
}

// Removes a connection of the library's own that no handle refers to any more.
void removeOwn(const QString& name)
{
    QSqlDatabase::removeDatabase(name);
    RegistryState& registry = registryState();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.ownNames.remove(name);
}

bool isOwnName(const QString& name)
{
    // Only names holding the mark can be one; most keys are answered here.
    if (!name.contains(kOwnMark))
        return false;
    RegistryState& registry = registryState();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.ownNames.contains(name);
}

// A function, not a QString object: nothing of the library's runs as it loads.
QString uriOption()
{
    return QStringLiteral("QSQLITE_OPEN_URI");
}

// What a reader is set to: the file and how the driver opens it.
struct Settings
{
    QString databaseName;
    QString connectOptions;
    QSql::NumericalPrecisionPolicy precision = QSql::LowPrecisionDouble;
};

QSqlDatabase registerKey(const QString& name, const QString& databasePath)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    KeyRecord record{CurrentThreadState().token, {}};
    // A removal on another thread that waited for the registration ends,
    // driver deleted under the registry's lock, before contains() answers;
    // one begun in the instant before the pointer is taken is the one race
    // Qt's interface leaves open.
    if (db.isValid() && QSqlDatabase::contains(name))
        record.driver = db.driver();
    // Read-write but never create: a file that vanishes between the existence
    // test and the open is an open failure, not a new empty file.
    db.setDatabaseName(DatabaseUri(databasePath));
    db.setConnectOptions(uriOption());
    RegistryState& registry = registryState();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.keys[name] = record;
    return db;
}

// The settings of a host's registration as Qt copies them for another thread
// (cloneDatabase into this thread's probe, removed at once), whichever
// thread registered it: none when the registry lost it meanwhile. Which
// registration is there cannot be asked of Qt without touching it, so this
// is done on every call about such a key.
std::optional<Settings> registeredSettings(const QString& name)
{
    ThreadState& thread = CurrentThreadState();
    if (thread.probe.isEmpty())
        thread.probe = ownName(QString());
    std::optional<Settings> settings;
    {
        const QSqlDatabase copy = QSqlDatabase::cloneDatabase(name, thread.probe);
        if (copy.isValid())
            settings = Settings{copy.databaseName(), copy.connectOptions(), copy.numericalPrecisionPolicy()};
    }
    QSqlDatabase::removeDatabase(thread.probe);
    return settings;
}

// What a read of key `name` follows.
struct Following
{
    enum Kind {
        KeysFile, // the key's own file, through this thread's reader
        Library,  // the same, and the library's registration may be open here
        Hosts,    // a host's registration: `settings`
    } kind = KeysFile;
    Settings settings;
};

// Whether the registry holds the library's registration of the key, and
// whether this thread made it.
enum class Ours { No, Here, Elsewhere };

Ours ours(const QString& name)
{
    RegistryState& registry = registryState();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = registry.keys.constFind(name);
    if (it == registry.keys.constEnd() || it->driver.isNull())
        return Ours::No;
    return it->owner == CurrentThreadState().token ? Ours::Here : Ours::Elsewhere;
}

// Registers the key's own connection when the registry has none.
Following following(const QString& name, const QString& databasePath)
{
    // A host's registration that leaves the registry while it is copied is
    // asked for again: the answer comes from the old or the new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The library's driver alive means the registry holds its registration.
        switch (ours(name)) {
        case Ours::Here:
            return {Following::Library, {}};
        case Ours::Elsewhere:
            return {};
        case Ours::No:
            break;
        }
        if (!QSqlDatabase::contains(name)) {
            registerKey(name, databasePath);
            return {};
        }
        std::optional<Settings> settings = registeredSettings(name);
        if (!settings)
            continue;
        // An empty name is a host's registration caught between Qt's two
        // steps (register, then name the file): the key's own file is read.
        if (settings->databaseName.isEmpty())
            return {};
        return {Following::Hosts, std::move(*settings)};
    }
    return {};
}

// The library's registration, open on this thread: the host opened it here,
// the only thread Qt hands it to. Empty otherwise.
QSqlDatabase openedByHostHere(const QString& name)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // Not virtual: a removal on another thread may be deleting the driver,
    // whose base part stays whole until its memory is freed.
    if (!db.isValid() || !db.driver()->QSqlDriver::isOpen())
        return {};
    return db;
}

void removeEndedReaders()
{
    QVector<QString> ended;
    {
        RegistryState& registry = registryState();
        const std::lock_guard<std::mutex> lock(registry.mutex);
        ended.swap(registry.endedReaders);
    }
    for (const QString& name : std::as_const(ended))
        removeOwn(name);
}

// This thread's connection for reading `key`, made when it has none (or lost it).
std::pair<QSqlDatabase, Reader*> readerOf(const QString& key)
{
    ThreadState& thread = CurrentThreadState();
    auto it = thread.readers.find(key);
    if (it != thread.readers.end()) {
        QSqlDatabase db = QSqlDatabase::database(it->name, false);
        if (db.isValid())
            return {db, &*it};
        // Removed by someone, or made without a driver: made again.
        db = QSqlDatabase();
        removeOwn(it->name);
        thread.readers.erase(it);
    }
    removeEndedReaders();
    const QString name = ownName(key);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    it = thread.readers.insert(key, Reader{name, {}, {}, false});
    return {db, &*it};
}

void apply(QSqlDatabase& db, const Settings& settings)
{
    if (db.databaseName() != settings.databaseName)
        db.setDatabaseName(settings.databaseName);
    if (db.connectOptions() != settings.connectOptions)
        db.setConnectOptions(settings.connectOptions);
    if (db.numericalPrecisionPolicy() != settings.precision)
        db.setNumericalPrecisionPolicy(settings.precision);
}

// This thread's connection for `key`, set to a host's registration's settings.
QSqlDatabase reader(const QString& key, const Settings& settings)
{
    auto [db, entry] = readerOf(key);
    entry->keysFile.clear();
    apply(db, settings);
    return db;
}

// This thread's connection for `key`, set to the key's own file; its URI is
// made again only when the file or how it must be read changed.
QSqlDatabase keysFileReader(const QString& key, const QString& databasePath)
{
    auto [db, entry] = readerOf(key);
    const bool sameFile = entry->keysFile == databasePath && !databasePath.isEmpty();
    if (!sameFile)
        entry->native = NativeNamesOf(databasePath);
    const bool unchanging = IsUnwritableWalWithEmptyLog(databasePath, entry->native);
    if (!sameFile || entry->unchanging != unchanging) {
        apply(db, {unchanging ? UnchangingDatabaseUri(databasePath) : DatabaseUri(databasePath), uriOption()});
        entry->keysFile = databasePath;
        entry->unchanging = unchanging;
    }
    return db;
}

QString fileUri(const QString& path, QLatin1String query)
{
    // A URI separates with '/' only; on Windows a backslash of the path separates too.
    const QString uriPath = QDir::fromNativeSeparators(path);
    QString uri;
    uri.reserve(uriPath.size() + 32);
    // "file://" plus an absolute path leaves the authority empty, also for a
    // path starting with "//" (a UNC path: file:////server/share/...). A
    // drive's path gets the empty authority before it: file:///C:/...
    if (!QDir::isAbsolutePath(uriPath))
        uri += QStringLiteral("file:");
    else if (uriPath.startsWith(QLatin1Char('/')))
        uri += QStringLiteral("file://");
    else
        uri += QStringLiteral("file:///");
    for (const QChar c : uriPath) {
        if (c == QLatin1Char('%'))
            uri += QStringLiteral("%25");
        else if (c == QLatin1Char('?'))
            uri += QStringLiteral("%3F");
        else if (c == QLatin1Char('#'))
            uri += QStringLiteral("%23");
        else
            uri += c;
    }
    uri += query;
    return uri;
}

} // namespace

ThreadState::ThreadState()
    : token(++g_lastToken)
{
}

ThreadState::~ThreadState()
{
    RegistryState& registry = registryState();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    for (const Reader& reader : std::as_const(readers))
        registry.endedReaders.append(reader.name);
    registry.ownNames.remove(probe);
}

ReadConnection::ReadConnection(ReadConnection&& other) noexcept
    : m_db(std::exchange(other.m_db, QSqlDatabase()))
    , m_opened(std::exchange(other.m_opened, false))
    , m_borrowed(std::exchange(other.m_borrowed, false))
{
}

ReadConnection::~ReadConnection()
{
    close();
}

bool ReadConnection::open()
{
    if (m_borrowed)
        return m_db.isOpen();
    m_opened = m_db.isValid() && m_db.open();
    return m_opened;
}

void ReadConnection::close()
{
    if (!m_opened)
        return;
    m_opened = false;
    KeepWalOnClose(m_db);
    m_db.close();
}

ReadConnection ConnectionForRead(const QString& name, const QString& databasePath)
{
    ReadConnection read;
    if (isOwnName(name)) {
        // The name is taken by a connection of the library's own: the key's
        // file is read, and nothing is registered under the key.
        read.m_db = keysFileReader(name, databasePath);
        return read;
    }
    const Following follow = following(name, databasePath);
    if (follow.kind == Following::Hosts) {
        read.m_db = reader(name, follow.settings);
        return read;
    }
    if (follow.kind == Following::Library) {
        if (QSqlDatabase db = openedByHostHere(name); db.isValid()) {
            read.m_db = db;
            read.m_borrowed = true;
            return read;
        }
    }
    read.m_db = keysFileReader(name, databasePath);
    return read;
}

QSqlDatabase SharedConnection(const QString& name, const QString& databasePath)
{
    if (!QSqlDatabase::contains(name))
        return registerKey(name, databasePath);
    const Following follow = following(name, databasePath);
    QSqlDatabase db;
    if (follow.kind == Following::Hosts)
        db = reader(name, follow.settings);
    else if (follow.kind == Following::Library)
        db = QSqlDatabase::database(name, false);
    else
        db = keysFileReader(name, databasePath);
    if (db.isValid() && !db.isOpen())
        db.open();
    return db;
}

QString DatabaseUri(const QString& path)
{
    return fileUri(path, QLatin1String("?mode=rw"));
}

QString UnchangingDatabaseUri(const QString& path)
{
    return fileUri(path, QLatin1String("?mode=ro&immutable=1"));
}

} // namespace orvolyt::detail
