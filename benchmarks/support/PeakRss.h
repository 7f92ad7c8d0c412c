#pragma once

// The peak resident set of the largest version map, library or baseline, in
// a process of its own: the peak of a process is its highest ever.

#include "BenchTable.h"

#include <string>

namespace orvolyt::bench {

// The measurement's name of a side's peak on `file`'s largest list.
std::string PeakName(const FixtureFile& file, const std::string& side);

// One map of the largest list in this process; its peak resident set is
// appended to the results. The program's exit status.
int PeakRss(const Context& context);

} // namespace orvolyt::bench
