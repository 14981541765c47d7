// Helpers of the karven solver tests: problems from 1-based instances of the
// test generators, and a check of an assignment written apart from the
// library's own (every task in a station 1..K, no arc backwards, no station
// above the cycle time, no empty station). Loads are summed in 128 bits, so
// that a wrapped sum in the solver cannot hide behind a wrapped sum here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "karven/solver.h"

// The arcs (i, j) of 1-based tasks as the library's 0-based arcs.
inline std::vector<karven::Arc> zeroBasedArcs(const std::vector<std::pair<int, int>>& arcs) {
    std::vector<karven::Arc> out;
    out.reserve(arcs.size());
    for (const auto& [i, j] : arcs) out.push_back({i - 1, j - 1});
    return out;
}

// Empty when assignment (station 1..stations of the 0-based tasks) is a
// solution with exactly stations stations, all used; otherwise the first fault.
inline std::string independentFault(const std::vector<int64_t>& times, const std::vector<karven::Arc>& arcs,
                                    int64_t cycle, const std::vector<int64_t>& assignment, int64_t stations) {
    const size_t n = times.size();
    if (assignment.size() != n) {
        return "the assignment has " + std::to_string(assignment.size()) + " entries for " + std::to_string(n) +
               " tasks";
    }
    if (stations < 0 || static_cast<uint64_t>(stations) > n) return "station count " + std::to_string(stations);
    std::vector<__int128> load(static_cast<size_t>(stations) + 1, 0);
    std::vector<bool> used(static_cast<size_t>(stations) + 1, false);
    for (size_t j = 0; j < n; ++j) {
        const int64_t s = assignment[j];
        if (s < 1 || s > stations) return "task " + std::to_string(j + 1) + " at station " + std::to_string(s);
        load[static_cast<size_t>(s)] += times[j];
        used[static_cast<size_t>(s)] = true;
    }
    for (const karven::Arc& arc : arcs) {
        if (assignment[arc.from] > assignment[arc.to]) {
            return "arc " + std::to_string(arc.from + 1) + "," + std::to_string(arc.to + 1) + " runs backwards";
        }
    }
    for (int64_t s = 1; s <= stations; ++s) {
        if (!used[static_cast<size_t>(s)]) return "station " + std::to_string(s) + " is empty";
        if (load[static_cast<size_t>(s)] > cycle) return "station " + std::to_string(s) + " is above the cycle time";
    }
    return "";
}

// The library's check, joined into one text (empty when sound).
inline std::string libraryFaults(const karven::Problem& problem, int64_t cycle, const karven::SolveResult& result) {
    std::string joined;
    for (const std::string& fault : karven::checkSolution(problem, cycle, result.assignment, result.stations)) {
        joined += fault + "\n";
    }
    return joined;
}
