// The picture karven writes for --svg: the stations of the solution found,
// drawn by the drawing the tools share, with the status line of the summary
// under the header. Without a solution the picture holds the header and the
// status alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "karven/solver.h"

namespace karven {

// summary: the summary as printed; its first line, the status, goes under
// the header. cycleTime: the cycle time of the line (for a type-2 run, the
// one found; 0 when none is known). names: the tasks' names, when the
// input had them.
std::string pictureText(const std::string& instance, int64_t cycleTime, const std::vector<int64_t>& times,
                        const SolveResult& result, const std::string& summary,
                        const std::vector<std::string>& names = {});

}  // namespace karven
