// The warm start of karven --initial. Sound because the known solution has
// been checked against the problem before: a search that finds no solution
// of at most K - 1 stations (the status infeasible within that bound) has
// proven that K is the fewest, and any solution the search finds is better
// than the known one. No state is kept between calls.
#include "karven/app/warmStart.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace karven {

SolveResult solveFromInitial(const Problem& problem, SolveOptions options, const std::vector<int64_t>& stationOfTask,
                             int64_t stations) {
    const auto withKnown = [stations](BoundEvent event) {
        if (event.upperBound == 0 || event.upperBound > stations) event.upperBound = stations;
        return event;
    };
    const std::function<void(const BoundEvent&)> report = options.onBound;
    const BoundEvent first{0.0, 0, stations, 0, "initial"};
    if (report) report(first);
    SolveResult result;
    if (stations == 1) {
        // one station holds every task: nothing fewer exists
        result.status = Status::Optimal;
        result.lowerBound = 1;
    } else {
        if (report) options.onBound = [&report, &withKnown](const BoundEvent& event) { report(withKnown(event)); };
        options.upperBound = stations - 1;
        result = solve(problem, options);
        if (!result.error.empty()) return result;
    }
    if (result.status == Status::Optimal || result.status == Status::Feasible) {
        result.history.insert(result.history.begin(), first);
        return result;  // better than the known solution
    }
    // Infeasible within K - 1: every smaller count is refuted. Unknown: the
    // search stopped first; the known solution is the best.
    const bool refuted = result.status == Status::Infeasible;
    for (BoundEvent& event : result.history) event = withKnown(event);
    result.history.insert(result.history.begin(), first);
    result.lowerBound = refuted ? stations : std::min(result.lowerBound, stations);
    result.status = result.lowerBound >= stations ? Status::Optimal : Status::Feasible;
    if (refuted && result.history.back().lowerBound < stations) {
        result.history.push_back({result.seconds, stations, stations, result.nodes, "search"});
    }
    result.reason.clear();
    result.stations = stations;
    result.upperBound = stations;
    result.assignment = stationOfTask;
    return result;
}

}  // namespace karven
