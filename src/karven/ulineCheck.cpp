// The U-line check of a solver result: the problem in the form of its file
// (1-based arcs), handed to the independent check of io/uLineCheck.h.
#include "io/uLineCheck.h"
#include "karven/problem.h"
#include "karven/solver.h"

namespace karven {

std::vector<std::string> checkULineSolution(const Problem& problem, int64_t cycleTime,
                                            const std::vector<int64_t>& assignment,
                                            const std::vector<uint8_t>& exitLeg, int64_t stations) {
    ProblemData data;
    data.times = problem.times;
    for (const Arc& arc : problem.arcs) data.arcs.emplace_back(arc.from + 1, arc.to + 1);
    return checkULineAssignment(data, cycleTime, assignment, exitLeg, stations);
}

}  // namespace karven
