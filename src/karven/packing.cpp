#include "karven/packing.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "karven/binpacking.h"
#include "karven/pairbound.h"
#include "karven/stopping.h"

namespace karven {

namespace {

constexpr uint64_t initialSlots = 1u << 10;
constexpr size_t pairCheckItems = 12;
constexpr int dualFeasibleLevels = 20;   // the functions u_1 .. u_20  // the exchange of two times is tried in bins of at most this many
// The recursion of pack and complete goes one frame deeper per bin and per
// distinct time of a bin; beyond this many frames the search is cut as by
// its budget (what it proved so far stands), so that it never overflows
// the stack of a thread, whatever the multiset.
constexpr int64_t maxFrames = 4000;

// Counts the frames of the recursion while one lives.
struct FrameCount {
    explicit FrameCount(int64_t& frames) : frames_(frames) { ++frames_; }
    ~FrameCount() { --frames_; }
    FrameCount(const FrameCount&) = delete;
    FrameCount& operator=(const FrameCount&) = delete;
    int64_t& frames_;
};

}  // namespace

uint64_t packingKey(int64_t time) {
    if (time == 0) return 0;
    uint64_t z = static_cast<uint64_t>(time) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return (z ^ (z >> 31)) | 1;
}

// ---- The memory ----

PackingMemo::PackingMemo(int64_t capacity, uint64_t budgetBytes) : capacity_(capacity), budget_(budgetBytes) {}

uint64_t PackingMemo::bytes() const {
    return slots_.size() * sizeof(Slot) + arena_.capacity() * sizeof(uint32_t);
}

bool PackingMemo::encode(const TimeCount* items, size_t count) const {
    if (count > UINT32_MAX / 4) return false;
    key_.resize(2 * count);
    uint32_t* word = key_.data();
    for (size_t i = 0; i < count; ++i) {
        const uint64_t time = static_cast<uint64_t>(items[i].time);
        const uint64_t many = static_cast<uint64_t>(items[i].count);
        if ((time | many) > UINT32_MAX) {
            // A wide multiset has one word more than the narrow form of the
            // same length would, so the two never compare equal.
            key_.resize(4 * count + 1);
            word = key_.data();
            for (size_t k = 0; k < count; ++k) {
                const uint64_t t = static_cast<uint64_t>(items[k].time);
                const uint64_t c = static_cast<uint64_t>(items[k].count);
                *word++ = static_cast<uint32_t>(t);
                *word++ = static_cast<uint32_t>(t >> 32);
                *word++ = static_cast<uint32_t>(c);
                *word++ = static_cast<uint32_t>(c >> 32);
            }
            *word = 0;
            return true;
        }
        *word++ = static_cast<uint32_t>(time);
        *word++ = static_cast<uint32_t>(many);
    }
    return true;
}

int64_t PackingMemo::find(uint64_t hash) const {
    if (slots_.empty()) return -1;
    const uint64_t mask = slots_.size() - 1;
    const size_t words = key_.size();
    for (uint64_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& s = slots_[slot];
        if (!s.occupied) return -1;
        if (s.hash == hash && s.length == words &&
            (words == 0 || std::memcmp(&arena_[s.offset], key_.data(), words * sizeof(uint32_t)) == 0)) {
            return static_cast<int64_t>(slot);
        }
    }
}

PackingMemo::Bounds PackingMemo::lookup(uint64_t hash, const TimeCount* items, size_t count) const {
    Bounds bounds;
    if (!encode(items, count)) return bounds;
    const int64_t slot = find(hash);
    if (slot < 0) return bounds;
    const Slot& s = slots_[static_cast<size_t>(slot)];
    bounds.lower = s.lower;
    bounds.upper = s.upper == INT32_MAX ? INT64_MAX : s.upper;
    bounds.triedBins = s.triedBins;
    bounds.triedNodes = s.triedNodes;
    return bounds;
}

bool PackingMemo::grow() {
    const uint64_t next = slots_.empty() ? initialSlots : 2 * slots_.size();
    // the old slots are held beside the new ones while they are moved
    if ((next + slots_.size()) * sizeof(Slot) + arena_.capacity() * sizeof(TimeCount) > budget_) return false;
    PageVector<Slot> old(next);
    old.swap(slots_);
    const uint64_t mask = next - 1;
    for (const Slot& s : old) {
        if (!s.occupied) continue;
        uint64_t slot = s.hash & mask;
        while (slots_[slot].occupied) slot = (slot + 1) & mask;
        slots_[slot] = s;
    }
    return true;
}

void PackingMemo::store(uint64_t hash, const TimeCount* items, size_t count, int64_t lower, int64_t upper,
                        int64_t triedBins, uint64_t triedNodes) {
    const int32_t low = static_cast<int32_t>(std::clamp<int64_t>(lower, 0, INT32_MAX));
    const int32_t up = static_cast<int32_t>(std::clamp<int64_t>(upper, 0, INT32_MAX));
    const int32_t spentBins = static_cast<int32_t>(std::clamp<int64_t>(triedBins, 0, INT32_MAX));
    const uint32_t spent = static_cast<uint32_t>(std::min<uint64_t>(triedNodes, UINT32_MAX));
    if (!encode(items, count)) return;
    const int64_t found = find(hash);
    if (found >= 0) {
        Slot& s = slots_[static_cast<size_t>(found)];
        s.lower = std::max(s.lower, low);
        s.upper = std::min(s.upper, up);
        if (spent > 0) {
            s.triedBins = spentBins;
            s.triedNodes = spent;
        }
        return;
    }
    if (full_) return;
    if ((used_ + 1) * 2 > slots_.size() && !grow()) {
        full_ = true;
        return;
    }
    const size_t words = key_.size();
    if (arena_.size() + words > UINT32_MAX) {
        full_ = true;
        return;
    }
    if (arena_.size() + words > arena_.capacity()) {
        const size_t want = std::max(arena_.size() + words, 2 * arena_.capacity());
        // the old arena is held beside the new one while it is copied
        if (slots_.size() * sizeof(Slot) + (want + arena_.capacity()) * sizeof(uint32_t) > budget_) {
            full_ = true;
            return;
        }
        arena_.reserve(want);
    }
    const uint64_t mask = slots_.size() - 1;
    uint64_t slot = hash & mask;
    while (slots_[slot].occupied) slot = (slot + 1) & mask;
    Slot& s = slots_[slot];
    s.hash = hash;
    s.offset = static_cast<uint32_t>(arena_.size());
    s.length = static_cast<uint32_t>(words);
    s.lower = low;
    s.upper = up;
    s.triedBins = spentBins;
    s.triedNodes = spent;
    s.occupied = true;
    arena_.insert(arena_.end(), key_.begin(), key_.end());
    ++used_;
}

// ---- The search ----

PackingSolver::PackingSolver(PackingMemo& memo) : memo_(memo), c_(memo.capacity()) {}

int64_t PackingSolver::bestFitDecreasing(const std::vector<int64_t>& sortedDesc) const {
    // the rooms of the open bins, each bin taking the time into the fullest one it fits
    rooms_.clear();
    for (const int64_t t : sortedDesc) {
        const auto fit = rooms_.lower_bound(t);
        if (fit == rooms_.end()) {
            rooms_.insert(c_ - t);
        } else {
            const int64_t room = *fit - t;
            rooms_.erase(fit);
            rooms_.insert(room);
        }
    }
    return static_cast<int64_t>(rooms_.size());
}

int64_t PackingSolver::fits(const int64_t* times, size_t count, int64_t bins, uint64_t nodeBudget) {
    cut_ = false;
    expanded_.clear();
    for (size_t i = 0; i < count; ++i) {
        if (times[i] > 0) expanded_.push_back(times[i]);
    }
    if (expanded_.empty()) return count > 0 ? 1 : 0;
    if (!std::is_sorted(expanded_.begin(), expanded_.end(), std::greater<int64_t>())) {
        std::sort(expanded_.begin(), expanded_.end(), std::greater<int64_t>());
    }
    values_.clear();
    counts_.clear();
    keys_.clear();
    top_.clear();
    sum_ = 0;
    uint64_t hash = 0;
    for (const int64_t t : expanded_) {
        if (values_.empty() || values_.back() != t) {
            values_.push_back(t);
            counts_.push_back(0);
            keys_.push_back(packingKey(t));
            top_.push_back({t, 0});
        }
        ++counts_.back();
        ++top_.back().count;
        sum_ += t;
        hash += keys_.back();
    }
    items_ = static_cast<int64_t>(expanded_.size());
    const PackingMemo::Bounds known = memo_.lookup(hash, top_.data(), top_.size());
    if (known.lower > bins) return known.lower;
    if (known.upper <= bins) return known.upper;
    if (known.triedBins >= bins && known.triedNodes >= std::min<uint64_t>(nodeBudget, UINT32_MAX)) {
        cut_ = true;
        return known.lower;
    }
    const int64_t bound = std::max({known.lower, martelloTothBound(expanded_.data(), items_, c_),
                                    pairBound(expanded_.data(), items_, c_),
                                    dualFeasibleBoundSorted(expanded_.data(), items_, c_, dualFeasibleLevels)});
    if (bound > bins) {
        memo_.store(hash, top_.data(), top_.size(), bound, INT64_MAX);
        return bound;
    }
    limit_ = nodes_ + nodeBudget;
    const int64_t result = pack(bins, 0);
    if (cut_) {
        const int64_t proven = std::min(bins, std::max(bound, result));
        memo_.store(hash, top_.data(), top_.size(), proven, INT64_MAX, bins, std::max<uint64_t>(nodeBudget, 1));
        return proven;
    }
    return result <= bins ? result : std::max(bound, result);
}

PackingMemo::Bounds PackingSolver::minimum(const std::vector<int64_t>& times, uint64_t nodeBudget) {
    PackingMemo::Bounds bounds;
    std::vector<int64_t> sorted;
    for (const int64_t t : times) {
        if (t > 0) sorted.push_back(t);
    }
    if (sorted.empty()) {
        bounds.lower = bounds.upper = times.empty() ? 0 : 1;
        return bounds;
    }
    std::sort(sorted.begin(), sorted.end(), std::greater<int64_t>());
    bounds.lower = binPackingBound(sorted, c_);
    bounds.upper = bestFitDecreasing(sorted);
    const uint64_t end = nodes_ + nodeBudget;
    while (bounds.lower < bounds.upper && nodes_ < end) {
        const int64_t result = fits(sorted.data(), sorted.size(), bounds.lower, end - nodes_);
        if (cut_) {
            bounds.lower = std::max(bounds.lower, result);
            break;
        }
        if (result <= bounds.lower) {
            bounds.upper = result;
        } else {
            bounds.lower = result;
        }
    }
    return bounds;
}

bool PackingSolver::spent() {
    constexpr uint64_t clockPeriod = 4095;
    if (frames_ > maxFrames) {
        cut_ = true;
        return true;
    }
    if (++nodes_ > limit_) {
        cut_ = true;
        return true;
    }
    if ((nodes_ & clockPeriod) == 0 &&
        timeIsUp(deadline_, interrupt_, cancel_)) {
        limit_ = nodes_;  // the rest of this search is cut too
        cut_ = true;
        return true;
    }
    return false;
}

// Returns the count of a packing into at most bins bins, or a proven lower
// bound above bins, or (when cut) a proven lower bound of at most bins.
int64_t PackingSolver::pack(int64_t bins, int32_t depth) {
    const FrameCount frame(frames_);
    if (items_ == 0) return 0;
    if (spent()) return 0;
    if (static_cast<int32_t>(levels_.size()) <= depth) levels_.resize(static_cast<size_t>(depth) + 1);
    Level& level = levels_[depth];
    level.canonical.clear();
    expanded_.clear();
    uint64_t hash = 0;
    for (size_t i = 0; i < values_.size(); ++i) {
        if (counts_[i] == 0) continue;
        level.canonical.push_back({values_[i], counts_[i]});
        hash += keys_[i] * static_cast<uint64_t>(counts_[i]);
        expanded_.insert(expanded_.end(), static_cast<size_t>(counts_[i]), values_[i]);
    }
    const PackingMemo::Bounds known = memo_.lookup(hash, level.canonical.data(), level.canonical.size());
    int64_t lower = std::max(known.lower, ceilDiv(sum_, c_));
    if (lower > bins) return lower;
    if (known.upper <= bins) return known.upper;
    if (items_ <= bins) return items_;
    lower = std::max({lower, martelloTothBound(expanded_.data(), items_, c_), pairBound(expanded_.data(), items_, c_)});
    if (lower > bins) {
        memo_.store(hash, level.canonical.data(), level.canonical.size(), lower, INT64_MAX);
        return lower;
    }
    // Best-fit decreasing at the top only: deeper, the first bins tried are
    // the fullest ones, much as it would fill them.
    const int64_t upper = depth == 0 ? bestFitDecreasing(expanded_) : INT64_MAX;
    if (upper <= bins) {
        memo_.store(hash, level.canonical.data(), level.canonical.size(), lower, upper);
        return upper;
    }
    // The bin of the largest time.
    size_t first = 0;
    while (counts_[first] == 0) ++first;
    const int64_t x = values_[first];
    --counts_[first];
    sum_ -= x;
    --items_;
    level.bin.clear();
    level.after.assign(values_.size() + 1, 0);
    for (size_t i = values_.size(); i-- > 0;) level.after[i] = level.after[i + 1] + values_[i] * counts_[i];
    int64_t best = INT64_MAX;
    int64_t packed = 0;
    complete(depth, first, c_ - x, INT64_MAX, bins, best, packed);
    ++counts_[first];
    sum_ += x;
    ++items_;
    // level may have moved when deeper levels were added
    Level& here = levels_[depth];
    if (packed > 0) {
        memo_.store(hash, here.canonical.data(), here.canonical.size(), lower, packed);
        return packed;
    }
    if (cut_) return lower;
    // Every undominated maximal bin of x leaves more than bins - 1 bins.
    const int64_t result = std::max(lower, best == INT64_MAX ? bins + 1 : 1 + best);
    memo_.store(hash, here.canonical.data(), here.canonical.size(), result, INT64_MAX);
    return result;
}

// Chooses the copies of values_[index..] in the bin of depth, with room
// left; minLeft is the smallest time left out so far (a maximal bin leaves
// less room than it). At the end the bin is tried when it is maximal and
// undominated.
void PackingSolver::complete(int32_t depth, size_t index, int64_t room, int64_t minLeft, int64_t bins,
                             int64_t& best, int64_t& packed) {
    const FrameCount frame(frames_);
    if (spent()) return;
    // Times above the room cannot join, and being above it they never make the bin less than maximal.
    while (index < values_.size() && (counts_[index] == 0 || values_[index] > room)) ++index;
    if (index == values_.size()) {
        if (minLeft <= room) return;
        if (dominatedFill(levels_[depth], room)) return;
        const int64_t child = pack(bins - 1, depth + 1);
        if (cut_) return;
        if (child <= bins - 1) {
            packed = child + 1;
            return;
        }
        best = std::min(best, child);
        return;
    }
    // The time of the copies after this value: all of it may still join.
    const int64_t after = levels_[depth].after[index + 1];
    const int64_t v = values_[index];
    const int64_t available = counts_[index];
    const int64_t most = std::min(available, room / v);
    for (int64_t k = most; k >= 0; --k) {
        const int64_t left = k < available ? v : minLeft;
        // The room that stays even if every later time joins must be below what is left out.
        if (room - k * v - after >= left) break;
        counts_[index] -= k;
        sum_ -= k * v;
        items_ -= k;
        for (int64_t i = 0; i < k; ++i) levels_[depth].bin.push_back(v);
        complete(depth, index + 1, room - k * v, std::min(minLeft, left), bins, best, packed);
        for (int64_t i = 0; i < k; ++i) levels_[depth].bin.pop_back();
        counts_[index] += k;
        sum_ += k * v;
        items_ += k;
        if (packed > 0 || cut_) return;
    }
}

// A bin (the largest time and level.bin, room left) is dominated when a time
// left out, y, could replace one time z < y of it, or two times whose sum is
// at most y, and still fit.
bool PackingSolver::dominatedFill(const Level& level, int64_t room) const {
    const std::vector<int64_t>& bin = level.bin;  // decreasing
    for (size_t i = 0; i < values_.size(); ++i) {
        if (counts_[i] == 0) continue;
        const int64_t y = values_[i];
        for (const int64_t z : bin) {
            if (z < y) {
                if (y - z <= room) return true;
                break;
            }
        }
        if (bin.size() < 2 || bin.size() > pairCheckItems) continue;
        for (size_t a = 0; a < bin.size(); ++a) {
            for (size_t b = a + 1; b < bin.size(); ++b) {
                const int64_t pair = bin[a] + bin[b];
                if (pair <= y && y - pair <= room) return true;
            }
        }
    }
    return false;
}

}  // namespace karven
