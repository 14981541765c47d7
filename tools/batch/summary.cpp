// The end of a batch: karven-check on every run that has a results line
// (the line as it stands in the batch's results file, copied into the run
// folder, checked against the instance re-read by the checker), the known
// optima, the summary per group on standard output, the per-run CSV and the
// plot. A proven count that differs from a known optimum, and a bound pair
// that excludes it, are reported loudly on both outputs.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "shared/resultsLine.h"

namespace {

// Runs karven-check for every run with a line, --jobs at a time.
void checkRuns() {
    std::vector<size_t> toCheck;
    for (size_t k = 0; k < runs.size(); ++k) {
        if (!runs[k].line.empty()) toCheck.push_back(k);
    }
    // Maps the pid of each running checker to the index of its run, so that an exit status finds
    // its run in whatever order the checkers end.
    std::map<pid_t, size_t> running;
    size_t next = 0;
    while (next < toCheck.size() || !running.empty()) {
        while (running.size() < static_cast<size_t>(options.jobs) && next < toCheck.size()) {
            Run& run = runs[toCheck[next++]];
            // Set before anything can fail: a run whose line file cannot be written, or whose
            // checker does not start, keeps 2 and counts as a failed check, not as an unchecked
            // one.
            run.checkStatus = 2;
            std::error_code ignored;
            std::filesystem::create_directories(run.folder, ignored);  // a line may outlive its folder
            // The line end is needed, since karven-check reports a last line without one as a
            // fault; it strips the carriage return itself.
            if (!writeWholeFile(run.folder + "/" + checkLineFile, run.line + "\r\n")) continue;
            // The line file is named without its folder, so the checker has to run inside
            // run.folder, and the instance is given by its absolute path. With --name the checker
            // selects the line by the run's key, not by that path.
            const pid_t pid = startProcess(
                {options.checker, "--name", run.key, run.absolute, std::to_string(run.cycle), checkLineFile}, run.folder,
                checkReportFile, checkReportFile + std::string(".err"));
            if (pid > 0) running[pid] = static_cast<size_t>(&run - runs.data());
        }
        // Nothing runs here when the last starts all failed. Going back to the outer condition
        // ends the loop without a waitpid that has no child to wait for.
        if (running.empty()) continue;
        int waitStatus = 0;
        const pid_t pid = waitpid(-1, &waitStatus, 0);
        if (pid < 0) break;
        const auto found = running.find(pid);
        // waitpid(-1) reaps any child of the process, so a pid that is not in the map is passed
        // over.
        if (found == running.end()) continue;
        runs[found->second].checkStatus = shellStatus(waitStatus);
        running.erase(found);
    }
}

// The text of a contradiction between the run and its known optimum; empty when none.
std::string contradiction(const Run& run) {
    // A negative knownOptimum means that none is known.
    if (run.knownOptimum < 0 || run.line.empty()) return "";
    ResultsLine parsed;
    std::string error;
    // A line that does not parse, or that is marked infeasible, claims no count to compare;
    // checkRuns has already had the checker judge it.
    if (!parseResultsLine(run.line, parsed, error) || parsed.infeasible) return "";
    const std::string known = "the known optimum is " + std::to_string(run.knownOptimum);
    // A proven count must equal the optimum. An unproven pair only has to enclose it: with a known
    // optimum of 12, bounds 11 to 13 pass, while an upper count of 11 or a lower bound of 13 is a
    // contradiction.
    if (parsed.proven && parsed.upper != run.knownOptimum) {
        return "claims " + std::to_string(parsed.upper) + " stations as the minimum; " + known;
    }
    if (!parsed.proven && parsed.upper < run.knownOptimum) {
        return "claims a solution with " + std::to_string(parsed.upper) + " stations; " + known;
    }
    if (!parsed.proven && parsed.lower > run.knownOptimum) {
        return "claims the lower bound " + std::to_string(parsed.lower) + "; " + known;
    }
    return "";
}

const char* outcomeName(RunOutcome outcome) {
    switch (outcome) {
        case NotRun: return "not run";
        case Optimal: return "optimal";
        case TimedOut: return "timeout";
        case Infeasible: return "infeasible";
        case Killed: return "killed";
        case Stopped: return "stopped";
        case Failed: return "failed";
    }
    return "";
}

// Quotes a field only when it holds a comma, a quote or a line end, and doubles the quotes inside:
// a"b,c becomes "a""b,c".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

bool writeCsv(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The settings columns come after the first twelve, so that readers of
    // the older table find every column where it was.
    file << "name,group,instance,c,outcome,stations,lower_bound,seconds,nodes,check,known_optimum,note,"
            "engine,time_limit,threads,memory_mb,engine_args,version\n";
    for (const Run& run : runs) {
        ResultsLine parsed{};
        std::string error;
        const bool hasLine = !run.line.empty() && parseResultsLine(run.line, parsed, error);
        char seconds[32] = "";
        // Stays an empty field for a run without a usable line, so that a missing time is not read
        // as 0 seconds.
        if (hasLine && !parsed.infeasible) std::snprintf(seconds, sizeof seconds, "%.4f", parsed.seconds);
        // A contradiction takes the place of the run's own note. The check column is empty for a
        // run that was not checked, and any nonzero checker status reads as failed.
        file << csvField(run.key) << ',' << csvField(run.group) << ',' << csvField(run.instance) << ',' << run.cycle << ','
             << outcomeName(run.outcome) << ',' << (hasLine ? std::to_string(parsed.upper) : "") << ','
             << (hasLine && !parsed.infeasible ? std::to_string(parsed.lower) : "") << ',' << seconds << ','
             << (hasLine && !parsed.infeasible ? std::to_string(parsed.nodes) : "") << ','
             << (run.checkStatus < 0 ? "" : (run.checkStatus == 0 ? "ok" : "failed")) << ','
             << (run.knownOptimum < 0 ? "" : std::to_string(run.knownOptimum)) << ','
             << csvField(contradiction(run).empty() ? run.note : "WRONG: " + contradiction(run));
        const std::vector<std::string> settings = splitAtTabs(run.settings);
        // Writes every settings column even when the run has fewer fields, so that rows keep the
        // width of the header. The "-" that settingsFields puts for a value that does not apply
        // becomes an empty field.
        for (size_t k = 0; k < static_cast<size_t>(settingsFieldCount); ++k) {
            const std::string field = k < settings.size() && settings[k] != "-" ? settings[k] : "";
            file << ',' << csvField(field);
        }
        file << '\n';
    }
    // Closing flushes the last buffered output, so the test after it also sees a write that fails
    // only then, as well as a failed open.
    file.close();
    return !file.fail();
}

struct GroupTotals {
    std::string name;
    int runs = 0;
    // Indexed by the outcome itself, so Failed has to stay the largest value of RunOutcome.
    int count[Failed + 1] = {};
    int badChecks = 0;
    std::vector<double> seconds;
    int64_t nodes = 0;
};

void addRun(GroupTotals& totals, const Run& run) {
    ++totals.runs;
    ++totals.count[run.outcome];
    if (run.checkStatus > 0) ++totals.badChecks;
    double seconds = 0;
    // Runs without a usable time add nothing, so the median and maximum may cover fewer runs than
    // the runs column states.
    if (secondsOfRun(run, seconds)) totals.seconds.push_back(seconds);
    ResultsLine parsed;
    std::string error;
    if (!run.line.empty() && parseResultsLine(run.line, parsed, error) && !parsed.infeasible) totals.nodes += parsed.nodes;
}

void printTotals(GroupTotals& totals) {
    // Sorts in place, which is why totals is not const; both the median and the largest value rely
    // on this order.
    std::sort(totals.seconds.begin(), totals.seconds.end());
    const size_t size = totals.seconds.size();
    // An even number of times takes the mean of the middle two: 1, 2, 4, 10 gives (2 + 4) / 2 = 3.
    const double median = size == 0 ? 0.0 : (size % 2 ? totals.seconds[size / 2] : (totals.seconds[size / 2 - 1] + totals.seconds[size / 2]) / 2);
    const double largest = size == 0 ? 0.0 : totals.seconds.back();
    // The failed column adds the infeasible runs to the failed ones, so it can exceed the number
    // of FAILED lines that summarize prints.
    std::printf("%-24s %6d %7d %7d %6d %7d %6d %7d %9d %10.4f %10.4f %14lld\n", totals.name.c_str(), totals.runs,
                totals.count[Optimal], totals.count[TimedOut], totals.count[Killed], totals.count[Stopped],
                totals.count[Failed] + totals.count[Infeasible], totals.count[NotRun], totals.badChecks, median, largest,
                static_cast<long long>(totals.nodes));
}

}  // namespace

// Leaves seconds untouched when it returns false, so callers must test the result first.
bool secondsOfRun(const Run& run, double& seconds) {
    if (run.line.empty()) return false;
    ResultsLine parsed;
    std::string error;
    if (!parseResultsLine(run.line, parsed, error) || parsed.infeasible) return false;
    seconds = parsed.seconds;
    return true;
}

int summarize() {
    // Has to come first: the totals, the CSV and the exit status all read the checkStatus set
    // here.
    checkRuns();
    bool sound = true;

    std::vector<GroupTotals> groups;
    // Finds a group by name, while the vector keeps the groups in the order in which the runs
    // first name them. It stores indexes because push_back may move the elements.
    std::map<std::string, size_t> groupIndex;
    GroupTotals all;
    all.name = "all";
    for (const Run& run : runs) {
        const auto found = groupIndex.find(run.group);
        size_t index = 0;
        if (found == groupIndex.end()) {
            index = groups.size();
            groupIndex[run.group] = index;
            groups.push_back(GroupTotals{});
            groups.back().name = run.group;
        } else {
            index = found->second;
        }
        addRun(groups[index], run);
        addRun(all, run);
    }
    std::printf("%-24s %6s %7s %7s %6s %7s %6s %7s %9s %10s %10s %14s\n", "group", "runs", "optimal", "timeout", "killed",
                "stopped", "failed", "not-run", "bad-check", "median-s", "max-s", "nodes");
    for (GroupTotals& totals : groups) printTotals(totals);
    // With a single group this row would only repeat the one above.
    if (groups.size() > 1) printTotals(all);

    int wrong = 0;
    int badChecks = 0;
    int failed = 0;
    for (const Run& run : runs) {
        const std::string problem = contradiction(run);
        if (!problem.empty()) {
            ++wrong;
            std::printf("WRONG OPTIMUM: %s (c = %lld) %s\n", run.key.c_str(), static_cast<long long>(run.cycle), problem.c_str());
            std::fprintf(stderr, "karven-batch: WRONG OPTIMUM: %s (c = %lld) %s\n", run.key.c_str(),
                         static_cast<long long>(run.cycle), problem.c_str());
        }
        if (run.checkStatus > 0) {
            ++badChecks;
            std::printf("CHECK FAILED: %s (c = %lld), see %s/%s\n", run.key.c_str(), static_cast<long long>(run.cycle),
                        run.folder.c_str(), checkReportFile);
        }
        if (run.outcome == Failed) {
            ++failed;
            std::printf("FAILED: %s (c = %lld): %s\n", run.key.c_str(), static_cast<long long>(run.cycle), run.note.c_str());
        }
    }
    if (wrong > 0) std::fprintf(stderr, "karven-batch: %d runs contradict the known optima\n", wrong);
    // A failed CSV does not stop the plot from being tried; either failure alone makes the result
    // 1.
    if (!options.csv.empty() && !writeCsv(options.csv)) {
        std::fprintf(stderr, "karven-batch: cannot write \"%s\"\n", options.csv.c_str());
        sound = false;
    }
    if (!options.plot.empty() && !writePlot(options.plot)) {
        std::fprintf(stderr, "karven-batch: cannot write \"%s\"\n", options.plot.c_str());
        sound = false;
    }
    std::fflush(stdout);
    // Runs that timed out, were killed or were not run do not make the result 1 by their outcome
    // alone.
    return wrong > 0 || badChecks > 0 || failed > 0 || !sound ? 1 : 0;
}
