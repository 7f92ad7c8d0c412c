// Many components at once: the version map for growing id lists on the
// largest file, one list on the file without an index, and the peak memory of
// the largest list.

#include "BenchMain.h"
#include "RawSqlite.h"

#include <OrvoLocalDbService.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>

using namespace orvolyt;
using namespace orvolyt::bench;

namespace {

std::vector<int> listSizes(const FixtureFile& file)
{
    std::vector<int> sizes;
    for (int count = 10; count <= file.components(); count *= 10)
        sizes.push_back(count);
    return sizes;
}

std::string idsSize(int count, const char* suffix = "")
{
    char text[48];
    std::snprintf(text, sizeof text, "%d ids%s", count, suffix);
    return text;
}

// Every listed component that is not withdrawn, each at its newest version.
bool plausible(const std::map<std::wstring, int>& versions, std::size_t listed)
{
    if (versions.empty() || versions.size() > listed)
        return false;
    for (const auto& entry : versions) {
        if (entry.second != kVersionsPerComponent)
            return false;
    }
    return true;
}

void addMap(Pairs& pairs, const RawLibrary& raw, const FixtureFile& file, int count, const char* suffix, double target)
{
    const std::wstring key = file.projectKey;
    const std::wstring list = JoinIds(SampleIds(file, count));
    pairs.add(
        "GetComponentsMaxVersion", idsSize(count, suffix), target,
        [key, list] { benchmark::DoNotOptimize(OrvoLocalDbService::Get()->GetComponentsMaxVersion(key, list)); },
        [key, list, &raw] { benchmark::DoNotOptimize(raw.GetComponentsMaxVersion(key, list)); },
        [key, list, &raw, count] {
            const auto library = OrvoLocalDbService::Get()->GetComponentsMaxVersion(key, list);
            return library == raw.GetComponentsMaxVersion(key, list) &&
                   plausible(library, static_cast<std::size_t>(count));
        });
}

std::string perIdNote(const Pairs& pairs, const std::vector<int>& sizes, const char* side)
{
    std::string line = std::string("version map cost per id, ") + side + ":";
    double first = -1;
    double last = -1;
    for (const int count : sizes) {
        if (count < 1000)
            continue;
        const double total = pairs.median("GetComponentsMaxVersion", idsSize(count), side);
        if (total < 0)
            continue;
        const double perId = total / count;
        line += " " + idsSize(count) + " " + FormatTime(perId) + ";";
        if (first < 0)
            first = perId;
        last = perId;
    }
    if (first <= 0)
        return std::string();
    char growth[64];
    std::snprintf(growth, sizeof growth, " largest/smallest %.2fx", last / first);
    return line + growth;
}

void registerPairs(const Options&, const Fixtures& fixtures, Pairs& pairs)
{
    static const RawLibrary raw(fixtures.baseFolder().toStdWString());
    const FixtureFile& largest = fixtures.largest();
    const std::vector<int> sizes = listSizes(largest);
    for (const int count : sizes)
        addMap(pairs, raw, largest, count, "", count >= 100000 ? 1.5 : count >= 1000 ? 1.3 : 0);
    addMap(pairs, raw, fixtures.unindexed(), std::min(1000, fixtures.unindexed().components()), ", no index", 0);

    pairs.addNote([sizes](const Pairs& p) { return perIdNote(p, sizes, "library"); });
    pairs.addNote([sizes](const Pairs& p) { return perIdNote(p, sizes, "baseline"); });
}

long residentKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// One map of every component of the largest file, in this process alone, so
// that the peak belongs to that one call and to what any run of this program needs.
int peakRss(const Options& options, const Fixtures& fixtures)
{
    const FixtureFile& file = fixtures.largest();
    const int count = listSizes(file).back();
    const std::wstring list = JoinIds(SampleIds(file, count));
    const bool library = options.peakRss == "library";
    const RawLibrary raw(fixtures.baseFolder().toStdWString());

    const long before = residentKib("VmRSS");
    std::size_t entries = 0;
    {
        const std::map<std::wstring, int> versions =
            library ? OrvoLocalDbService::Get()->GetComponentsMaxVersion(file.projectKey, list)
                    : raw.GetComponentsMaxVersion(file.projectKey, list);
        entries = versions.size();
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss side=%s ids=%d entries=%zu before_kib=%ld peak_kib=%ld\n", options.peakRss.c_str(), count,
                entries, before, usage.ru_maxrss);
    if (entries == 0) {
        std::fprintf(stderr, "the %s returned an empty map: the fixtures are not what this program expects\n",
                     options.peakRss.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return RunSuite(argc, argv, {"orvolyt_bench_versions", registerPairs, peakRss});
}
