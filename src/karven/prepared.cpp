// Preparation for one cycle time and direction.
//
// A task that cannot share a station with any other task (its time plus the
// shortest other time exceeds c) fills its station alone, so its time may
// be raised to c; that only sharpens the capacity bounds.
//
// head(j): {j} and all its predecessors lie in stations 1..E_j, so E_j is at
// least any bin-packing bound of their times; tail(j) likewise for the
// successors, counted from the end. Both hold in every remaining problem
// that contains j, since the remaining tasks are closed under successors.
//
// Dominance: task i dominates j when they are unrelated, t(i) >= t(j) and
// every successor of j is a successor of i (ties broken by task number so
// that the relation is a strict order). A remaining problem with j in place
// of i is then no harder: in any solution of it, j can take i's place.
#include "karven/prepared.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <tuple>
#include <utility>

#include "karven/binpacking.h"

namespace karven {

namespace {

// Beyond this many tasks the dual feasible functions are left out of the
// station bounds of single tasks, and beyond the second the dominance.
constexpr int32_t dualBoundTaskLimit = 1500;
constexpr int32_t dominanceTaskLimit = 3000;

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void compress(const std::vector<std::vector<int32_t>>& lists, std::vector<int32_t>& start,
              std::vector<int32_t>& items) {
    start.assign(lists.size() + 1, 0);
    for (size_t j = 0; j < lists.size(); ++j) start[j + 1] = start[j] + static_cast<int32_t>(lists[j].size());
    items.clear();
    items.reserve(start.back());
    for (const auto& list : lists) items.insert(items.end(), list.begin(), list.end());
}

bool isSubset(const uint64_t* small, const uint64_t* large, int32_t words) {
    for (int32_t w = 0; w < words; ++w) {
        if (small[w] & ~large[w]) return false;
    }
    return true;
}

}  // namespace

int64_t setBound(std::vector<int64_t>& times, int64_t c) {
    std::sort(times.begin(), times.end(), std::greater<int64_t>());
    int64_t bound = martelloTothBound(times.data(), static_cast<int64_t>(times.size()), c);
    if (times.size() <= static_cast<size_t>(dualBoundTaskLimit)) bound = std::max(bound, dualFeasibleBound(times, c, 8));
    return bound;
}

Prepared prepare(const Problem& problem, int64_t c, bool reversed, uint64_t seed,
                 std::chrono::steady_clock::time_point deadline) {
    Prepared p;
    auto stop = [&]() {
        p.cut = std::chrono::steady_clock::now() >= deadline;
        return p.cut;
    };
    const int32_t n = problem.n;
    p.n = n;
    p.c = c;
    p.reversed = reversed;
    p.words = std::max<int32_t>(1, (n + 63) / 64);
    p.t = problem.times;

    // The raise: the two shortest times tell the shortest other time of every task.
    int64_t shortest = INT64_MAX, second = INT64_MAX;
    for (const int64_t x : p.t) {
        if (x < shortest) {
            second = shortest;
            shortest = x;
        } else if (x < second) {
            second = x;
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        const int64_t other = p.t[j] == shortest ? second : shortest;
        if (other != INT64_MAX && p.t[j] + other > c) p.t[j] = c;
        if (n == 1) p.t[j] = c;
    }
    p.tsum = std::accumulate(p.t.begin(), p.t.end(), int64_t{0});
    p.head.assign(n, 1);
    p.tail.assign(n, 1);
    if (stop()) return p;

    compress(reversed ? problem.pred : problem.succ, p.succStart, p.succ);
    compress(reversed ? problem.succ : problem.pred, p.predStart, p.pred);
    std::vector<int32_t> order = problem.topoOrder;
    if (reversed) std::reverse(order.begin(), order.end());
    if (stop()) return p;

    // Orders are sorted as keyed pairs, ties by task number (as a stable
    // sort through the times would give, several times faster on long lines).
    {
        std::vector<std::pair<int64_t, int32_t>> keyed(n);
        for (int32_t j = 0; j < n; ++j) keyed[j] = {-p.t[j], j};
        std::sort(keyed.begin(), keyed.end());
        p.byTimeDesc.resize(n);
        for (int32_t r = 0; r < n; ++r) p.byTimeDesc[r] = keyed[r].second;
    }

    if (stop()) return p;
    p.hasClosure = n <= closureTaskLimit;
    if (p.hasClosure) {
        const size_t rowWords = static_cast<size_t>(p.words);
        p.succClosure.assign(rowWords * n, 0);
        p.predClosure.assign(rowWords * n, 0);
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const int32_t j = *it;
            uint64_t* row = p.succClosure.data() + rowWords * j;
            for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
                const int32_t k = p.succ[e];
                row[k >> 6] |= uint64_t{1} << (k & 63);
                const uint64_t* other = p.succRow(k);
                for (size_t w = 0; w < rowWords; ++w) row[w] |= other[w];
            }
        }
        for (const int32_t j : order) {
            uint64_t* row = p.predClosure.data() + rowWords * j;
            for (int32_t e = p.predStart[j]; e < p.predStart[j + 1]; ++e) {
                const int32_t k = p.pred[e];
                row[k >> 6] |= uint64_t{1} << (k & 63);
                const uint64_t* other = p.predRow(k);
                for (size_t w = 0; w < rowWords; ++w) row[w] |= other[w];
            }
        }
        // The station bounds, from the times of each closure in time order.
        std::vector<int64_t> times;
        times.reserve(n);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int64_t>& bound = pass == 0 ? p.head : p.tail;
            for (int32_t j = 0; j < n; ++j) {
                const uint64_t* row = pass == 0 ? p.predRow(j) : p.succRow(j);
                times.clear();
                for (const int32_t k : p.byTimeDesc) {
                    if (k == j || ((row[k >> 6] >> (k & 63)) & 1)) times.push_back(p.t[k]);
                }
                int64_t value = martelloTothBound(times.data(), static_cast<int64_t>(times.size()), c);
                if (n <= dualBoundTaskLimit) value = std::max(value, dualFeasibleBound(times, c, 8));
                bound[j] = value;
            }
        }
    } else {
        // Chains: the times along any chain ending at j need ceil(sum / c) stations.
        std::vector<int64_t> chain(n, 0);
        for (const int32_t j : order) {
            int64_t longest = 0;
            for (int32_t e = p.predStart[j]; e < p.predStart[j + 1]; ++e) longest = std::max(longest, chain[p.pred[e]]);
            chain[j] = longest + p.t[j];
            p.head[j] = std::max<int64_t>(1, ceilDiv(chain[j], c));
        }
        std::fill(chain.begin(), chain.end(), 0);
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const int32_t j = *it;
            int64_t longest = 0;
            for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) longest = std::max(longest, chain[p.succ[e]]);
            chain[j] = longest + p.t[j];
            p.tail[j] = std::max<int64_t>(1, ceilDiv(chain[j], c));
        }
    }
    if (stop()) {  // the station bounds so far stand; those of the closure are sound alone
        p.hasClosure = false;
        return p;
    }
    // A task comes no earlier than its predecessors, and no later than its successors.
    for (const int32_t j : order) {
        for (int32_t e = p.predStart[j]; e < p.predStart[j + 1]; ++e) p.head[j] = std::max(p.head[j], p.head[p.pred[e]]);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int32_t j = *it;
        for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) p.tail[j] = std::max(p.tail[j], p.tail[p.succ[e]]);
    }

    if (stop()) {
        p.hasClosure = false;
        return p;
    }
    // Dominators of every task, by non-decreasing time.
    std::vector<std::vector<int32_t>> dominators(p.hasClosure && n <= dominanceTaskLimit ? n : 0);
    if (p.hasClosure && n <= dominanceTaskLimit) {
        for (int32_t j = 0; j < n; ++j) {
            const uint64_t* succJ = p.succRow(j);
            for (int32_t i = 0; i < n; ++i) {
                if (i == j || p.t[i] < p.t[j]) continue;
                if (p.precedes(i, j) || p.precedes(j, i)) continue;
                const uint64_t* succI = p.succRow(i);
                if (!isSubset(succJ, succI, p.words)) continue;
                if (p.t[i] == p.t[j] && isSubset(succI, succJ, p.words) && i > j) continue;
                dominators[j].push_back(i);
            }
            std::stable_sort(dominators[j].begin(), dominators[j].end(),
                             [&](int32_t a, int32_t b) { return p.t[a] < p.t[b]; });
        }
    }
    if (dominators.empty()) {
        p.domStart.assign(static_cast<size_t>(n) + 1, 0);
    } else {
        compress(dominators, p.domStart, p.dominators);
    }

    // Loads are built from the longest task down, the most constrained first among equals.
    {
        std::vector<std::tuple<int64_t, int64_t, int32_t>> keyed(n);
        for (int32_t j = 0; j < n; ++j) keyed[j] = {-p.t[j], -p.tail[j], j};
        std::sort(keyed.begin(), keyed.end());
        p.priorityRank.assign(n, 0);
        for (int32_t r = 0; r < n; ++r) p.priorityRank[std::get<2>(keyed[r])] = r;
    }

    uint64_t state = seed ^ 0x5851f42d4c957f2dull;
    p.zobrist.resize(n);
    for (auto& key : p.zobrist) key = splitMix(state);
    p.halfUnits.resize(n);
    p.thirdUnits.resize(n);
    for (int32_t j = 0; j < n; ++j) {
        const int64_t x = p.t[j];
        p.halfUnits[j] = 2 * x > c ? 2 : (2 * x == c ? 1 : 0);
        p.thirdUnits[j] = 3 * x > 2 * c ? 6 : (3 * x == 2 * c ? 4 : (3 * x > c ? 3 : (3 * x == c ? 2 : 0)));
    }
    return p;
}

}  // namespace karven
