// One component at a time, as the host asks in loops: the newest row, the
// eligibility check, the time stamp and the service object itself.

#include "Benchmarks.h"
#include "RawSqlite.h"

#include <OrvoLocalDbService.h>
#include <SameRecord.h>

#include <cstdio>

using namespace orvolyt;
using namespace orvolyt::bench;

namespace {

// Enough distinct ids that a loop does not ask for one component only.
constexpr std::size_t kIdCycle = 256;

// Each closure owns a copy, so library and baseline both start at ids[0] and ask for the same ids
// in the same order. The list must not be empty, since the index is taken modulo its size; with
// 256 ids the 257th call returns ids[0] again.
struct IdCycle
{
    std::vector<std::wstring> ids;
    std::size_t next = 0;
    const std::wstring& operator()() { return ids[next++ % ids.size()]; }
};

// A file of 1000000 rows at 10 versions has 100000 components, so the indexes here run from 100000
// to 100255.
std::vector<std::wstring> missingIds(const FixtureFile& file)
{
    std::vector<std::wstring> ids;
    for (std::size_t i = 0; i < kIdCycle; ++i)
        ids.push_back(ComponentId(static_cast<unsigned>(file.components() + i)));
    return ids;
}

// Per call, library ÷ raw sqlite3: the targets.
constexpr Target kPerCallTarget{1.10, 1.05};
// With the Qt row source forced: time no worse than the library before it read through
// SQLite's own functions (7e45096), measured on the benchmark machine with
// these fixtures and this baseline (1.21-1.29); instructions within 1.15 of it.
constexpr Target kQtRowsHitTarget{1.30, 1.15};
constexpr Target kQtRowsMissTarget{1.30, 1.15};
// Counting runs make 200 and 400 calls: with 256 ids the shorter stays within one round, the
// longer meets the first 144 ids twice.
constexpr int kCountedLookups = 200;

// The closures run after this function returns, so they copy the key and the ids but keep `raw` by
// reference: it must outlive the table's measurements. `checked` caps the ids compared per kind,
// for files where a lookup is dear.
void addPointLookups(Table& table, const RawLibrary& raw, const FixtureFile& file, Target hitTarget, Target missTarget,
                     std::size_t checked, Cost cost)
{
    const std::wstring key = file.projectKey;
    for (const bool hit : {true, false}) {
        const std::vector<std::wstring> ids = hit ? SampleIds(file, kIdCycle) : missingIds(file);
        AddPair(
            table, hit ? "GetComponentOfMaxVersion hit" : "GetComponentOfMaxVersion miss", file.label(),
            [key, cycle = IdCycle{ids}]() mutable {
                benchmark::DoNotOptimize(OrvoLocalDbService::Get()->GetComponentOfMaxVersion(key, cycle()));
            },
            [key, &raw, cycle = IdCycle{ids}]() mutable {
                benchmark::DoNotOptimize(raw.GetComponentOfMaxVersion(key, cycle()));
            },
            [key, &raw, ids, checked, hit] {
                for (std::size_t i = 0; i < checked && i < ids.size(); ++i) {
                    const auto library = OrvoLocalDbService::Get()->GetComponentOfMaxVersion(key, ids[i]);
                    // Agreement alone is not enough: a sampled id must give a record and a missing
                    // one null, so two sides that both find nothing do not pass as a hit.
                    if (!orvolyt::testing::SameRecord(library, raw.GetComponentOfMaxVersion(key, ids[i])) ||
                        (library != nullptr) != hit)
                        return false;
                }
                return true;
            },
            hit ? hitTarget : missTarget, cost);
    }
}

void addSyncable(Table& table, const RawLibrary& raw, const FixtureFile& file, Target target, Cost cost)
{
    const std::wstring key = file.projectKey;
    const std::vector<std::wstring> ids = SampleIds(file, kIdCycle);
    // Every component's newest version is kVersionsPerComponent; every other id
    // is asked about a newer one, so both answers occur.
    auto version = [](std::size_t i) { return kVersionsPerComponent + static_cast<int>(i % 2); };
    AddPair(
        table, "IsComponentSyncable", file.label(),
        [key, version, cycle = IdCycle{ids}]() mutable {
            // Read before cycle() moves `next` on, so id and version share one index: the first
            // call asks ids[0] about version 10, the second ids[1] about 11. With an even count
            // such as 256, each id keeps its version in every round.
            const std::size_t i = cycle.next;
            const std::wstring& id = cycle();
            benchmark::DoNotOptimize(OrvoLocalDbService::Get()->IsComponentSyncable(key, id, version(i), false));
        },
        [key, version, &raw, cycle = IdCycle{ids}]() mutable {
            const std::size_t i = cycle.next;
            const std::wstring& id = cycle();
            benchmark::DoNotOptimize(raw.IsComponentSyncable(key, id, version(i), false));
        },
        [key, version, &raw, ids] {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const bool library = OrvoLocalDbService::Get()->IsComponentSyncable(key, ids[i], version(i), false);
                // Even indexes expect false and odd ones true; testing against the known answer
                // also catches both sides being wrong alike.
                if (library != raw.IsComponentSyncable(key, ids[i], version(i), false) || library != (i % 2 == 1))
                    return false;
            }
            return true;
        },
        target, cost);
}

// What a singleton accessor costs at the least: a function-local static behind a call.
struct Plain
{
    static Plain* Get()
    {
        static Plain* instance = new Plain;
        return instance;
    }
};

void registerQtRows(Table& table, const Context& context)
{
    table.section("per call, the Qt row source (ORVOLYT_LOCALDB_READER=qt); targets: no worse than before");
    const FixtureFile& file = context.fixtures.largest();
    const Cost counted{kCountedLookups, false};
    addPointLookups(table, context.raw, file, kQtRowsHitTarget, kQtRowsMissTarget, kIdCycle, counted);
    addSyncable(table, context.raw, file, kQtRowsHitTarget, counted);
}

} // namespace

namespace orvolyt::bench {

void RegisterLookups(Table& table, const Context& context)
{
    if (context.readPath == detail::ReadPath::Qt) {
        registerQtRows(table, context);
        return;
    }
    const Fixtures& fixtures = context.fixtures;
    const RawLibrary& raw = context.raw;
    table.section("per call");
    const Cost counted{kCountedLookups, false};
    for (const int rows : fixtures.rowCounts()) {
        addPointLookups(table, raw, fixtures.indexed(rows), kPerCallTarget, kPerCallTarget, kIdCycle, counted);
        addSyncable(table, raw, fixtures.indexed(rows), kPerCallTarget, counted);
    }
    // The empty targets set no bounds, and the empty cost keeps these lookups out of the valgrind
    // counts. Without an index a lookup reads the whole table, so two hits and two misses are
    // compared instead of 256 of each.
    addPointLookups(table, raw, fixtures.unindexed(), {}, {}, 2, {});

    const std::wstring stampKey = fixtures.timeStampProject();
    AddPair(
        table, "GetLastSyncTimeStamp", "-",
        [stampKey] {
            std::wstring error;
            benchmark::DoNotOptimize(OrvoLocalDbService::Get()->GetLastSyncTimeStamp(stampKey, error));
        },
        [stampKey, &raw] {
            std::wstring error;
            benchmark::DoNotOptimize(raw.GetLastSyncTimeStamp(stampKey, error));
        },
        [stampKey, &raw] {
            // Both start non-empty, so the check can tell a call that clears the error on success
            // from one that leaves it alone.
            std::wstring libraryError = L"x";
            std::wstring rawError = L"x";
            return OrvoLocalDbService::Get()->GetLastSyncTimeStamp(stampKey, libraryError) == Fixtures::TimeStamp() &&
                   raw.GetLastSyncTimeStamp(stampKey, rawError) == Fixtures::TimeStamp() && libraryError.empty() &&
                   rawError.empty();
        },
        {});

    // The check calls Get() before the first timed loop, so whatever the service's first call sets
    // up stays out of the figures.
    AddPair(
        table, "Get (warm)", "-", [] { benchmark::DoNotOptimize(OrvoLocalDbService::Get()); },
        [] { benchmark::DoNotOptimize(Plain::Get()); },
        [] { return OrvoLocalDbService::Get() != nullptr && OrvoLocalDbService::Get() == OrvoLocalDbService::Get(); },
        {});

    const std::string smallest = fixtures.indexed(fixtures.rowCounts().front()).label();
    const std::string largest = fixtures.largest().label();
    // The note runs once the medians are known, so it copies what it needs. recorded() applies the
    // prefix in force at registration; label and side complete the name, as in
    // "GetComponentOfMaxVersion hit/1000000 rows/library".
    table.addNote([smallest, largest, op = table.recorded("GetComponentOfMaxVersion hit/")](const Table& t) {
        const double medians[] = {t.median(op + largest + "/library"), t.median(op + smallest + "/library"),
                                  t.median(op + largest + "/baseline"), t.median(op + smallest + "/baseline")};
        // An unknown median is -1, so a run without one of the four gives an empty text instead of
        // a meaningless ratio or a division by zero.
        for (const double median : medians) {
            if (median <= 0)
                return std::string();
        }
        char line[200];
        // Large over small for each side: 3000 ns against 2000 ns prints 1.50x. A text beyond the
        // buffer is cut, not written past it.
        std::snprintf(line, sizeof line,
                      "point lookup (hit), %s against %s: library %.2fx, baseline %.2fx (target: library <= 1.5x)",
                      largest.c_str(), smallest.c_str(), medians[0] / medians[1], medians[2] / medians[3]);
        return std::string(line);
    });
}

} // namespace orvolyt::bench
