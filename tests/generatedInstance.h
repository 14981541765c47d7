// Instances from a small generator of our own: a linear congruential
// sequence, so that they are the same on every platform. Times follow one of
// three shapes (0 uniform up to c/2, 1 mostly long from c/4 to 3c/4, 2 rising
// along the numbering); arcs join tasks at most 6 apart, each with the given
// chance in percent.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct Lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<uint32_t>(limit)); }
};

inline void generateInstance(uint64_t seed, int n, int cycle, int densityPercent, int shape, std::vector<int>& times,
                             std::vector<std::pair<int, int>>& arcs) {
    Lcg rng{seed};
    times.clear();
    arcs.clear();
    for (int j = 1; j <= n; ++j) {
        int t;
        if (shape == 0) t = 1 + rng.below(cycle / 2);
        else if (shape == 1) t = cycle / 4 + rng.below(cycle / 2);
        else t = 1 + (rng.below(cycle / 3) + j * cycle / (2 * n));
        times.push_back(t);
    }
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n && j <= i + 6; ++j) {
            if (rng.below(100) < densityPercent) arcs.push_back({i, j});
        }
    }
}
