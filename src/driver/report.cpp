// The end of a run: the summary on the console, an independent check of the
// stored solution against the instance (times after the raise, so a solution
// that passes is valid for the file's times too), and one TAB-separated line
// appended to the results file in the working directory. The line is written
// with a single write on a descriptor opened for appending, so runs started
// side by side in one folder never interleave or lose lines.
#include "driver/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "io/assignmentCheck.h"
#include "io/problemData.h"
#include "io/resultsFile.h"
#include "search/search.h"

bool checkSolution(const uint8_t* solution, int32_t m, int32_t c) {
    const int n = taskCount;
    ProblemData problem;
    problem.times.assign(taskTime + 1, taskTime + n + 1);
    for (int i = 1; i < n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            if (RelationMatrix[i][j] == DirectPrecedence) problem.arcs.emplace_back(i, j);
        }
    }
    const std::vector<int64_t> stations(solution + 1, solution + n + 1);
    // The faults come by kind: assignments by task, then arcs by (i, j),
    // then stations in order; the first is reported. An empty station does
    // not make the solution infeasible.
    for (const AssignmentFault& fault : findAssignmentFaults(problem, c, stations, m)) {
        switch (fault.kind) {
            case OutsideStationsFault:
                std::printf("Task %d is not assigned correctly to station %d !\n", static_cast<int>(fault.task),
                            static_cast<int>(fault.station));
                return false;
            case OrderFault:
                std::printf("Order not correct: (%d,%d)\n", static_cast<int>(fault.task),
                            static_cast<int>(fault.successor));
                return false;
            case StationTimeFault:
                std::printf("Station time %lld of station %d larger than cycle time\n",
                            static_cast<long long>(fault.amount), static_cast<int>(fault.station));
                return false;
            case StationCountFault:  // one station per task by construction
            case EmptyStationFault:
                break;
        }
    }
    return true;
}

void storeGreedySolutionIfNone() {
    const int n = taskCount;
    for (int j = 1; j <= n; ++j) {
        if (Incumbent[j] != 0) return;
    }
    // Open station 1; put the lowest-numbered unassigned task whose direct
    // predecessors are all assigned and that still fits into the open
    // station; open the next station when none fits.
    static uint8_t greedy[tableSize];
    static bool assigned[tableSize];
    for (int j = 0; j <= n + 1; ++j) {
        greedy[j] = 0;
        assigned[j] = false;
    }
    int station = 1;
    int64_t load = 0;
    int left = n;
    while (left > 0) {
        int chosen = 0;
        for (int j = 1; j <= n && chosen == 0; ++j) {
            if (assigned[j] || load + taskTime[j] > cycleTime) continue;
            bool ready = true;
            for (int i = 1; i < j && ready; ++i) {
                if (RelationMatrix[i][j] == DirectPrecedence && !assigned[i]) ready = false;
            }
            if (ready) chosen = j;
        }
        if (chosen == 0) {
            ++station;
            load = 0;
            if (station > stationLimit) return;
            continue;
        }
        assigned[chosen] = true;
        greedy[chosen] = static_cast<uint8_t>(station);
        load += taskTime[chosen];
        --left;
    }
    const int count = n == 0 ? 0 : station;
    if (count > upperBound) return;
    for (int j = 0; j < tableSize; ++j) Incumbent[j] = greedy[j];
    upperBound = count;
}

int writeFinalReport(double endTime) {
    for (int k = checkpointIndex + 1; k <= checkpointCount; ++k) {
        checkpointLB[k] = globalLB;
        checkpointUB[k] = upperBound;
    }
    std::printf("\n\n");
    if (timedOut) {
        std::printf("%s\n", timeOutText);
        std::printf("%s%d\n", bestCountText, upperBound);
    } else {
        std::printf("%s%d\n", minimalCountText, upperBound);
    }
    const double elapsed = (endTime - startTime) * secondsPerDay;
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.4f", elapsed);
    std::printf("%s%s\n", timeText, seconds);
    std::printf("%s%10lld\n", nodesText, static_cast<long long>(nodeCount));

    uint8_t solution[tableSize];
    std::memcpy(solution, Incumbent, sizeof solution);
    const bool valid = checkSolution(solution, upperBound, cycleTime);

    std::string line;
    if (!valid) {
        std::printf("%s\n", infeasibleSolutionText);
        line = failedCheckLineText(problemFileName, cycleTime, upperBound, featureCodes);
    } else {
        SolvedLine solved;
        solved.name = problemFileName;
        solved.cycleTime = cycleTime;
        solved.proven = !(globalLB < upperBound || timedOut);
        solved.lowerBound = globalLB;
        solved.stations = upperBound;
        solved.seconds = secondsField(elapsed);
        solved.nodes = nodeCount;
        for (int k = 1; k <= checkpointCount; ++k) solved.checkpoints.push_back(checkpointField(checkpointLB[k], checkpointUB[k]));
        solved.stationOfTask.assign(Incumbent + 1, Incumbent + taskCount + 1);
        line = solvedLineText(solved);
    }
    std::fflush(stdout);

    const int fd = open(resultsFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "karven1: cannot open results file \"%s\": %s\n", resultsFileName, std::strerror(errno));
        return 1;
    }
    const AppendOutcome appended = appendWholeLine(fd, line);
    if (appended.partialLeft) {
        std::fprintf(stderr, "karven1: cannot remove a partial line from \"%s\": %s\n", resultsFileName,
                     appended.truncateError.c_str());
    }
    const bool closed = close(fd) == 0;
    if (!appended.complete || !closed) {
        std::fprintf(stderr, "karven1: cannot write results file \"%s\": %s\n", resultsFileName,
                     appended.complete ? std::strerror(errno) : appended.error.c_str());
        return 1;
    }
    return 0;
}
