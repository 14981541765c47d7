// Preprocessing, run once before the statistics are printed. A task whose
// time plus the smallest time exceeds c can never share a station, so its
// time is raised to c (this strengthens every capacity bound and changes no
// solution). The transitive closure is built in one pass over the upper
// triangle: rows in increasing order and, within a row, columns in increasing
// order, each precedence propagating the successor's row beyond it, so every
// cell is final when it is visited. The same pass counts the non-redundant
// direct arcs and sums the weights.
#include "instance/instance.h"

void preprocessInstance() {
    const int n = taskCount;
    // The raised times are summed in 32 bits. A cycle time far below zero
    // (where the run stops as infeasible right after the statistics) could
    // overflow that sum, so the raise never goes below minus the largest
    // accepted task time; any cycle time from there up raises as written.
    const int32_t c = cycleTime < -maxTaskTimeValue ? -maxTaskTimeValue : cycleTime;
    for (int j = 1; j <= n; ++j) {
        if (taskTime[j] + tmin > c) {
            tsum += c - taskTime[j];
            taskTime[j] = c;
            doubledTime[j] = 2 * c;
            tripledTime[j] = 3 * c;
            tmax = c;
        }
        succWeight[j] = taskTime[j];
        predWeight[j] = taskTime[j];
    }

    long pairs = 0;
    for (int i = 1; i < n; ++i) {
        uint8_t* row = RelationMatrix[i];
        for (int j = i + 1; j <= n; ++j) {
            const uint8_t code = row[j];
            if (code != DirectPrecedence && code != IndirectPrecedence) continue;
            ++pairs;
            if (code == DirectPrecedence) {
                ++openPredCount[j];
                ++openSuccCount[i];
            }
            succWeight[i] += taskTime[j];
            predWeight[j] += taskTime[i];
            const uint8_t* next = RelationMatrix[j];
            for (int k = j + 1; k <= n; ++k) {
                if (next[k] == DirectPrecedence || next[k] == IndirectPrecedence) row[k] = IndirectPrecedence;
            }
        }
    }

    buildPrecedenceLists();

    // Fewer than two tasks have no pairs; their order strength is 0.
    if (n < 2) {
        orderStrength = 0.0;
    } else {
        orderStrength = 2.0 * static_cast<double>(pairs) / static_cast<double>(n - 1) / static_cast<double>(n);
    }
}

void initTaskTables() {
    const int n = taskCount;
    for (int j = 0; j <= n + 1; ++j) stationOf[j] = 0;
    taskTime[0] = 0;
    taskTime[n + 1] = 0;
    succWeight[0] = tsum;
    predWeight[n + 1] = tsum;
    const double inverse = 1.0 / static_cast<double>(cycleTime);
    for (int j = 1; j <= n; ++j) {
        availableFwd[j] = openPredCount[j] == 0 ? 1 : 0;
        availableBwd[j] = openSuccCount[j] == 0 ? 1 : 0;
        relTime[j] = static_cast<double>(taskTime[j]) * inverse;
    }
    relTime[0] = 0.0;
    relTime[n + 1] = 0.0;
    rebuildOpenLists();
}
