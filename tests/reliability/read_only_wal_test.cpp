// A WAL project in a place the reader cannot write: the answer SQLite can give
// from the files as they are, read without creating a -wal or a -shm; where
// SQLite cannot read them so (a -wal with changes and no -shm), the failure
// result. No file is left behind in any case.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

constexpr int kNone = 200;

struct ReadOnlyCase
{
    const char* name;
    bool wal;
    // What the -wal holds: nothing at all, an empty file, or a commit of A at 99
    enum Log { NoLog, EmptyLog, CommittedLog } log;
    bool keepShm;
    // Else the folder cannot be written
    bool onlyTheFileReadOnly;
    int expected;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReadOnlyCase kCases[] = {
    {"rollback journal, read-only folder", false, ReadOnlyCase::NoLog, false, false, 7},
    {"WAL, read-only folder, no -wal", true, ReadOnlyCase::NoLog, false, false, 7},
    {"WAL, read-only folder, an empty -wal", true, ReadOnlyCase::EmptyLog, false, false, 7},
    {"WAL, read-only folder, a commit in the -wal and its -shm", true, ReadOnlyCase::CommittedLog, true, false, 99},
    {"WAL, read-only folder, a commit in the -wal without its -shm", true, ReadOnlyCase::CommittedLog, false, false,
     kNone},
    {"WAL, read-only file in a writable folder, no -wal", true, ReadOnlyCase::NoLog, false, true, 7},
};

class ReadOnlyWal : public ::testing::TestWithParam<ReadOnlyCase>
{
};

// The newest version of A, as both queries answer it: kNone for none, 201
// when they disagree.
int answer(const std::wstring& key)
{
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    const auto newest = service->GetComponentOfMaxVersion(key, L"A");
    const auto versions = service->GetComponentsMaxVersion(key, L"A, B");
    const int record = newest ? newest->m_version : kNone;
    const int listed = versions.count(L"A") ? versions.at(L"A") : kNone;
    return record == listed ? record : 201;
}

TEST_P(ReadOnlyWal, AnswersWhatTheFilesHoldAndLeavesNothing)
{
    const ReadOnlyCase& c = GetParam();
    const Project project(L"ReadOnly_" + QString::fromStdString(TestName(c.name)).toStdWString());
    project.writeDb(std::string(kComponentTable) + "INSERT INTO ComponentId VALUES('A', 7, 0, 'a', '', '', NULL);");
    const QString folder = project.folder() + QStringLiteral("/ProductLibrary");
    if (c.wal)
        ExecSql(project.dbPath(), "PRAGMA journal_mode = WAL;");
    if (c.log == ReadOnlyCase::EmptyLog) {
        QFile log(project.dbPath() + QStringLiteral("-wal"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    } else if (c.log == ReadOnlyCase::CommittedLog) {
        // A writer that commits and goes away without copying its change into
        // the database, as one that crashed would.
        SqliteHandle writer(project.dbPath());
        ASSERT_EQ(sqlite3_db_config(writer.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        ASSERT_TRUE(writer.exec("UPDATE ComponentId SET Version = 99")) << writer.lastError();
    }
    if (!c.keepShm)
        QFile::remove(project.dbPath() + QStringLiteral("-shm"));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions open = readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    if (c.onlyTheFileReadOnly) {
        ASSERT_TRUE(QFile::setPermissions(project.dbPath(), readOnly));
        ASSERT_TRUE(QFile::setPermissions(folder, open | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    } else {
        ASSERT_TRUE(QFile::setPermissions(folder, open));
    }
    const FolderSnapshot snapshot(folder);

    std::string why;
    const std::optional<int> result = RunBoundByPermissions(
        folder, [&] { return answer(project.key()); }, why);
    QFile::setPermissions(folder, open | QFile::WriteOwner);
    if (!result)
        GTEST_SKIP() << why;
    EXPECT_EQ(*result, c.expected) << "200: none; 201: the two queries disagree; -1: the reader crashed";
    snapshot.expectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyWal, ::testing::ValuesIn(kCases), RowName());

} // namespace
