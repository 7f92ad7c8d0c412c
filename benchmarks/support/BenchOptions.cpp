/*
 * Sorts the command line into an Options value in one pass from left to right and sets aside
 * whatever it doesn't recognise for Google Benchmark. The first bad argument ends the pass through
 * UsageError, which prints the message and the usage and hands back 2 as the exit status. An empty
 * result means the program should carry on. A repeated option keeps its last value, except that
 * --report adds to its list.
 */
#include "BenchOptions.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace orvolyt::bench {
namespace {

// A printf format: its three %s are filled by the three program arguments in PrintUsage, so the
// two must change together. A literal percent sign in this text would have to be written as %%.
const char kUsage[] =
    "Usage: %s [--fixtures=DIR] [--small] [--results=FILE] [--long_repetitions=N] [--benchmark_...]\n"
    "       %s --report=FILE[,FILE...] [--fixtures=DIR] [--small]\n"
    "       %s --list_counted | --count=NAME --calls=N | --peak_rss=library|baseline  [--fixtures=DIR] [--small]\n"
    "  --fixtures=DIR        keep the generated databases in DIR and reuse them on later runs\n"
    "                        (default: a temporary folder, generated afresh)\n"
    "  --small               small databases, for a quick check that everything runs\n"
    "  --results=FILE        append the medians (and the figures of the modes below) to FILE\n"
    "  --long_repetitions=N  repetitions of the benchmarks that take seconds per call\n"
    "  --report=FILES        print the table from results files instead of benchmarking\n"
    "  --list_counted        print the measurements whose instructions are counted, with their calls\n"
    "  --count=NAME          call the measurement NAME --calls times, untimed (run it under valgrind)\n"
    "  --peak_rss=SIDE       run the largest version map once with the library or the baseline\n"
    "                        and append this process's peak resident set to --results\n"
    "  All but the first form need --fixtures=DIR from an earlier benchmarking run.\n"
    "  Google Benchmark's own flags (--benchmark_filter, --benchmark_repetitions, ...) pass through.\n";

} // namespace

void PrintUsage(std::FILE* out, const char* program)
{
    std::fprintf(out, kUsage, program, program, program);
}

int UsageError(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    PrintUsage(stderr, program);
    return 2;
}

std::optional<int> ParseOptions(int argc, char** argv, Options& options, std::vector<char*>& rest)
{
    const char* program = argv[0];
    // The program name goes first because Google Benchmark expects an argv layout and skips that
    // entry. The pointers are argv's own, not copies, so argv must outlive `rest`.
    rest = {argv[0]};
    // Gives the text after "option=", or null when the argument is something else. For
    // "--report=a.tsv" the name is 8 characters long, arg[8] is '=' and the result points at
    // "a.tsv"; "--reports=x" has 's' there and gives null. "--report=" gives an empty string, not
    // null, so a branch that needs a value must test for that itself.
    const auto value = [](const char* arg, const char* option) -> const char* {
        const std::size_t length = std::strlen(option);
        return std::strncmp(arg, option, length) == 0 && arg[length] == '=' ? arg + length + 1 : nullptr;
    };
    // The whole text must be digits that strtoll accepts and the number must be above zero: "12"
    // passes, while "12x" stops at the 'x', "" consumes nothing and "0" fails the last test. `out`
    // is written even when the answer is false.
    const auto wholeNumber = [](const char* text, long long& out) {
        char* end = nullptr;
        out = std::strtoll(text, &end, 10);
        return end != text && *end == '\0' && out > 0;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* text = nullptr;
        long long number = 0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            PrintUsage(stdout, program);
            return 0;
        } else if ((text = value(arg, "--fixtures"))) {
            if (*text == '\0')
                return UsageError(program, "--fixtures needs a folder, as in --fixtures=build/bench/fixtures");
            // Absolute, as the host's base folder is; SQLite would resolve a relative one on every open.
            options.fixtureFolder = QDir(QString::fromLocal8Bit(text)).absolutePath();
        } else if (std::strcmp(arg, "--small") == 0) {
            options.small = true;
        } else if ((text = value(arg, "--results"))) {
            options.resultsFile = text;
        } else if ((text = value(arg, "--report"))) {
            // Splits at commas, so "a.tsv,b.tsv" adds two files, in the order given.
            std::stringstream files(text);
            for (std::string file; std::getline(files, file, ',');)
                options.reportFiles.push_back(file);
        } else if ((text = value(arg, "--long_repetitions"))) {
            if (!wholeNumber(text, number))
                return UsageError(program,
                                  std::string("--long_repetitions takes a whole number from 1, not '") + text + "'");
            options.longRepetitions = static_cast<int>(number);
        } else if (std::strcmp(arg, "--list_counted") == 0) {
            options.listCounted = true;
        } else if ((text = value(arg, "--count"))) {
            options.count = text;
        } else if ((text = value(arg, "--calls"))) {
            if (!wholeNumber(text, options.calls))
                return UsageError(program, std::string("--calls takes a whole number from 1, not '") + text + "'");
        } else if ((text = value(arg, "--peak_rss"))) {
            options.peakRss = text;
            if (options.peakRss != "library" && options.peakRss != "baseline")
                return UsageError(program, "--peak_rss takes 'library' or 'baseline', not '" + options.peakRss + "'");
        } else if (std::strcmp(arg, "--fixtures") == 0 || std::strcmp(arg, "--results") == 0 ||
                   std::strcmp(arg, "--report") == 0 || std::strcmp(arg, "--count") == 0) {
            // The value must be joined with '='. Without this branch a bare "--results" would fall
            // through to `rest` as if it were a Google Benchmark flag, and its value after it.
            return UsageError(program, std::string("write ") + arg + "=VALUE, with '='");
        } else {
            rest.push_back(argv[i]);
        }
    }
    // Checked after the loop so that --count and --calls may come in either order. Zero can only
    // mean that --calls was not given, since wholeNumber refuses it.
    if (!options.count.empty() && options.calls == 0)
        return UsageError(program, "--count needs --calls=N");
    return std::nullopt;
}

} // namespace orvolyt::bench
