#pragma once

// The benchmark executable's command line: which mode it runs in, where its
// fixtures are and where its figures go.

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace orvolyt::bench {

struct Options
{
    QString fixtureFolder;
    bool small = false;
    // Lines "time|instructions|peak|peak_before <TAB> name <TAB> value" are appended here.
    std::string resultsFile;
    // Instead of benchmarking: print the table from these results files.
    std::vector<std::string> reportFiles;
    // Instead of benchmarking: call one measurement this many times (for valgrind).
    std::string count;
    long long calls = 0;
    // Instead of benchmarking: list the measurements counted under valgrind.
    bool listCounted = false;
    // Instead of benchmarking: one large version map, and this process's peak memory.
    std::string peakRss;
    // Repetitions of the measurements that take seconds per call (0: as many as the others).
    int longRepetitions = 0;
};

// Reads the options this program knows into `options` and hands Google
// Benchmark's own in `rest` (argv[0] first). An exit status when the program
// is to stop here: 0 after --help, 2 after a usage error (said on stderr).
std::optional<int> ParseOptions(int argc, char** argv, Options& options, std::vector<char*>& rest);

// Says `message` and the usage on stderr; 2, the status of a usage error.
int UsageError(const char* program, const std::string& message);

// The usage, on stdout or stderr.
void PrintUsage(std::FILE* out, const char* program);

} // namespace orvolyt::bench
