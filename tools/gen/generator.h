// The instance generator of karven-gen: SALBP-1 instances with a precedence
// graph of a given order strength and structure and task times of one of
// three distributions, written as tagged problem files.
//
// The generator keeps no state between calls and draws every random number
// from a generator of its own with integer sampling only, so that the same
// options, seed and generatorVersion give the same instance on every
// platform and with every standard library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/limits.h"

namespace karvengen {

// Raised whenever the same options and seed would give another instance.
constexpr int generatorVersion = 1;

// The closure takes n * 4096 bits at a time and its work grows with n^2:
// 10000 tasks take about 0.1 s, 100000 tasks about 15 s and 170 MB (most of
// it the candidate arcs).
constexpr int64_t maxTasks = 100000;
constexpr int64_t maxCycleTime = largestCycleTime;  // 10^15, as karven reads

enum class Structure {
    Mixed,        // arcs between tasks at random distances
    Chains,       // about half the tasks on chains: one predecessor and one successor each
    Bottlenecks,  // a few tasks with many predecessors and successors, through which much of the order runs
};

enum class TimeDistribution {
    Short,    // mostly short tasks: a normal peak at c/10 (deviation c/10), none below c/50
    Middle,   // mostly tasks near half the cycle time: a normal peak at c/2 (deviation 0.12c)
    Bimodal,  // both: 85 % around c/10 (deviation 0.15c), 15 % around c/2 (deviation c/20)
};

struct GeneratorOptions {
    int64_t tasks = 0;          // 1..maxTasks
    double orderStrength = 0.6; // the target, 0 <= OS < 1
    Structure structure = Structure::Mixed;
    TimeDistribution times = TimeDistribution::Bimodal;
    int64_t cycleTime = 1000;   // 1..maxCycleTime, and tasks * cycleTime within 64 bits
    uint64_t seed = 1;
};

struct Instance {
    int64_t cycleTime = 0;
    // times[j - 1] is the time of task j, 1..cycleTime.
    std::vector<int64_t> times;
    // The direct precedences (i, j), 1 <= i < j <= n, ascending, none
    // implied by the others.
    std::vector<std::pair<int64_t, int64_t>> arcs;
    // Pairs of tasks of which one precedes the other, directly or not.
    uint64_t comparablePairs = 0;
};

// The message naming the first option that cannot be used ("-n: ..."),
// empty when the options are sound.
std::string optionError(const GeneratorOptions& options);

// The instance `member` (1, 2, ...) of the family of these options. Member 1
// is the instance of the seed alone. The precedence graph depends on the
// task count, the order strength, the structure, the seed and the member
// only, not on the times or the cycle time. The options must be sound.
Instance generate(const GeneratorOptions& options, uint64_t member = 1);

// Comparable pairs / (n (n - 1) / 2); 0 below two tasks.
double orderStrength(const Instance& instance);

// The instance as a tagged problem file; its <order strength> is the
// measured one, with three decimals.
std::string taggedText(const Instance& instance);

// The comparable pairs of the transitive closure of the arcs (i, j),
// 1 <= i < j <= n, with bit sets of n * 4096 bits at a time.
uint64_t comparablePairs(int64_t n, const std::vector<std::pair<int64_t, int64_t>>& arcs);

}  // namespace karvengen
