#pragma once

// What every benchmark executable shares: its command line, the fixtures, the
// host stand-in set up for them, and a table that pairs each library figure
// with its baseline from the same run.

#include "BenchFixtures.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvolyt::bench {

struct Options
{
    QString fixtureFolder;
    bool small = false;
    std::string peakRss;
};

// One operation at one size, run by the library and by the baseline.
class Pairs
{
public:
    // `agree` runs once, before the first timing, and compares the two answers:
    // a baseline that does different work would make the ratio meaningless.
    template <typename Library, typename Baseline>
    void add(const std::string& operation, const std::string& size, double target, Library library, Baseline baseline,
             std::function<bool()> agree)
    {
        auto checked = std::make_shared<Check>(Check{std::move(agree)});
        m_checks.push_back(checked);
        const std::string name = operation + "/" + size;
        registerOne(name + "/library", [library, checked](benchmark::State& state) mutable {
            if (!checked->passed())
                state.SkipWithError("library and baseline answers differ");
            for (auto _ : state)
                library();
        });
        registerOne(name + "/baseline", [baseline, checked](benchmark::State& state) mutable {
            if (!checked->passed())
                state.SkipWithError("library and baseline answers differ");
            for (auto _ : state)
                baseline();
        });
        m_rows.push_back({operation, size, target});
    }

    // A line under the table, computed from the medians once they are known.
    using Note = std::function<std::string(const Pairs&)>;
    void addNote(Note note) { m_notes.push_back(std::move(note)); }

    // Median real time in nanoseconds of "<operation>/<size>/<side>", or a negative number when it did not run.
    double median(const std::string& operation, const std::string& size, const char* side) const;

    void record(const std::string& name, double nanoseconds) { m_medians[name] = nanoseconds; }
    void printTable(bool judge) const;
    bool disagreed() const;

private:
    struct Check
    {
        std::function<bool()> agree;
        int verdict = -1;
        bool passed()
        {
            if (verdict < 0)
                verdict = agree() ? 1 : 0;
            return verdict == 1;
        }
    };
    struct Row
    {
        std::string operation;
        std::string size;
        double target;
    };

    void registerOne(const std::string& name, std::function<void(benchmark::State&)> body);

    std::vector<Row> m_rows;
    std::vector<Note> m_notes;
    std::map<std::string, double> m_medians;
    std::vector<std::shared_ptr<Check>> m_checks;
};

struct Suite
{
    const char* name;
    // Registers the pairs; runs after the fixtures exist and the host points at them.
    std::function<void(const Options&, const Fixtures&, Pairs&)> registerPairs;
    // Optional: measures peak memory in this process instead of benchmarking.
    std::function<int(const Options&, const Fixtures&)> peakRss;
};

int RunSuite(int argc, char** argv, const Suite& suite);

// "1.23 µs" and the like.
std::string FormatTime(double nanoseconds);

} // namespace orvolyt::bench
