/*
 * Runs the benchmark program in one of several modes: timing the library against a baseline,
 * calling one measurement untimed, listing the counted ones, taking the peak memory, or printing a
 * table from results files. main() parses the options, prepares or finds the fixtures, and has the
 * measurements and table rows registered in a Table. Figures reach the Table from TableReporter
 * during a timing run or from readResults() in a report, keyed by kind and recorded name.
 * printTable() then looks them up for each comparison, so names must match exactly between
 * registering, recording and reporting.
 */
#include "BenchMain.h"

#include <ComponentReader.h>
#include <OrvoLytTools/PathUtilsStandIn.h>
#include <QuorDevService/LogManagerStandIn.h>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvolyt::bench {
namespace {

// A printf format with three %s, so each use has to pass the program name three times, and a
// literal percent sign added to the text would have to be doubled.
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

// The factor that turns a time in `unit` into nanoseconds, the unit in which the table and the
// results files hold times: 2.5 us becomes 2500.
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
    explicit TableReporter(Table& table)
        : m_table(table)
    {
    }

    // Runs with an error leave no figure, so their side of the table shows "-"; the flag makes
    // main() return 1 at the end.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                m_errors = true;
                continue;
            }
            // Without repetitions there are no aggregates, and the one run is itself the figure.
            // With repetitions, the individual runs are passed over and only the aggregate named
            // "median" is taken.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // function_name is the name as registered, without the suffixes Google Benchmark adds
            // for real time and repetitions, so it equals the key that compare() stored.
            if (single || median)
                m_table.record("time", run.run_name.function_name,
                               run.GetAdjustedRealTime() * toNanoseconds(run.time_unit));
        }
    }

    bool errors() const { return m_errors; }

private:
    Table& m_table;
    bool m_errors = false;
};

// Returns the exit status for a wrong command line, 2, for main() to pass on; a run that fails for
// other reasons ends with 1.
int usageError(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::fprintf(stderr, kUsage, program, program, program);
    return 2;
}

// A negative count stands for a missing figure, as figure() returns it. Otherwise 999 gives "999"
// and 1234567 gives "1.2M".
std::string formatCount(double count)
{
    char text[32];
    if (count < 0)
        return "-";
    if (count < 1e3)
        std::snprintf(text, sizeof text, "%.0f", count);
    else if (count < 1e6)
        std::snprintf(text, sizeof text, "%.1fk", count / 1e3);
    else if (count < 1e9)
        std::snprintf(text, sizeof text, "%.1fM", count / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2fG", count / 1e9);
    return text;
}

std::string formatKib(double kib)
{
    if (kib < 0)
        return "-";
    return std::to_string(static_cast<long long>(kib)) + " KiB";
}

// "lookup/100/baseline" gives "baseline"; a name without a slash comes back whole.
std::string lastPart(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// "1.05", and with a target "<= 1.10 met"; the verdict is counted.
struct Verdicts
{
    int met = 0;
    std::vector<std::string> missed;

    // Returns an empty text and counts nothing when judging is off, no target is set (zero or
    // less) or a figure is missing (negative ratio). The unrounded ratio is compared, and equality
    // passes: 1.104 misses a target of 1.10 although the table shows the ratio as 1.10.
    std::string judge(double ratio, double target, bool judging, const std::string& what)
    {
        if (!judging || target <= 0 || ratio < 0)
            return std::string();
        char text[32];
        const bool ok = ratio <= target;
        std::snprintf(text, sizeof text, "<= %.2f %s", target, ok ? "met" : "MISSED");
        if (ok) {
            ++met;
        } else {
            // A third decimal, so that "0.603 > 0.60" does not read "0.60 > 0.60".
            char line[48];
            std::snprintf(line, sizeof line, " %.3f > %.2f", ratio, target);
            missed.push_back(what + line);
        }
        return text;
    }
};

std::string ratioText(double ratio, int digits)
{
    if (ratio < 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.*f", digits, ratio);
    return text;
}

// Instruction counts do not vary between runs: their ratios get a third decimal.
constexpr int kTimeDigits = 2;
constexpr int kCountDigits = 3;

} // namespace

// The unit is picked before rounding: 1500 gives "1.50 us", while 999.96 still counts as
// nanoseconds and reads "1000.0 ns".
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

Table::Table(const Options& options, bool timing)
    : m_options(options)
    , m_timing(timing)
{
}

// Keeps the figures of the two readers apart when results files of both are read into one table.
// It depends on the reader set at the time of the call, so setReader() has to come before any
// registering.
std::string Table::recorded(const std::string& name) const
{
    return m_reader == Reader::Fallback ? "fallback/" + name : name;
}

// The table keeps a share of the check so that disagreed() can ask for its outcome after the run;
// the measurements that use it hold the others.
std::shared_ptr<AnswerCheck> Table::check(std::function<bool()> agree)
{
    auto check = std::make_shared<AnswerCheck>(std::move(agree));
    m_checks.push_back(check);
    return check;
}

// Stores the body under its recorded name for listCounted() and call(), and registers it with
// Google Benchmark only in a timing run. Names must be unique per reader: a second use would
// replace the first body, yet stand twice in m_order.
void Table::measure(const std::string& name, std::function<void()> body, const std::shared_ptr<AnswerCheck>& check,
                    Cost cost)
{
    const std::string full = recorded(name);
    m_measurements[full] = {body, cost};
    m_order.push_back(full);
    if (!m_timing)
        return;
    benchmark::internal::Benchmark* benchmark =
        benchmark::RegisterBenchmark(full.c_str(), [body, check](benchmark::State& state) {
            // The check runs before the loop, so its cost is not timed. After SkipWithError() the
            // loop makes no iterations, and the reporter sees the run as an error.
            if (!check->passed())
                state.SkipWithError("the answers differ from the baseline's");
            for (auto _ : state)
                body();
        });
    // Wall time, not CPU time, decides the number of iterations, in line with the real time the
    // reporter records. The unit affects the console output only, since the reporter converts to
    // nanoseconds.
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
    // A count set on the benchmark takes precedence over --benchmark_repetitions, so slow
    // measurements can repeat less often than the rest.
    if (cost.slow && m_options.longRepetitions > 0)
        benchmark->Repetitions(m_options.longRepetitions);
}

// Callers pass plain names; the reader's prefix is added here just as measure() adds it, so that
// both lead to the same figure.
void Table::compare(Comparison comparison)
{
    comparison.measured = recorded(comparison.measured);
    for (std::string& against : comparison.against)
        against = recorded(against);
    m_rows.push_back({{}, std::move(comparison), {}});
}

void Table::section(const std::string& title)
{
    m_rows.push_back({title, {}, {}});
}

// A later value replaces an earlier one of the same kind and name. As results files are appended
// to, the newest line for a measurement is the one that counts.
void Table::record(const std::string& kind, const std::string& recordedName, double value)
{
    m_figures[kind][recordedName] = value;
}

// Returns -1 for a figure that was not recorded. Callers test for less than zero, which leaves 0
// usable as a real value.
double Table::figure(const std::string& kind, const std::string& recordedName) const
{
    const auto figures = m_figures.find(kind);
    if (figures == m_figures.end())
        return -1.0;
    const auto it = figures->second.find(recordedName);
    return it == figures->second.end() ? -1.0 : it->second;
}

double Table::median(const std::string& recordedName) const
{
    return figure("time", recordedName);
}

// Reads lines of kind, name and number parted by tabs, such as "time", "lookup/100/library" and
// "1500". A malformed line stops the reading with its line number in `error`; figures from the
// lines before it stay recorded.
bool Table::readResults(const std::string& file, std::string& error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        char* end = nullptr;
        const double value = second == std::string::npos ? 0 : std::strtod(line.c_str() + second + 1, &end);
        // The tab test must come first: without a second tab `end` is still null. The next two
        // reject a field that has no number and one with anything after the number.
        if (second == std::string::npos || end == line.c_str() + second + 1 || *end != '\0') {
            error = file + ":" + std::to_string(number) + ": not 'kind<TAB>name<TAB>number': " + line;
            return false;
        }
        record(line.substr(0, first), line.substr(first + 1, second - first - 1), value);
    }
    return true;
}

// Appends, so runs with different readers can share a file. The stream's default precision keeps
// six significant digits: 1234567.8 is written as 1.23457e+06, which readResults() takes back.
bool Table::writeTimes(const std::string& file) const
{
    std::ofstream out(file, std::ios::app);
    const auto times = m_figures.find("time");
    if (times != m_figures.end()) {
        for (const auto& [name, nanoseconds] : times->second)
            out << "time\t" << name << '\t' << nanoseconds << '\n';
    }
    // Flushed before the state is tested, so that a write error that only shows when the buffer is
    // emptied is reported too. A file that could not be opened also ends up false here.
    return static_cast<bool>(out.flush());
}

// Prints the calls and the recorded name, including any "fallback/" prefix, in the form that
// --calls and --count take. Measurements with zero counted calls are left out.
void Table::listCounted() const
{
    for (const std::string& name : m_order) {
        const Measurement& measurement = m_measurements.at(name);
        if (measurement.cost.countedCalls > 0)
            std::printf("%d\t%s\n", measurement.cost.countedCalls, name.c_str());
    }
}

// Runs the body alone, without its answer check. False means that no measurement has this name.
bool Table::call(const std::string& recordedName, long long calls) const
{
    const auto it = m_measurements.find(recordedName);
    if (it == m_measurements.end())
        return false;
    for (long long i = 0; i < calls; ++i)
        it->second.body();
    return true;
}

bool Table::disagreed() const
{
    return std::any_of(m_checks.begin(), m_checks.end(), [](const auto& check) { return check->failed(); });
}

// Prints a line for each comparison that has a figure on at least one side, then the notes, then
// the summary of targets. Without `judge` the target columns stay empty.
void Table::printTable(bool judge) const
{
    std::printf("\n%-30s %-34s %-18s %10s %10s %6s %-14s %8s %8s %6s %s\n", "operation", "size", "against", "time",
                "against", "ratio", judge ? "target" : "", "instr", "against", "ratio", judge ? "target" : "");
    Verdicts verdicts;
    std::string pendingSection;
    std::vector<std::string> notes;
    for (const Row& row : m_rows) {
        // Notes are worked out from the table's figures in row order but held back until after the
        // table; an empty one is dropped.
        if (row.note) {
            std::string line = row.note(*this);
            if (!line.empty())
                notes.push_back(std::move(line));
            continue;
        }
        // Held until a comparison below it is really printed, so a section without figures, as
        // after a filtered run, shows no heading.
        if (!row.section.empty()) {
            pendingSection = row.section;
            continue;
        }
        const Comparison& c = row.comparison;
        const char* kind = c.memory ? "peak" : "time";
        const double measured = figure(kind, c.measured);
        double against = -1;
        std::string chosen;
        // Takes the lowest figure among the alternatives and skips missing ones: from 120, -1 and
        // 90 it picks 90. The measured side is thus held against its strongest competitor.
        for (const std::string& name : c.against) {
            const double value = figure(kind, name);
            if (value >= 0 && (against < 0 || value < against)) {
                against = value;
                chosen = name;
            }
        }
        if (measured < 0 && against < 0)
            continue;
        if (!pendingSection.empty()) {
            std::printf("-- %s\n", pendingSection.c_str());
            pendingSection.clear();
        }
        std::string label = c.againstLabel;
        if (c.against.size() > 1 && !chosen.empty())
            label += " (" + lastPart(chosen) + ")";
        // Below 1 means the measured side is faster or smaller: 1050 against 1000 gives 1.05. A
        // missing figure or a zero divisor gives -1, which prints as "-" and is not judged.
        const double ratio = measured >= 0 && against > 0 ? measured / against : -1;
        const std::string what = c.operation + ", " + c.size + ", against " + label;
        const std::string timeVerdict = verdicts.judge(ratio, c.target.time, judge, what + (c.memory ? "" : ", time"));
        const std::string format = c.memory ? formatKib(measured) : FormatTime(measured);
        const std::string againstFormat = c.memory ? formatKib(against) : FormatTime(against);

        std::string instructions;
        const double measuredCount = c.memory ? -1 : figure("instructions", c.measured);
        // Uses the alternative chosen by time, even if another one needs fewer instructions, so
        // both halves of a line speak of the same competitor. Without a time to choose by, the
        // instruction columns stay blank.
        const double againstCount = chosen.empty() || c.memory ? -1 : figure("instructions", chosen);
        if (measuredCount >= 0 && againstCount >= 0) {
            const double countRatio = measuredCount >= 0 && againstCount > 0 ? measuredCount / againstCount : -1;
            char text[96];
            std::snprintf(text, sizeof text, "%8s %8s %6s %s", formatCount(measuredCount).c_str(),
                          formatCount(againstCount).c_str(), ratioText(countRatio, kCountDigits).c_str(),
                          verdicts.judge(countRatio, c.target.instructions, judge, what + ", instructions").c_str());
            instructions = text;
        }
        std::printf("%-30s %-34s %-20s %10s %10s %6s %-14s %s\n", c.operation.c_str(), c.size.c_str(), label.c_str(),
                    format.c_str(), againstFormat.c_str(), ratioText(ratio, kTimeDigits).c_str(), timeVerdict.c_str(),
                    instructions.c_str());
    }
    for (const std::string& note : notes)
        std::printf("* %s\n", note.c_str());
    if (judge) {
        std::printf("* targets met: %d of %d\n", verdicts.met, verdicts.met + static_cast<int>(verdicts.missed.size()));
        for (const std::string& missed : verdicts.missed)
            std::printf("* MISSED: %s\n", missed.c_str());
    } else {
        std::printf("* small fixtures: the targets apply to the full run only\n");
    }
    // main() may write to stderr next; flushing puts the table out ahead of those messages.
    std::fflush(stdout);
}

// Registers both sides of one operation with a shared check, so differing answers turn both into
// errors. For "lookup" and "100" the names are "lookup/100/library" and "lookup/100/baseline";
// they go to measure() and compare() without a prefix, which those add themselves.
void AddPair(Table& table, const std::string& operation, const std::string& size, const std::function<void()>& library,
             const std::function<void()>& baseline, std::function<bool()> agree, Target target, Cost cost)
{
    const std::string name = operation + "/" + size;
    const auto check = table.check(std::move(agree));
    table.measure(name + "/library", library, check, cost);
    table.measure(name + "/baseline", baseline, check, cost);
    table.compare({operation, size, name + "/library", {name + "/baseline"}, "raw sqlite3", target});
}

} // namespace orvolyt::bench

using namespace orvolyt;
using namespace orvolyt::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* program = argv[0];

    Options options;
    // Arguments not recognised below are collected here, after the program name, for Google
    // Benchmark to parse.
    std::vector<char*> rest{argv[0]};
    // Returns the text after "option=", or null if `arg` is another option. The '=' test tells
    // --count=X from a longer name that starts the same way. The result points into argv and may
    // be empty.
    const auto value = [](const char* arg, const char* option) -> const char* {
        const std::size_t length = std::strlen(option);
        return std::strncmp(arg, option, length) == 0 && arg[length] == '=' ? arg + length + 1 : nullptr;
    };
    // Accepts only a number above zero with nothing after it: "12x", "0" and an empty text are
    // refused.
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
            std::printf(kUsage, program, program, program);
            return 0;
        } else if ((text = value(arg, "--fixtures"))) {
            // An empty folder means a temporary one to prepare(), so it is refused here rather
            // than silently generating everything afresh.
            if (*text == '\0')
                return usageError(program, "--fixtures needs a folder, as in --fixtures=build/bench/fixtures");
            // Absolute, as the host's base folder is; SQLite would resolve a relative one on every open.
            options.fixtureFolder = QDir(QString::fromLocal8Bit(text)).absolutePath();
        } else if (std::strcmp(arg, "--small") == 0) {
            options.small = true;
        } else if ((text = value(arg, "--results"))) {
            options.resultsFile = text;
        } else if ((text = value(arg, "--report"))) {
            std::stringstream files(text);
            for (std::string file; std::getline(files, file, ',');)
                options.reportFiles.push_back(file);
        } else if ((text = value(arg, "--long_repetitions"))) {
            if (!wholeNumber(text, number))
                return usageError(program,
                                  std::string("--long_repetitions takes a whole number from 1, not '") + text + "'");
            options.longRepetitions = static_cast<int>(number);
        } else if (std::strcmp(arg, "--list_counted") == 0) {
            options.listCounted = true;
        } else if ((text = value(arg, "--count"))) {
            options.count = text;
        } else if ((text = value(arg, "--calls"))) {
            if (!wholeNumber(text, options.calls))
                return usageError(program, std::string("--calls takes a whole number from 1, not '") + text + "'");
        } else if ((text = value(arg, "--peak_rss"))) {
            options.peakRss = text;
            if (options.peakRss != "library" && options.peakRss != "baseline")
                return usageError(program, "--peak_rss takes 'library' or 'baseline', not '" + options.peakRss + "'");
        } else if (std::strcmp(arg, "--fixtures") == 0 || std::strcmp(arg, "--results") == 0 ||
                   std::strcmp(arg, "--report") == 0 || std::strcmp(arg, "--count") == 0) {
            return usageError(program, std::string("write ") + arg + "=VALUE, with '='");
        } else {
            rest.push_back(argv[i]);
        }
    }
    // Zero can only mean that --calls was not given, since wholeNumber() refuses it.
    if (!options.count.empty() && options.calls == 0)
        return usageError(program, "--count needs --calls=N");
    int restCount = static_cast<int>(rest.size());
    // Added after the count is taken: Google Benchmark gets a null-terminated list like argv, with
    // the null not counted.
    rest.push_back(nullptr);
    benchmark::Initialize(&restCount, rest.data());
    // Initialize() has removed the flags it knows, so whatever remains besides the program name is
    // unknown to both parsers.
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) {
        std::fprintf(stderr, kUsage, program, program, program);
        return 2;
    }
    const bool timing =
        options.reportFiles.empty() && options.count.empty() && !options.listCounted && options.peakRss.empty();

    // Misses write "close db" to the host log; a sink that drops the lines keeps
    // them off the terminal and out of the timings' noise.
    quor::standin::SetLogSink([](const quor::standin::LogLine&) {});

    Fixtures fixtures;
    std::string error;
    // Only a timing run generates files. In the other modes the work of generating would enter
    // this process's instruction count or peak memory, so they insist on finished files.
    if (timing) {
        if (!fixtures.prepare(options.fixtureFolder, options.small, error)) {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            return 1;
        }
    } else {
        if (options.fixtureFolder.isEmpty())
            return usageError(program, "this mode needs --fixtures=DIR, generated by an earlier benchmarking run");
        if (!fixtures.find(options.fixtureFolder, options.small, error))
            return usageError(program, error + "; run once with the same --fixtures and without this mode first");
    }
    const std::wstring base = fixtures.baseFolder().toStdWString();
    orvolyt::standin::SetAppFolderFunction([base] { return base; });
    const RawLibrary raw(base);
    const Reader reader = detail::DefaultReadOptions().path == detail::ReadPath::Qt ? Reader::Fallback : Reader::Native;

    // Returns before any measurement is registered, so that the memory taken up by registering
    // does not add to the peak.
    if (!options.peakRss.empty())
        return PeakRss({options, fixtures, raw, reader});

    Table table(options, timing);
    // The report covers both runs; any other mode only the run this process is.
    std::vector<Reader> readers{reader};
    if (!options.reportFiles.empty())
        readers = {Reader::Native, Reader::Fallback};
    // The reader must be set before the registering calls, because measure() and compare() build
    // their names from it. For a report this yields the rows of both readers, and the bodies are
    // never called.
    for (const Reader r : readers) {
        table.setReader(r);
        const Context context{options, fixtures, raw, r};
        RegisterLookups(table, context);
        RegisterVersions(table, context);
    }

    if (options.listCounted) {
        table.listCounted();
        return 0;
    }
    if (!options.count.empty()) {
        if (!table.call(options.count, options.calls))
            return usageError(program, "no measurement '" + options.count + "' (--list_counted names them)");
        return 0;
    }
    // Files are read in the order given, so where two hold the same figure, the later file wins.
    if (!options.reportFiles.empty()) {
        for (const std::string& file : options.reportFiles) {
            if (!table.readResults(file, error))
                return usageError(program, error);
        }
        table.printTable(!options.small);
        return 0;
    }

    TableReporter reporter(table);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Written before the answers are judged, so the figures that were recorded are kept even when
    // the program ends with 1.
    if (!options.resultsFile.empty() && !table.writeTimes(options.resultsFile)) {
        std::fprintf(stderr, "%s: cannot append to %s\n", program, options.resultsFile.c_str());
        return 1;
    }
    table.printTable(!options.small);
    // Differing answers or a benchmark error make the exit status 1. A missed target does not; it
    // shows only in the printed table.
    if (table.disagreed()) {
        std::fprintf(stderr, "%s: the library and the baseline gave different answers (see the errors above)\n",
                     program);
        return 1;
    }
    return reporter.errors() ? 1 : 0;
}
