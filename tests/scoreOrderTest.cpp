// The order of the tasks by score against the plain sort of the pairs
// (-score, j) that defines it, on lists below and above the length where
// the radix sort takes over: ties in bulk, both zeros, negative scores,
// infinities and denormals, and lists whose keys share their high digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "karven/scoreOrder.h"

namespace {

std::vector<int32_t> byPairs(const std::vector<double>& score) {
    std::vector<std::pair<double, int32_t>> keyed;
    for (size_t j = 0; j < score.size(); ++j) keyed.push_back({-score[j], static_cast<int32_t>(j)});
    std::sort(keyed.begin(), keyed.end());
    std::vector<int32_t> order;
    for (const auto& item : keyed) order.push_back(item.second);
    return order;
}

}  // namespace

TEST(ScoreOrder, SameAsTheSortOfThePairs) {
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> special{0.0, -0.0, 1.0, -1.0, 0.5, inf, -inf, tiny, -tiny, 1e300, -1e-300};
    std::mt19937_64 rng(11);
    for (const size_t n : {0, 1, 2, 7, 4095, 4096, 4097, 30000}) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<double> score(n);
            for (double& s : score) {
                switch (kind) {
                    case 0: s = special[rng() % special.size()]; break;                     // ties in bulk
                    case 1: s = std::uniform_real_distribution<double>(-1, 1)(rng); break;  // all distinct
                    case 2: s = 0.25 + static_cast<double>(rng() % 64) * 1e-12; break;      // high digits shared
                    default: s = kind; break;                                               // one score
                }
            }
            EXPECT_EQ(karven::tasksByScore(score), byPairs(score)) << "n " << n << " kind " << kind;
        }
    }
}
