// One component at a time, as the host asks in loops: the newest row, the
// eligibility check, the time stamp and the service object itself.

#include "BenchMain.h"
#include "RawSqlite.h"

#include <OrvoLocalDbService.h>

#include <cstdio>

using namespace orvolyt;
using namespace orvolyt::bench;

namespace {

// Enough distinct ids that a loop does not ask for one component only.
constexpr std::size_t kIdCycle = 256;

std::string rowsSize(int rows)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d rows", rows);
    return text;
}

bool sameRecord(const std::shared_ptr<IProjectComponent>& a, const std::shared_ptr<IProjectComponent>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->m_componentId == b->m_componentId && a->m_version == b->m_version && a->m_name == b->m_name &&
           a->m_publicCompId == b->m_publicCompId && a->m_categoryCode == b->m_categoryCode;
}

struct IdCycle
{
    std::vector<std::wstring> ids;
    std::size_t next = 0;
    const std::wstring& operator()() { return ids[next++ % ids.size()]; }
};

std::vector<std::wstring> missingIds(const FixtureFile& file)
{
    std::vector<std::wstring> ids;
    for (std::size_t i = 0; i < kIdCycle; ++i)
        ids.push_back(ComponentId(static_cast<unsigned>(file.components() + i)));
    return ids;
}

void addPointLookups(Pairs& pairs, const RawLibrary& raw, const FixtureFile& file, const std::string& suffix,
                     double target, std::size_t checked)
{
    const std::wstring key = file.projectKey;
    const std::string size = rowsSize(file.rows) + suffix;
    for (const bool hit : {true, false}) {
        const std::vector<std::wstring> ids = hit ? SampleIds(file, kIdCycle) : missingIds(file);
        pairs.add(
            hit ? "GetComponentOfMaxVersion hit" : "GetComponentOfMaxVersion miss", size, target,
            [key, cycle = IdCycle{ids}]() mutable {
                benchmark::DoNotOptimize(OrvoLocalDbService::Get()->GetComponentOfMaxVersion(key, cycle()));
            },
            [key, &raw, cycle = IdCycle{ids}]() mutable {
                benchmark::DoNotOptimize(raw.GetComponentOfMaxVersion(key, cycle()));
            },
            [key, &raw, ids, checked, hit] {
                for (std::size_t i = 0; i < checked && i < ids.size(); ++i) {
                    const auto library = OrvoLocalDbService::Get()->GetComponentOfMaxVersion(key, ids[i]);
                    if (!sameRecord(library, raw.GetComponentOfMaxVersion(key, ids[i])) || (library != nullptr) != hit)
                        return false;
                }
                return true;
            });
    }
}

void addSyncable(Pairs& pairs, const RawLibrary& raw, const FixtureFile& file, double target)
{
    const std::wstring key = file.projectKey;
    const std::vector<std::wstring> ids = SampleIds(file, kIdCycle);
    // Every component's newest version is kVersionsPerComponent; every other id
    // is asked about a newer one, so both answers occur.
    auto version = [](std::size_t i) { return kVersionsPerComponent + static_cast<int>(i % 2); };
    pairs.add(
        "IsComponentSyncable", rowsSize(file.rows), target,
        [key, version, cycle = IdCycle{ids}]() mutable {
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
                if (library != raw.IsComponentSyncable(key, ids[i], version(i), false) || library != (i % 2 == 1))
                    return false;
            }
            return true;
        });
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

void registerPairs(const Options&, const Fixtures& fixtures, Pairs& pairs)
{
    static const RawLibrary raw(fixtures.baseFolder().toStdWString());
    for (const int rows : fixtures.rowCounts()) {
        addPointLookups(pairs, raw, fixtures.indexed(rows), "", 1.25, kIdCycle);
        addSyncable(pairs, raw, fixtures.indexed(rows), 1.25);
    }
    addPointLookups(pairs, raw, fixtures.unindexed(), ", no index", 0, 2);

    const std::wstring stampKey = fixtures.timeStampProject();
    pairs.add(
        "GetLastSyncTimeStamp", "-", 0,
        [stampKey] {
            std::wstring error;
            benchmark::DoNotOptimize(OrvoLocalDbService::Get()->GetLastSyncTimeStamp(stampKey, error));
        },
        [stampKey] {
            std::wstring error;
            benchmark::DoNotOptimize(raw.GetLastSyncTimeStamp(stampKey, error));
        },
        [stampKey] {
            std::wstring libraryError = L"x";
            std::wstring rawError = L"x";
            return OrvoLocalDbService::Get()->GetLastSyncTimeStamp(stampKey, libraryError) == Fixtures::TimeStamp() &&
                   raw.GetLastSyncTimeStamp(stampKey, rawError) == Fixtures::TimeStamp() && libraryError.empty() &&
                   rawError.empty();
        });

    pairs.add(
        "Get (warm)", "-", 0, [] { benchmark::DoNotOptimize(OrvoLocalDbService::Get()); },
        [] { benchmark::DoNotOptimize(Plain::Get()); },
        [] { return OrvoLocalDbService::Get() != nullptr && OrvoLocalDbService::Get() == OrvoLocalDbService::Get(); });

    const std::vector<int> sizes = fixtures.rowCounts();
    pairs.addNote([sizes](const Pairs& p) {
        const std::string smallest = rowsSize(sizes.front());
        const std::string largest = rowsSize(sizes.back());
        const char* op = "GetComponentOfMaxVersion hit";
        const double medians[] = {p.median(op, largest, "library"), p.median(op, smallest, "library"),
                                  p.median(op, largest, "baseline"), p.median(op, smallest, "baseline")};
        for (const double median : medians) {
            if (median <= 0)
                return std::string();
        }
        const double library = medians[0] / medians[1];
        const double baseline = medians[2] / medians[3];
        char line[200];
        std::snprintf(line, sizeof line,
                      "point lookup (hit), %s against %s: library %.2fx, baseline %.2fx (target: library <= 1.5x)",
                      largest.c_str(), smallest.c_str(), library, baseline);
        return std::string(line);
    });
}

} // namespace

int main(int argc, char** argv)
{
    return RunSuite(argc, argv, {"orvolyt_bench_lookups", registerPairs, {}});
}
