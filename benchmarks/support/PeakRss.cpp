/*
 * Builds one version map with the chosen side and reports the process's resident memory before the
 * call and at its peak. PeakRss prints both figures and, if a results file is named, appends them
 * under the name PeakName gives, so reader and writer agree on it.
 */
#include "PeakRss.h"

#include <OrvoLocalDbService.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace orvolyt::bench {
namespace {

long residentKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        // The prefix includes the colon so that only the exact field matches. In a line such as
        // "VmRSS:   1234 kB", stol skips the blanks and stops at the unit, giving 1234.
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

} // namespace

std::string PeakName(const FixtureFile& file, const std::string& side)
{
    return "peak/" + ListSize(ListSizes(file).back(), file) + "/" + side;
}

// One map of the largest list on the largest file, in this process alone, so
// that the peak belongs to that one call and to what any run of this program needs.
int PeakRss(const Context& context)
{
    const Options& options = context.options;
    const FixtureFile& file = context.fixtures.largest();
    const int count = ListSizes(file).back();
    const std::wstring list = JoinIds(SampleIds(file, count));
    const bool library = options.peakRss == "library";
    const RawLibrary& raw = context.raw;

    // Read after the id list is built, so the memory of the input already counts in this figure.
    const long before = residentKib("VmRSS");
    std::size_t entries = 0;
    {
        const std::map<std::wstring, int> versions =
            library ? OrvoLocalDbService::Get()->GetComponentsMaxVersion(file.projectKey, list)
                    : raw.GetComponentsMaxVersion(file.projectKey, list);
        // The map is gone after this block, so its size is kept. Freeing it does not lower the
        // peak read below.
        entries = versions.size();
    }
    struct rusage usage;
    // Linux gives ru_maxrss in KiB, the same unit as VmRSS, so the two can be set side by side.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss side=%s ids=%d entries=%zu before_kib=%ld peak_kib=%ld\n", options.peakRss.c_str(), count,
                entries, before, usage.ru_maxrss);
    // Tested before anything is appended, so the peak of a call that found nothing never reaches
    // the results file.
    if (entries == 0) {
        std::fprintf(stderr, "the %s returned an empty map: the fixtures are not what this program expects\n",
                     options.peakRss.c_str());
        return 1;
    }
    if (!options.resultsFile.empty()) {
        std::ofstream results(options.resultsFile, std::ios::app);
        results << "peak\t" << PeakName(file, options.peakRss) << '\t' << usage.ru_maxrss << '\n'
                << "peak_before\t" << PeakName(file, options.peakRss) << '\t' << before << '\n';
        if (!results.flush()) {
            std::fprintf(stderr, "cannot append to %s\n", options.resultsFile.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace orvolyt::bench
