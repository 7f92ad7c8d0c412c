/*
 * Keeps named measurements, the rows that compare them and the figures they yield. AddPair feeds
 * it: one shared answer check, two measurements and one comparison row. When timing, measure()
 * also registers the body with Google Benchmark; otherwise bodies wait for call(). Figures arrive
 * through record() or readResults() and are looked up by recorded name, so the read path must be
 * set before anything is registered.
 */
#include "BenchTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace orvolyt::bench {

// Holds `options` by reference: it must outlive the table.
Table::Table(const Options& options, bool timing)
    : m_options(options)
    , m_timing(timing)
{
}

// measure() and compare() add the prefix themselves and take bare names; median(), figure() and
// call() expect it already there. Applying it twice would give "qt/qt/...".
std::string Table::recorded(const std::string& name) const
{
    return m_readPath == detail::ReadPath::Qt ? "qt/" + name : name;
}

std::shared_ptr<AnswerCheck> Table::check(std::function<bool()> agree)
{
    auto check = std::make_shared<AnswerCheck>(std::move(agree));
    m_checks.push_back(check);
    return check;
}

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
            // After SkipWithError the loop below runs no iterations, so no return is needed.
            if (!check->passed())
                state.SkipWithError("the answers differ from the baseline's");
            for (auto _ : state)
                body();
        });
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (cost.slow && m_options.longRepetitions > 0)
        benchmark->Repetitions(m_options.longRepetitions);
}

void Table::compare(Comparison comparison)
{
    comparison.measured = recorded(comparison.measured);
    for (std::string& against : comparison.against)
        against = recorded(against);
    // A row fills one of its three parts, here the comparison; sections and notes share the list,
    // which keeps them in registration order.
    m_rows.push_back({{}, std::move(comparison), {}});
}

void Table::section(const std::string& title)
{
    m_rows.push_back({title, {}, {}});
}

void Table::record(const std::string& kind, const std::string& recordedName, double value)
{
    // A later value replaces an earlier one, so of several results files the last read wins.
    m_figures[kind][recordedName] = value;
}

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
        // A missing first tab carries over as npos, so testing `second` covers both. For
        // "time<TAB>a/b<TAB>3.5" the tabs are at 4 and 8, the name is the 3 characters from 5.
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        char* end = nullptr;
        const double value = second == std::string::npos ? 0 : std::strtod(line.c_str() + second + 1, &end);
        // The npos test must come first: without a second tab `end` is still null and must not be
        // read. The others refuse an empty number and trailing text. Lines before a bad one stay
        // recorded.
        if (second == std::string::npos || end == line.c_str() + second + 1 || *end != '\0') {
            error = file + ":" + std::to_string(number) + ": not 'kind<TAB>name<TAB>number': " + line;
            return false;
        }
        record(line.substr(0, first), line.substr(first + 1, second - first - 1), value);
    }
    return true;
}

bool Table::writeTimes(const std::string& file) const
{
    std::ofstream out(file, std::ios::app);
    const auto times = m_figures.find("time");
    if (times != m_figures.end()) {
        for (const auto& [name, nanoseconds] : times->second)
            out << "time\t" << name << '\t' << nanoseconds << '\n';
    }
    // A file that could not be opened also ends here as false; having no times is no failure.
    return static_cast<bool>(out.flush());
}

void Table::listCounted() const
{
    for (const std::string& name : m_order) {
        const Measurement& measurement = m_measurements.at(name);
        if (measurement.cost.countedCalls > 0)
            std::printf("%d\t%s\n", measurement.cost.countedCalls, name.c_str());
    }
}

bool Table::call(const std::string& recordedName, long long calls) const
{
    const auto it = m_measurements.find(recordedName);
    if (it == m_measurements.end())
        return false;
    // The answer check is not run here, so counted calls hold the body's work alone.
    for (long long i = 0; i < calls; ++i)
        it->second.body();
    return true;
}

bool Table::disagreed() const
{
    // A check that has not run, as when its benchmarks were filtered out, does not count as
    // failed.
    return std::any_of(m_checks.begin(), m_checks.end(), [](const auto& check) { return check->failed(); });
}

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
