/*
 * Turns the results of a solve into texts and returns them as strings, with no output done here.
 * For a SolveResult, solved() decides whether the summary, the solution lines and the JSON show
 * stations and tasks, and an upper bound of 0 stands for no solution yet. Some texts build on
 * others: stationsSummaryText inserts a line into summaryText, and stationsText rewords what
 * solutionText produced, so labels and tabs must change on both sides together. A TypeEResult has
 * a summary and JSON of its own, and bestLineOf turns it into a SolveResult for the functions that
 * take one.
 */
#include "karven/app/report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "io/resultsFile.h"

namespace karven {

namespace {

// Right-aligns in width with blanks: number(7, 3) gives "  7". A longer value is not cut to the
// width. The buffer holds any 64-bit value with its sign, but a width of 32 or more would be
// truncated.
std::string number(long long value, int width = 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%*lld", width, value);
    return buffer;
}

// Rounds to the given decimals: fixed(1.23456, 3) gives "1.235".
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// The bounds known at a moment of the solve.
struct Bounds {
    int64_t lower = 0;
    int64_t upper = 0;  // 0: no solution yet
};

// Gives the final bounds when the solve had ended by then, otherwise those of the last event not
// later than seconds. The history must be in order of time, since the search stops at the first
// later event. With events at 2 s [10,14] and 40 s [11,12] in a solve of 300 s, 30 s gives [10,14]
// and 100 s gives [11,12]. Before the first event both bounds are 0.
Bounds boundsAt(const SolveResult& result, double seconds) {
    if (result.seconds <= seconds) return {result.lowerBound, result.upperBound};
    Bounds bounds;
    for (const BoundEvent& event : result.history) {
        if (event.seconds > seconds) break;
        bounds = {event.lowerBound, event.upperBound};
    }
    return bounds;
}

// A checkpoint field as karven1 writes it; a checkpoint passed before any
// solution was known gives "[LB,0]".
std::string checkpointText(const Bounds& bounds, bool solvedInTheEnd) {
    // The lower bound is padded to three places, so 12 gives "[ 12,0]". A run that never found a
    // solution takes the common path below instead.
    if (bounds.upper == 0 && solvedInTheEnd) {
        std::string field = "[";
        field += number(bounds.lower, 3);
        field += ",0]";
        return field;
    }
    return checkpointField(bounds.lower, bounds.upper);
}

// Whether the result holds a solution (an empty problem has one of 0 stations).
bool solved(const SolveResult& result) {
    return result.status == Status::Optimal || result.status == Status::Feasible;
}

// The names of the tasks of every station, station by station.
nlohmann::ordered_json stationTasks(const std::vector<std::string>& names, const std::vector<int64_t>& assignment,
                                    int64_t stations) {
    // Stations count from 1 and the slots from 0, so a task of station 1 goes to slot 0. Every
    // assignment must lie in 1..stations, as the index is not checked. A negative station count
    // gives an empty list.
    std::vector<std::vector<std::string>> byStation(static_cast<size_t>(std::max<int64_t>(stations, 0)));
    for (size_t j = 0; j < assignment.size() && j < names.size(); ++j) {
        byStation[static_cast<size_t>(assignment[j] - 1)].push_back(names[j]);
    }
    return nlohmann::ordered_json(byStation);
}

// Both kinds of results line cut the name here, so a run is recorded under the same name whether
// or not its check passed. size() counts bytes, so the limit is 80 bytes.
std::string recorded(const std::string& name) { return name.substr(0, std::min<size_t>(name.size(), 80)); }

}  // namespace

std::string logLine(const BoundEvent& event) {
    char buffer[160];
    const std::string upper = event.upperBound > 0 ? number(event.upperBound) : "-";
    std::snprintf(buffer, sizeof buffer, "%9.3fs  LB %lld  UB %s  nodes %llu", event.seconds,
                  static_cast<long long>(event.lowerBound), upper.c_str(),
                  static_cast<unsigned long long>(event.nodes));
    std::string line = buffer;
    // The source is added outside the buffer, so its length is not limited by the buffer's size.
    if (!event.source.empty()) line += "  by " + event.source;
    return line + "\n";
}

std::string summaryText(const SolveResult& result) {
    std::string status = statusName(result.status);
    // An optimal status needs no bounds, as they have met; the other cases add what is known in
    // their place: the open interval, the reason, or the lower bound alone.
    switch (result.status) {
        case Status::Optimal: break;
        case Status::Feasible:
            status += " [" + number(result.lowerBound) + "," + number(result.upperBound) + "]";
            break;
        case Status::Infeasible: status += " (" + result.reason + ")"; break;
        case Status::Unknown: status += " (no solution found, lower bound " + number(result.lowerBound) + ")"; break;
    }
    std::string text = "status: " + status + "\n";
    text += "stations: " + (solved(result) ? number(result.stations) : std::string("none")) + "\n";
    text += "seconds: " + fixed(result.seconds, 3) + "\n";
    text += "nodes: " + std::to_string(result.nodes) + "\n";
    text += "threads: " + std::to_string(result.threads) + "\n";
    return text;
}

std::string stationsSummaryText(const SolveResult& result) {
    std::string text = summaryText(result);
    // Finds the place by the label that summaryText writes. Were that label changed there alone,
    // find would give npos and insert would throw std::out_of_range.
    const size_t seconds = text.find("seconds: ");
    text.insert(seconds, "cycle time: " + number(result.cycleTime) + "\n");
    return text;
}

std::string solutionText(const std::vector<int64_t>& times, const SolveResult& result) {
    return solutionText(times, result, {});
}

std::string solutionText(const std::vector<int64_t>& times, const SolveResult& result,
                         const std::vector<std::string>& names) {
    if (!solved(result) || result.stations <= 0) return "";
    // Tasks by station, counting first, so that memory follows the tasks and
    // the stations, never their product.
    const size_t stations = static_cast<size_t>(result.stations);
    // A counting sort: the tasks of station s are counted in start[s + 1], and the running sums
    // turn the counts into positions, so that station s owns tasks[start[s]] up to, but not
    // including, tasks[start[s + 1]]. For the assignment {1, 2, 1} and 2 stations the counts {0,
    // 0, 2, 1} become {0, 0, 2, 3}: station 1 owns places 0 and 1, station 2 place 2.
    std::vector<size_t> start(stations + 2, 0);
    for (const int64_t s : result.assignment) ++start[static_cast<size_t>(s) + 1];
    for (size_t s = 1; s <= stations + 1; ++s) start[s] += start[s - 1];
    std::vector<size_t> tasks(result.assignment.size());
    // The next free place of each station; a copy, because start is still needed for the ranges
    // below. Going through the tasks by increasing j keeps them in increasing order within a
    // station: the example above gives tasks {0, 2, 1}.
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t j = 0; j < result.assignment.size(); ++j) tasks[fill[static_cast<size_t>(result.assignment[j])]++] = j;
    std::string text;
    // A U-line: the tasks of the entry leg, a bar, those of the exit leg.
    const bool uLine = result.exitLeg.size() == result.assignment.size() && !result.exitLeg.empty();
    for (size_t s = 1; s <= stations; ++s) {
        int64_t load = 0;
        // The load covers both legs of a U-line, so it is summed before the tasks are split by
        // leg.
        for (size_t k = start[s]; k < start[s + 1]; ++k) load += times[tasks[k]];
        text += std::to_string(s) + "\t" + std::to_string(load) + "\t";
        bool first = true, afterBar = false;
        // A straight line takes one pass over the station's tasks; a U-line takes two over the
        // same range, leg 0 for the entry and leg 1 for the exit, each skipping the tasks of the
        // other.
        for (int leg = 0; leg < (uLine ? 2 : 1); ++leg) {
            // The bar is written even when a leg is empty, so a reader can tell the legs apart.
            // Entry tasks 1 and 4 with exit task 3 give "1 4 | 3"; without the entry tasks it is
            // "| 3".
            if (leg == 1) {
                text += first ? "|" : " |";
                first = false;
                afterBar = true;
            }
            for (size_t k = start[s]; k < start[s + 1]; ++k) {
                if (uLine && result.exitLeg[tasks[k]] != leg) continue;
                // After the bar a blank is enough even between names, where "; " would otherwise
                // stand: "A; D | C".
                if (!first) text += afterBar || names.empty() ? " " : "; ";
                first = false;
                afterBar = false;
                text += names.empty() ? std::to_string(tasks[k] + 1) : names[tasks[k]];
            }
        }
        text += '\n';
    }
    return text;
}

// The keys keep the order in which they are inserted, because the object is an ordered_json.
// Values that are not known or not set become null rather than 0 or an empty text, so the keys are
// present either way.
std::string jsonText(const RunDescription& run, const SolveResult& result) {
    using Json = nlohmann::ordered_json;
    // For counts where 0 means not set or not found; a real 0 would be lost here, which is why the
    // stations of a solved result go through solved() instead.
    const auto countOrNull = [](int64_t value) { return value > 0 ? Json(value) : Json(nullptr); };
    const auto textOrNull = [](const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); };
    Json history = Json::array();
    for (const BoundEvent& event : result.history) {
        history.push_back(Json{{"seconds", event.seconds},
                               {"lower_bound", event.lowerBound},
                               {"upper_bound", countOrNull(event.upperBound)},
                               {"nodes", event.nodes},
                               {"source", textOrNull(event.source)}});
    }
    // The options as they were asked for, apart from memory_bytes, which is the budget handed to
    // the solver. "threads" may thus be "all" here while the outer "threads" gives the number from
    // the result.
    const CommandLine& options = run.options;
    Json used = {
        {"cycle_time", options.cycleTime ? Json(*options.cycleTime) : Json(nullptr)},
        {"time_limit", options.timeLimit > 0 ? Json(options.timeLimit) : Json(nullptr)},
        {"upper_bound", countOrNull(options.upperBound)},
        {"stations", countOrNull(options.stations)},
        {"memory_bytes", run.memoryBytes},
        {"seed", options.seed},
        {"threads", options.threads > 0 ? Json(options.threads) : Json("all")},
        {"quiet", options.quiet},
        {"verbose", options.verbose},
        {"u_line", options.uLine},
        {"solution", textOrNull(options.solutionFile)},
        {"json", textOrNull(options.jsonFile)},
        {"svg", textOrNull(options.svgFile)},
        {"results", textOrNull(options.resultsFile)},
    };
    // The upper bound and the assignment depend on solved(), while the lower bound is given in any
    // case. An LP value of 0 is a value and only a negative one means none. The shift by 20 turns
    // bytes into MiB, rounding down: 3221225472 gives 3072.
    Json object = {
        {"instance", run.instance},
        {"tasks", run.tasks},
        {"cycle_time", run.cycleTime},
        {"status", statusName(result.status)},
        {"reason", textOrNull(result.reason)},
        {"stations", solved(result) ? Json(result.stations) : Json(nullptr)},
        {"lower_bound", result.lowerBound},
        {"upper_bound", solved(result) ? Json(result.upperBound) : Json(nullptr)},
        {"root_lower_bound", result.rootLowerBound > 0 ? Json(result.rootLowerBound) : Json(nullptr)},
        {"lb_source", textOrNull(result.rootBoundSource)},
        {"lp_value", result.lpValue >= 0 ? Json(result.lpValue) : Json(nullptr)},
        {"assignment", solved(result) ? Json(result.assignment) : Json(nullptr)},
        {"seconds", result.seconds},
        {"nodes", result.nodes},
        {"duplicate_nodes", result.duplicateNodes},
        {"timed_out", result.timedOut},
        {"interrupted", run.interrupted},
        {"history", history},
        {"time_shares",
         {{"heuristic", result.heuristicSeconds},
          {"root_bounds", result.rootBoundSeconds},
          {"search", result.searchSeconds}}},
        {"version", karvenVersion},
        {"options", used},
        {"threads", result.threads},
        {"memory_mb", result.memoryBytes > 0 ? Json(result.memoryBytes >> 20) : Json(nullptr)},
        {"memory_source", textOrNull(result.memorySource)},
    };
    // These keys appear only when the input had names, and stand at the end unless a later step
    // rebuilds the object in the same order.
    if (!run.names.empty()) {
        object["task_names"] = run.names;
        object["station_tasks"] = solved(result) ? stationTasks(run.names, result.assignment, result.stations)
                                                  : Json(nullptr);
    }
    if (options.uLine) {
        // The kind of line, and the leg of every task beside its station.
        Json withLegs;
        // A key added to an ordered object goes to its end, so the object is copied item by item
        // to place "line" before "status" and "legs" right after "assignment".
        for (const auto& item : object.items()) {
            if (item.key() == "status") withLegs["line"] = "u";
            withLegs[item.key()] = item.value();
            if (item.key() == "assignment") {
                Json legs = Json::array();
                for (const uint8_t leg : result.exitLeg) legs.push_back(leg != 0 ? "exit" : "entry");
                withLegs["legs"] = solved(result) ? legs : Json(nullptr);
            }
        }
        object = std::move(withLegs);
    }
    if (options.stations > 0) {
        // The proven lower bound of the cycle time, after the cycle time found.
        Json withBound;
        // The same copying as for the U-line. It works on the object as that step left it, so a
        // run with both options gets the keys of both.
        for (const auto& item : object.items()) {
            withBound[item.key()] = item.value();
            if (item.key() == "cycle_time") withBound["cycle_lower_bound"] = result.cycleLowerBound;
        }
        object = std::move(withBound);
    }
    // Names that are not UTF-8 are replaced, not refused.
    return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The station count of the chosen line is fixed, so both bounds are set to it. The status is that
// of the whole range, and may therefore be Feasible although the bounds are equal. Without a best
// line the status is Unknown and the assignment stays empty, which makes solutionText return
// nothing.
SolveResult bestLineOf(const TypeEResult& result) {
    SolveResult line;
    line.status = result.best < 0 ? Status::Unknown : result.status;
    if (result.best >= 0) {
        line.stations = line.upperBound = result.stations;
        line.lowerBound = result.stations;
        line.assignment = result.assignment;
        line.cycleTime = result.cycleTime;
    }
    line.seconds = result.seconds;
    line.nodes = result.nodes;
    line.timedOut = result.timedOut;
    return line;
}

std::string typeESummaryText(const TypeEResult& result) {
    std::string status = result.best < 0 ? "unknown (no line found)" : statusName(result.status);
    // The interval is about the work content, not the stations or the cycle time, since that is
    // the value compared across the counts.
    if (result.best >= 0 && result.status == Status::Feasible) {
        status += " [" + number(result.workLowerBound) + "," + number(result.workContent) + "]";
    }
    const bool found = result.best >= 0;
    // best is an index into counts, negative when no line was found, so it must be tested before
    // it is used.
    const int64_t bestStations = found ? result.counts[static_cast<size_t>(result.best)].stations : 0;
    std::string text = "status: " + status + "\n";
    text += "stations: " + (found ? number(bestStations) : std::string("none")) + "\n";
    text += "cycle time: " + (found ? number(result.cycleTime) : std::string("none")) + "\n";
    text += "work content: " + (found ? number(result.workContent) : std::string("none")) + "\n";
    text += "seconds: " + fixed(result.seconds, 3) + "\n";
    text += "nodes: " + std::to_string(result.nodes) + "\n";
    text += "  stations  cycle time  work content  status\n";
    for (size_t k = 0; k < result.counts.size(); ++k) {
        const StationCountResult& count = result.counts[k];
        // A count without a line shows what its cycle time is at least, marked ">= ". The work
        // content follows as stations times that bound: 5 stations with a bound of 20 give ">=
        // 100".
        const std::string cycle = count.cycleTime > 0 ? number(count.cycleTime) : ">= " + number(count.cycleLowerBound);
        const std::string work = count.workContent > 0 ? number(count.workContent)
                                                       : ">= " + number(count.stations * count.cycleLowerBound);
        char line[160];
        // The widths 10, 10 and 12 match the headings above, so a change to either needs the
        // other.
        std::snprintf(line, sizeof line, "%10lld  %10s  %12s  %s%s\n", static_cast<long long>(count.stations),
                      cycle.c_str(), work.c_str(), stationCountStatusName(count.status),
                      static_cast<int64_t>(k) == result.best ? "  *" : "");
        text += line;
    }
    return text;
}

// Follows the null rules of jsonText, with best deciding whether there is a line to report. The
// lower bounds are given even without one, so a run that found nothing still tells what it proved.
std::string typeEJsonText(const RunDescription& run, const TypeEResult& result) {
    using Json = nlohmann::ordered_json;
    const bool found = result.best >= 0;
    Json counts = Json::array();
    for (size_t k = 0; k < result.counts.size(); ++k) {
        // The cycle time and the work content are null for a count without a line, while its cycle
        // lower bound stays a number; unlike the summary, no bound takes the place of the missing
        // values.
        const StationCountResult& count = result.counts[k];
        counts.push_back(Json{{"stations", count.stations},
                              {"cycle_time", count.cycleTime > 0 ? Json(count.cycleTime) : Json(nullptr)},
                              {"cycle_lower_bound", count.cycleLowerBound},
                              {"work_content", count.workContent > 0 ? Json(count.workContent) : Json(nullptr)},
                              {"status", stationCountStatusName(count.status)},
                              {"best", static_cast<int64_t>(k) == result.best},
                              {"seconds", count.seconds},
                              {"nodes", count.nodes}});
    }
    const CommandLine& options = run.options;
    // The outer "stations_range" is the range held by the result; the one under "options" is what
    // was asked for, null when no range was given.
    Json object = {
        {"instance", run.instance},
        {"tasks", run.tasks},
        {"problem", "type-e"},
        {"status", found ? statusName(result.status) : "unknown"},
        {"stations_range", Json::array({result.first, result.last})},
        {"stations", found ? Json(result.counts[static_cast<size_t>(result.best)].stations) : Json(nullptr)},
        {"cycle_time", found ? Json(result.cycleTime) : Json(nullptr)},
        {"work_content", found ? Json(result.workContent) : Json(nullptr)},
        {"work_lower_bound", result.workLowerBound},
        {"counts", counts},
        {"assignment", found ? Json(result.assignment) : Json(nullptr)},
        {"seconds", result.seconds},
        {"nodes", result.nodes},
        {"timed_out", result.timedOut},
        {"version", karvenVersion},
        {"options",
         {{"time_limit", options.timeLimit > 0 ? Json(options.timeLimit) : Json(nullptr)},
          {"stations_range", options.rangeFirst > 0 ? Json::array({options.rangeFirst, options.rangeLast})
                                                    : Json(nullptr)},
          {"memory_bytes", run.memoryBytes},
          {"seed", options.seed},
          {"threads", options.threads > 0 ? Json(options.threads) : Json("all")}}},
    };
    if (!run.names.empty()) {
        object["task_names"] = run.names;
        object["station_tasks"] = found ? stationTasks(run.names, result.assignment, result.stations) : Json(nullptr);
    }
    return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Builds the record field by field and leaves the layout to solvedLineText. The checkpoints replay
// the history: for a solve of 45 s, those at 10 and 30 s come from the events, and those from 100
// s on repeat the final bounds.
std::string resultsLine(const std::string& name, int64_t cycleTime, const SolveResult& result) {
    SolvedLine line;
    line.name = recorded(name);
    line.cycleTime = cycleTime;
    // The count alone only when proven, as karven-check and karven-batch read it.
    line.proven = result.status == Status::Optimal;
    line.lowerBound = result.lowerBound;
    // The upper bound serves as the count, so that it agrees with the interval written when the
    // result is not proven.
    line.stations = result.upperBound;
    line.seconds = secondsField(result.seconds);
    line.nodes = static_cast<int64_t>(result.nodes);
    const bool solvedInTheEnd = result.upperBound > 0;
    for (const double at : checkpointSeconds) line.checkpoints.push_back(checkpointText(boundsAt(result, at), solvedInTheEnd));
    line.checkpoints.push_back(checkpointField(result.lowerBound, result.upperBound));
    line.stationOfTask = result.assignment;
    return solvedLineText(line);
}

std::string failedCheckLine(const std::string& name, int64_t cycleTime, int64_t stations) {
    return failedCheckLineText(recorded(name), cycleTime, stations, "karven");
}

}  // namespace karven

namespace karven {

// Rewords the numbered form of solutionText, so tasks appear as numbers even when the input had
// names, and the bar of a U-line is kept. No solution gives an empty text, and the loop then does
// not run.
std::string stationsText(const std::vector<int64_t>& times, const SolveResult& result) {
    // the lines of the solution file, "1\t8\t1 2", put in words
    std::string text;
    const std::string lines = solutionText(times, result);
    size_t start = 0;
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = lines.substr(start, end - start);
        // The two tabs split a line into station, load and tasks: "1\t8\t1 2" has them at 1 and 3,
        // which gives "station 1: 1 2 (time 8)".
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        text += "station " + line.substr(0, first) + ": " + line.substr(second + 1) + " (time " +
                line.substr(first + 1, second - first - 1) + ")\n";
    }
    return text;
}

}  // namespace karven
