// karven-check: an independent check of results lines against their
// instance. It re-reads the instance with the shared problem reader (plain
// or tagged), keeps the task times of the file and the direct arcs, and checks
// every line of a results file that names the instance with the given cycle
// time: the line has one station per task; every station lies within 1 to
// the claimed count; no task stands in an earlier station than a direct
// predecessor (direct arcs imply all others); no station time exceeds c; and
// every station up to the count holds a task, since a solution with an empty
// station would contradict the count it claims. Counts and station numbers
// have no limit of their own (karven1's lines stop at 254 stations, karven's
// do not), and instances are not held to karven1's 1000 tasks. Each fault is
// printed on a line of its own and counted by kind. The tool uses none of the search or
// report code of the program.
//
//   karven-check [--name NAME] [--svg FILE] INSTANCE CYCLE RESULTS
//
// RESULTS may also be a --solution file or a --json result of karven,
// which hold the solution of one run: it is checked in the same way (the
// station loads a --solution file states are compared with the times of the
// file too), and the report says which form was read.
//
// --svg FILE draws the last sound line of the instance and cycle time.
//
// The command line is read with CLI11.
//
// Exit status: 0 when at least one line was checked and none has a fault,
// 1 when a fault was found, 2 for a usage error or an unreadable instance
// or results file, 3 when no line names the instance with that cycle time.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <fstream>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "io/limits.h"
#include "io/problemReader.h"
#include "io/solutionFile.h"
#include "io/printable.h"
#include "shared/linePicture.h"
#include "shared/resultsLine.h"

namespace {

enum FaultKind {
    UnreadableFault,   // the line does not have the form of a results line
    InfeasibleFault,   // the program's own check failed ("INFEASIBLE!")
    AssignmentFault,   // a station field missing, extra, not a number or outside 1..count
    OrderFault,        // a task before a direct predecessor
    StationTimeFault,  // a station time above c
    EmptyFault,        // a station within 1..count without a task
    faultKinds,
};

constexpr const char* faultNames[faultKinds] = {
    "unreadable", "infeasible", "assignment", "order", "station time", "empty station",
};

int64_t faultCount[faultKinds];

int64_t totalFaults() {
    int64_t sum = 0;
    for (const int64_t count : faultCount) sum += count;
    return sum;
}

void fault(FaultKind kind, int lineNumber, const std::string& text) {
    ++faultCount[kind];
    std::printf("line %d: %s\n", lineNumber, text.c_str());
}

// The instance as the checker needs it: the times of the file and its
// direct arcs, each once, in the order of their tasks.
struct Instance {
    std::vector<int64_t> time;               // index 1..n; entry 0 unused
    std::vector<std::pair<int, int>> arcs;   // (i, j): task i directly before task j, i < j
};

Instance instance;

int taskTotal() { return static_cast<int>(instance.time.size()) - 1; }

// Checks one line that names the instance; returns whether it is sound.
// Station numbers are only bounded by the line's count, which may be far
// above the task count in a faulty line: the loads are kept for the
// stations that hold a task, and the empty ones are listed from the gaps
// between them (at most one line per task, then one line for the rest).
bool checkLine(const ResultsLine& line, int lineNumber, int64_t cycle) {
    const int64_t before = totalFaults();
    const int n = taskTotal();
    if (line.infeasible) {
        fault(InfeasibleFault, lineNumber, "the run's own check failed (INFEASIBLE!)");
        return false;
    }
    const int64_t count = line.upper;
    if (line.lower > line.upper) {
        fault(UnreadableFault, lineNumber,
              "lower bound " + std::to_string(line.lower) + " above the count " + std::to_string(line.upper));
    }
    if (static_cast<int>(line.stationFields.size()) != n) {
        fault(AssignmentFault, lineNumber,
              std::to_string(line.stationFields.size()) + " station fields for " + std::to_string(n) + " tasks");
        return false;
    }
    std::vector<int64_t> station(static_cast<size_t>(n) + 1, 0);
    std::vector<bool> valid(static_cast<size_t>(n) + 1, false);
    std::map<int64_t, int64_t> load;  // station -> its time, for the stations that hold a task
    for (int j = 1; j <= n; ++j) {
        const std::string& text = line.stationFields[static_cast<size_t>(j) - 1];
        if (!parseDecimal(text, station[j]) || station[j] < 1 || station[j] > count) {
            fault(AssignmentFault, lineNumber,
                  "task " + std::to_string(j) + " is in station \"" + text + "\", outside 1 to " + std::to_string(count));
            continue;
        }
        valid[j] = true;
        // a station time beyond 64 bits is held at the largest value, far above any c
        int64_t& sum = load[station[j]];
        sum = sum > INT64_MAX - instance.time[j] ? INT64_MAX : sum + instance.time[j];
    }
    for (const auto& [i, j] : instance.arcs) {
        if (valid[i] && valid[j] && station[i] > station[j]) {
            fault(OrderFault, lineNumber,
                  "task " + std::to_string(i) + " in station " + std::to_string(station[i]) + " precedes task " +
                      std::to_string(j) + " in station " + std::to_string(station[j]));
        }
    }
    // Stations in increasing order: the empty ones before each used one, then
    // the used one's time; the empty ones after the last used station last.
    int64_t listed = 0;  // empty stations named so far
    const auto empties = [&](int64_t from, int64_t to) {
        if (n == 0) return;
        for (int64_t s = from; s <= to; ++s) {
            if (listed == n) {
                fault(EmptyFault, lineNumber,
                      std::to_string(to - s + 1) + " more stations from " + std::to_string(s) + " to " +
                          std::to_string(to) + " hold no task");
                return;
            }
            ++listed;
            fault(EmptyFault, lineNumber, "station " + std::to_string(s) + " holds no task");
        }
    };
    int64_t next = 1;
    for (const auto& [s, time] : load) {
        empties(next, s - 1);
        if (time > cycle) {
            fault(StationTimeFault, lineNumber,
                  "station " + std::to_string(s) + " has time " + std::to_string(time) + " above c = " +
                      std::to_string(cycle));
        }
        next = s + 1;
    }
    empties(next, count);
    return totalFaults() == before;
}

// The reader's limits for the checker: the cycle times of karven and the
// tools, so that a task time above them cannot fit any station; station
// times are summed with a cap (see checkLine). A task count above ten
// million is refused before the reader allocates anything for it. The
// plain files are read by the strict rules, as karven reads them.
constexpr ReaderLimits checkerLimits{10000000, largestCycleTime, true};

// The times and the direct arcs of the problem, each arc once, in the order
// of their tasks.
void takeInstance(const ProblemData& data) {
    instance.time.assign(data.times.size() + 1, 0);
    for (size_t j = 0; j < data.times.size(); ++j) instance.time[j + 1] = data.times[j];
    instance.arcs.clear();
    for (const auto& [i, j] : data.arcs) instance.arcs.push_back({static_cast<int>(i), static_cast<int>(j)});
    std::sort(instance.arcs.begin(), instance.arcs.end());
    instance.arcs.erase(std::unique(instance.arcs.begin(), instance.arcs.end()), instance.arcs.end());
}

// A --solution file or a --json result of karven: the one solution it
// holds, checked like a results line; returns the exit status.
int checkSolutionFile(const std::string& content, SolutionFormat format, int64_t cycle, const ProblemData& data,
                      const std::string& path, const std::string& svgPath) {
    const SolutionRead solution = readSolutionText(content, taskTotal());
    std::printf("%s: read as a %s\n", printableText(path).c_str(), solutionFormatName(format));
    if (solution.error.empty() && solution.cycleTime && *solution.cycleTime != cycle) {
        std::printf("%s c = %lld: the result is one of c = %lld; nothing checked\n", printableText(path).c_str(),
                    static_cast<long long>(cycle), static_cast<long long>(*solution.cycleTime));
        return 3;
    }
    bool sound = solution.error.empty();
    ResultsLine line{};
    if (!sound) {
        fault(UnreadableFault, 1, solution.error);
    } else {
        line.cycle = cycle;
        line.upper = solution.stations;
        line.lower = solution.lowerBound > 0 ? solution.lowerBound : solution.stations;
        line.proven = format == SolutionFormat::StationLines || solution.proven;
        for (const int64_t station : solution.stationOfTask) line.stationFields.push_back(std::to_string(station));
        sound = checkLine(line, 1, cycle);
        // the loads a --solution file states, against the times of the instance
        std::map<int64_t, int64_t> load;
        for (size_t j = 0; j < solution.stationOfTask.size(); ++j) {
            int64_t& sum = load[solution.stationOfTask[j]];
            sum = sum > INT64_MAX - instance.time[j + 1] ? INT64_MAX : sum + instance.time[j + 1];
        }
        for (const auto& [station, stated] : solution.statedLoads) {
            if (load[station] != stated) {
                fault(StationTimeFault, static_cast<int>(station),
                      "station " + std::to_string(station) + " states the load " + std::to_string(stated) +
                          ", its tasks take " + std::to_string(load[station]));
                sound = false;
            }
        }
    }
    std::ostringstream counts;
    for (int kind = 0; kind < faultKinds; ++kind) {
        counts << (kind ? ", " : "") << faultNames[kind] << " " << faultCount[kind];
    }
    std::printf("%s c = %lld: 1 solution checked, %d with faults (%s)\n", printableText(path).c_str(),
                static_cast<long long>(cycle), sound ? 0 : 1, counts.str().c_str());
    if (!svgPath.empty()) {
        std::optional<SoundLine> drawn;
        if (sound) drawn = SoundLine{line, 1};
        if (!writeLinePicture(svgPath, printableText(path), cycle, data.times, drawn, path)) return 2;
    }
    return sound ? 0 : 1;
}

const char* usageText = "usage: karven-check [--name NAME] [--svg FILE] INSTANCE CYCLE RESULTS\n";

// One line naming the argument and what is wrong with it, then the usage.
int usageError(const std::string& message) {
    std::fprintf(stderr, "karven-check: %s\n%s", message.c_str(), usageText);
    return 2;
}

std::string printable(const std::string& text) { return printableText(text); }

std::string inQuotes(const std::string& text) { return "\"" + printable(text) + "\""; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> args;
    std::string name;
    bool named = false;
    CLI::App app{"", "karven-check"};
    app.set_help_flag("-h,--help");
    app.add_option_function<std::string>("--name",
                                         [&](const std::string& value) {
                                             name = value;
                                             named = true;
                                         })
        ->check(CLI::Validator(
            [](std::string& text) {
                return text.empty() ? std::string("expected the name of the lines to check, got \"\"") : std::string();
            },
            ""))
        ->trigger_on_parse();
    std::string svgPath;
    app.add_option("--svg", svgPath);
    // INSTANCE CYCLE RESULTS, counted below; a negative cycle time is one of
    // them, not an option, as no option is named by a digit
    app.add_option("arguments", args);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", usageText);
        return 0;
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extras = app.remaining();
        return usageError("unknown option " + printable(extras.empty() ? std::string() : extras.front()));
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // an option with a value, at the end without it
        if (std::string(mismatch.what()).rfind("--svg", 0) == 0) {
            return usageError("--svg: expected the file of the picture, got nothing");
        }
        return usageError("--name: expected the name of the lines to check, got nothing");
    } catch (const CLI::ParseError& error) {
        return usageError(printable(error.what()));
    }
    if (args.size() != 3) {
        return usageError("expected 3 arguments (INSTANCE CYCLE RESULTS), got " + std::to_string(args.size()));
    }
    const std::string& instanceFile = args[0];
    int64_t cycle = 0;
    if (!parseDecimal(args[1], cycle) || cycle < 1 || cycle > largestCycleTime) {
        return usageError("CYCLE: expected a whole number from 1 to " + std::to_string(largestCycleTime) + ", got " +
                          inQuotes(args[1]));
    }
    name = recordedName(named ? name : instanceFile);

    // The reader's strict rules, as karven reads the instance; its one line
    // goes to standard error, after the program and the file.
    const ReadOutcome read = readProblemData(instanceFile, instanceFile, checkerLimits, "karven-check");
    if (read.status == ReadStopped) {
        std::fprintf(stderr, "karven-check: %s: %s\n", printable(instanceFile).c_str(), read.message.c_str());
    }
    if (read.status == ReadFailed) std::fprintf(stderr, "%s\n", read.message.c_str());
    if (read.status != ReadDone) return 2;
    takeInstance(read.data);
    std::ifstream results(args[2], std::ios::binary);
    if (!results) {
        std::fprintf(stderr, "karven-check: cannot read the results file \"%s\"\n", args[2].c_str());
        return 2;
    }
    {
        std::ostringstream whole;
        whole << results.rdbuf();
        const std::string content = whole.str();
        if (const std::optional<SolutionFormat> format = solutionFormatOf(content)) {
            return checkSolutionFile(content, *format, cycle, read.data, args[2], svgPath);
        }
        results.clear();
        results.seekg(0);
    }

    std::string text;
    int lineNumber = 0;
    int checked = 0;
    int faulty = 0;
    int otherCycle = 0;
    std::optional<SoundLine> lastSound;
    while (std::getline(results, text)) {
        ++lineNumber;
        const bool complete = !results.eof();
        const std::string line = withoutCarriageReturn(text);
        if (line.substr(0, line.find('\t')) != name) continue;
        ResultsLine parsed;
        std::string error;
        if (!parseResultsLine(line, parsed, error)) {
            int64_t lineCycle = 0;
            const std::vector<std::string> fields = splitAtTabs(line);
            if (fields.size() > 1 && parseDecimal(fields[1], lineCycle) && lineCycle != cycle) {
                ++otherCycle;
                continue;
            }
            ++checked;
            ++faulty;
            fault(UnreadableFault, lineNumber, error);
            continue;
        }
        if (parsed.cycle != cycle) {
            ++otherCycle;
            continue;
        }
        ++checked;
        bool sound = checkLine(parsed, lineNumber, cycle);
        if (!complete) {
            fault(UnreadableFault, lineNumber, "the line has no line end");
            sound = false;
        }
        if (!sound) ++faulty;
        if (sound) lastSound = SoundLine{parsed, lineNumber};
    }

    std::ostringstream counts;
    for (int kind = 0; kind < faultKinds; ++kind) {
        counts << (kind ? ", " : "") << faultNames[kind] << " " << faultCount[kind];
    }
    std::printf("%s c = %lld: %d lines checked, %d with faults (%s)", name.c_str(), static_cast<long long>(cycle),
                checked, faulty, counts.str().c_str());
    if (otherCycle > 0) std::printf("; %d lines with another cycle time skipped", otherCycle);
    std::printf("\n");
    if (!svgPath.empty() && !writeLinePicture(svgPath, name, cycle, read.data.times, lastSound, args[2])) return 2;
    if (checked == 0) return 3;
    return faulty > 0 ? 1 : 0;
}
