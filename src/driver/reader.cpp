// The problem is read by the shared reader with karven1's limits (at most
// maxTasks tasks, times up to maxTaskTimeValue, so that every sum of the
// tables stays within 32 bits) and then copied into the instance tables.
#include "driver/reader.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "instance/instance.h"
#include "io/problemData.h"
#include "io/problemReader.h"

namespace {

// The raw tables of a problem within karven1's limits: times with their
// multiples and sums, row 0 of the relation matrix, cleared rows 1..n with
// the arcs as direct precedences, zero counters.
void loadTables(const ProblemData& data) {
    const int n = static_cast<int>(data.times.size());
    taskCount = static_cast<uint16_t>(n);
    tsum = 0;
    tmax = 0;
    tmin = 65535;  // an empty instance keeps the conventional 65535
    for (int j = 1; j <= n; ++j) {
        const int32_t time = static_cast<int32_t>(data.times[static_cast<size_t>(j) - 1]);
        taskTime[j] = time;
        doubledTime[j] = 2 * time;
        tripledTime[j] = 3 * time;
        tsum += time;
        if (time > tmax) tmax = time;
        if (j == 1 || time < tmin) tmin = time;
    }
    tmaxAsRead = tmax;
    for (int j = 1; j <= n; ++j) RelationMatrix[0][j] = DirectPrecedence;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) RelationMatrix[i][j] = NoRelation;
    }
    for (const auto& [i, j] : data.arcs) RelationMatrix[i][j] = DirectPrecedence;
    for (int j = 1; j <= n; ++j) {
        openPredCount[j] = 0;
        openSuccCount[j] = 0;
    }
}

}  // namespace

ReadStatus readProblem(const std::string& openName, const std::string& reportName) {
    const ReadOutcome outcome = readProblemData(openName, reportName, ReaderLimits{maxTasks, maxTaskTimeValue}, "karven1");
    switch (outcome.status) {
        case ReadDone:
            loadTables(outcome.data);
            break;
        case ReadStopped:
            std::printf("%s\n", outcome.message.c_str());
            break;
        case ReadFailed:
            std::fprintf(stderr, "%s\n", outcome.message.c_str());
            break;
    }
    return outcome.status;
}
