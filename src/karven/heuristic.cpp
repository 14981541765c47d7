// Station-oriented construction and window re-solving.
//
// Construction: every station takes the fullest load that a bounded
// depth-first enumeration finds; the first load it meets is the greedy one
// of the priority rule, so the budget only ever improves on the greedy line.
//
// Window re-solving: the tasks of k consecutive stations form a problem of
// their own (their arcs to tasks outside lie all on one side, fixed by the
// stations around the window), so any solution of it with fewer stations,
// put in place of the window, keeps the whole line feasible.
#include "karven/heuristic.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "karven/binpacking.h"
#include "karven/memo.h"
#include "karven/search.h"

namespace karven {

namespace {

constexpr uint64_t windowMemoBytes = uint64_t{1} << 20;

struct LoadBuilder {
    const Prepared& p;
    const std::vector<double>& score;
    std::vector<int32_t>& openPred;
    std::vector<uint8_t>& placed;
    std::vector<int32_t> candidates;
    std::vector<int32_t> load;
    std::vector<int32_t> bestLoad;
    int64_t bestTime = -1;
    uint64_t leaves = 0;
    uint64_t budget = 0;

    void take(int32_t j) {
        placed[j] = 1;
        load.push_back(j);
        for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
            if (--openPred[p.succ[e]] == 0) candidates.push_back(p.succ[e]);
        }
    }
    void putBack(int32_t j) {
        for (int32_t e = p.succStart[j + 1] - 1; e >= p.succStart[j]; --e) {
            if (openPred[p.succ[e]]++ == 0) candidates.pop_back();
        }
        placed[j] = 0;
        load.pop_back();
    }
    // Depth first over the candidates from pos; false once the budget is spent or a full load is found.
    bool build(size_t pos, int64_t time) {
        for (size_t k = pos; k < candidates.size(); ++k) {
            const int32_t j = candidates[k];
            if (time + p.t[j] > p.c) continue;
            take(j);
            const bool goOn = build(k + 1, time + p.t[j]);
            putBack(j);
            if (!goOn) return false;
        }
        ++leaves;
        if (time > bestTime) {
            bestTime = time;
            bestLoad = load;
        }
        return bestTime < p.c && leaves < budget;
    }
};

}  // namespace

std::vector<double> priorityScores(const Prepared& p, int rule, uint64_t seed) {
    const int32_t n = p.n;
    std::vector<std::vector<double>> base(4, std::vector<double>(n, 0));
    for (int32_t j = 0; j < n; ++j) {
        base[0][j] = static_cast<double>(p.t[j]);
        double weight = static_cast<double>(p.t[j]);
        double count = 0;
        if (p.hasClosure) {
            const uint64_t* row = p.succRow(j);
            for (int32_t w = 0; w < p.words; ++w) {
                uint64_t bits = row[w];
                count += __builtin_popcountll(bits);
                while (bits != 0) {
                    weight += static_cast<double>(p.t[w * 64 + __builtin_ctzll(bits)]);
                    bits &= bits - 1;
                }
            }
        } else {
            count = p.succStart[j + 1] - p.succStart[j];
            weight += static_cast<double>(p.tail[j]) * static_cast<double>(p.c);
        }
        base[1][j] = weight;
        base[2][j] = count;
        base[3][j] = static_cast<double>(p.tail[j]) + static_cast<double>(p.t[j]) / (2.0 * static_cast<double>(p.c));
    }
    for (auto& values : base) {
        const double top = std::max(1e-12, *std::max_element(values.begin(), values.end()));
        for (double& v : values) v /= top;
    }
    if (rule < 4) {
        // ties go to the longer task, then to the more constrained one
        std::vector<double> score = base[rule];
        for (int32_t j = 0; j < n; ++j) score[j] += 1e-6 * base[0][j] + 1e-9 * base[3][j];
        return score;
    }
    std::mt19937_64 rng(seed * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(rule));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double weights[4];
    for (double& w : weights) w = unit(rng);
    const double noise = 0.05 + 0.2 * unit(rng);
    std::vector<double> score(n);
    for (int32_t j = 0; j < n; ++j) {
        double value = 0;
        for (int r = 0; r < 4; ++r) value += weights[r] * base[r][j];
        score[j] = value * (1.0 + noise * (unit(rng) - 0.5));
    }
    return score;
}

Line constructLine(const Prepared& p, const std::vector<double>& score, uint64_t loadBudget) {
    const int32_t n = p.n;
    std::vector<int32_t> openPred(n);
    std::vector<uint8_t> placed(n, 0);
    for (int32_t j = 0; j < n; ++j) openPred[j] = p.predStart[j + 1] - p.predStart[j];
    LoadBuilder builder{p, score, openPred, placed, {}, {}, {}, -1, 0, loadBudget};
    std::vector<int32_t> available;
    for (int32_t j = 0; j < n; ++j) {
        if (openPred[j] == 0) available.push_back(j);
    }
    Line line;
    line.station.assign(n, 0);
    int32_t placedCount = 0;
    while (placedCount < n) {
        std::sort(available.begin(), available.end(), [&](int32_t a, int32_t b) {
            return score[a] != score[b] ? score[a] > score[b] : a < b;
        });
        builder.candidates = available;
        builder.load.clear();
        builder.bestLoad.clear();
        builder.bestTime = -1;
        builder.leaves = 0;
        builder.build(0, 0);
        ++line.count;
        // Place the best load for good; the tasks it frees join the available ones.
        for (const int32_t j : builder.bestLoad) {
            placed[j] = 1;
            line.station[j] = line.count;
            ++placedCount;
        }
        for (const int32_t j : builder.bestLoad) {
            for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) --openPred[p.succ[e]];
        }
        std::vector<int32_t> next;
        for (const int32_t j : available) {
            if (!placed[j]) next.push_back(j);
        }
        for (const int32_t j : builder.bestLoad) {
            for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
                const int32_t k = p.succ[e];
                if (openPred[k] == 0 && !placed[k]) next.push_back(k);
            }
        }
        // a task freed by two tasks of the load is listed once
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        available.swap(next);
    }
    return line;
}

bool improveLine(const Prepared& p, Line& line, int maxWindow, uint64_t nodeBudget, int64_t target,
                 std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt) {
    bool improved = false;
    std::vector<std::vector<int32_t>> tasksOf;
    auto rebuild = [&]() {
        tasksOf.assign(static_cast<size_t>(line.count) + 1, {});
        for (int32_t j = 0; j < p.n; ++j) tasksOf[line.station[j]].push_back(j);
    };
    rebuild();
    std::vector<int32_t> local(p.n, -1);
    bool changed = true;
    while (changed && line.count > target) {
        changed = false;
        for (int k = 2; k <= maxWindow && line.count > target; ++k) {
            for (int64_t a = 1; a + k - 1 <= line.count && line.count > target; ++a) {
                if (std::chrono::steady_clock::now() >= deadline ||
                    (interrupt != nullptr && interrupt->load(std::memory_order_relaxed))) {
                    return improved;
                }
                std::vector<int32_t> window;
                std::vector<int64_t> times;
                int64_t sum = 0;
                for (int64_t s = a; s < a + k; ++s) {
                    for (const int32_t j : tasksOf[s]) {
                        local[j] = static_cast<int32_t>(window.size());
                        window.push_back(j);
                        times.push_back(p.t[j]);
                        sum += p.t[j];
                    }
                }
                auto clearLocal = [&]() {
                    for (const int32_t j : window) local[j] = -1;
                };
                if (sum > (k - 1) * p.c) {
                    clearLocal();
                    continue;
                }
                std::vector<int64_t> sorted = times;
                if (setBound(sorted, p.c) > k - 1) {
                    clearLocal();
                    continue;
                }
                std::vector<Arc> arcs;
                for (const int32_t j : window) {
                    for (int32_t e = p.succStart[j]; e < p.succStart[j + 1]; ++e) {
                        const int32_t s = p.succ[e];
                        if (local[s] >= 0) arcs.push_back({local[j], local[s]});
                    }
                }
                std::string error;
                auto sub = makeProblem(times, arcs, error);
                clearLocal();
                if (!sub) continue;
                const Prepared subPrepared = prepare(*sub, p.c, false, static_cast<uint64_t>(a * 31 + k));
                Memo memo(subPrepared.words, windowMemoBytes);
                SearchLimits limits;
                limits.deadline = deadline;
                limits.interrupt = interrupt;
                limits.nodeBudget = nodeBudget;
                Search search(subPrepared, memo, limits);
                const int64_t result = search.run(k - 1);
                if (search.stopped() || result < 1 || result > k - 1) continue;
                const int64_t saved = k - result;
                for (size_t i = 0; i < window.size(); ++i) line.station[window[i]] = a - 1 + search.solution()[i];
                for (int32_t j = 0; j < p.n; ++j) {
                    if (line.station[j] >= a + k) line.station[j] -= saved;
                }
                line.count -= saved;
                rebuild();
                changed = true;
                improved = true;
            }
        }
    }
    return improved;
}

}  // namespace karven
