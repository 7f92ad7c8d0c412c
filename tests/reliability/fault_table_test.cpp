#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

using VersionMap = std::map<std::wstring, int>;

// Fills the project's database path with what the case is about.
using Fault = std::function<void(const Project&)>;

QByteArray randomBytes(int size)
{
    std::mt19937 generator(20240607);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// A sound database of several pages, of which only the first kilobyte is kept:
// the header promises pages that the file does not hold.
void firstKilobyteOfValidDb(const Project& project)
{
    project.writeDb(kSoundDb + "PRAGMA page_size = 4096;"
                               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
                               "INSERT INTO ComponentId(Id, Version, DirtyFlag, Name) SELECT 'F' || i, i, 0, "
                               "hex(randomblob(40)) FROM n;");
    QFile file(project.dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(1024);
    file.close();
    ASSERT_EQ(head.size(), 1024);
    ASSERT_TRUE(head.startsWith("SQLite format 3"));
    WriteFile(project.dbPath(), head);
}

// A sound database of many pages, without an index, one page of its table in
// the middle overwritten: a list of more than a few ids is read by one scan of
// the table, which meets the damage after rows of the listed ids were read.
void damagedPageInTheMiddle(const Project& project)
{
    project.writeDb("PRAGMA page_size = 4096;" + kSoundDb +
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
                    "INSERT INTO ComponentId(Id, Version, DirtyFlag, Name) SELECT 'F' || i, i, 0, "
                    "hex(randomblob(40)) FROM n;"
                    "INSERT INTO ComponentId VALUES('Z', 1, 0, 'z', '', '', NULL);");
    QFile file(project.dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_GT(file.size(), 40 * 4096);
    ASSERT_TRUE(file.seek(20 * 4096));
    ASSERT_EQ(file.write(randomBytes(4096)), 4096);
}

// Text where the numbers belong. SQLite keeps text that does not look like a
// number as text even in an INTEGER column, and orders text after every number.
const char* const kTextInNumberColumns =
    "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, PublicCompId TEXT, "
    "CategoryCode TEXT);"
    "INSERT INTO ComponentId VALUES"
    "('T', 'seven', 0, 't', 'pt', 'ct'),"  // only a text version: reads as 0
    "('N', 5, 'dirty', 'n5', 'pn', 'cn')," // a text dirty flag reads as 0, an ordinary row
    "('N', 4, 'two', 'n4', 'pn', 'cn'),"
    "('D', 6, ' 2 ', 'd', 'pd', 'cd'),"   // converted by the column's affinity: 2, withdrawn
    "('M', 5, 0, 'm5', 'pm', 'cm'),"      // the newest row by the query's order is the text one,
    "('M', 'v9', 0, 'mv9', 'pm', 'cm');"; // which reads as 0; the version map keeps 5

struct FaultCase
{
    const char* name;
    Fault make;
    std::wstring id;
    std::optional<int> newestVersion; // empty: the failure result
    std::wstring list;
    VersionMap versions;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultTable : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(FaultTable, EveryOperationFailsCleanlyOrAnswersAndTheNextSoundFileIsRead)
{
    const FaultCase& c = GetParam();
    const Project project(L"FaultTable_" + QString::fromLatin1(c.name).toStdWString());
    c.make(project);
    if (HasFatalFailure())
        return;
    const FolderSnapshot snapshot(project.folder() + QStringLiteral("/ProductLibrary"));
    const QtMessageRecorder qtMessages;
    OrvoLocalDbService* service = OrvoLocalDbService::Get();

    // Twice: a connection left in a bad state by the first round shows in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::shared_ptr<IProjectComponent> newest = service->GetComponentOfMaxVersion(project.key(), c.id);
        EXPECT_FALSE(project.connectionOpen());
        ASSERT_EQ(newest != nullptr, c.newestVersion.has_value());
        if (newest) {
            EXPECT_EQ(newest->m_componentId, c.id);
            EXPECT_EQ(newest->m_version, *c.newestVersion);
        }

        EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), c.list), c.versions);
        EXPECT_FALSE(project.connectionOpen());

        EXPECT_EQ(service->IsComponentSyncable(project.key(), c.id, 1, true), c.newestVersion.has_value());
        EXPECT_FALSE(project.connectionOpen());
        EXPECT_EQ(service->IsComponentSyncable(project.key(), c.id, 1, false),
                  !c.newestVersion || *c.newestVersion < 1);
        EXPECT_FALSE(project.connectionOpen());
    }
    snapshot.expectUnchanged();
    // Qt itself reports a registered connection it cannot open; that goes to the
    // host's message handler. Nothing else may be said.
    for (const std::string& message : qtMessages.messages())
        EXPECT_EQ(message.rfind("QSqlDatabasePrivate::database: unable to open database", 0), 0u) << message;

    // The same key, now with a sound file, through the connection registered above.
    const QString path = project.dbPath();
    ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    project.writeDb(kSoundDb);
    const std::shared_ptr<IProjectComponent> sound = service->GetComponentOfMaxVersion(project.key(), L"A");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->m_version, 3);
    EXPECT_EQ(sound->m_name, L"a3");
    EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"A, B, C"), (VersionMap{{L"A", 3}, {L"B", 2}}));
    EXPECT_FALSE(service->IsComponentSyncable(project.key(), L"A", 3, false));
    EXPECT_FALSE(project.connectionOpen());
}

const FaultCase kFaultCases[] = {
    {"RandomBytes", [](const Project& p) { WriteFile(p.dbPath(), randomBytes(8192)); }, L"A", {}, L"A,B", {}},
    {"SqliteHeaderThenRandomBytes",
     [](const Project& p) { WriteFile(p.dbPath(), QByteArray("SQLite format 3", 16) + randomBytes(8176)); },
     L"A",
     {},
     L"A,B",
     {}},
    {"FirstKilobyteOfValidDb", firstKilobyteOfValidDb, L"A", {}, L"A,B", {}},
    {"EmptyFile", [](const Project& p) { WriteFile(p.dbPath(), QByteArray()); }, L"A", {}, L"A,B", {}},
    {"DamagedPageMetByTheScan", damagedPageInTheMiddle, L"A", {}, L"A,B,Z,F1,F2,F3,F4,F5,F6,F7,F8,F1999", {}},
    {"Directory", [](const Project& p) { ASSERT_TRUE(QDir().mkpath(p.dbPath())); }, L"A", {}, L"A,B", {}},
    {"TextVersionOnly",
     [](const Project& p) { p.writeDb(kTextInNumberColumns); },
     L"T",
     0,
     L"T,N,D,M",
     {{L"T", 0}, {L"N", 5}, {L"M", 5}}},
    {"TextVersionSortsAboveNumbers",
     [](const Project& p) { p.writeDb(kTextInNumberColumns); },
     L"M",
     0,
     L"M",
     {{L"M", 5}}},
    {"TextDirtyFlagIsOrdinary",
     [](const Project& p) { p.writeDb(kTextInNumberColumns); },
     L"N",
     5,
     L"N,D",
     {{L"N", 5}}},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kFaultCases), RowName());

} // namespace
