#pragma once

// The measurements, registered into the table: lookups.cpp and versions.cpp.

#include "BenchTable.h"

// The measured bodies keep their results from the optimiser with DoNotOptimize.
#include <benchmark/benchmark.h>

namespace orvolyt::bench {

// The per-call operations: newest row, eligibility check, time stamp, Get.
void RegisterLookups(Table& table, const Context& context);
// Version maps, the scan floor and the plans.
void RegisterVersions(Table& table, const Context& context);
} // namespace orvolyt::bench
