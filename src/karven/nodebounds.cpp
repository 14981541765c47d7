/*
 * Tests whether the remaining tasks of a search node can still fit, by latest stations or by
 * packing bounds on their times, using the caller's scratch space to avoid allocating at every
 * node.
 */
#include "karven/nodebounds.h"

#include <algorithm>

#include "karven/binpacking.h"
#include "karven/pairbound.h"

namespace karven {

bool latestStationsRefute(const Prepared& p, const uint64_t* remaining, int64_t budget, NodeBoundScratch& scratch) {
    // The buckets are sized by p.n, so a larger budget is not tested.
    if (budget <= 1 || budget > p.n) return false;
    int64_t* bucketTime = scratch.bucketTime.data();
    int32_t* bucketHalf = scratch.bucketHalf.data();
    int64_t used = 0;
    for (int32_t w = 0; w < p.words; ++w) {
        uint64_t bits = remaining[w];
        while (bits != 0) {
            const int32_t j = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            const int64_t k = budget + 1 - p.tail[j];
            // With budget 5, a tail of 3 gives latest station 3; a task free to use the whole
            // budget restricts no shorter prefix.
            if (k >= budget) continue;
            bucketTime[k] += p.t[j];
            bucketHalf[k] += p.halfUnits[j];
            used = std::max(used, k);
        }
    }
    int64_t time = 0, half = 0;
    bool refuted = false;
    for (int64_t k = 1; k <= used; ++k) {
        time += bucketTime[k];
        half += bucketHalf[k];
        bucketTime[k] = 0;
        bucketHalf[k] = 0;
        // The loop goes on after a refutation, since it also zeroes the buckets for the next call.
        if (!refuted && (ceilDiv(time, p.c) > k || (half + 1) / 2 > k)) refuted = true;
    }
    return refuted;
}

int64_t remainingMartelloToth(const Prepared& p, const uint64_t* remaining, NodeBoundScratch& scratch) {
    scratch.times.clear();
    // Filtering the presorted order yields non-increasing times without a sort.
    for (const int32_t j : p.byTimeDesc) {
        if ((remaining[j >> 6] >> (j & 63)) & 1) scratch.times.push_back(p.t[j]);
    }
    const int64_t count = static_cast<int64_t>(scratch.times.size());
    return std::max(martelloTothBound(scratch.times.data(), count, p.c), pairBound(scratch.times.data(), count, p.c));
}

}  // namespace karven
