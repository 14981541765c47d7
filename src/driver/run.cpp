// The run driver: it takes the arguments (or prompts for them), reads and
// preprocesses the problem, prints the statistics and the starting bounds,
// runs the bidirectional branch and bound, and hands over to the final
// report. Every stop before the search ends the run at once and leaves the
// results file untouched.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bounds/bounds.h"
#include "common/constants.h"
#include "common/helpers.h"
#include "driver/reader.h"
#include "driver/report.h"
#include "driver/run.h"
#include "instance/instance.h"
#include "io/numbers.h"
#include "search/search.h"

namespace {

// The answer to the file-name prompt: the next line of standard input.
std::string promptFileName() {
    std::printf("%s", fileNamePrompt);
    std::fflush(stdout);
    std::string line;
    for (;;) {
        const int ch = std::getchar();
        if (ch == EOF || ch == '\n') break;
        line.push_back(static_cast<char>(ch));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The answer to the cycle-time prompt: the next integer on standard input,
// the rest of its line discarded; 0 at the end of the input. False after an
// error report for a malformed integer.
bool promptCycleTime(int32_t& cycle) {
    std::printf("%s", cycleTimePrompt);
    std::fflush(stdout);
    int ch = std::getchar();
    while (ch != EOF && static_cast<unsigned char>(ch) <= ' ') ch = std::getchar();
    if (ch == EOF) {
        cycle = 0;
        return true;
    }
    std::string token;
    while (ch != EOF && static_cast<unsigned char>(ch) > ' ') {
        token.push_back(static_cast<char>(ch));
        ch = std::getchar();
    }
    while (ch != EOF && ch != '\n') ch = std::getchar();
    int64_t value = 0;
    if (!parseWholeInteger(token, value)) {
        std::fprintf(stderr, "karven1: Cycle Time: invalid integer \"%s\"\n", token.c_str());
        return false;
    }
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    cycle = static_cast<int32_t>(value);
    return true;
}

// A = int(2 tsum/(c+1) + 1.00000000001), B = int(tsum/(c+1-tmax) + 1.00000000001):
// a quotient that is a whole number k gives k + 1.
int32_t upperBoundFormula() {
    const double a = static_cast<double>(2 * static_cast<int64_t>(tsum)) / static_cast<double>(static_cast<int64_t>(cycleTime) + 1) +
                     upperBoundConstant;
    const double b = static_cast<double>(tsum) / static_cast<double>(static_cast<int64_t>(cycleTime) + 1 - tmax) +
                     upperBoundConstant;
    const auto clamp = [](double x) { return x >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(x); };
    return minInt(clamp(a), clamp(b));
}

void printStatistics() {
    std::printf("%s\n", titleText);
    std::printf("==============================================================\n");
    std::printf("\n\n");
    std::printf("Problem:    %s\n", problemFileName);
    std::printf("Cycle time: %d\n", cycleTime);
    std::printf("# tasks:    %d        OrderStrength: %5.2f\n", taskCount, orderStrength);
    std::printf("tsum:       %d        tmax: %d        tmin: %d\n", tsum, tmax, tmin);
}

}  // namespace

int runDriver(int argc, char** argv) {
    // The name is kept to its first 80 characters for printing and the
    // results file, but the file is opened by the whole name given, so that a
    // long path never opens another file.
    std::string openName = argc > 1 ? std::string(argv[1]) : promptFileName();
    std::strncpy(problemFileName, openName.c_str(), maxFileNameLength);
    problemFileName[maxFileNameLength] = '\0';

    if (argc > 2) {
        cycleTime = integerArgument(argv[2]);
    } else if (!promptCycleTime(cycleTime)) {
        return 1;
    }
    double limit = argc > 3 ? realArgument(argv[3]) : noTimeLimit;
    if (limit == 0.0) limit = noTimeLimit;

    const ReadStatus status = readProblem(openName, openName.empty() ? "standard input" : openName);
    if (status == ReadStopped) return 0;
    if (status == ReadFailed) return 1;

    startTime = timeOfDay();
    deadline = startTime + limit / secondsPerDay;
    timedOut = false;

    preprocessInstance();
    printStatistics();
    // A cycle time below 1 admits no station at all (and would divide by zero below).
    if (cycleTime < tmaxAsRead || cycleTime < 1) {
        std::printf("%s\n", infeasibleCycleText);
        return 0;
    }

    // The root record lives for the whole run, like the other tables.
    static SearchNode rootNode;
    rootNode = SearchNode{};
    SearchNode* root = &rootNode;
    initTaskTables();
    sortTasksByTime();
    root->lowerBound = rootBound(*root);
    root->lowerBound = initStationWindows(*root);
    globalLB = root->lowerBound;
    deriveForwardDominance();
    deriveBackwardDominance();
    buildPriorityList(true);
    buildPriorityList(false);

    if (argc > 4) {
        // A starting bound below the capacity bound would leave the root's
        // first window empty and end the search with an unproven claim, so
        // the capacity bound is its floor.
        const int64_t capacity = (static_cast<int64_t>(tsum) + cycleTime - 1) / cycleTime;
        int64_t start = integerArgument(argv[4]);
        if (start < capacity) start = capacity;
        root->lowerBound = static_cast<int32_t>(start);
        root->lowerBound = updateStationWindows(*root);
    }
    std::printf("LB0: %4d\n", root->lowerBound);

    upperBound = argc > 5 ? integerArgument(argv[5]) : upperBoundFormula();
    if (taskCount < upperBound) {
        for (int j = 1; j <= taskCount; ++j) Incumbent[j] = static_cast<uint8_t>(j);
        upperBound = taskCount;
    }
    std::printf("UB: %5d\n", upperBound);
    if (root->lowerBound == upperBound) ++upperBound;
    if (upperBound > stationLimit) {
        std::printf("%s\n", tooManyStationsText);
        std::printf("%s\n", smallerUpperBoundText);
        return 0;
    }
    maxStations = static_cast<uint8_t>(upperBound);

    createVisitedRoot(static_cast<uint8_t>(upperBound));
    initCheckpoints();

    if (chooseDirection(*root, 0)) {
        enumerateForward(*root);
    } else {
        enumerateBackward(*root);
    }

    const double endTime = timeOfDay();
    freeVisited(visitedRoot);
    storeGreedySolutionIfNone();
    return writeFinalReport(endTime);
}
