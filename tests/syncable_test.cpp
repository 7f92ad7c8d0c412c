/*
 * Checks when IsComponentSyncable lets a component through. In version mode the asked version must
 * be higher than the newest stored one, or no row may exist; in presence mode a row must exist,
 * whatever its version. The table's cases share one database that is written once before the first
 * of them, and each also checks that the lookup left the connection closed and logged what it
 * should. A last test covers a project without a database file.
 */
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <gtest/gtest.h>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

struct SyncableCase
{
    const char* name;
    std::wstring id;
    int version;
    bool presenceOnly;
    bool expected;
};

void PrintTo(const SyncableCase& c, std::ostream* os)
{
    *os << c.name;
}

class Syncable : public ::testing::TestWithParam<SyncableCase>
{
protected:
    static void SetUpTestSuite()
    {
        // The table definition must come before the rows. "Three" has versions 1 and 3 so that the
        // newest has to be found: asked for 2, a comparison with row 1 would wrongly say yes.
        // "Withdrawn" does the same for a flagged row: if version 4 were skipped, asking for 4
        // would beat the remaining 1.
        project().writeDb(std::string(kComponentTable) +
                          "INSERT INTO ComponentId VALUES"
                          "('Three', 1, 0, '', '', '', ''), ('Three', 3, 0, '', '', '', ''),"
                          "('Five', 5, 0, '', '', '', ''),"
                          "('MinusOne', -1, 0, '', '', '', ''),"
                          "('Zero', 0, 0, '', '', '', ''),"
                          "('NullVersion', NULL, 0, '', '', '', ''),"
                          "('Withdrawn', 1, 0, '', '', '', ''), ('Withdrawn', 4, 2, '', '', '', '');");
    }

    static const Project& project()
    {
        // Built on first use, because main() sets the base folder only after namespace-scope
        // objects exist. The key is fixed since NewProject() needs a running test, and there is
        // none yet while the suite is set up.
        static const Project p(L"Syncable");
        return p;
    }
};

} // namespace

TEST_P(Syncable, AnswersByModeAndStoredVersion)
{
    const SyncableCase& c = GetParam();
    // The log is shared by the whole process, so it is emptied for the count below to cover this
    // one lookup.
    ClearLog();
    EXPECT_EQ(OrvoLocalDbService::Get()->IsComponentSyncable(project().key(), c.id, c.version, c.presenceOnly),
              c.expected);
    EXPECT_FALSE(project().connectionOpen());
    // The lookup logs "close db" exactly when the component has no row.
    EXPECT_EQ(CloseDbLines(), c.id == L"Absent" ? 1 : 0);
}

// The signed cases guard the comparison's type: 0 is above a stored -1, but would be below it if
// the versions were compared as unsigned numbers. A NULL version acts as 0, so asking for 1
// qualifies and asking for 0 does not.
INSTANTIATE_TEST_SUITE_P(
    TruthTable, Syncable,
    ::testing::Values(SyncableCase{"version mode, stored 3, asked 4", L"Three", 4, false, true},
                      SyncableCase{"version mode, stored 3, asked 3", L"Three", 3, false, false},
                      SyncableCase{"version mode, stored 3, asked 2", L"Three", 2, false, false},
                      SyncableCase{"presence mode, stored 5, asked 1", L"Five", 1, true, true},
                      SyncableCase{"presence mode, stored 5, asked 5", L"Five", 5, true, true},
                      SyncableCase{"presence mode, stored 5, asked 9", L"Five", 9, true, true},
                      SyncableCase{"version mode, no rows", L"Absent", 1, false, true},
                      SyncableCase{"presence mode, no rows", L"Absent", 1, true, false},
                      SyncableCase{"signed, stored -1, asked 0", L"MinusOne", 0, false, true},
                      SyncableCase{"signed, stored 0, asked -1", L"Zero", -1, false, false},
                      SyncableCase{"NULL version counts as 0, asked 1", L"NullVersion", 1, false, true},
                      SyncableCase{"NULL version counts as 0, asked 0", L"NullVersion", 0, false, false},
                      SyncableCase{"dirty flag 2 still present", L"Withdrawn", 1, true, true},
                      SyncableCase{"dirty flag 2 row is the newest", L"Withdrawn", 4, false, false}),
    RowName());

// No file is written for this project, and the answers match those for a component without rows:
// yes in version mode, no in presence mode.
TEST(SyncableWithoutDatabase, EveryComponentQualifiesInVersionModeOnly)
{
    ClearLog();
    const Project project(L"Syncable_NoDatabase");
    EXPECT_TRUE(OrvoLocalDbService::Get()->IsComponentSyncable(project.key(), L"A", 1, false));
    EXPECT_FALSE(OrvoLocalDbService::Get()->IsComponentSyncable(project.key(), L"A", 1, true));
    // Unlike a component missing from an existing database, which logs one "close db", a missing
    // database leaves the log empty.
    EXPECT_TRUE(LogLines().empty());
}
