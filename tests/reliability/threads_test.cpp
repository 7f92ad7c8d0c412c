// Calls from threads other than the one that registered a project's
// connection: Qt refuses a connection to every other thread, so without the
// service's connections of its own per thread these calls would answer "absent".

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

using VersionMap = std::map<std::wstring, int>;

// The sound database, with W withdrawn by its only row.
const std::string kSoundDbWithWithdrawn =
    kSoundDb + "INSERT INTO ComponentId VALUES('W', 5, 2, 'w5', 'pw', 'cw', NULL);";

// What the service answers for that project, from the calling thread.
struct Answers
{
    int newestA = -1; // -1: no record
    VersionMap versions;
    bool syncableA4 = false;
    bool presentW = false;

    bool operator==(const Answers& other) const
    {
        return newestA == other.newestA && versions == other.versions && syncableA4 == other.syncableA4 &&
               presentW == other.presentW;
    }
};

Answers ask(const std::wstring& key)
{
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    Answers answers;
    if (const auto newest = service->GetComponentOfMaxVersion(key, L"A"))
        answers.newestA = newest->m_version;
    answers.versions = service->GetComponentsMaxVersion(key, L"A, B, W, missing");
    answers.syncableA4 = service->IsComponentSyncable(key, L"A", 4, false);
    answers.presentW = service->IsComponentSyncable(key, L"W", 0, true);
    return answers;
}

const Answers kExpected{3, {{L"A", 3}, {L"B", 2}}, true, true};

Answers askOn(const std::function<void(std::function<void()>)>& runOnThread, const std::wstring& key)
{
    Answers answers;
    runOnThread([&] { answers = ask(key); });
    return answers;
}

void onStdThread(const std::function<void()>& work)
{
    std::thread thread(work);
    thread.join();
}

void onQThread(const std::function<void()>& work)
{
    QThread* thread = QThread::create(work);
    thread->start();
    thread->wait();
    delete thread;
}

int connectionsOf(const std::wstring& key)
{
    const QString name = QString::fromStdWString(key);
    int count = 0;
    for (const QString& connection : QSqlDatabase::connectionNames()) {
        if (connection == name || connection.startsWith(name + QChar(0x1f)))
            ++count;
    }
    return count;
}

// A thread that stays between the tasks it is given, as a host's worker does,
// so that what the service keeps per thread outlives a call.
class Worker
{
public:
    Worker()
        : m_thread([this] { loop(); })
    {
    }
    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `task` on the worker and returns when it is done.
    void run(const std::function<void()>& task)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_task = &task;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_task == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || m_task; });
            if (!m_task)
                return;
            lock.unlock();
            (*m_task)();
            lock.lock();
            m_task = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_task = nullptr;
    bool m_stop = false;
    std::thread m_thread;
};

// The version of A's record, -1 for none.
int newestA(const std::wstring& key)
{
    const auto newest = OrvoLocalDbService::Get()->GetComponentOfMaxVersion(key, L"A");
    return newest ? newest->m_version : -1;
}

// Every test here fails on any message Qt would print: the service's own
// lookups of connections must cause none.
class QtStaysQuiet : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(m_qtMessages.messages(), std::vector<std::string>()); }

private:
    QtMessageRecorder m_qtMessages;
};

class Threads : public QtStaysQuiet
{
};

struct ThreadKind
{
    const char* name;
    void (*run)(const std::function<void()>&);
};

void PrintTo(const ThreadKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class EveryThreadKind : public QtStaysQuiet, public ::testing::WithParamInterface<ThreadKind>
{
};

TEST_P(EveryThreadKind, MainThreadFirstThenWorkersGetTheSameAnswers)
{
    const Project project(L"Threads_MainFirst_" + QString::fromLatin1(GetParam().name).toStdWString());
    project.writeDb(kSoundDbWithWithdrawn);

    EXPECT_EQ(ask(project.key()), kExpected);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(askOn(GetParam().run, project.key()), kExpected) << round;
    EXPECT_EQ(ask(project.key()), kExpected);
    EXPECT_FALSE(project.connectionOpen());
}

TEST_P(EveryThreadKind, AWorkerFirstThatHasEndedThenTheMainThreadAndMoreWorkers)
{
    const Project project(L"Threads_WorkerFirst_" + QString::fromLatin1(GetParam().name).toStdWString());
    project.writeDb(kSoundDbWithWithdrawn);

    EXPECT_EQ(askOn(GetParam().run, project.key()), kExpected);
    EXPECT_EQ(ask(project.key()), kExpected);
    // Each ended thread's connection is removed when a later thread makes
    // one: the registry stays small however many threads come and go.
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(askOn(GetParam().run, project.key()), kExpected) << round;
    EXPECT_EQ(ask(project.key()), kExpected);
    EXPECT_LE(connectionsOf(project.key()), 4);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryThreadKind,
                         ::testing::Values(ThreadKind{"StdThread", onStdThread}, ThreadKind{"QThread", onQThread}),
                         RowName());

// The host registered the key's connection on a thread of its own, which
// Qt would refuse to this one with a warning: it is read through a
// connection of the service's own with its settings, without a word from Qt.
TEST_F(Threads, ConnectionTheHostRegisteredOnAnotherThread)
{
    const Project project(L"Threads_HostsOwn");
    project.writeDb(kSoundDbWithWithdrawn);
    onStdThread([&] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromStdWString(project.key()));
        db.setDatabaseName(project.dbPath());
    });
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(ask(project.key()), kExpected) << call;
    EXPECT_EQ(askOn(onStdThread, project.key()), kExpected);
    // The host's, this thread's reader and the ended thread's: no probe stays.
    EXPECT_EQ(connectionsOf(project.key()), 3);
}

TEST_F(Threads, TwoProjectsOnTwoThreadsAtOnce)
{
    const Project first(L"Threads_AtOnce_1");
    const Project second(L"Threads_AtOnce_2");
    first.writeDb(kSoundDbWithWithdrawn);
    second.writeDb(kSoundDbWithWithdrawn);
    // The second project's connection belongs to the main thread, the first's to none yet.
    EXPECT_EQ(ask(second.key()), kExpected);

    constexpr int kCalls = 300;
    int wrong[2] = {0, 0};
    std::thread a([&] {
        for (int i = 0; i < kCalls; ++i)
            wrong[0] += ask(first.key()) == kExpected ? 0 : 1;
    });
    std::thread b([&] {
        for (int i = 0; i < kCalls; ++i)
            wrong[1] += ask(second.key()) == kExpected ? 0 : 1;
    });
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_EQ(ask(first.key()), kExpected);
}

// The host at work on the key's connection when it calls the service: the
// call answers, leaves the host's connection open, its transaction able to
// commit and its query running to its last row. On the thread where the host
// opened the service's registration, the call reads through the host's
// connection and so sees its uncommitted row; every other call reads the file
// through a connection of the service's own. A host's own registration is
// always read that way: which thread it belongs to cannot be asked of Qt.
struct HostsWorkCase
{
    const char* name;
    bool hostRegistered; // else the service registered the key's connection, on the test's thread
    bool runningQuery;   // else an uncommitted transaction with a row of the host's
    bool fromWorker;     // the calls come from another thread
};

void PrintTo(const HostsWorkCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostsWork : public QtStaysQuiet, public ::testing::WithParamInterface<HostsWorkCase>
{
};

const HostsWorkCase kHostsWork[] = {
    {"host registered, transaction, same thread", true, false, false},
    {"host registered, transaction, worker", true, false, true},
    {"host registered, running query, same thread", true, true, false},
    {"host registered, running query, worker", true, true, true},
    {"service registered, transaction, same thread", false, false, false},
    {"service registered, transaction, worker", false, false, true},
    {"service registered, running query, same thread", false, true, false},
    {"service registered, running query, worker", false, true, true},
};

TEST_P(HostsWork, IsLeftAsTheHostLeftIt)
{
    const HostsWorkCase& c = GetParam();
    const Project project(L"Threads_HostsWork_" + QString::fromStdString(TestName(c.name)).toStdWString());
    // Nine rows: the host's query walks them all.
    project.writeDb(kSoundDbWithWithdrawn +
                    "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('R1', 1, 0), ('R2', 1, 0), ('R3', 1, 0),"
                    " ('R4', 1, 0), ('R5', 1, 0);");
    const QString name = QString::fromStdWString(project.key());
    if (c.hostRegistered) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(project.dbPath());
    } else {
        ASSERT_EQ(ask(project.key()), kExpected);
    }
    QSqlDatabase host = QSqlDatabase::database(name);
    ASSERT_TRUE(host.isOpen());

    Worker worker;
    const auto onCallsThread = [&](const std::function<void()>& work) {
        if (c.fromWorker)
            worker.run(work);
        else
            work();
    };
    const auto call = [&] {
        Answers answers;
        onCallsThread([&] { answers = ask(project.key()); });
        return answers;
    };
    const auto newestH = [&] {
        int version = -1;
        onCallsThread([&] {
            if (const auto h = OrvoLocalDbService::Get()->GetComponentOfMaxVersion(project.key(), L"H"))
                version = h->m_version;
        });
        return version;
    };

    if (c.runningQuery) {
        QSqlQuery select(host);
        select.setForwardOnly(true);
        ASSERT_TRUE(select.exec(QStringLiteral("SELECT Id FROM ComponentId")));
        int rows = 0;
        while (select.next()) {
            ++rows;
            EXPECT_EQ(call(), kExpected) << "at row " << rows;
        }
        EXPECT_FALSE(select.lastError().isValid()) << select.lastError().text().toStdString();
        EXPECT_EQ(rows, 9);
    } else {
        ASSERT_TRUE(host.transaction());
        QSqlQuery insert(host);
        ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO ComponentId VALUES('H', 7, 0, 'h7', 'ph', 'ch', NULL)")));
        EXPECT_EQ(call(), kExpected);
        const bool throughTheHosts = !c.hostRegistered && !c.fromWorker;
        EXPECT_EQ(newestH(), throughTheHosts ? 7 : -1)
            << (throughTheHosts ? "the host's own connection did not show its row"
                                : "the host's uncommitted row showed");
        ASSERT_TRUE(host.isOpen());
        EXPECT_FALSE(host.lastError().isValid()) << host.lastError().text().toStdString();
        EXPECT_TRUE(host.commit()) << host.lastError().text().toStdString();
        EXPECT_EQ(newestH(), 7) << "the host's row was lost";
    }
    EXPECT_TRUE(host.isOpen());
    host.close();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostsWork, ::testing::ValuesIn(kHostsWork), RowName());

// The host holds a lock on the service's registration, opened on its own
// thread, and calls on that thread: the call reads through the host's
// connection and answers at once, where a connection of its own would wait
// the busy timeout (5 s) on the host's lock and then answer none.
struct HostsLockCase
{
    const char* name;
    bool wal;
    std::vector<const char*> take;
    // Whether another connection cannot read meanwhile (in WAL, a writer's
    // transaction leaves readers alone).
    bool blocksReaders;
};

void PrintTo(const HostsLockCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostsLock : public QtStaysQuiet, public ::testing::WithParamInterface<HostsLockCase>
{
};

const HostsLockCase kHostsLocks[] = {
    {"BEGIN EXCLUSIVE, rollback journal", false, {"BEGIN EXCLUSIVE"}, true},
    {"BEGIN EXCLUSIVE, WAL", true, {"BEGIN EXCLUSIVE"}, false},
    {"locking_mode EXCLUSIVE, rollback journal",
     false,
     {"PRAGMA locking_mode = EXCLUSIVE", "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('L', 1, 0)"},
     true},
    {"locking_mode EXCLUSIVE, WAL",
     true,
     {"PRAGMA locking_mode = EXCLUSIVE", "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('L', 1, 0)"},
     true},
};

TEST_P(HostsLock, AnswersAtOnceOnTheHostsThread)
{
    const HostsLockCase& c = GetParam();
    const Project project(L"Threads_HostsLock_" + QString::fromStdString(TestName(c.name)).toStdWString());
    project.writeDb(kSoundDbWithWithdrawn);
    if (c.wal)
        ExecSql(project.dbPath(), "PRAGMA journal_mode = WAL;");
    ASSERT_EQ(ask(project.key()), kExpected);
    QSqlDatabase host = QSqlDatabase::database(QString::fromStdWString(project.key()));
    ASSERT_TRUE(host.isOpen());
    QSqlQuery query(host);
    for (const char* statement : c.take)
        ASSERT_TRUE(query.exec(QString::fromLatin1(statement)))
            << statement << ": " << query.lastError().text().toStdString();
    query.finish();
    SqliteHandle other(project.dbPath());
    EXPECT_EQ(other.queryNumber("SELECT count(*) FROM ComponentId") < 0, c.blocksReaders) << other.lastError();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(project.key()), kExpected);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(1)) << "the call waited on the host's own lock";

    EXPECT_TRUE(host.isOpen());
    EXPECT_FALSE(host.lastError().isValid()) << host.lastError().text().toStdString();
    if (c.take.size() == 1) {
        EXPECT_TRUE(query.exec(QStringLiteral("COMMIT"))) << "the host's transaction was ended";
    }
    host.close();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostsLock, ::testing::ValuesIn(kHostsLocks), RowName());

// The host points the key at another file (removes its connection and
// registers one of its own), and later takes it away: every thread's next
// call reads the connection registered under the key at that moment, also
// threads that kept a clone of the earlier one.
TEST_F(Threads, EveryThreadFollowsTheConnectionRegisteredUnderTheKey)
{
    for (const bool hostFirst : {false, true}) {
        SCOPED_TRACE(hostFirst ? "the host registered the key first" : "the service registered the key first");
        const Project project(hostFirst ? L"Threads_Follow_Host" : L"Threads_Follow_Service");
        const Project other(hostFirst ? L"Threads_Follow_Host_Other" : L"Threads_Follow_Service_Other");
        project.writeDb(kSoundDb);
        other.writeDb(std::string(kComponentTable) +
                      "INSERT INTO ComponentId VALUES('A', 42, 0, 'a42', '', '', NULL);");
        const QString name = QString::fromStdWString(project.key());
        const auto registerFile = [&](const QString& path) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
        };
        if (hostFirst)
            registerFile(project.dbPath());

        Worker workers[3];
        const auto everyone = [&] {
            std::vector<int> seen{newestA(project.key())};
            for (Worker& worker : workers) {
                int version = 0;
                worker.run([&] { version = newestA(project.key()); });
                seen.push_back(version);
            }
            seen.push_back(newestA(project.key()));
            return seen;
        };
        EXPECT_EQ(everyone(), std::vector<int>(5, 3));

        QSqlDatabase::removeDatabase(name);
        registerFile(other.dbPath());
        EXPECT_EQ(everyone(), std::vector<int>(5, 42));

        QSqlDatabase::removeDatabase(name);
        EXPECT_EQ(everyone(), std::vector<int>(5, 3));
    }
}

// The service's own connections are registered under names no key can be
// written to equal. A key that does equal one (read off the registry) still
// reads its own project's file, the connection keeps serving its thread, and
// names that someone else has registered are never taken for one.
TEST_F(Threads, AKeyEqualToAServiceConnectionNameReadsItsOwnFile)
{
    const Project project(L"Threads_CloneName");
    project.writeDb(kSoundDbWithWithdrawn);
    EXPECT_EQ(ask(project.key()), kExpected);
    Worker worker;
    worker.run([&] { EXPECT_EQ(ask(project.key()), kExpected); });

    // The service's newest connection for the key: the one whose number is highest.
    const QString prefix = QString::fromStdWString(project.key()) + QChar(0x1f);
    QString clone;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(prefix) && (clone.isEmpty() || name.section(QLatin1Char('-'), -1).toULongLong() >
                                                               clone.section(QLatin1Char('-'), -1).toULongLong()))
            clone = name;
    }
    ASSERT_FALSE(clone.isEmpty()) << "the worker's call registered no connection of the service's own";
    if (!NameAllowedHere(clone))
        GTEST_SKIP() << "the name holds U+001F, which no file name may hold here: no project can have that key";

    const Project named(clone.toStdWString());
    named.writeDb(std::string(kComponentTable) + "INSERT INTO ComponentId VALUES('A', 42, 0, 'a42', '', '', NULL);");
    EXPECT_EQ(newestA(named.key()), 42);
    worker.run([&] {
        EXPECT_EQ(newestA(named.key()), 42);
        EXPECT_EQ(ask(project.key()), kExpected);
    });
    EXPECT_EQ(ask(project.key()), kExpected);
    EXPECT_TRUE(QSqlDatabase::contains(clone));

    // The names that would come next, registered by the host to another file.
    const qulonglong last = clone.section(QLatin1Char('-'), -1).toULongLong();
    const QString stem = clone.section(QLatin1Char('-'), 0, -2) + QLatin1Char('-');
    std::vector<QString> hosts;
    for (qulonglong n = last + 1; n <= last + 64; ++n) {
        hosts.push_back(stem + QString::number(n));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), hosts.back());
        db.setDatabaseName(named.dbPath());
    }
    for (int round = 0; round < 3; ++round) {
        Worker another;
        another.run([&] { EXPECT_EQ(ask(project.key()), kExpected) << round; });
    }
    EXPECT_EQ(ask(project.key()), kExpected);
    for (const QString& host : hosts) {
        ASSERT_TRUE(QSqlDatabase::contains(host)) << "the host's connection was replaced";
        EXPECT_EQ(QSqlDatabase::database(host, false).databaseName(), named.dbPath());
        QSqlDatabase::removeDatabase(host);
    }
}

} // namespace
