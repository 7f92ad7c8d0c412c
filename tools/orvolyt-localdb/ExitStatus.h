#pragma once

// The tool's exit statuses, as its help and README name them.

namespace orvolyt::tool {

enum ExitStatus : int {
    kPositive = 0,
    kNegative = 1,
    kUsageError = 2,
    kUnreadable = 3,
};

} // namespace orvolyt::tool
