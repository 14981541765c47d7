// The block repair of repair.h on several threads that share their best
// line. Each thread sweeps blocks over a line of its own as repairLine
// does, under a seed, block sizes and a first direction of its own, and
// before each block takes over the best line of all threads when that is
// shorter than its own; a thread that saves a station offers its line. So
// the threads do not end in separate local optima of their own: every
// station one thread saves is where all others go on from, each with the
// blocks its own seed draws there.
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
// two turns in a row without a station saved. Thread k draws from a seed
// of options.seed and k; thread 0 takes the block sizes of options, the
// others in turn smaller ones, or larger ones with four times the node
// budget; the odd threads start on the line turned over. A thread turns
// its line over when options.stallPasses of its sweeps in a row saved no
// station. With options.untilDeadline it does so only once the best line
// stands one station above target (where the bound may be the optimum,
// and the search after the repair may settle the gap); before that it
// never turns over and never ends before the deadline, the target or an
// interrupt. On 12 open n = 1000 lines at 15 threads and 60 s that gave
// 516.58 stations on average against 519.08 (neither turning over nor
// giving up at any gap: 517.00; turning over after 4 sweeps instead of
// 50: n=1000_106 535 against 529).
// onShorter, when set, sees each line shorter than all before (in the
// direction isBackward tells), one call at a time. line keeps its
// direction. Returns true when it got shorter.
//
// One thread gives one line for a seed (the deadline apart); on more, which
// thread takes over which line when depends on their timing.
bool repairShared(const Prepared& forward, const Prepared& backward, Line& line, bool isBackward,
                  const RepairOptions& options, int64_t target, int threads,
                  std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
                  const std::function<void(const Line&)>& onShorter = {});

}  // namespace karven
