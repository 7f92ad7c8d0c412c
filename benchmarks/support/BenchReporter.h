#pragma once

// Google Benchmark's console output, with the median of every benchmark
// recorded into the table.

#include "BenchTable.h"

#include <benchmark/benchmark.h>

namespace orvolyt::bench {

class TableReporter : public benchmark::ConsoleReporter
{
public:
    explicit TableReporter(Table& table)
        : m_table(table)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override;
    bool errors() const { return m_errors; }

private:
    Table& m_table;
    bool m_errors = false;
};

} // namespace orvolyt::bench
