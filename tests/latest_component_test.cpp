/*
 * Runs GetComponentOfMaxVersion against SQLite databases and checks the record it returns, the log
 * and the state of the connection afterwards. Most tests build a Project from a string of SQL,
 * call latest() with it and inspect the result. Three outcomes are told apart: a record with an
 * empty log, null with one CloseDb line once the database was open, and null with an empty log
 * when it could not be opened or does not exist.
 */
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>
#include <OrvoLytCore/ProjectComponentStandIn.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <iterator>
#include <string>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

class LatestComponent : public ::testing::Test
{
protected:
    // Several tests expect an empty log, so lines left by an earlier test would fail them.
    void SetUp() override { ClearLog(); }

    std::shared_ptr<IProjectComponent> latest(const Project& project, const std::wstring& id)
    {
        return OrvoLocalDbService::Get()->GetComponentOfMaxVersion(project.key(), id);
    }
};

} // namespace

TEST_F(LatestComponent, NewestRowFillsTheRecord)
{
    // The newest row of A is neither first nor last, so insertion order cannot give the right
    // answer by chance. B's version 9 would win if the id were not filtered.
    const Project project = ProjectWith(std::string(kComponentTable) + "INSERT INTO ComponentId VALUES"
                                                                       "('A', 1, 0, 'one', 'P1', 'C1', 'x'),"
                                                                       "('A', 3, 0, 'three', 'P3', 'C3', 'x'),"
                                                                       "('A', 2, 0, 'two', 'P2', 'C2', 'x'),"
                                                                       "('B', 9, 0, 'other', 'PB', 'CB', 'x');");
    const auto component = latest(project, L"A");
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->m_componentId, L"A");
    EXPECT_EQ(component->m_version, 3);
    EXPECT_EQ(component->m_name, L"three");
    EXPECT_EQ(component->m_publicCompId, L"P3");
    EXPECT_EQ(component->m_categoryCode, L"C3");

    // Members the service does not own keep what the host's constructor gave them.
    const IProjectComponent fresh;
    EXPECT_EQ(component->m_description, fresh.m_description);
    EXPECT_EQ(component->m_state, fresh.m_state);
    EXPECT_EQ(component->m_localPath, fresh.m_localPath);

    // A successful read writes no CloseDb line, yet the connection must be closed all the same.
    EXPECT_EQ(CloseDbLines(), 0);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(project.connectionOpen());
}

TEST_F(LatestComponent, ValuesConvertAsVariantsDo)
{
    struct Case
    {
        const char* name;
        std::string rows;
        std::wstring id;
        int version;
        std::wstring text;
    };
    // A version that is NULL or not a number reads as 0, while the text '7' reads as 7. SQLite
    // sorts NULL below every number, so -5 beats it when the highest version comes first. The row
    // with DirtyFlag 2 still wins here, whereas detail::ReadNewestVersions leaves out an id
    // withdrawn that way. The id is normalised before the lookup: " 'O''Brien' " finds O'Brien.
    const Case cases[] = {
        {"NULL version and name", "INSERT INTO ComponentId VALUES('A', NULL, 0, NULL, NULL, NULL, NULL);", L"A", 0,
         L""},
        {"number beats NULL version",
         "INSERT INTO ComponentId VALUES('A', NULL, 0, 'null', '', '', ''),"
         "('A', -5, 0, 'minus five', '', '', '');",
         L"A", -5, L"minus five"},
        {"version stored as text", "INSERT INTO ComponentId VALUES('A', '7', 0, 'seven', '', '', '');", L"A", 7,
         L"seven"},
        {"version not a number", "INSERT INTO ComponentId VALUES('A', 'abc', 0, 'abc', '', '', '');", L"A", 0, L"abc"},
        {"name stored as number", "INSERT INTO ComponentId VALUES('A', 1, 0, 42, '', '', '');", L"A", 1, L"42"},
        {"id stored as number", "INSERT INTO ComponentId VALUES(15, 1, 0, 'n', '', '', '');", L"15", 1, L"n"},
        {"dirty flag is not read",
         "INSERT INTO ComponentId VALUES('A', 1, 0, 'clean', '', '', ''),"
         "('A', 2, 2, 'withdrawn', '', '', '');",
         L"A", 2, L"withdrawn"},
        {"quoted id", "INSERT INTO ComponentId VALUES('O''Brien', 4, 0, 'quoted', '', '', '');", L" 'O''Brien' ", 4,
         L"quoted"},
        {"empty id", "INSERT INTO ComponentId VALUES('', 6, 0, 'empty', '', '', '');", L"", 6, L"empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Project project = ProjectWith(kComponentTable + c.rows);
        const auto component = latest(project, c.id);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->m_version, c.version);
        EXPECT_EQ(component->m_name, c.text);
        EXPECT_FALSE(project.connectionOpen());
    }
}

TEST_F(LatestComponent, MissingTextColumnsReadAsEmpty)
{
    // The table has only Id and Version. SQLite refuses a statement that names a column the table
    // lacks, so the read has to work without naming Name, PublicCompId or CategoryCode.
    const Project project =
        ProjectWith("CREATE TABLE ComponentId(Id TEXT, Version INTEGER); INSERT INTO ComponentId VALUES('A', 2);");
    const auto component = latest(project, L"A");
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->m_version, 2);
    EXPECT_EQ(component->m_name, L"");
    EXPECT_EQ(component->m_publicCompId, L"");
    EXPECT_EQ(component->m_categoryCode, L"");
}

TEST_F(LatestComponent, FailureAfterOpeningLogsCloseDbAndClosesTheConnection)
{
    struct Case
    {
        const char* name;
        const char* table;
        std::string rows;
        std::wstring id;
    };
    // In each case the database opens and the read then finds nothing, either because SQLite
    // rejects the statement (a missing table or column) or because no row matches. The last id
    // must be compared as a plain value: pasted into the SQL text, its OR would match row A.
    const Case cases[] = {
        {"no rows for the id", kComponentTable, "INSERT INTO ComponentId VALUES('B', 1, 0, '', '', '', '');", L"A"},
        {"empty id without an empty-id row", kComponentTable,
         "INSERT INTO ComponentId VALUES('B', 1, 0, '', '', '', '');", L""},
        {"no table", "CREATE TABLE Other(Id TEXT);", "", L"A"},
        {"no Id column", "CREATE TABLE ComponentId(Key TEXT, Version INTEGER);", "", L"A"},
        {"no Version column", "CREATE TABLE ComponentId(Id TEXT, Name TEXT);",
         "INSERT INTO ComponentId VALUES('A', 'n');", L"A"},
        {"id that looks like SQL", kComponentTable, "INSERT INTO ComponentId VALUES('A', 1, 0, '', '', '', '');",
         L"x' OR '1'='1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per case, and the counts below expect exactly one
        // line for each case.
        ClearLog();
        const Project project = ProjectWith(c.table + c.rows);
        EXPECT_EQ(latest(project, c.id), nullptr);
        EXPECT_EQ(CloseDbLines(), 1);
        EXPECT_EQ(LogLines().size(), 1u);
        EXPECT_FALSE(project.connectionOpen());
    }
}

TEST_F(LatestComponent, MissingDatabaseGivesNothingAndCreatesNothing)
{
    const Project project(L"Latest_MissingDatabase");
    EXPECT_EQ(latest(project, L"A"), nullptr);
    EXPECT_TRUE(LogLines().empty());
    // SQLite by default creates a missing file when it opens one, so a null result alone would not
    // show that the disk was left untouched.
    EXPECT_FALSE(QFile::exists(project.dbPath()));
    EXPECT_FALSE(QSqlDatabase::contains(QString::fromStdWString(project.key())));
}

TEST_F(LatestComponent, DatabaseThatCannotBeOpenedLogsNothing)
{
    Project project(L"Latest_Unopenable");
    // A folder where the file should be: it exists, but SQLite cannot open it.
    project.writeTimeStamp("");
    // Without the folder this would only repeat the missing-database case, so the test stops if it
    // cannot be made.
    ASSERT_TRUE(QDir().mkpath(project.dbPath()));
    EXPECT_EQ(latest(project, L"A"), nullptr);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(LatestComponent, EveryCallMakesItsOwnRecord)
{
    const Project project =
        ProjectWith(std::string(kComponentTable) + "INSERT INTO ComponentId VALUES('A', 1, 0, 'name', '', '', '');");
    // The counters also include records made by earlier tests, so only the differences from these
    // starting values mean anything.
    const auto constructedBefore = standin::ProjectComponentsConstructed();
    const auto destroyedBefore = standin::ProjectComponentsDestroyed();
    auto first = latest(project, L"A");
    auto second = latest(project, L"A");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    // A count of 1 means that the service keeps no shared pointer to the record it handed out.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(standin::ProjectComponentsConstructed() - constructedBefore, 2);

    first->m_name = L"changed";
    EXPECT_EQ(second->m_name, L"name");
    // A third, temporary record is read here; it shows that the change to first did not reach
    // later reads.
    EXPECT_EQ(latest(project, L"A")->m_name, L"name");

    first.reset();
    second.reset();
    // The three are first, second and the temporary from the read above, which died at the end of
    // its statement.
    EXPECT_EQ(standin::ProjectComponentsDestroyed() - destroyedBefore, 3);
}

TEST_F(LatestComponent, IdThatLooksLikeSqlLeavesTheTableIntact)
{
    // In SQL a doubled quote stands for one, so the second row's Id is stored as a'); DROP TABLE
    // ComponentId; -- and can be looked up by exactly that text.
    const Project project =
        ProjectWith(std::string(kComponentTable) + "INSERT INTO ComponentId VALUES('A', 1, 0, '', '', '', ''),"
                                                   "('a''); DROP TABLE ComponentId; --', 2, 0, 'evil', '', '', '');");
    const auto evil = latest(project, L"a'); DROP TABLE ComponentId; --");
    ASSERT_NE(evil, nullptr);
    EXPECT_EQ(evil->m_name, L"evil");
    // The list splits at its comma into two ids. The first matches no row and so is absent from
    // the map, which leaves one entry with version 2.
    const auto versions = OrvoLocalDbService::Get()->GetComponentsMaxVersion(
        project.key(), L"x' OR '1'='1, a'); DROP TABLE ComponentId; --");
    EXPECT_EQ(versions, (std::map<std::wstring, int>{{L"a'); DROP TABLE ComponentId; --", 2}}));
    ASSERT_NE(latest(project, L"A"), nullptr);
}

// Of rows sharing the greatest Version, the record is the row SQLite returns
// first for "every column ... highest Version first ... one row". Which row
// that is depends on the indexes SQLite may choose, and a statement naming
// only the five columns would let it choose others (a covering index).
TEST_F(LatestComponent, TiedNewestRowsGiveTheRowTheEveryColumnQueryReturnsFirst)
{
    const char* const indexes[] = {
        "CREATE INDEX ByIdVersion ON ComponentId(Id, Version);",
        "CREATE INDEX Covering ON ComponentId(Id, Version, Name, PublicCompId, CategoryCode);",
        "CREATE INDEX ByIdVersionDescName ON ComponentId(Id, Version DESC, Name DESC);",
        "CREATE INDEX ById ON ComponentId(Id);",
    };
    constexpr int kIndexes = static_cast<int>(std::size(indexes));
    // Runs the query directly through SQLite, apart from the service, and returns the Name of the
    // first row, or an empty string if the statement fails or finds nothing. Name is found by its
    // label because its position depends on the column list.
    const auto firstName = [](const QString& path, const char* columns) {
        SqliteHandle db(path);
        sqlite3_stmt* statement = nullptr;
        const std::string sql =
            std::string("SELECT ") + columns + " FROM ComponentId WHERE Id = 'T' ORDER BY Version DESC LIMIT 1";
        std::string name;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (std::string(sqlite3_column_name(statement, c)) == "Name")
                    name = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            }
        }
        sqlite3_finalize(statement);
        return name;
    };

    int layoutsWhereNamingColumnsDiffers = 0;
    // Each bit of layout switches one index on, giving 16 combinations. Layout 5, binary 0101,
    // creates ByIdVersion and ByIdVersionDescName.
    for (int layout = 0; layout < (1 << kIndexes); ++layout) {
        // Three rows tie at version 5, inserted as b, c, a. Insertion order, ascending names and
        // descending names would therefore each put a different row first: b, a or c.
        std::string sql = std::string(kComponentTable) +
                          "INSERT INTO ComponentId VALUES('T', 5, 0, 'b', 'pb', 'cb', 'x'), ('T', 5, 0, 'c', 'pc', "
                          "'cc', 'x'), ('T', 2, 0, 'old', 'po', 'co', 'x'), ('T', 5, 0, 'a', 'pa', 'ca', 'x');";
        for (int i = 0; i < kIndexes; ++i) {
            if (layout & (1 << i))
                sql += indexes[i];
        }
        const Project project = ProjectWith(sql);
        SCOPED_TRACE("index layout " + std::to_string(layout));
        const std::string expected = firstName(project.dbPath(), "*");
        ASSERT_FALSE(expected.empty());
        if (firstName(project.dbPath(), "Id, Version, Name, PublicCompId, CategoryCode") != expected)
            ++layoutsWhereNamingColumnsDiffers;

        const auto component = latest(project, L"T");
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->m_version, 5);
        EXPECT_EQ(QString::fromStdWString(component->m_name).toStdString(), expected);
        // PublicCompId is p followed by the row's name, so a match shows that both fields came
        // from the same row.
        EXPECT_EQ(component->m_publicCompId, L"p" + QString::fromStdString(expected).toStdWString());
    }
    // The layouts tell the two statements apart, so this test would see the difference.
    EXPECT_GT(layoutsWhereNamingColumnsDiffers, 0);
}
