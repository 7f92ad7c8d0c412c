/*
 * Tests the service's GetComponentsMaxVersion against real SQLite databases built from SQL text.
 * Most tests create a project, pass a comma-separated id list through the fixture's versions() and
 * compare the whole returned map. The expected rules are that an id maps to its highest version,
 * that one row with DirtyFlag 2 removes the id, and that a read that fails gives an empty map
 * rather than a partial one. The later tests use enough rows or ids to need several fetches, pages
 * or statements.
 */
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

using VersionMap = std::map<std::wstring, int>;

class Versions : public ::testing::Test
{
protected:
    VersionMap versions(const Project& project, const std::wstring& list)
    {
        VersionMap result = OrvoLocalDbService::Get()->GetComponentsMaxVersion(project.key(), list);
        // Checked after each query made through here: the service must not keep the database open
        // once it has answered.
        EXPECT_FALSE(project.connectionOpen());
        return result;
    }
};

// The values are pasted in as SQL literals, so text brings its own quotes, and a row can hold NULL
// or a version stored as text. The rows {"'A'", "1", "0"} and {"'A'", "3", "0"} give
// VALUES('A',1,0),('A',3,0);. At least one row is needed, as VALUES with nothing after it is no
// valid SQL.
std::string insertRows(const std::vector<std::tuple<std::string, std::string, std::string>>& rows)
{
    std::string sql = std::string(kComponentTable) + "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [id, version, dirty] = rows[i];
        sql += (i ? ",(" : "(") + id + "," + version + "," + dirty + ")";
    }
    return sql + ";";
}

} // namespace

TEST_F(Versions, FoldsRowsIntoNewestVersionsAndLeavesWithdrawnOut)
{
    struct Case
    {
        const char* name;
        std::vector<std::tuple<std::string, std::string, std::string>> rows;
        std::wstring list;
        VersionMap expected;
    };
    // Some pairs differ in one detail. A blank list entry is skipped even when a row has an empty
    // id, but a quoted '' asks for that id and finds version 5. Quotes around an entry are
    // removed, while those inside x' OR '1'='1 belong to the id, so that list matches one row and
    // not A. Compared as unsigned, -1 would beat 0. A NULL version counts as 0, and the text 'x'
    // must not displace 7.
    const Case cases[] = {
        {"newest of 1, 3, 2", {{"'A'", "1", "0"}, {"'A'", "3", "0"}, {"'A'", "2", "0"}}, L"A", {{L"A", 3}}},
        {"withdrawn by an older row", {{"'A'", "3", "0"}, {"'A'", "1", "2"}, {"'B'", "1", "0"}}, L"A,B", {{L"B", 1}}},
        {"withdrawn by the newest row", {{"'A'", "1", "0"}, {"'A'", "2", "2"}}, L"A", {}},
        {"dirty flag 1 is ordinary", {{"'A'", "1", "1"}, {"'A'", "4", "1"}}, L"A", {{L"A", 4}}},
        {"NULL dirty flag and version",
         {{"'A'", "NULL", "NULL"}, {"'B'", "NULL", "0"}},
         L"A,B",
         {{L"A", 0}, {L"B", 0}}},
        {"signed comparison", {{"'A'", "-1", "0"}, {"'A'", "0", "0"}}, L"A", {{L"A", 0}}},
        {"version stored as text", {{"'A'", "'7'", "0"}, {"'A'", "'x'", "0"}}, L"A", {{L"A", 7}}},
        {"id stored as number", {{"15", "2", "0"}}, L"15", {{L"15", 2}}},
        {"only listed ids with rows", {{"'A'", "1", "0"}, {"'C'", "1", "0"}}, L"A,B", {{L"A", 1}}},
        {"map order is character order",
         {{"'A9'", "1", "0"}, {"'a'", "1", "0"}, {"'A10'", "1", "0"}, {"'A'", "1", "0"}, {"'A1'", "1", "0"}},
         L"a,A9,A10,A1,A",
         {{L"A", 1}, {L"A1", 1}, {L"A10", 1}, {L"A9", 1}, {L"a", 1}}},
        {"duplicate ids", {{"'A'", "1", "0"}, {"'A'", "2", "0"}}, L"A,A, 'A' ,\"A\"", {{L"A", 2}}},
        {"quoted ids with commas and quotes",
         {{"'a,b'", "1", "0"}, {"'O''Brien'", "2", "0"}, {"' x '", "3", "0"}},
         L"'a,b', 'O''Brien', \" x \"",
         {{L" x ", 3}, {L"O'Brien", 2}, {L"a,b", 1}}},
        {"empty list", {{"'A'", "1", "0"}}, L"", {}},
        {"only separators and blanks", {{"''", "1", "0"}}, L" , ,", {}},
        {"quoted empty id", {{"''", "5", "0"}}, L"''", {{L"", 5}}},
        {"no listed id has rows", {{"'A'", "1", "0"}}, L"X,Y", {}},
        {"ids that look like SQL",
         {{"'x'' OR ''1''=''1'", "1", "0"}, {"'A'", "1", "0"}},
         L"x' OR '1'='1",
         {{L"x' OR '1'='1", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Project project = ProjectWith(insertRows(c.rows));
        EXPECT_EQ(versions(project, c.list), c.expected);
    }
}

TEST_F(Versions, QueryThatCannotRunGivesAnEmptyMap)
{
    // The first database has no ComponentId table, the second no DirtyFlag column. The second does
    // hold a row for A, so its empty map comes from the failed statement and not from a missing
    // id.
    const std::string tables[] = {
        "CREATE TABLE Other(Id TEXT);",
        "CREATE TABLE ComponentId(Id TEXT, Version INTEGER); INSERT INTO ComponentId VALUES('A', 1);",
    };
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        const Project project = ProjectWith(table);
        EXPECT_TRUE(versions(project, L"A").empty());
    }
}

TEST_F(Versions, MissingDatabaseGivesAnEmptyMapAndCreatesNothing)
{
    // Built directly and not with ProjectWith, so no SQL is run to create a database.
    const Project project(L"Versions_Missing");
    EXPECT_TRUE(OrvoLocalDbService::Get()->GetComponentsMaxVersion(project.key(), L"A").empty());
    // SQLite can create a missing file on opening; a query must not leave one behind.
    EXPECT_FALSE(QFile::exists(project.dbPath()));
}

TEST_F(Versions, ReadsResultsBeyondTheFirstFetch)
{
    // 300 rows of H at high versions come first in version order; L and W only
    // have rows below them, W's being a withdrawal.
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    for (int v = 1000; v < 1300; ++v)
        rows.emplace_back("'H'", std::to_string(v), "0");
    rows.emplace_back("'L'", "1", "0");
    rows.emplace_back("'W'", "1200", "0");
    rows.emplace_back("'W'", "2", "2");
    const Project project = ProjectWith(insertRows(rows));
    // A read that stopped early would miss L, whose only version is 1, and would report W at 1200,
    // because the withdrawal sits at version 2.
    EXPECT_EQ(versions(project, L"H,L,W"), (VersionMap{{L"H", 1299}, {L"L", 1}}));
}

TEST_F(Versions, ListsLongerThanOneStatementAreBatched)
{
    constexpr int kIds = 100000;
    std::ostringstream sql;
    // Every third id gets a row, with version i % 7. C99999 is one of them and so has version 4,
    // then 50, then a withdrawal at version 1, which must win over both.
    sql << kComponentTable << "CREATE INDEX IdVersion ON ComponentId(Id, Version);"
        << "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " << kIds - 1 << ") "
        << "INSERT INTO ComponentId(Id, Version, DirtyFlag) SELECT 'C' || i, i % 7, 0 FROM n WHERE i % 3 = 0;"
        << "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('C99999', 50, 0), ('C99999', 1, 2);";
    const Project project = ProjectWith(sql.str());

    std::wstring list;
    VersionMap expected;
    for (int i = 0; i < kIds; ++i) {
        const std::wstring id = L"C" + std::to_wstring(i);
        list += (i ? L"," : L"") + id;
        // Leaves 33333 ids: the 33334 multiples of 3 below 100000, less the withdrawn C99999. C9,
        // for example, is expected at 9 % 7 = 2.
        if (i % 3 == 0 && i != 99999)
            expected[id] = i % 7;
    }
    const VersionMap result = versions(project, list);
    // Compared first so that a lost batch shows up as two numbers before the long difference
    // between the maps.
    EXPECT_EQ(result.size(), expected.size());
    EXPECT_EQ(result, expected);
}

TEST_F(Versions, ErrorInTheMiddleOfTheReadGivesAnEmptyMap)
{
    // Enough rows for many leaf pages, no index, so the read scans the table
    // in page order and meets the damaged last leaf only after many rows.
    const Project project = ProjectWith(
        std::string(kComponentTable) + "PRAGMA page_size = 4096;"
                                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
                                       "INSERT INTO ComponentId(Id, Version, DirtyFlag, Extra) "
                                       "SELECT 'A', i, 0, printf('%0200d', i) FROM n;");
    // Shows that the intact database can be read, so that the empty map below can only come from
    // the damage.
    ASSERT_EQ(versions(project, L"A"), (VersionMap{{L"A", 1999}}));

    DamageLastPage(project.dbPath(), 4096, 20);
    // A fatal assertion inside a helper ends only the helper, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());

    // The rows read before the damaged page already give A a version; that partial answer must be
    // dropped.
    EXPECT_TRUE(versions(project, L"A").empty());
}

// Where an index finds each id, a long list is read in many small statements;
// where each statement reads the whole table, in as few as possible. The map
// must not depend on which.
TEST_F(Versions, LongListsGiveTheSameMapWhateverIndexTheTableHas)
{
    // Ids C0..C249 with three versions each, every seventh withdrawn by its
    // oldest row; C250..C299 have no rows. 300 ids span several small statements.
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 249), v(k) AS (VALUES(1), (2), (3)) "
        "INSERT INTO ComponentId(Id, Version, DirtyFlag) "
        "SELECT 'C' || i, k + i % 5, CASE WHEN i % 7 = 0 AND k = 1 THEN 2 ELSE 0 END FROM n, v;";
    std::wstring list;
    VersionMap expected;
    // The list runs from C299 down to C0, so the answer cannot lean on ids arriving in ascending
    // order.
    for (int i = 299; i >= 0; --i) {
        const std::wstring id = L"C" + std::to_wstring(i);
        list += (list.empty() ? L"" : L",") + id;
        // The newest of the versions k + i % 5 is the one with k = 3: C8 has 4, 5 and 6 and is
        // expected at 6. C7 is left out because its k = 1 row has DirtyFlag 2.
        if (i < 250 && i % 7 != 0)
            expected[id] = 3 + i % 5;
    }
    // The empty string means no index at all. The last index starts with Version, so it exists but
    // cannot look up an id directly.
    const char* indexes[] = {
        "",
        "CREATE INDEX IdVersion ON ComponentId(Id, Version);",
        "CREATE INDEX ById ON ComponentId(Id);",
        "CREATE INDEX VersionId ON ComponentId(Version, Id);",
    };
    for (const char* index : indexes) {
        SCOPED_TRACE(index);
        const Project project = ProjectWith(std::string(kComponentTable) + index + rows);
        EXPECT_EQ(versions(project, list), expected);
    }
}
