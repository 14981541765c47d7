// The LP-weight guide of a beam and the maximum of two guides. The bound is
// sound for the same reason as at a node of the search: the tasks that
// remain are a convex set, every station of them a convex set within c, and
// W / divisor is a feasible dual solution of the LP over those sets.
#include "karven/guidedbeam.h"

#include <algorithm>
#include <utility>

namespace karven {

RemainingBound lpRemainingBound(const Prepared& p, const LpWeights& weights) {
    if (weights.empty() || static_cast<int32_t>(weights.weight.size()) != p.n) {
        return [](const std::vector<int64_t>&) { return int64_t{0}; };
    }
    return [&weights](const std::vector<int64_t>& station) {
        int64_t sum = 0;
        const size_t n = station.size();
        for (size_t j = 0; j < n; ++j) {
            if (station[j] == 0) sum += weights.weight[j];
        }
        return lpWeightBound(sum, weights.divisor);
    };
}

RemainingBound largerRemainingBound(RemainingBound first, RemainingBound second) {
    return [a = std::move(first), b = std::move(second)](const std::vector<int64_t>& station) {
        const int64_t x = a ? a(station) : 0;
        const int64_t y = b ? b(station) : 0;
        return std::max(x, y);
    };
}

}  // namespace karven
