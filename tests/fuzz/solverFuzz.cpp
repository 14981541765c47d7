// libFuzzer harness of karven: arbitrary bytes go through the shared reader
// with karven's limits, and every file it accepts is built into a problem
// and solved in-process with a short time limit and a small memory. The
// cycle time is chosen from the problem and the last input byte, so that
// most inputs reach the bounds, the heuristics and the search.
//
// Checked besides the sanitizers: a refused read carries its one line; a
// result with a solution passes the solution check, its lower bound does not
// exceed its station count, and an optimal result has both bounds equal.
#include <algorithm>
#include <cstdint>
#include <string>

#include "io/problemReader.h"
#include "karven/solver.h"

namespace {

constexpr int64_t largestSolvedTaskCount = 200;
constexpr ReaderLimits solverLimits{1 << 20, int64_t{1} << 40};

int64_t chooseCycle(uint8_t selector, int64_t tmax, int64_t tsum) {
    const int64_t largest = tmax > 0 ? tmax : 1;
    switch (selector % 4) {
        case 0: return largest;
        case 1: return 2 * largest;
        case 2: return std::max(largest, tsum / 3);
        default: return std::max<int64_t>(1, tsum);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ReadOutcome outcome = readProblemText(text, "problem", solverLimits, "karven");
    if (outcome.status != ReadDone) {
        if (outcome.message.empty() || outcome.message.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    std::vector<karven::Arc> arcs;
    for (const auto& [i, j] : outcome.data.arcs) {
        arcs.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
    }
    std::string error;
    const auto problem = karven::makeProblem(outcome.data.times, arcs, error);
    if (!problem) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (karven::taskCount(*problem) > largestSolvedTaskCount) return 0;
    karven::SolveOptions options;
    options.cycleTime = chooseCycle(size > 0 ? data[size - 1] : 0, karven::longestTime(*problem),
                                    karven::totalTime(*problem));
    options.timeLimit = 0.02;
    options.memoryBytes = uint64_t{1} << 20;
    const karven::SolveResult result = karven::solve(*problem, options);
    if (result.stations > 0) {
        if (!karven::checkSolution(*problem, options.cycleTime, result.assignment, result.stations).empty()) {
            __builtin_trap();
        }
        if (result.lowerBound > result.stations) __builtin_trap();
    }
    if (result.status == karven::Status::Optimal && result.lowerBound != result.upperBound) __builtin_trap();
    return 0;
}
