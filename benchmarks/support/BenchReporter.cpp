/*
 * Passes each batch of runs on to the console output, then stores one time per benchmark in the
 * table, converted to nanoseconds.
 */
#include "BenchReporter.h"

namespace orvolyt::bench {
namespace {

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

} // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            m_errors = true;
            continue;
        }
        // Without repetitions there is no median aggregate, so the single run stands in for it.
        // With 5 repetitions the five runs are passed over and only their median is recorded.
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (single || median)
            m_table.record("time", run.run_name.function_name,
                           run.GetAdjustedRealTime() * toNanoseconds(run.time_unit));
    }
}

} // namespace orvolyt::bench
