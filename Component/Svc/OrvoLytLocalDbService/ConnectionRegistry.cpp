#include "ConnectionRegistry.h"

#include <QHash>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orvolyt::detail {
namespace {

// Threads are told apart by a number that is never given out twice, so a
// connection named after a thread cannot be taken for a later thread's.
using ThreadToken = std::uint64_t;

std::atomic<ThreadToken> g_lastToken{0};

struct ThreadIdentity;
void threadEnded(const ThreadIdentity& identity);

// The calling thread's number and the keys it made notes about, which are
// withdrawn when the thread ends.
struct ThreadIdentity
{
    ThreadToken token = ++g_lastToken;
    QVector<QString> refusedKeys;
    QVector<QString> clonedKeys;

    ThreadIdentity() = default;
    ThreadIdentity(const ThreadIdentity&) = delete;
    ThreadIdentity& operator=(const ThreadIdentity&) = delete;
    ~ThreadIdentity() { threadEnded(*this); }
};

ThreadIdentity& currentThread()
{
    thread_local ThreadIdentity identity;
    return identity;
}

// What the library knows of each key's connections beyond Qt's registry:
// which thread registered the key's own connection, which threads found it
// refused to them, and the threads that hold a clone.
struct KeyRecord
{
    ThreadToken owner = 0; // 0: registered by the host, on a thread not known
    QVector<ThreadToken> refusedTo;
    QVector<ThreadToken> clones;
};

struct Book
{
    std::mutex mutex;
    QHash<QString, KeyRecord> keys;
    // Clones of ended threads, to be removed by the next thread that clones:
    // Qt would refuse them to every thread.
    QVector<QString> endedClones;
};

// Never destroyed, like the connections it describes: threads may end while
// the process exits.
Book& book()
{
    static Book* const instance = new Book;
    return *instance;
}

QString cloneName(const QString& key, ThreadToken thread)
{
    // A control character keeps the name apart from any key a caller could mean.
    return key + QChar(0x1f) + QStringLiteral("orvolyt-thread-") + QString::number(thread);
}

void threadEnded(const ThreadIdentity& identity)
{
    Book& b = book();
    const std::lock_guard<std::mutex> lock(b.mutex);
    for (const QString& key : identity.refusedKeys)
        b.keys[key].refusedTo.removeAll(identity.token);
    for (const QString& key : identity.clonedKeys) {
        b.keys[key].clones.removeAll(identity.token);
        b.endedClones.append(cloneName(key, identity.token));
    }
}

// The registered connection `name`, opened as Qt opens it on lookup. Invalid
// when Qt refuses it to this thread.
ProjectConnection lookUp(const QString& name)
{
    const QSqlDatabase probe = QSqlDatabase::database(name, false);
    if (!probe.isValid())
        return {};
    const bool wasOpen = probe.isOpen();
    QSqlDatabase db = QSqlDatabase::database(name, true);
    const bool opened = !wasOpen && db.isOpen();
    return {db, opened};
}

} // namespace

QString DatabaseUri(const QString& path)
{
    QString uri;
    uri.reserve(path.size() + 16);
    // "file://" plus an absolute path leaves the authority empty, also for a path starting with "//".
    uri += path.startsWith(QLatin1Char('/')) ? QStringLiteral("file://") : QStringLiteral("file:");
    for (const QChar c : path) {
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

ProjectConnection ConnectionFor(const QString& name, const QString& databasePath)
{
    ThreadIdentity& thread = currentThread();
    Book& b = book();

    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Read-write but never create: a file that vanishes between the
        // existence test and the open is an open failure, not a new empty file.
        db.setDatabaseName(DatabaseUri(databasePath));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        const std::lock_guard<std::mutex> lock(b.mutex);
        b.keys[name] = KeyRecord{thread.token, {}, {}};
        return {db, false};
    }

    bool mayUseKeyConnection = true;
    bool haveClone = false;
    {
        const std::lock_guard<std::mutex> lock(b.mutex);
        const auto it = b.keys.constFind(name);
        if (it != b.keys.constEnd()) {
            mayUseKeyConnection = it->owner == 0 ? !it->refusedTo.contains(thread.token) : it->owner == thread.token;
            haveClone = it->clones.contains(thread.token);
        }
    }
    if (mayUseKeyConnection) {
        ProjectConnection own = lookUp(name);
        if (own.db.isValid())
            return own;
        // Registered by the host on another thread; Qt has said so once for this thread.
        const std::lock_guard<std::mutex> lock(b.mutex);
        b.keys[name].refusedTo.append(thread.token);
        thread.refusedKeys.append(name);
    }

    const QString clone = cloneName(name, thread.token);
    if (haveClone) {
        ProjectConnection own = lookUp(clone);
        if (own.db.isValid())
            return own;
    }

    QVector<QString> ended;
    {
        const std::lock_guard<std::mutex> lock(b.mutex);
        ended.swap(b.endedClones);
        if (!haveClone) {
            b.keys[name].clones.append(thread.token);
            thread.clonedKeys.append(name);
        }
    }
    for (const QString& stale : ended)
        QSqlDatabase::removeDatabase(stale);
    // A clone keeps the driver, the file's name and the options of the original.
    return {QSqlDatabase::cloneDatabase(name, clone), false};
}

} // namespace orvolyt::detail
