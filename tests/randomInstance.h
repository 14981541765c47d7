// Seeded random instances for the property tests of the dominance codes, the
// priority lists and the candidate ordering, and an independent precedence
// oracle (reachability along the arcs, computed without the relation matrix).
#pragma once

#include <random>
#include <utility>
#include <vector>

struct RandomInstance {
    int cycle;
    std::vector<int> times;                  // times[j - 1] is t(j)
    std::vector<std::pair<int, int>> arcs;   // (i, j) with i < j
};

// Times from a small range so that ties are frequent; c = 10 so that some
// tasks are raised by preprocessing.
inline RandomInstance randomInstance(std::mt19937& rng, int n, double density) {
    RandomInstance instance{10, {}, {}};
    std::uniform_int_distribution<int> time(1, 6);
    std::bernoulli_distribution arc(density);
    for (int j = 1; j <= n; ++j) instance.times.push_back(time(rng));
    for (int i = 1; i < n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            if (arc(rng)) instance.arcs.emplace_back(i, j);
        }
    }
    return instance;
}

// precedes[i][j]: a chain of arcs leads from i to j (1 <= i, j <= n).
inline std::vector<std::vector<bool>> precedenceOracle(int n, const std::vector<std::pair<int, int>>& arcs) {
    std::vector<std::vector<bool>> precedes(n + 1, std::vector<bool>(n + 1, false));
    for (const auto& [i, j] : arcs) precedes[i][j] = true;
    for (int i = n - 1; i >= 1; --i) {
        for (int j = i + 1; j <= n; ++j) {
            if (!precedes[i][j]) continue;
            for (int k = j + 1; k <= n; ++k) {
                if (precedes[j][k]) precedes[i][k] = true;
            }
        }
    }
    return precedes;
}
