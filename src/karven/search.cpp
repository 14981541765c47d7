#include "karven/search.h"

#include <algorithm>

#include "karven/binpacking.h"
#include "karven/nodebounds.h"
#include "karven/convexlp.h"

namespace karven {

namespace {
constexpr int64_t stoppedValue = INT64_MAX / 4;  // returned up the recursion once stopped
constexpr uint64_t clockPeriod = 1023;           // nodes between two readings of the clock
constexpr int64_t deferredValue = INT64_MAX / 8; // the set was busy: put off by the caller
constexpr int32_t probeDepth = 2;                 // refutedShare looks at the sets so many stations below the root
}  // namespace

Search::Search(const Prepared& prepared, Memo& memo, const SearchLimits& limits)
    : p_(prepared), memo_(memo), reader_(memo.reader()), limits_(limits), nodeScratch_(prepared) {
    remaining_.assign(p_.words, 0);
    openPred_.assign(p_.n, 0);
    inLoad_.assign(p_.n, 0);
    station_.assign(p_.n, 0);
    timesScratch_.reserve(p_.n);
}

void Search::setPacking(PackingMemo* memo) {
    // a memory of another capacity would not hold bounds of these stations
    packer_ = memo != nullptr && memo->capacity() == p_.c ? std::make_unique<PackingSolver>(*memo) : nullptr;
    if (packer_) packer_->setStop(limits_.deadline, limits_.interrupt, limits_.cancel);
}

void Search::adoptLpWeights(const LpWeights* lp) {
    lpWeight_ = lp != nullptr && !lp->empty() && static_cast<int32_t>(lp->weight.size()) == p_.n ? lp->weight.data()
                                                                                               : nullptr;
    lpDivisor_ = lpWeight_ != nullptr ? lp->divisor : 0;
    lpSum_ = 0;
    for (int32_t j = 0; lpWeight_ != nullptr && j < p_.n; ++j) {
        if (inRemaining(j)) lpSum_ += lpWeight_[j];
    }
}

bool Search::checkStop() {
    // The bound of the weights holds at every node, so they may come in
    // the middle of a try: the sum is that of the tasks remaining now, and
    // take and putBack keep it so.
    if (lpWeight_ == nullptr && limits_.lpReady != nullptr && limits_.lpReady->load(std::memory_order_acquire)) {
        adoptLpWeights(limits_.lpPending);
    }
    if (limits_.ended()) {
        stopped_ = true;
    } else if (nodes_ - runStartNodes_ >= limits_.nodeBudget) {
        stopped_ = true;
        budgetHit_ = true;
    }
    return stopped_;
}

void Search::reset(int64_t m) {
    std::fill(remaining_.begin(), remaining_.end(), 0);
    hash_ = 0;
    halfUnits_ = 0;
    thirdUnits_ = 0;
    for (int32_t j = 0; j < p_.n; ++j) {
        remaining_[j >> 6] |= uint64_t{1} << (j & 63);
        openPred_[j] = p_.predStart[j + 1] - p_.predStart[j];
        inLoad_[j] = 0;
        station_[j] = 0;
        hash_ ^= p_.zobrist[j];
        halfUnits_ += p_.halfUnits[j];
        thirdUnits_ += p_.thirdUnits[j];
    }
    remainingTime_ = p_.tsum;
    remainingCount_ = p_.n;
    adoptLpWeights(limits_.lpWeights);
    if (static_cast<int64_t>(levels_.size()) < std::min<int64_t>(m, p_.n) + 2) {
        levels_.resize(static_cast<size_t>(std::min<int64_t>(m, p_.n) + 2));
    }
    found_ = false;
    stopped_ = false;
    budgetHit_ = false;
    runStartNodes_ = nodes_;
}

int64_t Search::run(int64_t m) {
    reset(m);
    if (checkStop()) return 0;
    const int64_t result = explore(m, 0, false);
    if (found_) return foundCount_;
    if (stopped_) return 0;
    return result;
}

int64_t Search::explore(int64_t budget, int32_t depth, bool mayDefer) {
    ++nodes_;
    if ((nodes_ & clockPeriod) == 0 && checkStop()) return stoppedValue;
    if (remainingCount_ == 0) {
        found_ = true;
        foundCount_ = depth;
        solution_ = station_;
        return 0;
    }
    const int64_t c = p_.c;
    int64_t bound = cheapBound();
    if (bound > budget) return bound;
    bound = std::max(bound, memo_.lookup(hash_, remaining_.data(), reader_));
    if (bound > budget) return bound;
    // A set another search is in is put off by the caller, only once its
    // cheap bounds and the memory have not settled it: most sets are
    // settled there, and the mark is then not read at all.
    if (mayDefer && busy_->busy(hash_)) return deferredValue;
    const uint64_t subtreeStart = nodes_ - 1;
    const uint64_t entryDuplicates = duplicateNodes_;
    Level& level = levels_[depth];
    bound = std::max(bound, remainingBound(budget, level));
    // Where the cheap bounds fall one short, the bin packing of the
    // remaining times may refute; it is tried once the subtree has grown
    // (see packingCheckpoint).
    level.packing = bound == budget && packer_ && remainingCount_ >= 3 && remainingCount_ <= schedule_.taskLimit;
    level.packed = 0;
    if (level.packing) {
        level.entryNodes = nodes_;
        level.nextCheck = schedule_.delay;
    }
    if (bound > budget) {
        memo_.store(hash_, remaining_.data(), bound);
        return bound;
    }
    int64_t best = INT64_MAX;
    if (busy_ != nullptr) {
        // Marked busy while its loads are explored, however they end.
        const uint64_t hash = hash_;
        level.deferred.clear();
        level.deferredEnds.clear();
        busy_->enter(hash);
        buildLoads(depth, 0, c, INT64_MAX, budget, best);
        if (!found_ && !stopped_ && level.packed == 0) revisitDeferred(depth, budget, best);
        busy_->leave(hash);
    } else {
        buildLoads(depth, 0, c, INT64_MAX, budget, best);
    }
    if (found_ || stopped_) return stoppedValue;
    int64_t result = std::max(bound, best == INT64_MAX ? budget + 1 : best);
    if (level.packed > 0) result = std::max(bound, level.packed);
    // A bound at least as high stored meanwhile (the memory held less at
    // the lookup, and no set recurs inside its own subtree) was proven by
    // another search: the subtree was explored twice.
    if (memo_.store(hash_, remaining_.data(), result) >= result) {
        duplicateNodes_ = entryDuplicates + (nodes_ - subtreeStart);
    }
    return result;
}

double Search::refutedShare(int64_t m, uint64_t leafLimit) {
    const bool found = found_, stopped = stopped_, budgetHit = budgetHit_;
    const uint64_t runStart = runStartNodes_;
    reset(m);
    runStartNodes_ = runStart;
    probe_.on = true;
    probe_.leaves = 0;
    probe_.leafLimit = leafLimit;
    probe_.sum.assign(probeDepth, 0);
    probe_.count.assign(probeDepth, 0);
    const double share = refutedBelow(m, 0);
    const bool over = stopped_;
    probe_.on = false;
    found_ = found;
    stopped_ = stopped;
    budgetHit_ = budgetHit;
    return over ? -1 : share;
}

// A measure ends as the search does, at the deadline, an interrupt or
// the end of the run, but not by the node budget of the try before.
bool Search::probeInterrupted() {
    if (limits_.ended()) stopped_ = true;
    return stopped_;
}

double Search::refutedBelow(int64_t budget, int32_t depth) {
    if (remainingCount_ == 0) return 0;
    if (cheapBound() > budget) return 1;
    if (memo_.lookup(hash_, remaining_.data(), reader_) > budget) return 1;
    if (depth >= probeDepth) return 0;
    Level& level = levels_[depth];
    if (remainingBound(budget, level) > budget) return 1;
    level.packing = false;
    level.packed = 0;
    probe_.sum[depth] = 0;
    probe_.count[depth] = 0;
    int64_t best = INT64_MAX;
    buildLoads(depth, 0, p_.c, INT64_MAX, budget, best);
    if (stopped_) return 0;
    // no load at all: the remaining tasks cannot be placed
    return probe_.count[depth] == 0 ? 1.0 : probe_.sum[depth] / static_cast<double>(probe_.count[depth]);
}

int64_t Search::cheapBound() const {
    int64_t bound = std::max({int64_t{1}, ceilDiv(remainingTime_, p_.c), (halfUnits_ + 1) / 2, (thirdUnits_ + 5) / 6});
    if (lpWeight_ != nullptr) bound = std::max(bound, lpWeightBound(lpSum_, lpDivisor_));
    return bound;
}

int64_t Search::remainingBound(int64_t budget, Level& level) {
    level.candidates.clear();
    level.load.clear();
    int64_t bound = 0;
    for (int32_t w = 0; w < p_.words; ++w) {
        uint64_t bits = remaining_[w];
        while (bits != 0) {
            const int32_t j = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            if (openPred_[j] == 0) {
                level.candidates.push_back(j);
                bound = std::max(bound, p_.tail[j]);
            }
        }
    }
    if (bound > budget) return bound;
    const std::vector<int32_t>& rank = rank_ != nullptr ? *rank_ : p_.priorityRank;
    std::sort(level.candidates.begin(), level.candidates.end(),
              [&](int32_t a, int32_t b) { return rank[a] < rank[b]; });
    if (latestStationsRefute(p_, remaining_.data(), budget, nodeScratch_)) return budget + 1;
    if (remainingCount_ >= 3) bound = std::max(bound, remainingMartelloToth(p_, remaining_.data(), nodeScratch_));
    return bound;
}

// A subtree that has grown past its next checkpoint pays for a search of
// the bin packing of its times, with a budget of its nodes so far (scaled),
// the checkpoints growing geometrically: the subtrees that end early pay
// nothing, the others a bounded share of their work. A refutation ends the
// enumeration of the node's loads: the loads tried so far were refuted, the
// others need not be. Called between two loads, when the tasks of the node
// are those remaining and those of the load being built.
void Search::packingCheckpoint(Level& level, int64_t budget) {
    const uint64_t nodeBudget = std::min(
        schedule_.maxNodes, static_cast<uint64_t>(static_cast<double>(level.nextCheck) * schedule_.share));
    level.nextCheck *= schedule_.growth;
    // Past the allowance for tries that refute nothing (see PackingSchedule),
    // the next checkpoint asks again.
    const double allowed = schedule_.wasteRatio * static_cast<double>(packingUseful_) +
                           schedule_.wasteShare * static_cast<double>(nodes_) + static_cast<double>(schedule_.wasteBase);
    if (static_cast<double>(packingWasted_) > allowed) {
        ++packingSkipped_;
        return;
    }
    timesScratch_.clear();
    for (const int32_t j : p_.byTimeDesc) {
        if (inRemaining(j)) timesScratch_.push_back(p_.t[j]);
    }
    for (const int32_t j : level.load) timesScratch_.push_back(p_.t[j]);
    const uint64_t before = packer_->nodes();
    const int64_t packed = packer_->fits(timesScratch_.data(), timesScratch_.size(), budget, nodeBudget);
    if (packed > budget) {
        packingUseful_ += packer_->nodes() - before;
        level.packed = packed;
        level.packing = false;
    } else {
        packingWasted_ += packer_->nodes() - before;
        if (!packer_->cut()) level.packing = false;  // the times fit: only the precedence can refute
    }
}

void Search::take(int32_t j, Level& level, int32_t depth) {
    remaining_[j >> 6] &= ~(uint64_t{1} << (j & 63));
    inLoad_[j] = 1;
    station_[j] = depth + 1;
    level.load.push_back(j);
    remainingTime_ -= p_.t[j];
    if (lpWeight_ != nullptr) lpSum_ -= lpWeight_[j];
    --remainingCount_;
    halfUnits_ -= p_.halfUnits[j];
    thirdUnits_ -= p_.thirdUnits[j];
    hash_ ^= p_.zobrist[j];
    for (int32_t e = p_.succStart[j]; e < p_.succStart[j + 1]; ++e) {
        const int32_t k = p_.succ[e];
        if (--openPred_[k] == 0) level.candidates.push_back(k);
    }
}

void Search::putBack(int32_t j, Level& level) {
    for (int32_t e = p_.succStart[j + 1] - 1; e >= p_.succStart[j]; --e) {
        const int32_t k = p_.succ[e];
        if (openPred_[k]++ == 0) level.candidates.pop_back();
    }
    remaining_[j >> 6] |= uint64_t{1} << (j & 63);
    inLoad_[j] = 0;
    station_[j] = 0;
    level.load.pop_back();
    remainingTime_ += p_.t[j];
    if (lpWeight_ != nullptr) lpSum_ += lpWeight_[j];
    ++remainingCount_;
    halfUnits_ += p_.halfUnits[j];
    thirdUnits_ += p_.thirdUnits[j];
    hash_ ^= p_.zobrist[j];
}

bool Search::dominated(const Level& level, int64_t idle) const {
    return loadDominated(p_, level.load, inLoad_.data(), remaining_.data(), openPred_.data(), idle);
}

void Search::buildLoads(int32_t depth, size_t pos, int64_t idle, int64_t minSkipped, int64_t budget, int64_t& best) {
    Level& level = levels_[depth];
    if ((++steps_ & clockPeriod) == 0 && (probe_.on ? probeInterrupted() : checkStop())) return;
    for (size_t k = pos; k < level.candidates.size(); ++k) {
        const int32_t j = level.candidates[k];
        if (p_.t[j] <= idle) {
            take(j, level, depth);
            buildLoads(depth, k + 1, idle - p_.t[j], minSkipped, budget, best);
            putBack(j, level);
            if (found_ || stopped_ || level.packed > 0) return;
            // A task left out that still fits must be crowded out by tasks
            // added later: a task of time 0 never is, and the remaining
            // tasks but j (the most that could still join) must be able to
            // fill the station beyond it.
            if (p_.t[j] == 0) return;
            if (std::min(minSkipped, p_.t[j]) <= idle - (remainingTime_ - p_.t[j])) return;
        }
        minSkipped = std::min(minSkipped, p_.t[j]);
    }
    if (minSkipped <= idle || level.load.empty()) return;
    if (dominated(level, idle)) return;
    if (probe_.on) {
        if (++probe_.leaves > probe_.leafLimit) {
            stopped_ = true;
            return;
        }
        probe_.sum[depth] += refutedBelow(budget - 1, depth + 1);
        ++probe_.count[depth];
        return;
    }
    const int64_t child = explore(budget - 1, depth + 1, busy_ != nullptr);
    if (found_ || stopped_) return;
    if (child == deferredValue) {
        level.deferred.insert(level.deferred.end(), level.load.begin(), level.load.end());
        level.deferredEnds.push_back(level.deferred.size());
        return;
    }
    const int64_t result = 1 + child;
    best = std::min(best, result);
    if (level.packing && nodes_ - level.entryNodes >= level.nextCheck) packingCheckpoint(level, budget);
}

// The loads put off, in the order they were met: the tasks taken again in
// the order of the load (the state is then the one buildLoads left), the
// child explored, which reads the memory first. Each load is explored
// once, here or in buildLoads, so the node's bound is the same minimum.
void Search::revisitDeferred(int32_t depth, int64_t budget, int64_t& best) {
    Level& level = levels_[depth];
    size_t start = 0;
    for (const size_t end : level.deferredEnds) {
        for (size_t i = start; i < end; ++i) take(level.deferred[i], level, depth);
        const int64_t result = 1 + explore(budget - 1, depth + 1, false);
        for (size_t i = end; i-- > start;) putBack(level.deferred[i], level);
        start = end;
        if (found_ || stopped_) return;
        best = std::min(best, result);
        if (level.packing && nodes_ - level.entryNodes >= level.nextCheck) {
            packingCheckpoint(level, budget);
            if (level.packed > 0) return;
        }
    }
}

}  // namespace karven
