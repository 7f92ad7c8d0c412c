#include "VersionListPlan.h"

#include "VersionFold.h"

#include <algorithm>

namespace orvolyt::detail {
namespace {

// Where an index serves, this many ids are looked up before the plan for the
// rest is chosen: how many rows they have tells what a lookup costs here.
constexpr int kSampledIds = 256;

// Whether looking up `remaining` more ids, at `rowsPerId` rows each, costs
// less than one scan. A lookup costs an index descent plus a page per row
// found; a scan reads every page once, in order. Fitted to files of 1M rows
// with 1 and with 10 scattered rows per id; a wrong guess costs speed only.
bool lookupsCostLess(long long remaining, double rowsPerId, long long pageCount, double scanPageCost)
{
    return static_cast<double>(remaining) * (2.0 + rowsPerId) < scanPageCost * static_cast<double>(pageCount);
}

} // namespace

std::optional<VersionMap> ReadVersionsByPlan(VersionListSource& source, int total, ListPlan plan)
{
    const PlanCosts costs = source.costs();
    VersionFold fold;
    if (plan == ListPlan::Automatic && total <= costs.fewIds) {
        if (!source.lookups(0, total, fold) || fold.rows() == 0)
            return std::nullopt;
        return fold.take();
    }

    // The facts, the sample and the rest are one snapshot.
    if (!source.beginSnapshot())
        return std::nullopt;
    const std::optional<PlanFacts> facts = source.facts(fold);
    if (!facts)
        return std::nullopt;
    int looked = 0;
    if (plan == ListPlan::Automatic) {
        if (!facts->indexServesIds) {
            plan = total >= costs.unindexedScanFrom ? ListPlan::Scan : ListPlan::Lookup;
        } else {
            looked = std::min(total, kSampledIds);
            const std::optional<long long> rows = source.lookups(0, looked, fold);
            if (!rows)
                return std::nullopt;
            const double rowsPerId = static_cast<double>(*rows) / looked;
            plan = lookupsCostLess(total - looked, rowsPerId, facts->pageCount, costs.scanPageCost) ? ListPlan::Lookup
                                                                                                    : ListPlan::Scan;
        }
    }
    // A scan also meets the sampled ids' rows again; folding a row twice
    // changes nothing.
    const bool read = plan == ListPlan::Scan && source.scanIsExact(fold)
                          ? source.scan(fold)
                          : source.lookups(looked, total, fold).has_value();
    if (!read || fold.rows() == 0)
        return std::nullopt;
    return fold.take();
}

} // namespace orvolyt::detail
