#include "BenchMain.h"

#include <OrvoLytTools/PathUtilsStandIn.h>
#include <QuorDevService/LogManagerStandIn.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace orvolyt::bench {
namespace {

const char kUsage[] =
    "Usage: %s [--fixtures=DIR] [--small] [--peak_rss=library|baseline] [--benchmark_...]\n"
    "  --fixtures=DIR   keep the generated databases in DIR and reuse them on later runs\n"
    "                   (default: a temporary folder, generated afresh)\n"
    "  --small          small databases, for a quick check that everything runs\n"
    "  --peak_rss=SIDE  instead of benchmarking, run the largest version map once with the\n"
    "                   library or the baseline and print this process's peak resident set;\n"
    "                   needs --fixtures=DIR from an earlier run\n"
    "  Google Benchmark's own flags (--benchmark_filter, --benchmark_repetitions, ...) pass through.\n";

double toNanoseconds(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kSecond:
        return 1e9;
    case benchmark::kMillisecond:
        return 1e6;
    case benchmark::kMicrosecond:
        return 1e3;
    case benchmark::kNanosecond:
        break;
    }
    return 1.0;
}

// The usual console output, plus the median of every benchmark for the table.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    explicit TableReporter(Pairs& pairs)
        : m_pairs(pairs)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                m_errors = true;
                continue;
            }
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
                m_pairs.record(run.run_name.function_name, run.GetAdjustedRealTime() * toNanoseconds(run.time_unit));
        }
    }

    bool errors() const { return m_errors; }

private:
    Pairs& m_pairs;
    bool m_errors = false;
};

int usageError(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::fprintf(stderr, kUsage, program);
    return 2;
}

} // namespace

std::string FormatTime(double nanoseconds)
{
    char text[32];
    if (nanoseconds < 0)
        return "-";
    if (nanoseconds < 1e3)
        std::snprintf(text, sizeof text, "%.1f ns", nanoseconds);
    else if (nanoseconds < 1e6)
        std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
    else if (nanoseconds < 1e9)
        std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f s", nanoseconds / 1e9);
    return text;
}

double Pairs::median(const std::string& operation, const std::string& size, const char* side) const
{
    const auto it = m_medians.find(operation + "/" + size + "/" + side);
    return it == m_medians.end() ? -1.0 : it->second;
}

void Pairs::registerOne(const std::string& name, std::function<void(benchmark::State&)> body)
{
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))->UseRealTime()->Unit(benchmark::kMicrosecond);
}

bool Pairs::disagreed() const
{
    for (const auto& check : m_checks) {
        if (check->verdict == 0)
            return true;
    }
    return false;
}

void Pairs::printTable(bool judge) const
{
    std::printf("\n%-30s %-22s %11s %11s %6s %s\n", "operation", "size", "library", "baseline", "ratio",
                judge ? "target" : "");
    for (const Row& row : m_rows) {
        const double library = median(row.operation, row.size, "library");
        const double baseline = median(row.operation, row.size, "baseline");
        if (library < 0 && baseline < 0)
            continue;
        char ratio[16] = "-";
        if (library >= 0 && baseline > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", library / baseline);
        std::string verdict;
        if (judge && row.target > 0 && library >= 0 && baseline > 0) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "<= %.2f %s", row.target,
                          library / baseline <= row.target ? "met" : "MISSED");
            verdict = limit;
        }
        std::printf("%-30s %-22s %11s %11s %6s %s\n", row.operation.c_str(), row.size.c_str(),
                    FormatTime(library).c_str(), FormatTime(baseline).c_str(), ratio, verdict.c_str());
    }
    for (const Note& note : m_notes) {
        const std::string line = note(*this);
        if (!line.empty())
            std::printf("* %s\n", line.c_str());
    }
    if (!judge)
        std::printf("* small fixtures: the targets apply to the full run only\n");
    std::fflush(stdout);
}

int RunSuite(int argc, char** argv, const Suite& suite)
{
    QCoreApplication app(argc, argv);
    const char* program = argv[0];

    Options options;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf(kUsage, program);
            return 0;
        } else if (std::strncmp(arg, "--fixtures=", 11) == 0) {
            // Absolute, as the host's base folder is; SQLite would resolve a relative one on every open.
            options.fixtureFolder = QDir(QString::fromLocal8Bit(arg + 11)).absolutePath();
            if (arg[11] == '\0')
                return usageError(program, "--fixtures needs a folder, as in --fixtures=build/bench/fixtures");
        } else if (std::strcmp(arg, "--fixtures") == 0) {
            return usageError(program, "write --fixtures=DIR, with '='");
        } else if (std::strcmp(arg, "--small") == 0) {
            options.small = true;
        } else if (std::strncmp(arg, "--peak_rss=", 11) == 0) {
            options.peakRss = arg + 11;
            if (options.peakRss != "library" && options.peakRss != "baseline")
                return usageError(program, "--peak_rss takes 'library' or 'baseline', not '" + options.peakRss + "'");
            if (!suite.peakRss)
                return usageError(program, std::string("--peak_rss is not offered by ") + suite.name);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) {
        std::fprintf(stderr, kUsage, program);
        return 2;
    }

    // Misses write "close db" to the host log; a sink that drops the lines keeps
    // them off the terminal and out of the timings' noise.
    quor::standin::SetLogSink([](const quor::standin::LogLine&) {});

    Fixtures fixtures;
    std::string error;
    if (!options.peakRss.empty()) {
        if (options.fixtureFolder.isEmpty())
            return usageError(program, "--peak_rss needs --fixtures=DIR, generated by an earlier run without it");
        if (!fixtures.find(options.fixtureFolder, options.small, error))
            return usageError(program, error + "; run once with the same --fixtures and without --peak_rss first");
    } else if (!fixtures.prepare(options.fixtureFolder, options.small, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    const std::wstring base = fixtures.baseFolder().toStdWString();
    orvolyt::standin::SetAppFolderFunction([base] { return base; });

    if (!options.peakRss.empty())
        return suite.peakRss(options, fixtures);

    Pairs pairs;
    suite.registerPairs(options, fixtures, pairs);
    TableReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    pairs.printTable(!options.small);
    if (pairs.disagreed()) {
        std::fprintf(stderr, "%s: the library and the baseline gave different answers (see the errors above)\n",
                     program);
        return 1;
    }
    return reporter.errors() ? 1 : 0;
}

} // namespace orvolyt::bench
