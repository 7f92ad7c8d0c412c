#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace orvolyt;
using namespace orvolyt::testing;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using VersionMap = std::map<std::wstring, int>;

// Qt's SQLite driver sets this busy timeout on every connection it opens
// (QSQLITE_BUSY_TIMEOUT, which the service leaves at its default).
constexpr auto kBusyTimeout = 5000ms;
// Room for scheduling on a loaded CI machine, on top of the timeout.
constexpr auto kSlack = 2500ms;

// Another program writing the project's database: its own SQLite handle, in a
// thread of its own, holding an exclusive write transaction until released
// (or until `holdFor` has passed). The transaction is rolled back.
class WriteLockHolder
{
public:
    explicit WriteLockHolder(const QString& path, std::chrono::milliseconds holdFor = std::chrono::hours(1))
        : m_thread([this, path, holdFor] { hold(path, holdFor); })
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_state != State::Starting; });
    }

    ~WriteLockHolder() { release(); }

    bool locked() const { return m_state == State::Locked; }
    std::string error() const { return m_error; }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    enum class State { Starting, Locked, Failed };

    void hold(const QString& path, std::chrono::milliseconds holdFor)
    {
        SqliteHandle db(path);
        const bool ok = db.exec("BEGIN EXCLUSIVE; INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('A', 99, 0);");
        std::unique_lock<std::mutex> lock(m_mutex);
        m_error = db.lastError();
        m_state = ok ? State::Locked : State::Failed;
        m_changed.notify_all();
        m_changed.wait_for(lock, holdFor, [this] { return m_released; });
        db.exec("ROLLBACK;");
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<State> m_state{State::Starting};
    bool m_released = false;
    std::string m_error;
    std::thread m_thread;
};

template <typename Call> auto timed(Call call, std::chrono::milliseconds& elapsed)
{
    const Clock::time_point start = Clock::now();
    auto result = call();
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return result;
}

} // namespace

TEST(Locking, DriverBusyTimeoutIsFiveSeconds)
{
    const Project project(L"Locking_Timeout");
    project.writeDb(kSoundDb);
    ASSERT_NE(OrvoLocalDbService::Get()->GetComponentOfMaxVersion(project.key(), L"A"), nullptr);

    // The connection the service registered, opened as the service opens it.
    QSqlDatabase db = QSqlDatabase::database(QString::fromStdWString(project.key()), true);
    ASSERT_TRUE(db.isOpen());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA busy_timeout")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), kBusyTimeout.count());
    query.finish();
    db.close();
}

TEST(Locking, HeldWriteLockGivesFailureResultsWithinTheBusyTimeoutThenAnswers)
{
    const Project project(L"Locking_Held");
    project.writeDb(kSoundDb);
    project.writeTimeStamp("42\r\n");
    const FolderSnapshot snapshot(project.folder() + QStringLiteral("/ProductLibrary"));
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    std::chrono::milliseconds elapsed{};

    {
        WriteLockHolder writer(project.dbPath());
        ASSERT_TRUE(writer.locked()) << writer.error();

        EXPECT_EQ(timed([&] { return service->GetComponentOfMaxVersion(project.key(), L"A"); }, elapsed), nullptr);
        EXPECT_GE(elapsed, kBusyTimeout - 100ms);
        EXPECT_LT(elapsed, kBusyTimeout + kSlack);
        EXPECT_FALSE(project.connectionOpen());

        EXPECT_EQ(timed([&] { return service->GetComponentsMaxVersion(project.key(), L"A,B"); }, elapsed),
                  VersionMap{});
        EXPECT_LT(elapsed, kBusyTimeout + kSlack);
        EXPECT_FALSE(project.connectionOpen());

        // A list long enough to be read in several statements waits once too.
        std::wstring longList = L"A";
        for (int i = 0; i < 100; ++i)
            longList += L",C" + std::to_wstring(i);
        EXPECT_EQ(timed([&] { return service->GetComponentsMaxVersion(project.key(), longList); }, elapsed),
                  VersionMap{});
        EXPECT_LT(elapsed, kBusyTimeout + kSlack);
        EXPECT_FALSE(project.connectionOpen());

        // A lookup that fails counts as no record: version mode asks for a sync.
        EXPECT_TRUE(timed([&] { return service->IsComponentSyncable(project.key(), L"A", 3, false); }, elapsed));
        EXPECT_LT(elapsed, kBusyTimeout + kSlack);
        EXPECT_FALSE(project.connectionOpen());

        // The time stamp file is no part of the database and is not locked.
        std::wstring error = L"stale";
        EXPECT_EQ(service->GetLastSyncTimeStamp(project.key(), error), 42);
        EXPECT_EQ(error, L"");
    }

    const std::shared_ptr<IProjectComponent> newest = service->GetComponentOfMaxVersion(project.key(), L"A");
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->m_version, 3);
    EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"A,B"), (VersionMap{{L"A", 3}, {L"B", 2}}));
    EXPECT_FALSE(service->IsComponentSyncable(project.key(), L"A", 3, false));
    EXPECT_FALSE(project.connectionOpen());
    snapshot.expectUnchanged();
}

TEST(Locking, LockReleasedDuringTheWaitLetsTheCallAnswer)
{
    const Project project(L"Locking_Released");
    project.writeDb(kSoundDb);
    const FolderSnapshot snapshot(project.folder() + QStringLiteral("/ProductLibrary"));
    std::chrono::milliseconds elapsed{};

    WriteLockHolder writer(project.dbPath(), 300ms);
    ASSERT_TRUE(writer.locked()) << writer.error();
    const std::shared_ptr<IProjectComponent> newest =
        timed([&] { return OrvoLocalDbService::Get()->GetComponentOfMaxVersion(project.key(), L"A"); }, elapsed);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->m_version, 3);
    EXPECT_LT(elapsed, kBusyTimeout);
    EXPECT_FALSE(project.connectionOpen());
    writer.release();
    snapshot.expectUnchanged();
}

TEST(Locking, WalDatabaseReadAloneIsLeftAsItWas)
{
    // Reading a WAL database creates its -wal and -shm files; closing the last
    // connection removes them again and writes nothing to the database.
    const Project project(L"Locking_WalAlone");
    project.writeDb("PRAGMA journal_mode = WAL;" + kSoundDb);
    ASSERT_FALSE(QFile::exists(project.dbPath() + QStringLiteral("-wal")));
    const FolderSnapshot snapshot(project.folder());
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    for (int round = 0; round < 3; ++round) {
        const std::shared_ptr<IProjectComponent> newest = service->GetComponentOfMaxVersion(project.key(), L"A");
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->m_version, 3);
        EXPECT_EQ(service->GetComponentOfMaxVersion(project.key(), L"none"), nullptr);
        EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"A,B"), (VersionMap{{L"A", 3}, {L"B", 2}}));
        EXPECT_FALSE(project.connectionOpen());
    }
    snapshot.expectUnchanged();
}

// A writer ended without copying its log into the database (killed, or
// closed so on purpose): its changes wait in the -wal. The service reads them
// and, closing as the file's last connection, copies none of them back:
// database and log stay byte for byte as the writer left them. The -shm,
// SQLite's shared index of the log, is SQLite's to rebuild on opening.
TEST(Locking, WalChangesAReaderMeetsStayInTheWal)
{
    const Project project(L"Locking_WalPending");
    project.writeDb("PRAGMA journal_mode = WAL;" + kSoundDb);
    const QString wal = project.dbPath() + QStringLiteral("-wal");
    WriteLeavingWal(project.dbPath(), "INSERT INTO ComponentId VALUES('A', 9, 0, 'a9', 'pa', 'ca', NULL);");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(QFileInfo(wal).size(), 0);
    const QByteArray database = FileBytes(project.dbPath());
    const QByteArray log = FileBytes(wal);

    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    for (int round = 0; round < 3; ++round) {
        const std::shared_ptr<IProjectComponent> newest = service->GetComponentOfMaxVersion(project.key(), L"A");
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->m_name, L"a9");
        EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"A,B"), (VersionMap{{L"A", 9}, {L"B", 2}}));
        EXPECT_FALSE(project.connectionOpen());
    }
    EXPECT_EQ(FileBytes(project.dbPath()), database);
    EXPECT_EQ(FileBytes(wal), log);
    EXPECT_TRUE(QFile::exists(project.dbPath() + QStringLiteral("-shm")));
}

TEST(Locking, VersionsNeverGoBackwardsWhileAWalWriterAddsNewerOnes)
{
    constexpr int kComponents = 5;
    constexpr int kRounds = 300;
    const Project project(L"Locking_Wal");
    std::string sql = std::string(kComponentTable) + "PRAGMA journal_mode = WAL;";
    for (int c = 0; c < kComponents; ++c)
        sql += "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('C" + std::to_string(c) + "', 0, 0);";
    project.writeDb(sql);
    const QString dbPath = project.dbPath();

    std::atomic<bool> done{false};
    std::string writerError;
    std::thread writer([&] {
        // Opening and closing a connection takes the file's locks for a moment,
        // so a writer waits for them as any real one would.
        SqliteHandle db(dbPath);
        db.setBusyTimeout(static_cast<int>(kBusyTimeout.count()));
        bool ok = db.exec("PRAGMA synchronous = OFF;");
        for (int round = 1; ok && round <= kRounds; ++round) {
            std::string insert = "BEGIN;";
            for (int c = 0; c < kComponents; ++c)
                insert += "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('C" + std::to_string(c) + "', " +
                          std::to_string(round) + ", 0);";
            ok = db.exec(insert + "COMMIT;");
            if (ok && round % 50 == 0)
                ok = db.exec("PRAGMA wal_checkpoint(PASSIVE);");
            std::this_thread::sleep_for(1ms);
        }
        if (!ok)
            writerError = db.lastError();
        done = true;
    });

    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    std::map<std::wstring, int> lastSeen;
    int answers = 0;
    int failures = 0;
    auto see = [&](const std::wstring& id, int version) {
        EXPECT_GE(version, lastSeen[id]) << "version of " << QString::fromStdWString(id).toStdString()
                                         << " went backwards";
        EXPECT_LE(version, kRounds);
        lastSeen[id] = version;
    };
    for (int call = 0; !done; ++call) {
        const std::wstring id = L"C" + std::to_wstring(call % kComponents);
        if (call % 2 == 0) {
            const std::shared_ptr<IProjectComponent> newest = service->GetComponentOfMaxVersion(project.key(), id);
            if (!newest) {
                ++failures;
                continue;
            }
            see(id, newest->m_version);
            ++answers;
        } else {
            const VersionMap versions = service->GetComponentsMaxVersion(project.key(), L"C0,C1,C2,C3,C4");
            for (const auto& [component, version] : versions)
                see(component, version);
            if (versions.size() == kComponents)
                ++answers;
            else
                ++failures;
        }
        EXPECT_FALSE(project.connectionOpen());
    }
    writer.join();
    ASSERT_EQ(writerError, "");
    const QByteArray database = FileBytes(dbPath);

    std::cout << "WAL reader: " << answers << " answers, " << failures << " failure results while " << kRounds
              << " transactions were written\n";
    EXPECT_GT(answers, 0);
    EXPECT_EQ(failures, 0);
    VersionMap expected;
    for (int c = 0; c < kComponents; ++c)
        expected[L"C" + std::to_wstring(c)] = kRounds;
    EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"C0,C1,C2,C3,C4"), expected);
    // Whatever the writer's close left in the log stays there: the reader,
    // now the last to close, copies none of it into the database.
    EXPECT_EQ(FileBytes(dbPath), database);
}
