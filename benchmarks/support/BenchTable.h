#pragma once

// The one table of a benchmarking run: measurements registered by name, each
// set against another from the same run by median time and, where counted
// under valgrind, by instructions per call. ResultsTable.cpp prints it.

#include "BenchFixtures.h"
#include "BenchOptions.h"
#include "RawSqlite.h"

#include <ReadTypes.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvolyt::bench {

// Compares the answers of the measurements that share it, once, before the
// first of them is timed: work that differs would make every ratio meaningless.
class AnswerCheck
{
public:
    explicit AnswerCheck(std::function<bool()> agree)
        : m_agree(std::move(agree))
    {
    }
    bool passed()
    {
        if (m_verdict < 0)
            m_verdict = m_agree() ? 1 : 0;
        return m_verdict == 1;
    }
    bool failed() const { return m_verdict == 0; }

private:
    std::function<bool()> m_agree;
    int m_verdict = -1;
};

struct Cost
{
    // Calls per valgrind run when counting instructions (runs of n and 2n
    // calls, so that start-up cancels out); 0: not counted.
    int countedCalls = 0;
    // Seconds per call: repeated --long_repetitions times.
    bool slow = false;
};

// Upper bounds of measured ÷ against; 0: none.
struct Target
{
    double time = 0;
    double instructions = 0;
};

struct Comparison
{
    std::string operation;
    std::string size;
    std::string measured;
    // The smallest median of these is the denominator.
    std::vector<std::string> against;
    // What the denominator is, as the table names it.
    std::string againstLabel;
    Target target;
    bool memory = false; // peak resident set in KiB instead of times
};

class Table
{
public:
    explicit Table(const Options& options, bool timing);

    // Measurements and comparisons registered from now on belong to the run of `path`.
    void setReadPath(detail::ReadPath path) { m_readPath = path; }

    std::shared_ptr<AnswerCheck> check(std::function<bool()> agree);
    // `name` is unique within one read path's run; it becomes the benchmark's name.
    void measure(const std::string& name, std::function<void()> body, const std::shared_ptr<AnswerCheck>& check,
                 Cost cost = {});
    void compare(Comparison comparison);
    void section(const std::string& title);
    // A line under the table, computed from the figures once they are known.
    using Note = std::function<std::string(const Table&)>;
    void addNote(Note note) { m_rows.push_back({{}, {}, std::move(note)}); }

    // The name as recorded: prefixed with the read path's run (none for the native one).
    std::string recorded(const std::string& name) const;
    // Median real time in nanoseconds of a recorded name, negative when unknown.
    double median(const std::string& recordedName) const;
    // Any figure ("time", "instructions", "peak", "peak_before"), negative when unknown.
    double figure(const std::string& kind, const std::string& recordedName) const;

    void record(const std::string& kind, const std::string& recordedName, double value);
    bool readResults(const std::string& file, std::string& error);
    bool writeTimes(const std::string& file) const;
    void listCounted() const;
    // Calls the measurement `calls` times; false when there is none of that name.
    bool call(const std::string& recordedName, long long calls) const;
    void printTable(bool judge) const;
    bool disagreed() const;

private:
    struct Measurement
    {
        std::function<void()> body;
        Cost cost;
    };
    struct Row
    {
        std::string section;
        Comparison comparison;
        Note note;
    };

    const Options& m_options;
    bool m_timing;
    detail::ReadPath m_readPath = detail::ReadPath::Native;
    std::map<std::string, Measurement> m_measurements;
    std::vector<std::string> m_order;
    std::vector<Row> m_rows;
    std::map<std::string, std::map<std::string, double>> m_figures;
    std::vector<std::shared_ptr<AnswerCheck>> m_checks;
};

struct Context
{
    const Options& options;
    const Fixtures& fixtures;
    const RawLibrary& raw;
    // The library's row source in this process, as ORVOLYT_LOCALDB_READER sets it.
    detail::ReadPath readPath;
};

// One operation at one size, through the library and through the baseline,
// compared against each other. `agree` compares their answers.
void AddPair(Table& table, const std::string& operation, const std::string& size, const std::function<void()>& library,
             const std::function<void()>& baseline, std::function<bool()> agree, Target target, Cost cost = {});

// "1.23 us" and the like.
std::string FormatTime(double nanoseconds);

} // namespace orvolyt::bench
