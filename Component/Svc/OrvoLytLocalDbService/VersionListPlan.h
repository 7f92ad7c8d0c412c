#pragma once

// The plan of a version list, written once for both row sources: which
// statements find the listed ids' rows. A short list is looked up at once. A
// longer one is planned from facts known before any row is read (whether an
// index serves Id IN (...), the page count); where an index serves, the first
// ids are looked up and the rows they have tell whether looking up the rest
// costs less than one scan of the table. A scan serves only where the source
// can match rows by their bytes exactly as Id IN (...) does; lookups serve
// everywhere. All of it reads one snapshot.

#include "ReadTypes.h"

#include <optional>

namespace orvolyt::detail {

class VersionFold;

// What a plan rests on, read before any row.
struct PlanFacts
{
    bool indexServesIds = false;
    long long pageCount = 0;
};

// What each row source costs, fitted to its own speed: QSqlQuery makes every
// row dearer, a scan's most of all, so lookups win further there.
struct PlanCosts
{
    // Up to this many ids cost the same whichever plan reads them: no facts.
    int fewIds = 8;
    // What reading one page in a scan costs, against a lookup's index descent
    // (2) plus one page per row found.
    double scanPageCost = 2.1;
    // Without an index every statement reads the whole table: from this many
    // ids one scan costs less than the statements.
    int unindexedScanFrom = 0;
};

// One row source's part in a plan, over the distinct ids it was made for.
class VersionListSource
{
public:
    virtual ~VersionListSource() = default;
    virtual PlanCosts costs() const = 0;
    // Begins a read transaction unless the connection is inside one (its
    // owner's, which reads one snapshot too); false when one cannot begin.
    // The source ends what it began as it is destroyed.
    virtual bool beginSnapshot() = 0;
    // Null when even planning fails: the table is missing or the file cannot
    // be read (busy after the driver's timeout, damaged), so reading would fail too.
    virtual std::optional<PlanFacts> facts(VersionFold& fold) = 0;
    // Id IN (...) for ids [first, end): the rows read, or nothing on failure.
    // Asked before facts() for a short list.
    virtual std::optional<long long> lookups(int first, int end, VersionFold& fold) = 0;
    // Whether a scan matches exactly as Id IN (...) here; asked only when a
    // scan is about to serve.
    virtual bool scanIsExact(VersionFold& fold) = 0;
    // One pass over the table, keeping the listed ids' rows; false on failure.
    virtual bool scan(VersionFold& fold) = 0;
};

// The newest version of each of the source's `total` ids, leaving out
// withdrawn ones; nothing when no row matches or any statement fails.
std::optional<VersionMap> ReadVersionsByPlan(VersionListSource& source, int total, ListPlan plan);

} // namespace orvolyt::detail
