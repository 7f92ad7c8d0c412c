// How the tool names an SQLite failure, for every code it may meet: SQLite
// gives extended codes (the tool turns them on), so a busy or damaged file
// must be named by its primary code whatever the extension.

#include <ReadOnlyDatabase.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

namespace {

struct FailureCase
{
    const char* name;
    int code;
    const char* says;
};

const FailureCase kCases[] = {
    {"busy", SQLITE_BUSY, "is locked by another process"},
    {"busy, recovering the log", SQLITE_BUSY_RECOVERY, "is locked by another process"},
    {"busy, snapshot", SQLITE_BUSY_SNAPSHOT, "is locked by another process"},
    {"busy, timeout", SQLITE_BUSY_TIMEOUT, "is locked by another process"},
    {"locked, shared cache", SQLITE_LOCKED_SHAREDCACHE, "is locked by another process"},
    {"corrupt", SQLITE_CORRUPT, "is damaged"},
    {"corrupt index", SQLITE_CORRUPT_INDEX, "is damaged"},
    {"corrupt sequence", SQLITE_CORRUPT_SEQUENCE, "is damaged"},
    {"not a database", SQLITE_NOTADB, "is not an SQLite database"},
    {"hot journal, read-only", SQLITE_READONLY_ROLLBACK, "has a hot journal left by an interrupted write"},
    {"other", SQLITE_IOERR_READ, "SQLite cannot read"},
};

TEST(ReadFailure, EveryCodeIsNamedByWhatItMeans)
{
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString text = orvolyt::tool::ReadFailure(QStringLiteral("/p/db3"), c.code, QStringLiteral("why"));
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("'/p/db3'"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("why"))) << text.toStdString();
    }
}

} // namespace
