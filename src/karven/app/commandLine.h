// The command line of karven: `karven [options] FILE`, parsed with CLI11.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/limits.h"

namespace karven {

// Bounds of the values the program accepts. Times and cycle times up to
// 10^15 keep every sum of a station and of a problem of up to 9000 tasks of
// the longest time within 64 bits; makeProblem refuses a larger sum with a
// message instead of wrapping.
constexpr int64_t maxCycleTime = largestCycleTime;       // 10^15, shared with the tools
constexpr int64_t maxTaskTime = maxCycleTime;
constexpr double maxTimeLimit = 1e9;                      // seconds
constexpr int64_t maxStationBound = 1000000000000000000;  // 10^18
constexpr int64_t maxMemoryMegabytes = 1000000000;        // 10^9 MB: 1 PB
constexpr int64_t maxSeed = 1000000000000000000;
constexpr int64_t maxThreads = 4096;

struct CommandLine {
    std::string file;                  // the problem file; "-" for standard input
    std::optional<int64_t> cycleTime;  // -c; absent: the tagged file's <cycle time>
    double timeLimit = 0;              // -t; 0: none
    int64_t upperBound = 0;            // --upper-bound; 0: none
    int64_t stations = 0;              // --stations: seek the smallest cycle time of this many; 0: the fewest stations
    bool typeE = false;                // --type-e: the least work content m * c over a range of station counts
    int64_t rangeFirst = 0;            // --stations-range A:B; 0: the default range
    int64_t rangeLast = 0;
    std::string format;                // --format: "csv" or "plain"; empty: by the file name
    int64_t memoryMegabytes = 0;       // --memory; 0: the solver's default (memoryBudget.h)
    uint64_t seed = 1;                 // --seed
    int threads = 0;                   // -j; 0: every core
    bool uLine = false;                // --u-line: balance a U-shaped line
    bool noDefer = false;              // --no-defer (hidden): threads do not put off busy sets
    bool noFinderThread = false;       // --no-finder-thread (hidden): every thread searches depth first
    bool quiet = false;
    bool verbose = false;
    bool printSolution = false;        // --print-solution: the stations and their tasks after the summary
    std::string solutionFile;          // --solution; empty: none; "-": standard output
    std::string jsonFile;              // --json (the same)
    std::string svgFile;               // --svg (the same)
    std::string resultsFile;           // --results
    std::string initialFile;           // --initial: a --solution file or a JSON result to start from
};

enum class ParseOutcome {
    Run,       // options holds what to do
    Finished,  // --help or --version was printed; exit status 0
    Usage,     // one line went to standard error; exit status 2
};

// Parses argv; prints the help or the version on standard output, or one
// line "karven: OPTION: what is wrong" on standard error.
ParseOutcome parseCommandLine(int argc, char** argv, CommandLine& options);

// The version printed by --version and written to the JSON report.
constexpr const char* karvenVersion = "0.1.0";

// printable(), the text of a name in a one-line message, is declared in input.h.

}  // namespace karven
