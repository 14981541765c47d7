// The tasks by score, highest first, ties by number. The order is the one
// of the pairs (-score, j): a strict total order, so every correct sort
// yields the same permutation. Short lists are sorted as pairs; long ones
// (a construction sorts a line of 10^5 tasks once per rule and direction)
// by a stable radix sort of the scores' bit patterns, several times faster.
// A double maps to a 64-bit key in its own order: its sign bit set, the
// other bits of a negative one flipped; -0.0 is first made +0.0 (the two
// compare equal as doubles). Stability keeps equal scores in the order of
// their numbers, which is where the passes start.
#include "karven/scoreOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace karven {

namespace {

// Below this many tasks the pairs are sorted (a radix pass costs its
// 65 536 counters whatever the length).
constexpr size_t radixFrom = 4096;

uint64_t keyOf(double highFirst) {
    const uint64_t bits = std::bit_cast<uint64_t>(highFirst + 0.0);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

}  // namespace

std::vector<int32_t> tasksByScore(const std::vector<double>& score) {
    const size_t n = score.size();
    std::vector<int32_t> order(n);
    if (n < radixFrom) {
        std::vector<std::pair<double, int32_t>> keyed(n);
        for (size_t j = 0; j < n; ++j) keyed[j] = {-score[j], static_cast<int32_t>(j)};
        std::sort(keyed.begin(), keyed.end());
        for (size_t r = 0; r < n; ++r) order[r] = keyed[r].second;
        return order;
    }
    std::vector<std::pair<uint64_t, int32_t>> from(n), to(n);
    for (size_t j = 0; j < n; ++j) from[j] = {keyOf(-score[j]), static_cast<int32_t>(j)};
    std::vector<size_t> start(1 << 16);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(start.begin(), start.end(), 0);
        for (const auto& item : from) ++start[(item.first >> shift) & 0xffff];
        if (start[(from[0].first >> shift) & 0xffff] == n) continue;  // one digit for all: nothing moves
        size_t sum = 0;
        for (size_t& s : start) sum += std::exchange(s, sum);
        for (const auto& item : from) to[start[(item.first >> shift) & 0xffff]++] = item;
        from.swap(to);
    }
    for (size_t r = 0; r < n; ++r) order[r] = from[r].second;
    return order;
}

}  // namespace karven
