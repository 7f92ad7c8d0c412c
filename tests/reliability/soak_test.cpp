/*
 * Builds fifty projects with known contents, then drives the service's lookups, time stamp reads
 * and synchronisation calls from one thread in a fixed rotation. Each answer is compared with one
 * computed from the project number and component number, so the test needs no stored results.
 * Descriptors and resident memory are sampled after a warm-up and again after the last call, and
 * only the growth between the two samples is bounded. The folder snapshots must be taken after the
 * files are written and before the first call, since they are compared again at the end.
 */
#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>
#include <QuorCommandInterface/CommandManagerStandIn.h>

#include <QSqlDatabase>
#include <QStringList>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

using VersionMap = std::map<std::wstring, int>;

constexpr int kKeys = 50;
constexpr int kCalls = 100000;
constexpr int kWarmUpCalls = 5000;
// After warm-up every lazily loaded piece (the SQLite plugin, caches) is in
// place: a descriptor more afterwards is one that leaked.
constexpr int kDescriptorBound = 0;
// Spread over the 95000 calls after warm-up this is about 44 bytes a call, so even a small steady
// leak passes it.
constexpr std::int64_t kResidentBound = 4 * 1024 * 1024;

// Each of the ten components C0..C9 of project n has versions 0..(n % 4 + c),
// C9 also a withdrawing row; n % 5 decides which files the project has.
struct SoakProject
{
    Project project;
    // By n % 5: 0 to 2 have both files, 3 has only the time stamp, 4 has neither, so failure paths
    // are soaked too.
    bool hasDb;
    bool hasTimeStamp;
};

// Both the rows written and the answers expected come from this, so they cannot drift apart.
// Project 7, component 4 gives 3 + 4 = 7. It holds for components 0 to 9 only; callers exclude
// C10.
int newestVersion(int key, int component)
{
    return key % 4 + component;
}

} // namespace

TEST(Soak, HundredThousandMixedCallsKeepDescriptorsMemoryAndRegistryFlat)
{
    std::vector<SoakProject> projects;
    for (int n = 0; n < kKeys; ++n) {
        SoakProject soak{Project(L"Soak_" + std::to_wstring(n)), n % 5 < 3, n % 5 != 4};
        if (soak.hasDb) {
            std::string sql = std::string(kComponentTable) + "CREATE INDEX IdVersion ON ComponentId(Id, Version);";
            for (int c = 0; c < 10; ++c) {
                for (int v = 0; v <= newestVersion(n, c); ++v)
                    sql += "INSERT INTO ComponentId VALUES('C" + std::to_string(c) + "', " + std::to_string(v) +
                           ", 0, 'n', 'p', 'k', NULL);";
            }
            // Version -5 lies below C9's other rows, so its newest version stays the same. The row
            // only drops C9 from GetComponentsMaxVersion; the other lookups still find it.
            sql += "INSERT INTO ComponentId VALUES('C9', -5, 2, 'n', 'p', 'k', NULL);";
            soak.project.writeDb(sql);
        }
        if (soak.hasTimeStamp)
            soak.project.writeTimeStamp(QByteArray::number(1000 + n) + "\r\n");
        projects.push_back(std::move(soak));
    }
    std::vector<FolderSnapshot> snapshots;
    for (const SoakProject& soak : projects)
        snapshots.emplace_back(soak.project.folder());

    quor::standin::CommandManager manager;
    long long commandsRun = 0;
    // One counter serves both command names, so the total can be checked against the number of
    // synchronisation calls.
    const auto command = std::make_shared<quor::standin::FunctionCommand>([&](quor::CommandParameters&) {
        ++commandsRun;
        return true;
    });
    manager.RegisterCommand(L"KVTSyncComponentsCmd", command);
    manager.RegisterCommand(L"KVTUpdateComponentsCmd", command);
    quor::standin::InstallCommandManager(&manager);

    const QtMessageRecorder qtMessages;
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    // A fixed seed repeats the same projects and components in every run, so a reported call
    // number can be reproduced.
    std::mt19937 generator(7);
    int wrongAnswers = 0;
    auto check = [&](bool right, int call, const char* what) {
        // Every wrong answer is counted, but only the first ten are printed, which keeps a broken
        // run's log readable.
        if (!right && ++wrongAnswers <= 10)
            ADD_FAILURE() << "call " << call << ": wrong answer from " << what;
    };

    int descriptorsAfterWarmUp = 0;
    std::int64_t residentAfterWarmUp = 0;
    for (int call = 0; call < kCalls; ++call) {
        if (call == kWarmUpCalls) {
            descriptorsAfterWarmUp = OpenFileDescriptors();
            residentAfterWarmUp = ResidentBytes();
        }
        const int n = static_cast<int>(generator() % kKeys);
        const SoakProject& soak = projects[n];
        const std::wstring& key = soak.project.key();
        const int c = static_cast<int>(generator() % 11); // C10 has no rows anywhere
        const std::wstring id = L"C" + std::to_wstring(c);
        const bool present = soak.hasDb && c < 10;
        const int newest = present ? newestVersion(n, c) : -1;

        // The kind of call follows the call number, not the generator, so the number of calls of
        // each kind is exact.
        switch (call % 6) {
        case 0: {
            const std::shared_ptr<IProjectComponent> record =
                service->GetComponentOfMaxVersion(key, L" '" + id + L"' ");
            check(present ? record && record->m_version == newest && record->m_componentId == id : !record, call,
                  "GetComponentOfMaxVersion");
            break;
        }
        case 1: {
            VersionMap expected;
            if (soak.hasDb) {
                // C9 is withdrawn and C10 has no rows, so neither may be listed. With c = 8 the
                // list is C8, C0, C9 and the answer holds C8 and C0.
                for (int other : {c, (c + 3) % 11, 9})
                    if (other < 9)
                        expected[L"C" + std::to_wstring(other)] = newestVersion(n, other);
            }
            const std::wstring list = id + L", C" + std::to_wstring((c + 3) % 11) + L",C9";
            check(service->GetComponentsMaxVersion(key, list) == expected, call, "GetComponentsMaxVersion");
            break;
        }
        case 2:
            check(service->IsComponentSyncable(key, id, 0, true) == present, call, "IsComponentSyncable presence");
            break;
        case 3:
            // An absent component counts as syncable, as does one older than version 3: in project
            // 1, C1 is at 2 and passes; in project 2 it is at 3 and does not.
            check(service->IsComponentSyncable(key, id, 3, false) == (!present || newest < 3), call,
                  "IsComponentSyncable version");
            break;
        case 4: {
            std::wstring error;
            const std::int64_t stamp = service->GetLastSyncTimeStamp(key, error);
            check(soak.hasTimeStamp ? stamp == 1000 + n && error.empty() : stamp == -1 && !error.empty(), call,
                  "GetLastSyncTimeStamp");
            break;
        }
        case 5: {
            std::wstring error;
            // Remainders 5 and 11 of 12 both land here, so the two synchronisation calls
            // alternate.
            const bool ran =
                call % 12 == 5 ? service->SyncComponents(error) : service->SyncComponent(key, id, c, error);
            check(ran && error.empty(), call, "SyncComponent(s)");
            break;
        }
        }
    }
    // Sampled before the printing and the registry checks, so their own allocations stay out of
    // the figures.
    const int descriptorsAfterRun = OpenFileDescriptors();
    const std::int64_t residentAfterRun = ResidentBytes();
    // The manager is a local that was installed by address, so it is taken out before it is
    // destroyed.
    quor::standin::InstallCommandManager(nullptr);

    std::cout << kCalls << " calls over " << kKeys << " keys: open descriptors " << descriptorsAfterWarmUp << " -> "
              << descriptorsAfterRun << ", resident memory " << residentAfterWarmUp / 1024 << " KiB -> "
              << residentAfterRun / 1024 << " KiB (delta " << (residentAfterRun - residentAfterWarmUp) / 1024
              << " KiB), " << commandsRun << " commands run\n";
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(qtMessages.messages(), std::vector<std::string>{});
    // Calls 5, 11, up to 99995 run one command each: 16666, which is what the integer division
    // gives.
    EXPECT_EQ(commandsRun, kCalls / 6);
    EXPECT_LE(descriptorsAfterRun - descriptorsAfterWarmUp, kDescriptorBound);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in quarantine by design; there
    // its leak checker at exit stands in for the resident-memory bound.
#else
    EXPECT_LE(residentAfterRun - residentAfterWarmUp, kResidentBound);
#endif

    // Each project with a file has its key's connection and the one
    // connection this thread reads it through, whose name begins with the
    // key and U+001F; nothing else stays.
    std::map<QString, int> expectedConnections;
    for (const SoakProject& soak : projects) {
        if (soak.hasDb)
            expectedConnections[QString::fromStdWString(soak.project.key())] = 2;
        EXPECT_FALSE(soak.project.connectionOpen());
    }
    // Cutting each name at U+001F counts a key's connection and its reader under the same key. The
    // maps are compared whole, so a connection left for a project without a database fails too.
    std::map<QString, int> soakConnections;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QStringLiteral("Soak_")))
            ++soakConnections[name.section(QChar(0x1f), 0, 0)];
    }
    EXPECT_EQ(soakConnections, expectedConnections);
    for (const FolderSnapshot& snapshot : snapshots)
        snapshot.expectUnchanged();
}
