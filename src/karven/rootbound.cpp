#include "karven/rootbound.h"

#include <algorithm>
#include <functional>

#include "karven/binpacking.h"

namespace karven {

namespace {
constexpr int32_t fullWindowBoundTasks = 2000;
}  // namespace

NamedBound capacityBound(const Prepared& p) {
    std::vector<int64_t> times = p.t;
    std::sort(times.begin(), times.end(), std::greater<int64_t>());
    NamedBound best{ceilDiv(p.tsum, p.c), "L1"};
    auto consider = [&](int64_t value, const char* source) {
        if (value > best.value) best = {value, source};
    };
    consider(martelloTothBound(times.data(), static_cast<int64_t>(times.size()), p.c), "L2");
    consider(dualFeasibleBound(times, p.c, 20), "dual-feasible");
    int64_t heads = 0;
    for (int32_t j = 0; j < p.n; ++j) heads = std::max({heads, p.head[j], p.tail[j]});
    consider(heads, "heads");
    return best;
}

int64_t packingBound(const Prepared& p, PackingMemo& memo, uint64_t nodeBudget,
                     std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt) {
    PackingSolver solver(memo);
    solver.setStop(deadline, interrupt);
    return solver.minimum(p.t, nodeBudget).lower;
}

bool windowsRefute(const Prepared& p, int64_t m) {
    const int32_t n = p.n;
    for (int32_t j = 0; j < n; ++j) {
        if (p.head[j] > m + 1 - p.tail[j]) return true;
    }
    // Prefixes: tasks whose latest station is at most k; suffixes: earliest at least m + 1 - k.
    for (int side = 0; side < 2; ++side) {
        std::vector<std::pair<int64_t, int32_t>> order;  // (k from which the task is bound, task)
        order.reserve(n);
        for (int32_t j = 0; j < n; ++j) {
            const int64_t k = side == 0 ? m + 1 - p.tail[j] : m + 1 - p.head[j];
            if (k < m) order.emplace_back(k, j);
        }
        std::sort(order.begin(), order.end());
        // The full bin-packing bound per prefix on lines of moderate size;
        // the capacity and half-station counts, which grow with the prefix,
        // on larger ones.
        const bool fullBound = n <= fullWindowBoundTasks;
        std::vector<int64_t> times;
        int64_t sum = 0, half = 0;
        for (size_t i = 0; i < order.size();) {
            const int64_t k = order[i].first;
            while (i < order.size() && order[i].first == k) {
                const int32_t j = order[i++].second;
                times.push_back(p.t[j]);
                sum += p.t[j];
                half += p.halfUnits[j];
            }
            if (ceilDiv(sum, p.c) > k || (half + 1) / 2 > k) return true;
            if (fullBound) {
                std::vector<int64_t> sorted = times;
                if (setBound(sorted, p.c) > k) return true;
            }
        }
    }
    return false;
}

}  // namespace karven
