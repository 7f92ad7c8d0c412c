#include "ConnectionRegistry.h"

#include "SqliteApi.h"
#include "ThreadState.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDriver>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace orvolyt::detail {
namespace {

constexpr QChar kCloneMark(0x1f);

// Threads are told apart by a number that is never given out twice, so a
// record of an ended thread cannot be taken for a later thread's.
std::atomic<ThreadToken> g_lastToken{0};

// A key's own connection as the library registered it. Qt deletes a
// connection's driver when the connection leaves the registry (removed, or
// replaced by another of the same name), so a driver still alive means the
// registry holds this very registration.
struct KeyRecord
{
    ThreadToken owner = 0;
    std::uint64_t generation = 0;
    QPointer<QSqlDriver> driver;

    bool live() const { return !driver.isNull(); }
};

ThreadState& currentThread()
{
    return CurrentThreadState();
}

struct Book
{
    std::mutex mutex;
    QHash<QString, KeyRecord> keys;
    // Every connection of the library's own in the registry now, clones made
    // for a call included: a key equal to one of them is not that connection.
    QSet<QString> ownNames;
    // Clones of ended threads, to be removed by the next thread that clones:
    // Qt would refuse them to every thread.
    QVector<QString> endedClones;
    std::uint64_t generations = 0;
    std::uint64_t names = 0;
    // Drawn once per process, so that no key can be written to equal a clone's name.
    const QString processTag = QString::number(QRandomGenerator::system()->generate64(), 36);
};

// Never destroyed, like the connections it describes: threads may end while
// the process exits.
Book& book()
{
    static Book* const instance = new Book;
    return *instance;
}

// A name for a new connection of the library's own, kept as its name until
// it is removed. Taken by nobody else: a name registered by someone is skipped.
QString ownName(const QString& key)
{
    Book& b = book();
    for (;;) {
        QString name;
        {
            const std::lock_guard<std::mutex> lock(b.mutex);
            name = key + kCloneMark + QStringLiteral("orvolyt-") + b.processTag + QLatin1Char('-') +
                   QString::number(++b.names);
            if (b.ownNames.contains(name))
                continue;
            b.ownNames.insert(name);
        }
        if (!QSqlDatabase::contains(name))
            return name;
        const std::lock_guard<std::mutex> lock(b.mutex);
        b.ownNames.remove(name);
    }
}

void forgetOwnName(const QString& name)
{
    Book& b = book();
    const std::lock_guard<std::mutex> lock(b.mutex);
    b.ownNames.remove(name);
}

// Removes a connection of the library's own that no handle refers to any more.
void removeOwn(const QString& name)
{
    QSqlDatabase::removeDatabase(name);
    forgetOwnName(name);
}

bool isOwnName(const QString& name)
{
    // Only names holding the mark can be one; most keys are answered here.
    if (!name.contains(kCloneMark))
        return false;
    Book& b = book();
    const std::lock_guard<std::mutex> lock(b.mutex);
    return b.ownNames.contains(name);
}

void configure(QSqlDatabase& db, const QString& databasePath)
{
    // Read-write but never create: a file that vanishes between the existence
    // test and the open is an open failure, not a new empty file.
    db.setDatabaseName(DatabaseUri(databasePath));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
}

void dropThreadClone(const QString& name);

QSqlDatabase registerKey(const QString& name, const QString& databasePath)
{
    // A clone this thread kept of an earlier registration is of no more use.
    dropThreadClone(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    configure(db, databasePath);
    Book& b = book();
    const std::lock_guard<std::mutex> lock(b.mutex);
    b.keys[name] = KeyRecord{currentThread().token, ++b.generations, QPointer<QSqlDriver>(db.driver())};
    return db;
}

// How the key's connection stands for the calling thread.
enum class Standing {
    Unregistered, // the registry has no connection of that name
    Own,          // the library's registration, made on this thread
    OtherThreads, // the library's registration, made on another thread
    Hosts,        // registered by someone else, or replaced since
};

Standing standing(const QString& name, std::uint64_t& generation)
{
    if (!QSqlDatabase::contains(name))
        return Standing::Unregistered;
    Book& b = book();
    const std::lock_guard<std::mutex> lock(b.mutex);
    const auto it = b.keys.find(name);
    if (it == b.keys.end())
        return Standing::Hosts;
    if (!it->live()) {
        b.keys.erase(it);
        return Standing::Hosts;
    }
    generation = it->generation;
    return it->owner == currentThread().token ? Standing::Own : Standing::OtherThreads;
}

// This thread's clone of the key's connection of `generation`, made when it
// has none or its clone copied an earlier registration.
QSqlDatabase threadClone(const QString& name, std::uint64_t generation)
{
    ThreadState& thread = currentThread();
    const auto it = thread.clones.find(name);
    if (it != thread.clones.end()) {
        if (it->generation == generation)
            return QSqlDatabase::database(it->name, false);
        const QString stale = it->name;
        thread.clones.erase(it);
        removeOwn(stale);
    }

    QVector<QString> ended;
    {
        Book& b = book();
        const std::lock_guard<std::mutex> lock(b.mutex);
        ended.swap(b.endedClones);
    }
    for (const QString& stale : ended)
        removeOwn(stale);

    const QString clone = ownName(name);
    // A clone keeps the driver, the file's name and the options of the original.
    QSqlDatabase db = QSqlDatabase::cloneDatabase(name, clone);
    thread.clones.insert(name, Clone{clone, generation});
    return db;
}

// A clone this thread keeps of a connection that is no longer the library's.
void dropThreadClone(const QString& name)
{
    ThreadState& thread = currentThread();
    const auto it = thread.clones.find(name);
    if (it == thread.clones.end())
        return;
    const QString stale = it->name;
    thread.clones.erase(it);
    removeOwn(stale);
}

} // namespace

ThreadState::ThreadState()
    : token(++g_lastToken)
{
}

ThreadState::~ThreadState()
{
    Book& b = book();
    const std::lock_guard<std::mutex> lock(b.mutex);
    for (const Clone& clone : std::as_const(clones))
        b.endedClones.append(clone.name);
}

ReadConnection::ReadConnection(ReadConnection&& other) noexcept
    : m_db(other.m_db)
    , m_opened(std::exchange(other.m_opened, false))
    , m_temporaryName(std::move(other.m_temporaryName))
{
    other.m_db = QSqlDatabase();
    other.m_temporaryName.clear();
}

ReadConnection::~ReadConnection()
{
    close();
    if (!m_temporaryName.isEmpty()) {
        // Qt would warn if a handle were left when the connection is removed.
        m_db = QSqlDatabase();
        removeOwn(m_temporaryName);
    }
}

bool ReadConnection::open()
{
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
        // file is read through a connection of the call's own.
        read.m_temporaryName = ownName(name);
        read.m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), read.m_temporaryName);
        configure(read.m_db, databasePath);
        return read;
    }

    std::uint64_t generation = 0;
    switch (standing(name, generation)) {
    case Standing::Unregistered:
        read.m_db = registerKey(name, databasePath);
        return read;
    case Standing::Own:
        read.m_db = QSqlDatabase::database(name, false);
        if (!read.m_db.isOpen())
            return read;
        break;
    case Standing::OtherThreads:
        read.m_db = threadClone(name, generation);
        if (!read.m_db.isOpen())
            return read;
        break;
    case Standing::Hosts:
        dropThreadClone(name);
        break;
    }
    // Someone holds the connection open, or it is not the library's: a clone
    // of the call's own, opened afresh, reads the file as it is now.
    read.m_db = QSqlDatabase();
    read.m_temporaryName = ownName(name);
    read.m_db = QSqlDatabase::cloneDatabase(name, read.m_temporaryName);
    return read;
}

QSqlDatabase SharedConnection(const QString& name, const QString& databasePath)
{
    std::uint64_t generation = 0;
    QSqlDatabase db;
    switch (standing(name, generation)) {
    case Standing::Unregistered:
        return registerKey(name, databasePath);
    case Standing::Own:
        db = QSqlDatabase::database(name, false);
        break;
    case Standing::OtherThreads:
        db = threadClone(name, generation);
        break;
    case Standing::Hosts:
        return QSqlDatabase::database(name, true);
    }
    if (!db.isOpen())
        db.open();
    return db;
}

QString DatabaseUri(const QString& path)
{
    // A URI separates with '/' only; on Windows a backslash of the path separates too.
    const QString uriPath = QDir::fromNativeSeparators(path);
    QString uri;
    uri.reserve(uriPath.size() + 16);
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
    uri += QStringLiteral("?mode=rw");
    return uri;
}

} // namespace orvolyt::detail
