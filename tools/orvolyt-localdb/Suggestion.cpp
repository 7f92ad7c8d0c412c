/*
 * Finds the candidate with the smallest edit distance to a typed name and words it as a hint.
 * Suggestion() turns the lack of a pick by Closest() into an empty string, so callers can append
 * the result as it is.
 */
#include "Suggestion.h"

#include <algorithm>
#include <vector>

namespace orvolyt::tool {
namespace {

int editDistance(const QString& a, const QString& b)
{
    std::vector<int> row(static_cast<std::size_t>(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, as it is the diagonal for the next column.
            const int above = row[static_cast<std::size_t>(j)];
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            row[static_cast<std::size_t>(j)] =
                std::min({above + 1, row[static_cast<std::size_t>(j) - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

std::optional<QString> Closest(const QString& typed, const QStringList& candidates)
{
    std::optional<QString> best;
    // Distances up to 2 count as close, and the strict comparison below keeps the earlier
    // candidate on a tie.
    int bestDistance = 3;
    for (const QString& candidate : candidates) {
        int distance = editDistance(typed, candidate);
        // An unfinished name counts as one edit: ve is 5 away from version but is taken as 1.
        if (typed.size() >= 2 && candidate.startsWith(typed))
            distance = std::min(distance, 1);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

QString Suggestion(const QString& typed, const QStringList& candidates, const QString& prefix)
{
    const std::optional<QString> best = Closest(typed, candidates);
    return best ? QStringLiteral("; did you mean '%1%2'?").arg(prefix, *best) : QString();
}

} // namespace orvolyt::tool
