// The database vanishing and coming back while calls run (a synchronisation
// replacing it, a user moving it), and special files in its place: the
// service never creates a file, never blocks, and answers right once the file
// is back.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvolyt;
using namespace orvolyt::testing;
using namespace std::chrono_literals;

namespace {

using VersionMap = std::map<std::wstring, int>;

const VersionMap kVersions{{L"A", 3}, {L"B", 2}};

// Renames `path` away and back until stopped, and counts the times a file
// stood at `path` while the real one was away: a file someone created there.
class Racer
{
public:
    explicit Racer(QString path)
        : m_path(std::move(path))
        , m_away(m_path + QStringLiteral(".away"))
        , m_thread([this] { run(); })
    {
    }
    ~Racer() { stop(); }
    Racer(const Racer&) = delete;
    Racer& operator=(const Racer&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int created() const { return m_created; }
    int swaps() const { return m_swaps; }

private:
    void run()
    {
        const QByteArray path = QFile::encodeName(m_path);
        const QByteArray away = QFile::encodeName(m_away);
        while (!m_stop) {
            if (std::rename(path.constData(), away.constData()) != 0)
                continue;
            std::this_thread::sleep_for(20us);
            struct stat status;
            if (::stat(path.constData(), &status) == 0) {
                ++m_created;
                ::unlink(path.constData());
            }
            std::rename(away.constData(), path.constData());
            ++m_swaps;
            // Present most of the time, so that most calls pass the existence
            // test and some of them lose the file right after it.
            std::this_thread::sleep_for(200us);
        }
    }

    QString m_path;
    QString m_away;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_created{0};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};

struct RaceCase
{
    const char* name;
    bool throughSymlink;
};

void PrintTo(const RaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class VanishingDatabase : public ::testing::TestWithParam<RaceCase>
{
};

TEST_P(VanishingDatabase, ThousandsOfCallsWhileTheFileComesAndGoesCreateNothing)
{
    const RaceCase& c = GetParam();
    const Project project(L"Vanishing_" + QString::fromLatin1(c.name).toStdWString());
    // A repeated run starts from nothing too.
    QDir(project.folder()).removeRecursively();
    QTemporaryDir elsewhere;
    QString racedPath = project.dbPath();
    if (c.throughSymlink) {
        if (const std::string why = WhyMissing(Feature::SymbolicLinks); !why.empty())
            GTEST_SKIP() << why;
        // The project's file is a link to a file outside the project; the target comes and goes.
        racedPath = elsewhere.filePath(QStringLiteral("target.db3"));
        ExecSql(racedPath, kSoundDb);
        ASSERT_TRUE(QDir().mkpath(project.folder() + QStringLiteral("/ProductLibrary")));
        ASSERT_TRUE(QFile::link(racedPath, project.dbPath()));
    } else {
        project.writeDb(kSoundDb);
    }
    OrvoLocalDbService* service = OrvoLocalDbService::Get();

    constexpr int kCalls = 6000;
    int wrong = 0;
    int answered = 0;
    {
        Racer racer(racedPath);
        for (int i = 0; i < kCalls; ++i) {
            if (i % 2 == 0) {
                const auto newest = service->GetComponentOfMaxVersion(project.key(), L"A");
                // Absent while the file is away; otherwise the newest row.
                wrong += newest && newest->m_version != 3 ? 1 : 0;
                answered += newest ? 1 : 0;
            } else {
                const VersionMap versions = service->GetComponentsMaxVersion(project.key(), L"A,B");
                wrong += !versions.empty() && versions != kVersions ? 1 : 0;
                answered += versions.empty() ? 0 : 1;
            }
        }
        racer.stop();
        EXPECT_EQ(racer.created(), 0) << "over " << racer.swaps() << " swaps";
        RecordProperty("swaps", racer.swaps());
        RecordProperty("created", racer.created());
        EXPECT_GT(racer.swaps(), 0);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(answered, 0);
    RecordProperty("answered", answered);
    EXPECT_FALSE(project.connectionOpen());

    // Nothing is left in a failing state: the file back, the answers are right.
    const FolderSnapshot snapshot(project.folder() + QStringLiteral("/ProductLibrary"));
    const auto newest = service->GetComponentOfMaxVersion(project.key(), L"A");
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->m_version, 3);
    EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"A,B"), kVersions);
    snapshot.expectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Paths, VanishingDatabase,
                         ::testing::Values(RaceCase{"PlainFile", false}, RaceCase{"ThroughSymlink", true}), RowName());

// Special files where the database is expected: each call answers at once, as
// for a missing file, and leaves the folder as it was. A folder is one on
// every platform; the others are the platform's own.
std::vector<SpecialFile> specialCases()
{
    std::vector<SpecialFile> cases = SpecialFilesHere();
    cases.push_back({"Folder", [](const QString& path) {
                         EXPECT_TRUE(QDir().mkpath(path));
                         return std::shared_ptr<void>();
                     }});
    return cases;
}

class SpecialDatabaseFile : public ::testing::TestWithParam<SpecialFile>
{
};

TEST_P(SpecialDatabaseFile, AnswersAtOnceAsForAMissingFile)
{
    const Project project(L"SpecialDb_" + QString::fromLatin1(GetParam().name).toStdWString());
    ASSERT_TRUE(QDir().mkpath(project.folder() + QStringLiteral("/ProductLibrary")));
    const std::shared_ptr<void> held = GetParam().make(project.dbPath());
    if (HasFailure())
        return;
    const FolderSnapshot snapshot(project.folder() + QStringLiteral("/ProductLibrary"));
    ClearLog();

    // A hang would stop the whole suite: the calls run on a thread of their own, bounded in time.
    auto calls = std::async(std::launch::async, [&] {
        OrvoLocalDbService* service = OrvoLocalDbService::Get();
        return std::make_tuple(service->GetComponentOfMaxVersion(project.key(), L"A") == nullptr,
                               service->GetComponentsMaxVersion(project.key(), L"A").empty(),
                               service->IsComponentSyncable(project.key(), L"A", 1, false),
                               service->IsComponentSyncable(project.key(), L"A", 1, true));
    });
    if (calls.wait_for(10s) != std::future_status::ready) {
        // The future would wait for the hung calls: end the process instead.
        std::fprintf(stderr, "%s: the calls did not return within 10 s\n", GetParam().name);
        std::_Exit(1);
    }
    EXPECT_EQ(calls.get(), std::make_tuple(true, true, true, false));
    EXPECT_EQ(CloseDbLines(), 0);
    snapshot.expectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialDatabaseFile, ::testing::ValuesIn(specialCases()), RowName());

} // namespace
