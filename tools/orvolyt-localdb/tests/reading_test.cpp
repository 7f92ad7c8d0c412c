// The tool's reading layer where a process cannot reach a case. How it names
// an SQLite failure, for every code it may meet: SQLite
// gives extended codes (the tool turns them on), so a busy or damaged file
// must be named by its primary code whatever the extension.

#include <Fixtures.h>
#include <ReadOnlyDatabase.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

struct FailureCase
{
    const char* name;
    int code;
    const char* says;
    // The finding's code for it, which scripts match on.
    const char* finding;
};

const FailureCase kCases[] = {
    {"busy", SQLITE_BUSY, "is locked by another process", "database-locked"},
    {"busy, recovering the log", SQLITE_BUSY_RECOVERY, "is locked by another process", "database-locked"},
    {"busy, snapshot", SQLITE_BUSY_SNAPSHOT, "is locked by another process", "database-locked"},
    {"busy, timeout", SQLITE_BUSY_TIMEOUT, "is locked by another process", "database-locked"},
    {"locked, shared cache", SQLITE_LOCKED_SHAREDCACHE, "is locked by another process", "database-locked"},
    {"corrupt", SQLITE_CORRUPT, "is damaged", "database-damaged"},
    {"corrupt index", SQLITE_CORRUPT_INDEX, "is damaged", "database-damaged"},
    {"corrupt sequence", SQLITE_CORRUPT_SEQUENCE, "is damaged", "database-damaged"},
    {"not a database", SQLITE_NOTADB, "is not an SQLite database", "database-not-sqlite"},
    {"hot journal, read-only", SQLITE_READONLY_ROLLBACK, "has a hot journal left by an interrupted write",
     "hot-journal"},
    {"other", SQLITE_IOERR_READ, "SQLite cannot read", "database-unreadable"},
};

TEST(ReadFailure, EveryCodeIsNamedByWhatItMeans)
{
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString text = orvolyt::tool::ReadFailure(QStringLiteral("/p/db3"), c.code, QStringLiteral("why"));
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("'/p/db3'"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("why"))) << text.toStdString();
        EXPECT_EQ(orvolyt::tool::CodeName(orvolyt::tool::ReadFailureCode(c.code)).toStdString(), c.finding);
    }
}

// A lock the probe did not see, met by SQLite while the tool reads: the read
// gives up at once, naming the lock, rather than wait for it as the library
// does. Here the writer lets go after a second; a read that waited for it
// would succeed.
TEST(ReadOnlyDatabase, ALockMetWhileReadingIsNotWaitedFor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db3"));
    orvolyt::testing::ExecSql(path, "CREATE TABLE ComponentId(Id TEXT, Version INTEGER); "
                                    "INSERT INTO ComponentId VALUES('A', 1);");
    QString error;
    std::optional<orvolyt::tool::ReadOnlyDatabase> db = orvolyt::tool::ReadOnlyDatabase::Open(path, false, error);
    ASSERT_TRUE(db) << error.toStdString();

    orvolyt::testing::SqliteHandle writer(path);
    ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE; INSERT INTO ComponentId VALUES('A', 2);")) << writer.lastError();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        writer.exec("COMMIT;");
    });
    const std::optional<int> rows = db->forEachRow(
        QStringLiteral("SELECT Version FROM ComponentId"), {}, [](const orvolyt::tool::Row&) {}, error);
    release.join();
    EXPECT_FALSE(rows) << "the read waited for the writer";
    EXPECT_TRUE(error.contains(QLatin1String("is locked by another process"))) << error.toStdString();
}

} // namespace
