/*
 * Finds the candidate nearest to a misspelt name for "did you mean" hints. EditDistance computes a
 * case-insensitive edit distance, and ClosestName keeps the first candidate with the smallest
 * distance within a limit that grows with the name's length.
 */
#include "base/ClosestName.h"

#include <algorithm>
#include <cctype>

namespace {

// Levenshtein distance kept in one row. Before it is overwritten, diagonal holds the previous
// row's value at j - 1. "Colr" and "color" differ by one insertion, so the distance is 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates) {
    // A third of the name may be wrong (at least one letter), or a name becomes a "typo" of
    // every short one.
    const size_t limit = std::max<size_t>(1, name.size() / 3);
    std::string best;
    // Starting just past the limit accepts only distances up to the limit, and the strict
    // comparison keeps the first of equal candidates. For "speed" the limit is 1: "sped" is
    // accepted, "spud" at distance 2 is not.
    size_t bestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        const size_t d = EditDistance(name, candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}
