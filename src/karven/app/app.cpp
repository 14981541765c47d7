// The karven program: parse the command line, read the problem with the
// shared reader, solve, check the solution independently of the solver,
// then print the summary and write the files asked for.
//
// Standard output carries the summary only; the log lines, the statistics
// of -v and every message go to standard error.
#include "karven/app/app.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/assignmentCheck.h"
#include "io/uLineCheck.h"
#include "io/problemData.h"
#include "io/problemReader.h"
#include "karven/app/commandLine.h"
#include "karven/app/input.h"
#include "karven/app/outputFile.h"
#include "karven/app/picture.h"
#include "karven/app/report.h"
#include "karven/app/warmStart.h"
#include "io/solutionFile.h"
#include "karven/solver.h"
#include "karven/typee.h"

namespace karven {

namespace {

// The interrupt of the solve, set by SIGINT or SIGTERM. The handler is
// installed with SA_RESETHAND, so a second Ctrl-C ends the program at once.
std::atomic<bool> interrupted{false};
// The signal number, kept for the exit status. It is 0 until a signal arrives.
volatile std::sig_atomic_t interruptSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

// Does only what a signal handler may do: two lock-free stores. The number is stored before the
// flag, so that code finding the flag set also finds the signal.
void onInterrupt(int signal) {
    interruptSignal = signal;
    interrupted.store(true);
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The reset applies to each signal by itself: after a first SIGINT, a SIGTERM still reaches
    // the handler.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The share of pairs (i, j), i < j, of which i precedes j, directly or not;
// negative above the size at which the closure is not worth its memory.
constexpr size_t orderStrengthTaskLimit = 10000;
// Builds the transitive closure as one bit row per task and counts its bits. With three tasks and
// the arcs 1 -> 2 and 2 -> 3, row 2 holds {3} and row 1 holds {2, 3}: 3 of 3 pairs, strength 1.
double orderStrength(const ProblemData& data) {
    const size_t n = data.times.size();
    if (n > orderStrengthTaskLimit) return -1;
    // With fewer than two tasks there are no pairs, and the division at the end would be by zero.
    if (n < 2) return 0;
    // Rounded up to whole 64-bit words: 64 tasks take one word per row, 65 take two. At the limit
    // of 10000 tasks that is 157 words a row, about 12.6 MB in all.
    const size_t words = (n + 63) / 64;
    std::vector<std::vector<size_t>> successors(n);
    for (const auto& [i, j] : data.arcs) successors[static_cast<size_t>(i - 1)].push_back(static_cast<size_t>(j - 1));
    // Arcs run from lower to higher numbers, so rows are complete when taken from the end.
    std::vector<uint64_t> reach(n * words, 0);
    uint64_t pairs = 0;
    // Counts down to 0 with an unsigned index: the test looks at i before the decrement, so the
    // loop ends without wrapping.
    for (size_t i = n; i-- > 0;) {
        uint64_t* row = reach.data() + i * words;
        for (const size_t j : successors[i]) {
            const uint64_t* other = reach.data() + j * words;
            // The row of j already holds everything behind j, so one pass over the direct
            // successors is enough. An arc given twice changes nothing, as the bits are only or-ed
            // in.
            for (size_t w = 0; w < words; ++w) row[w] |= other[w];
            row[j / 64] |= uint64_t{1} << (j % 64);
        }
        for (size_t w = 0; w < words; ++w) pairs += static_cast<uint64_t>(std::popcount(row[w]));
    }
    return static_cast<double>(pairs) / (static_cast<double>(n) * static_cast<double>(n - 1) / 2);
}

// With stations > 0 the station count is given instead of the cycle time.
void printStatistics(const std::string& name, const ProblemData& data, int64_t cycleTime, const Problem& problem,
                     int64_t stations = 0) {
    const int32_t n = taskCount(problem);
    // Stays 0 for a problem without tasks; otherwise the first time replaces it whatever its size.
    int64_t tmin = 0;
    for (size_t j = 0; j < data.times.size(); ++j) {
        if (j == 0 || data.times[j] < tmin) tmin = data.times[j];
    }
    const double strength = orderStrength(data);
    // The dash remains when orderStrength answers with a negative value because there are too many
    // tasks.
    char shown[32] = "-";
    if (strength >= 0) std::snprintf(shown, sizeof shown, "%.3f", strength);
    std::fprintf(stderr, "instance %s  n %d  %s %lld  tsum %lld  tmax %lld  tmin %lld  order strength %s\n",
                 printable(name).c_str(), static_cast<int>(n), stations > 0 ? "stations" : "c",
                 static_cast<long long>(stations > 0 ? stations : cycleTime),
                 static_cast<long long>(totalTime(problem)), static_cast<long long>(longestTime(problem)),
                 static_cast<long long>(tmin), shown);
}

// A file the run writes, opened before the solve.
struct Output {
    // Path and file are references, so the options and the OutputFile objects must outlive the
    // table; run holds them until it returns.
    const std::string& path;
    OutputFile& file;
    OutputFile::Mode mode;
    const char* option;
};

// The type-E run after the problem was read: the scan over the station
// counts, the best line checked as the type-2 run checks its line, the
// summary and the files (no results line: refused on the command line).
int runTypeE(const CommandLine& options, const ProblemData& data, const Problem& problem, SolveOptions solveOptions,
             const Output (&outputs)[4]) {
    auto [first, last] = defaultStationRange(problem);
    // A first count of 0 means that no range was given. The default range then stands, and the
    // solver is told so by this flag.
    const bool scanToUseful = options.rangeFirst == 0;
    if (!scanToUseful) {
        first = options.rangeFirst;
        last = options.rangeLast;
    }
    // Stays empty when quiet, so no progress lines are printed.
    std::function<void(const StationCountResult&)> onCount;
    if (!options.quiet) {
        onCount = [](const StationCountResult& count) {
            // A count without a cycle time, 0 or below, is shown as a dash.
            std::fprintf(stderr, "  m %lld  c %s  %s  %.3fs\n", static_cast<long long>(count.stations),
                         count.cycleTime > 0 ? std::to_string(count.cycleTime).c_str() : "-",
                         stationCountStatusName(count.status), count.seconds);
        };
    }
    const TypeEResult result = solveTypeE(problem, first, last, scanToUseful, solveOptions, onCount);
    if (!result.error.empty()) {
        std::fprintf(stderr, "karven: %s\n", result.error.c_str());
        return 2;
    }
    // Brings the best line into the form of an ordinary result, so that the same check and the
    // same solution and picture writers serve both kinds of run.
    const SolveResult line = bestLineOf(result);
    std::vector<std::string> faults;
    // A negative best means that no count gave a line. There is then nothing to check, faults
    // stays empty, and the run goes on to write the report.
    if (result.best >= 0) faults = checkAssignment(data, result.cycleTime, line.assignment, line.stations);
    const std::string summary = typeESummaryText(result);
    std::fputs(summary.c_str(), stdout);
    // Pushes the summary out before messages about faults or files go to standard error, so the
    // two keep their order when both reach the same terminal.
    std::fflush(stdout);
    int status = 0;
    std::string error;
    // A failed write sets the status and goes on, so that one full disk does not keep the other
    // files from being tried. Options not given have no open file and are passed over.
    const auto write = [&](const Output& output, const std::string& text) {
        if (!output.file.isOpen()) return;
        if (!output.file.write(text, error)) {
            std::fprintf(stderr, "karven: %s: cannot write \"%s\": %s\n", output.option,
                         printable(output.path).c_str(), error.c_str());
            status = 1;
        }
    };
    if (!faults.empty()) {
        for (const std::string& fault : faults) std::fprintf(stderr, "karven: %s\n", fault.c_str());
        std::fprintf(stderr, "karven: Solution infeasible!\n");
        // Each open file gets an empty text, so a line that failed the check is not left in any of
        // them.
        for (const Output& output : outputs) write(output, "");
        return 1;
    }
    // The entries are taken by position: 0 is the solution, 1 the JSON report and 2 the picture,
    // in the order in which run lists them.
    write(outputs[0], solutionText(data.times, line, data.names));
    if (outputs[1].file.isOpen()) {
        RunDescription description{options.file, taskCount(problem), result.cycleTime, solveOptions.memoryBytes,
                                   options, data.names};
        write(outputs[1], typeEJsonText(description, result));
    }
    if (outputs[2].file.isOpen()) {
        // The caption is the first line of the summary. If it had no line end, find would give
        // npos and substr would take the whole text.
        write(outputs[2], pictureText(reportNameOf(options.file), result.cycleTime, data.times, line,
                                      summary.substr(0, summary.find('\n')) + ", work content " +
                                          std::to_string(result.workContent),
                                      data.names));
    }
    // A file that could not be written counts for more than an interrupt, so status 1 wins over
    // the signal's.
    if (status != 0) return status;
    // Follows the shell convention of 128 plus the signal: 130 after SIGINT (2), 143 after SIGTERM
    // (15).
    return interrupted.load() ? 128 + static_cast<int>(interruptSignal) : 0;
}

// Everything the run does after the command line: returns the exit status.
int run(const CommandLine& options) {
    const std::string reportName = reportNameOf(options.file);
    // The reading steps choose their own exit status; this prints the message and hands that
    // status on.
    const auto failed = [](const InputFault& fault) {
        std::fprintf(stderr, "karven: %s\n", fault.message.c_str());
        return fault.exitStatus;
    };

    ProblemData data;
    // Reading has a deadline of its own, counted from here. The solver later gets the full time
    // limit again, so a run can take longer than the limit in all. A limit of 0 or less gives the
    // far end of the clock, that is, no deadline.
    const auto readDeadline = options.timeLimit > 0
                                  ? std::chrono::steady_clock::now() +
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(options.timeLimit))
                                  : std::chrono::steady_clock::time_point::max();
    if (const InputFault fault =
            readInput(options.file, data, isTaskTable(options.file, options.format), readDeadline)) {
        return failed(fault);
    }
    // Stays 0 where no single cycle time is known yet: in a type-E run, and with a given station
    // count unless -c names a value. Otherwise inputCycleTime settles it from the file and the
    // option.
    int64_t cycleTime = 0;
    if (options.typeE) {
        cycleTime = 0;  // each count has its own
    } else if (options.stations > 0) {
        cycleTime = options.cycleTime.value_or(0);  // sought: the file's is not used, -c C is decided first
    } else if (const InputFault fault = inputCycleTime(options.file, data, options.cycleTime, "-c C", cycleTime)) {
        return failed(fault);
    }
    std::shared_ptr<const Problem> problem;
    if (const InputFault fault = inputProblem(options.file, data, problem)) return failed(fault);
    std::string error;

    OutputFile solutionFile, jsonFile, svgFile, resultsFile;
    // runTypeE picks entries by index, so this order must not change without changing it there
    // too.
    const Output outputs[] = {
        {options.solutionFile, solutionFile, OutputFile::Replace, "--solution"},
        {options.jsonFile, jsonFile, OutputFile::Replace, "--json"},
        {options.svgFile, svgFile, OutputFile::Replace, "--svg"},
        {options.resultsFile, resultsFile, OutputFile::Append, "--results"},
    };
    // Opened before the solve, so that a mistyped path ends the run at once with status 2 and not
    // after hours of solving.
    for (const auto& output : outputs) {
        if (output.path.empty()) continue;
        if (!output.file.open(output.path, output.mode, error)) {
            std::fprintf(stderr, "karven: %s: cannot open \"%s\": %s\n", output.option,
                         printable(output.path).c_str(), error.c_str());
            return 2;
        }
    }

    // The solution to start from, checked by the shared check before anything is solved.
    SolutionRead initial;
    if (!options.initialFile.empty()) {
        const std::string shown = printable(options.initialFile);
        std::ifstream in(options.initialFile, std::ios::binary);
        std::ostringstream text;
        // Inserting an empty file sets the failbit of text, not of in, so an empty file passes the
        // test below and is judged by readSolutionText.
        if (in) text << in.rdbuf();
        if (!in || in.bad()) {
            std::fprintf(stderr, "karven: --initial: cannot read \"%s\"\n", shown.c_str());
            return 1;
        }
        initial = readSolutionText(text.str(), taskCount(*problem));
        // A count below 1 has to be refused here, because further down initial.stations > 0 is
        // what selects the start from a given solution; the file would otherwise be ignored
        // without a word. With no tasks, 0 stations are fine.
        if (initial.error.empty() && taskCount(*problem) > 0 && initial.stations < 1) initial.error = "no station";
        if (!initial.error.empty()) {
            std::fprintf(stderr, "karven: --initial: %s: %s\n", shown.c_str(), initial.error.c_str());
            return 1;
        }
        // Checked against the data as read, and every fault is printed before the run ends with
        // status 1.
        const std::vector<std::string> faults = checkAssignment(data, cycleTime, initial.stationOfTask, initial.stations);
        for (const std::string& fault : faults) {
            std::fprintf(stderr, "karven: --initial: %s does not fit c = %lld: %s\n", shown.c_str(),
                         static_cast<long long>(cycleTime), fault.c_str());
        }
        if (!faults.empty()) return 1;
        // An upper bound of 0 means none was given. A start with 12 stations under a bound of 10
        // contradicts the options, hence status 2, not the 1 of a bad file.
        if (options.upperBound > 0 && options.upperBound < initial.stations) {
            std::fprintf(stderr, "karven: --initial: %s has %lld stations, more than --upper-bound %lld\n",
                         shown.c_str(), static_cast<long long>(initial.stations),
                         static_cast<long long>(options.upperBound));
            return 2;
        }
    }

    if (options.verbose) printStatistics(reportName, data, cycleTime, *problem, options.stations);

    SolveOptions solveOptions;
    solveOptions.cycleTime = cycleTime;
    solveOptions.timeLimit = options.timeLimit;
    solveOptions.upperBound = options.upperBound;
    // without --memory, the solver takes its default from the memory available to the process
    solveOptions.memoryBytes = options.memoryMegabytes > 0 ? static_cast<uint64_t>(options.memoryMegabytes) << 20 : 0;
    solveOptions.seed = options.seed;
    solveOptions.uLine = options.uLine;
    solveOptions.deferBusy = !options.noDefer;
    solveOptions.parallelFinder = !options.noFinderThread;
    // hardware_concurrency may return 0 when the number is unknown; max makes that one thread.
    solveOptions.threads = options.threads > 0 ? options.threads
                                               : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The solver gets a pointer to the flag, which has static lifetime and so outlives any thread
    // that reads it.
    solveOptions.interrupt = &interrupted;
    if (!options.quiet) {
        solveOptions.onBound = [](const BoundEvent& event) { std::fputs(logLine(event).c_str(), stderr); };
    }
    // Comes before both ways of solving. From here on a first SIGINT or SIGTERM only sets the
    // flag, so that the bounds found so far can still be reported and written.
    installInterruptHandler();
    if (options.typeE) return runTypeE(options, data, *problem, solveOptions, outputs);
    // A given station count goes first: an initial solution is used only when the cycle time is
    // fixed and the count is sought.
    const SolveResult result =
        options.stations > 0 ? solveStations(*problem, options.stations, solveOptions)
        : initial.stations > 0
            ? solveFromInitial(*problem, solveOptions, initial.stationOfTask, initial.stations)
            : solve(*problem, solveOptions);
    // An error of the solver ends the run before anything is printed to standard output.
    if (!result.error.empty()) {
        std::fprintf(stderr, "karven: %s\n", result.error.c_str());
        return 2;
    }
    // Must stand before the check: the cycle time was the unknown of this run, and the line would
    // otherwise be measured against the value of -c or 0.
    if (options.stations > 0) cycleTime = result.cycleTime;  // what the line, the check and the files use
    // Read once, so that the message, the JSON report and the exit status agree even if a signal
    // arrives while the files are written.
    const bool stoppedBySignal = interrupted.load();
    if (stoppedBySignal && !options.quiet) {
        std::fprintf(stderr, "karven: interrupted; the best bounds found are reported\n");
    }
    if (options.verbose) {
        if (!result.rootBoundSource.empty()) {
            std::fprintf(stderr, "root bound  %lld by %s", static_cast<long long>(result.rootLowerBound),
                         result.rootBoundSource.c_str());
            // A negative value means that there is no LP value to show.
            if (result.lpValue >= 0) std::fprintf(stderr, "  LP value %.4f", result.lpValue);
            std::fputc('\n', stderr);
        }
        std::fprintf(stderr, "time shares  heuristic %.3fs  root bounds %.3fs  search %.3fs\n",
                     result.heuristicSeconds, result.rootBoundSeconds, result.searchSeconds);
        if (!result.memorySource.empty()) {
            // The shift turns bytes into whole megabytes, rounded down.
            std::fprintf(stderr, "memory budget  %llu MB from %s\n",
                         static_cast<unsigned long long>(result.memoryBytes >> 20), result.memorySource.c_str());
        }
    }

    // The solution is checked against the problem as the file gives it, by
    // the check the tools share, not by the solver's own.
    std::vector<std::string> faults;
    // Only these two statuses promise a line. An assignment that comes with any other status is
    // itself reported as a fault below.
    const bool solved = result.status == Status::Optimal || result.status == Status::Feasible;
    if (solved) {
        faults = options.uLine ? checkULineAssignment(data, cycleTime, result.assignment, result.exitLeg, result.stations)
                               : checkAssignment(data, cycleTime, result.assignment, result.stations);
    } else if (!result.assignment.empty()) {
        faults.push_back("a solution is given with the status " + std::string(statusName(result.status)));
    }

    // Printed even when the check found faults; the stations are listed only for a line that
    // passed.
    std::fputs((options.stations > 0 ? stationsSummaryText(result) : summaryText(result)).c_str(), stdout);
    if (options.printSolution && faults.empty()) std::fputs(stationsText(data.times, result).c_str(), stdout);
    std::fflush(stdout);

    int status = 0;
    // Shares error with the opening of the files above. As in the type-E run, a failed write is
    // reported, sets status 1 and lets the remaining files be tried.
    const auto write = [&](OutputFile& file, const std::string& text, const char* option, const std::string& path) {
        if (!file.isOpen()) return;
        if (!file.write(text, error)) {
            std::fprintf(stderr, "karven: %s: cannot write \"%s\": %s\n", option, printable(path).c_str(),
                         error.c_str());
            status = 1;
        }
    };
    if (!faults.empty()) {
        for (const std::string& fault : faults) std::fprintf(stderr, "karven: %s\n", fault.c_str());
        std::fprintf(stderr, "karven: Solution infeasible!\n");
        // Neither the solution nor the report of a solution that is wrong.
        write(solutionFile, "", "--solution", options.solutionFile);
        write(jsonFile, "", "--json", options.jsonFile);
        write(svgFile, "", "--svg", options.svgFile);
        // Unlike the other files, the results file gets a line here, one that records the failed
        // check, since it collects many runs and is opened for appending.
        write(resultsFile, failedCheckLine(options.file, cycleTime, result.stations), "--results",
              options.resultsFile);
        return 1;
    }

    write(solutionFile, solutionText(data.times, result, data.names), "--solution", options.solutionFile);
    if (jsonFile.isOpen()) {
        // The memory reported is what the solver says it worked with; the requested amount stands
        // in only when the result gives 0.
        RunDescription description{options.file, taskCount(*problem), cycleTime,
                                   result.memoryBytes > 0 ? result.memoryBytes : solveOptions.memoryBytes, options,
                                   data.names, stoppedBySignal};
        write(jsonFile, jsonText(description, result), "--json", options.jsonFile);
    }
    if (svgFile.isOpen()) {
        // The caption has to match the kind of run, just as the printed summary does.
        const std::string summary = options.stations > 0 ? stationsSummaryText(result) : summaryText(result);
        write(svgFile, pictureText(reportName, cycleTime, data.times, result, summary, data.names), "--svg", options.svgFile);
    }
    // Only a solution makes a results line; a run without one leaves the file as it was.
    if (solved) write(resultsFile, resultsLine(options.file, cycleTime, result), "--results", options.resultsFile);
    // As in runTypeE, a failed write takes precedence over the status of an interrupt.
    if (status != 0) return status;
    return stoppedBySignal ? 128 + static_cast<int>(interruptSignal) : 0;
}

}  // namespace

// The returned status is not final: main passes it to closeStandardOutput, which can still turn it
// into 1.
int runApp(int argc, char** argv) {
    try {
        CommandLine options;
        switch (parseCommandLine(argc, argv, options)) {
            case ParseOutcome::Finished: return 0;
            case ParseOutcome::Usage: return 2;
            case ParseOutcome::Run: break;
        }
        // Kept inside the try block so that running out of memory while reading, solving or
        // reporting ends with a message and status 1. Other exceptions are not caught here.
        return run(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "karven: out of memory\n");
        return 1;
    }
}

}  // namespace karven
