/*
 * Loads an instance given as vectors into the program's global tables, always after a full reset,
 * so nothing from an earlier test carries over.
 */
#include "testSupport.h"

void resetAll() {
    resetInstance();
    resetBounds();
    resetSearchState();
}

void setUpRawInstance(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    resetAll();
    const int n = static_cast<int>(times.size());
    taskCount = static_cast<uint16_t>(n);
    cycleTime = cycle;
    tsum = 0;
    tmax = 0;
    // With no tasks the loop never runs: tmin stays 65535 and tmax 0.
    tmin = 65535;
    for (int j = 1; j <= n; ++j) {
        const int t = times[j - 1];
        taskTime[j] = t;
        doubledTime[j] = 2 * t;
        tripledTime[j] = 3 * t;
        tsum += t;
        if (t > tmax) tmax = t;
        if (t < tmin) tmin = t;
    }
    tmaxAsRead = tmax;
    // Row 0 acts as a source preceding every task, so arcs keep their 1-based numbers.
    for (int j = 1; j <= n; ++j) RelationMatrix[0][j] = DirectPrecedence;
    for (const auto& [i, j] : arcs) RelationMatrix[i][j] = DirectPrecedence;
    rebuildOpenLists();
}

void setUpInstance(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    setUpRawInstance(cycle, times, arcs);
    preprocessInstance();
    initTaskTables();
}
