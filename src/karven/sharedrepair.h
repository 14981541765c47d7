// The block repair of repair.h on several threads over one shared line.
// Each thread sweeps blocks of consecutive stations along the line as the
// single repair does, with a seed, a direction and block sizes of its own;
// before a block is re-solved it is claimed, so that no two threads hold
// overlapping stations, and its new stations go straight into the shared
// line. So a station saved by one thread is at once in the line every
// other thread works on, and the idle time that one thread hands on is
// found by whichever thread sweeps there next.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "karven/heuristic.h"
#include "karven/prepared.h"
#include "karven/repair.h"

namespace karven {

// Repairs line (of the direction isBackward tells; forward and backward
// prepared on the same problem) on threads threads at once until target
// is reached, the deadline passes, an interrupt, or every thread has ended
// two turns in a row without a station saved by any. Thread k sweeps with
// a seed drawn from options.seed and k, the even threads from the front of
// the line and the odd ones from its end, each turning its direction when
// options.stallPasses of its sweeps in a row saw no station saved; some
// threads draw smaller or larger blocks than options give, and larger node
// budgets where the threads are many for the length of the line. onShorter,
// when set, sees each shorter line (in the direction isBackward tells),
// one call at a time. line keeps its direction. Returns true when the line
// got shorter.
//
// One thread gives one line for a seed (the deadline apart); on more the
// blocks interleave as the threads' timing has them.
bool repairShared(const Prepared& forward, const Prepared& backward, Line& line, bool isBackward,
                  const RepairOptions& options, int64_t target, int threads,
                  std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
                  const std::function<void(const Line&)>& onShorter = {});

}  // namespace karven
