#pragma once

// What every test binary builds its files with, the tool's process tests too:
// SQLite files from a few lines of SQL, one project's folder under a base
// folder, and test names for the rows of a table of cases. Nothing here
// reaches the service.

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

struct sqlite3;

namespace orvolyt::testing {

// The column set of the product library, plus one column the service never reads.
inline constexpr const char* kComponentTable =
    "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
    "PublicCompId TEXT, CategoryCode TEXT, Extra TEXT);";

// A sound product library: component A at versions 1 and 3 (names a1, a3),
// B at version 2.
inline const std::string kSoundDb = std::string(kComponentTable) +
                                    "INSERT INTO ComponentId VALUES('A', 1, 0, 'a1', 'pa', 'ca', NULL),"
                                    "('A', 3, 0, 'a3', 'pa', 'ca', NULL), ('B', 2, 0, 'b2', 'pb', 'cb', NULL);";

// Runs `sql` on the SQLite file at `path`, creating it; fails the test on error.
void ExecSql(const QString& path, const std::string& sql);

// Overwrites the last `pageSize` bytes of the SQLite file at `path`, its last
// page, with 0xff bytes: damage met only after what the pages before it hold.
// Fails the test unless the file has more than `morePagesThan` pages.
void DamageLastPage(const QString& path, int pageSize, int morePagesThan);

// Writes `content` to `path`, creating its folder; fails the test on error.
void WriteFile(const QString& path, const QByteArray& content);

// The content of the file at `path`; fails the test when it cannot be read.
QByteArray FileBytes(const QString& path);

// A test's own SQLite handle on an existing file, opened read-write: the
// program that writes the project's database. Closed by the destructor.
class SqliteHandle
{
public:
    explicit SqliteHandle(const QString& path);
    ~SqliteHandle();
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    sqlite3* get() const { return m_db; }
    // Runs `sql`; false (and the message in lastError) on failure. Safe to call
    // from a thread other than the test's, as it adds no test failure itself.
    bool exec(const std::string& sql);
    std::string lastError() const { return m_error; }
    // How long a statement waits for another connection's lock (0, SQLite's default: not at all).
    void setBusyTimeout(int milliseconds);
    // The first column of the first row of `sql` as a number; -1 on failure.
    std::int64_t queryNumber(const std::string& sql);

private:
    sqlite3* m_db = nullptr;
    std::string m_error;
};

// Runs `sql` on the WAL-mode database at `path` through a connection that
// closes without copying its log into the database, as a writer that was
// killed leaves it: the changes wait in the -wal, beside its -shm. Fails the
// test on error.
void WriteLeavingWal(const QString& path, const std::string& sql);

// One project's files under a base folder, as the host lays them out:
// BASE/KEY/ProductLibrary/ProductLibrary.db3 and BASE/KEY/ProductLibrary/time.txt.
class ProjectFiles
{
public:
    ProjectFiles(const QString& baseFolder, const QString& key);

    QString folder() const { return m_folder; }
    QString libraryFolder() const;
    QString dbPath() const;
    QString timeStampPath() const;

    // Creates the library folder and the database, and runs `sql` on it.
    void writeDb(const std::string& sql) const;
    void writeTimeStamp(const QByteArray& content) const;
    void removeDb() const;

private:
    QString m_folder;
};

// `description` as a test name: words capitalised and joined, the minus sign
// of a number spelt out ("stored -1, asked 0" gives StoredMinus1Asked0).
std::string TestName(const std::string& description);

// Names each row of a TEST_P table after its `name` member, so that ctest
// lists the row by what it is about:
// INSTANTIATE_TEST_SUITE_P(Kinds, Suite, ::testing::ValuesIn(kCases), RowName());
struct RowName
{
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return TestName(info.param.name);
    }
};

} // namespace orvolyt::testing
