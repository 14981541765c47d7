/*
 * Two exhaustive reference solvers that share no state. The first sweeps task sets held as bit
 * masks, pushing the best state of each reachable set to the sets one task larger; the second is a
 * depth-first search that undoes each placement on return.
 */
#include "optimum.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

int optimalStationCount(int c, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    const int n = static_cast<int>(times.size());
    if (n == 0) return 0;
    std::vector<uint32_t> predMask(n, 0);
    for (const auto& [i, j] : arcs) predMask[j - 1] |= 1u << (i - 1);
    const uint32_t full = (n == 32) ? ~0u : ((1u << n) - 1);
    const int64_t unreached = std::numeric_limits<int64_t>::max();
    // key = stations * (c + 1) + load; smaller is better
    std::vector<int64_t> best(static_cast<size_t>(full) + 1, unreached);
    // A load is at most c, so it fits below the width: with c = 10, 2 stations and load 7 give 2 *
    // 11 + 7 = 29, and 29 / 11 = 2, 29 % 11 = 7.
    const int64_t width = static_cast<int64_t>(c) + 1;
    best[0] = 0;  // no station yet: the first task always opens station 1
    // Adding a task gives a larger number, so best[set] is final when the sweep reaches it.
    for (uint32_t set = 0; set <= full; ++set) {
        const int64_t key = best[set];
        if (key == unreached) continue;
        const int64_t stations = key / width;
        const int64_t load = key % width;
        for (int j = 0; j < n; ++j) {
            if (set & (1u << j)) continue;
            if ((predMask[j] & set) != predMask[j]) continue;
            int64_t next;
            if (stations > 0 && load + times[j] <= c) next = stations * width + load + times[j];
            else next = (stations + 1) * width + times[j];
            uint32_t to = set | (1u << j);
            if (next < best[to]) best[to] = next;
        }
        // Leaves before the increment, which would wrap to 0 if full were ~0u.
        if (set == full) break;
    }
    return static_cast<int>(best[full] / width);
}

int64_t optimalBinCount(std::vector<int64_t> times, int64_t c) {
    std::sort(times.begin(), times.end(), std::greater<int64_t>());
    int64_t best = static_cast<int64_t>(times.size());
    std::vector<int64_t> loads;
    std::function<void(size_t)> place = [&](size_t i) {
        // Deeper calls never use fewer bins, so a tie is cut too and reaching the end is a strict
        // improvement.
        if (static_cast<int64_t>(loads.size()) >= best) return;
        if (i == times.size()) {
            best = static_cast<int64_t>(loads.size());
            return;
        }
        for (size_t b = 0; b < loads.size(); ++b) {
            if (loads[b] + times[i] <= c) {
                loads[b] += times[i];
                place(i + 1);
                loads[b] -= times[i];
            }
        }
        loads.push_back(times[i]);
        place(i + 1);
        loads.pop_back();
    };
    place(0);
    return best;
}
