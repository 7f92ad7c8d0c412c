#pragma once

// What the readers share with their callers and with each other: how to read
// (the row source, a version list's plan) and what a version list gives.

#include <map>
#include <string>

namespace orvolyt::detail {

enum class ReadPath {
    Native, // the native row source, the Qt one where it cannot be had
    Qt,     // the Qt row source always
};

// How the rows of a version list are found.
enum class ListPlan {
    Automatic, // chosen from the file's facts
    Lookup,    // Id IN (...), one statement per as many ids as SQLite binds
    Scan,      // one pass over the table, keeping the listed ids' rows;
               // taken only where that matches exactly as Id IN (...) would
};

struct ReadOptions
{
    ReadPath path = ReadPath::Native;
    ListPlan plan = ListPlan::Automatic;
};

using VersionMap = std::map<std::wstring, int>;

} // namespace orvolyt::detail
