// The cyclic best-first finder (see bestFirst.h). Its children are the
// loads of the depth-first search, so every line of m stations that the
// search could find is reachable from the root; it drops only sets that a
// proven bound refutes or that it reached before with no more stations, so
// a queue that runs empty, with no node lost for lack of room, proves m too
// few. A node cut in the middle of its expansion by the clock is queued
// again; one cut by a full memory ends the search, which then proves nothing.
#include "karven/bestFirst.h"

#include <algorithm>
#include <cstring>

#include "karven/binpacking.h"
#include "karven/nodebounds.h"

namespace karven {

namespace {

constexpr uint64_t clockPeriod = 1023;   // nodes (and load steps) between two readings of the clock
constexpr size_t initialSlots = 1u << 12;

// Grows like a vector does when n more elements are added: the elements it
// then holds room for, and while it moves them, the old ones beside.
template <typename V>
size_t capacityAfter(const V& v, size_t n) {
    const size_t need = v.size() + n;
    return need <= v.capacity() ? v.capacity() : std::max(need, 2 * v.capacity()) + v.capacity();
}

}  // namespace

BestFirst::BestFirst(const Prepared& prepared, Memo& memo, const SearchLimits& limits, uint64_t memoryBytes)
    : p_(prepared), memo_(memo), reader_(memo.reader()), limits_(limits), memoryBytes_(memoryBytes), nodeScratch_(prepared) {
    remaining_.assign(p_.words, 0);
    openPred_.assign(p_.n, 0);
    inLoad_.assign(p_.n, 0);
    timesScratch_.reserve(p_.n);
}

uint64_t BestFirst::bytes() const {
    uint64_t total = nodeList_.capacity() * sizeof(Node) + sets_.capacity() * sizeof(uint64_t) +
                     table_.capacity() * sizeof(int32_t);
    for (const auto& queue : queues_) total += queue.capacity() * sizeof(Entry);
    return total;
}

bool BestFirst::checkStop() {
    if (limits_.ended()) stopped_ = true;
    return stopped_;
}

void BestFirst::start(int64_t m) {
    started_ = true;
    m_ = m;
    level_ = 0;
    answer_ = 0;
    foundCount_ = 0;
    full_ = false;
    queued_ = 0;
    PageVector<Node>().swap(nodeList_);
    PageVector<uint64_t>().swap(sets_);
    table_.assign(initialSlots, 0);
    queues_.assign(static_cast<size_t>(std::max<int64_t>(m, 1)), {});
    if (m < 1) {
        answer_ = m + 1;  // some task needs a station
        return;
    }
    std::vector<uint64_t> all(p_.words, 0);
    uint64_t hash = 0;
    for (int32_t j = 0; j < p_.n; ++j) {
        all[j >> 6] |= uint64_t{1} << (j & 63);
        hash ^= p_.zobrist[j];
    }
    if (!addNode(Node{0, hash, -1, 0, p_.n}, all.data())) {
        full_ = true;
        return;
    }
    push(0);
}

int64_t BestFirst::run(int64_t m, uint64_t budget) {
    if (!started_ || m != m_) start(m);
    stopped_ = false;
    budgetHit_ = false;
    if (answer_ != 0) return answer_;
    if (full_ || checkStop()) {
        stopped_ = true;
        return 0;
    }
    runEnd_ = budget > UINT64_MAX - nodes_ ? UINT64_MAX : nodes_ + budget;
    const int64_t levels = static_cast<int64_t>(queues_.size());
    while (true) {
        if (queued_ == 0) {
            answer_ = m + 1;
            return answer_;
        }
        while (queues_[level_].empty()) level_ = (level_ + 1) % levels;
        PageVector<Entry>& queue = queues_[level_];
        auto worse = [](const Entry& a, const Entry& b) {
            if (a.idle != b.idle) return a.idle > b.idle;
            if (a.remaining != b.remaining) return a.remaining < b.remaining;
            return a.node > b.node;
        };
        std::pop_heap(queue.begin(), queue.end(), worse);
        const Entry entry = queue.back();
        queue.pop_back();
        --queued_;
        const int64_t level = level_;
        level_ = (level_ + 1) % levels;
        if (nodeList_[entry.node].level != level) continue;  // reached with fewer stations since
        expand(entry.node);
        if (foundCount_ > 0) {
            answer_ = foundCount_;
            return answer_;
        }
        if (stopped_) return 0;
        if (nodes_ >= runEnd_) {
            stopped_ = true;
            budgetHit_ = true;
            return 0;
        }
    }
}

void BestFirst::expand(int32_t node) {
    current_ = node;
    const Node& n = nodeList_[node];
    currentLevel_ = n.level;
    std::memcpy(remaining_.data(), setOf(node), 8 * static_cast<size_t>(p_.words));
    hash_ = n.hash;
    remainingTime_ = 0;
    remainingCount_ = 0;
    halfUnits_ = 0;
    thirdUnits_ = 0;
    candidates_.clear();
    load_.clear();
    for (int32_t j = 0; j < p_.n; ++j) {
        if (!inRemaining(j)) continue;
        int32_t open = 0;
        for (int32_t e = p_.predStart[j]; e < p_.predStart[j + 1]; ++e) open += inRemaining(p_.pred[e]) ? 1 : 0;
        openPred_[j] = open;
        if (open == 0) candidates_.push_back(j);
        remainingTime_ += p_.t[j];
        ++remainingCount_;
        halfUnits_ += p_.halfUnits[j];
        thirdUnits_ += p_.thirdUnits[j];
    }
    // The memory may have learnt a bound on this set since it was queued.
    if (currentLevel_ + memo_.lookup(hash_, remaining_.data(), reader_) > m_) return;
    const std::vector<int32_t>& rank = p_.priorityRank;
    std::sort(candidates_.begin(), candidates_.end(), [&](int32_t a, int32_t b) { return rank[a] < rank[b]; });
    leastChildBound_ = INT64_MAX;
    allRefuted_ = true;
    buildLoads();
    if (foundCount_ > 0) return;
    if (stopped_) {
        // Cut in the middle: queued again, so that a later call expands it
        // whole (the children it reached are in the table by then).
        if (!full_) push(node);
        return;
    }
    if (allRefuted_ && leastChildBound_ != INT64_MAX) {
        std::memcpy(remaining_.data(), setOf(node), 8 * static_cast<size_t>(p_.words));
        memo_.store(nodeList_[node].hash, remaining_.data(), 1 + leastChildBound_);
    }
}

void BestFirst::take(int32_t j) {
    remaining_[j >> 6] &= ~(uint64_t{1} << (j & 63));
    inLoad_[j] = 1;
    load_.push_back(j);
    remainingTime_ -= p_.t[j];
    --remainingCount_;
    halfUnits_ -= p_.halfUnits[j];
    thirdUnits_ -= p_.thirdUnits[j];
    hash_ ^= p_.zobrist[j];
    for (int32_t e = p_.succStart[j]; e < p_.succStart[j + 1]; ++e) {
        const int32_t k = p_.succ[e];
        if (--openPred_[k] == 0) candidates_.push_back(k);
    }
}

void BestFirst::putBack(int32_t j) {
    for (int32_t e = p_.succStart[j + 1] - 1; e >= p_.succStart[j]; --e) {
        const int32_t k = p_.succ[e];
        if (openPred_[k]++ == 0) candidates_.pop_back();
    }
    remaining_[j >> 6] |= uint64_t{1} << (j & 63);
    inLoad_[j] = 0;
    load_.pop_back();
    remainingTime_ += p_.t[j];
    ++remainingCount_;
    halfUnits_ += p_.halfUnits[j];
    thirdUnits_ += p_.thirdUnits[j];
    hash_ ^= p_.zobrist[j];
}

bool BestFirst::dominated(int64_t idle) const {
    return loadDominated(p_, load_, inLoad_.data(), remaining_.data(), openPred_.data(), idle);
}

// The loads of the next station, as Search builds them: maximal (no task
// left out that still fits) and undominated. Depth first without recursion
// (a load may hold every task of the line): a frame per task taken.
void BestFirst::buildLoads() {
    if ((++steps_ & clockPeriod) == 0 && checkStop()) return;
    std::vector<LoadFrame>& frames = loadFrames_;
    frames.clear();
    frames.push_back({0, p_.c, INT64_MAX, -1, false});
    while (!frames.empty()) {
        LoadFrame& f = frames.back();
        if (!f.done && f.next < candidates_.size()) {
            const int32_t j = candidates_[f.next++];
            if (p_.t[j] <= f.idle) {
                const LoadFrame child{f.next, f.idle - p_.t[j], f.minSkipped, j, false};
                take(j);
                frames.push_back(child);
                if ((++steps_ & clockPeriod) == 0 && checkStop()) break;
            } else {
                f.minSkipped = std::min(f.minSkipped, p_.t[j]);
            }
            continue;
        }
        if (!f.done && f.minSkipped > f.idle && !load_.empty()) evaluateLoad(f.idle);
        const int32_t j = f.task;
        frames.pop_back();
        if (j < 0) break;
        putBack(j);
        if (foundCount_ > 0 || stopped_) break;
        LoadFrame& parent = frames.back();
        if (p_.t[j] == 0 || std::min(parent.minSkipped, p_.t[j]) <= parent.idle - (remainingTime_ - p_.t[j])) {
            parent.done = true;
        }
        parent.minSkipped = std::min(parent.minSkipped, p_.t[j]);
    }
    for (; !frames.empty(); frames.pop_back()) {
        if (frames.back().task >= 0) putBack(frames.back().task);
    }
}

// One maximal load of the node being expanded, with idle time left: a
// child, unless a bound refutes it or it was reached before with no more
// stations.
void BestFirst::evaluateLoad(int64_t idle) {
    if (dominated(idle)) return;
    ++nodes_;
    if ((nodes_ & clockPeriod) == 0 && checkStop()) return;
    const int64_t level = currentLevel_ + 1;
    if (remainingCount_ == 0) {
        recordLine(current_);
        return;
    }
    // The cheap bounds first, then the sets seen, then the dearer bounds.
    const int64_t budget = m_ - level;
    const int64_t cheap = cheapBound();
    if (cheap > budget) {
        leastChildBound_ = std::min(leastChildBound_, cheap);
        return;
    }
    const int32_t seen = findSet(hash_, remaining_.data());
    if (seen >= 0 && nodeList_[seen].level <= level) {
        allRefuted_ = false;
        return;
    }
    const int64_t bound = std::max(cheap, childBound(budget));
    if (bound > budget) {
        leastChildBound_ = std::min(leastChildBound_, bound);
        return;
    }
    allRefuted_ = false;
    const int64_t childIdle = nodeList_[current_].idle + idle;
    if (seen >= 0) {
        Node& other = nodeList_[seen];
        other.level = static_cast<int32_t>(level);
        other.parent = current_;
        other.idle = childIdle;
        push(seen);
        return;
    }
    if (!addNode(Node{childIdle, hash_, current_, static_cast<int32_t>(level), static_cast<int32_t>(remainingCount_)},
                 remaining_.data())) {
        full_ = true;
        stopped_ = true;
        return;
    }
    push(static_cast<int32_t>(nodeList_.size() - 1));
}

// A lower bound on the stations of the remaining tasks: the capacity
// counts and the memory.
int64_t BestFirst::cheapBound() const {
    const int64_t c = p_.c;
    const int64_t bound =
        std::max({int64_t{1}, ceilDiv(remainingTime_, c), (halfUnits_ + 1) / 2, (thirdUnits_ + 5) / 6});
    return std::max(bound, memo_.lookup(hash_, remaining_.data(), reader_));
}

// A lower bound on the stations of the remaining tasks, or a value above
// budget as soon as one refutes it: the chains of successors, the tasks
// bound to the first stations, Martello-Toth.
int64_t BestFirst::childBound(int64_t budget) {
    int64_t bound = 0;
    for (int32_t w = 0; w < p_.words; ++w) {
        uint64_t bits = remaining_[w];
        while (bits != 0) {
            const int32_t j = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            bound = std::max(bound, p_.tail[j]);
        }
    }
    if (bound > budget) return bound;
    if (latestStationsRefute(p_, remaining_.data(), budget, nodeScratch_)) return budget + 1;
    if (remainingCount_ >= 3) bound = std::max(bound, remainingMartelloToth(p_, remaining_.data(), nodeScratch_));
    return bound;
}

int32_t BestFirst::findSet(uint64_t hash, const uint64_t* set) const {
    const size_t mask = table_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const int32_t entry = table_[slot];
        if (entry == 0) return -1;
        const int32_t node = entry - 1;
        if (nodeList_[node].hash == hash && std::memcmp(setOf(node), set, 8 * static_cast<size_t>(p_.words)) == 0) {
            return node;
        }
    }
}

bool BestFirst::addNode(const Node& node, const uint64_t* set) {
    const bool grow = (nodeList_.size() + 1) * 2 > table_.size();
    uint64_t after = capacityAfter(nodeList_, 1) * sizeof(Node) + capacityAfter(sets_, p_.words) * sizeof(uint64_t) +
                     (grow ? 3 : 1) * table_.size() * sizeof(int32_t);  // old and new table while it is rebuilt
    for (size_t level = 0; level < queues_.size(); ++level) {
        // the queue it joins may grow
        const auto& queue = queues_[level];
        after += (static_cast<int64_t>(level) == node.level ? capacityAfter(queue, 1) : queue.capacity()) * sizeof(Entry);
    }
    if (after > memoryBytes_ || nodeList_.size() >= static_cast<size_t>(INT32_MAX) - 1) return false;
    if (grow) {
        PageVector<int32_t> table(table_.size() * 2, 0);
        const size_t mask = table.size() - 1;
        for (const int32_t entry : table_) {
            if (entry == 0) continue;
            size_t slot = nodeList_[entry - 1].hash & mask;
            while (table[slot] != 0) slot = (slot + 1) & mask;
            table[slot] = entry;
        }
        table_.swap(table);
    }
    nodeList_.push_back(node);
    sets_.insert(sets_.end(), set, set + p_.words);
    const size_t mask = table_.size() - 1;
    size_t slot = node.hash & mask;
    while (table_[slot] != 0) slot = (slot + 1) & mask;
    table_[slot] = static_cast<int32_t>(nodeList_.size());
    return true;
}

void BestFirst::push(int32_t node) {
    const Node& n = nodeList_[node];
    PageVector<Entry>& queue = queues_[n.level];
    queue.push_back(Entry{n.idle, n.remaining, node});
    std::push_heap(queue.begin(), queue.end(), [](const Entry& a, const Entry& b) {
        if (a.idle != b.idle) return a.idle > b.idle;
        if (a.remaining != b.remaining) return a.remaining < b.remaining;
        return a.node > b.node;
    });
    ++queued_;
}

// The line through the chain of parents of last, whose remaining tasks
// form the final load: one station per step of the chain.
void BestFirst::recordLine(int32_t last) {
    std::vector<int32_t> chain;
    for (int32_t v = last; v >= 0; v = nodeList_[v].parent) chain.push_back(v);
    std::reverse(chain.begin(), chain.end());
    solution_.assign(p_.n, 0);
    const int64_t count = static_cast<int64_t>(chain.size());
    for (int64_t s = 0; s < count; ++s) {
        const uint64_t* set = setOf(chain[s]);
        const uint64_t* next = s + 1 < count ? setOf(chain[s + 1]) : nullptr;
        for (int32_t j = 0; j < p_.n; ++j) {
            const bool here = (set[j >> 6] >> (j & 63)) & 1;
            const bool later = next != nullptr && ((next[j >> 6] >> (j & 63)) & 1);
            if (here && !later) solution_[j] = s + 1;
        }
    }
    foundCount_ = count;
}

}  // namespace karven
