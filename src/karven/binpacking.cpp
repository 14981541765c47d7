// Bin-packing bounds.
//
// Martello and Toth: with a threshold k <= c/2, a task longer than c - k
// (set N1) or longer than c/2 (N2) needs a bin that no other task of N1 or
// N2 shares; the tasks of N3 = [k, c/2] fit only into the room that N2 leaves
// (a task of N3 beside one of N1 would need more than c), so
// L(k) = |N1| + |N2| + max(0, ceil((t(N3) - (|N2| c - t(N2))) / c)).
//
// Dual feasible functions: f maps times so that any set of times that fits
// into c still has values that sum to at most c; then ceil(sum f / c) is a
// bound. u_k(x) = x when (k+1) x / c is whole, floor((k+1) x / c) c / k
// otherwise (Fekete and Schepers).
#include "karven/binpacking.h"

#include <algorithm>
#include <functional>

namespace karven {

int64_t martelloTothBound(const int64_t* sortedDesc, int64_t count, int64_t c) {
    if (count == 0) return 0;
    int64_t total = 0;
    for (int64_t i = 0; i < count; ++i) total += sortedDesc[i];
    int64_t best = ceilDiv(total, c);
    // Positions: the tasks longer than c/2 are a prefix; within it those
    // longer than c - k are a shorter prefix. N3 = [k, c/2] is a middle run.
    int64_t bigEnd = 0;  // tasks with 2t > c stand at 0..bigEnd-1
    while (bigEnd < count && sortedDesc[bigEnd] > c / 2) ++bigEnd;  // 2t > c, without overflow
    int64_t bigSum = 0;
    for (int64_t i = 0; i < bigEnd; ++i) bigSum += sortedDesc[i];
    // k runs upwards over 0 and the distinct small times; the small tasks
    // below k leave N3 from its end, the long ones above c - k join N1.
    int64_t n1End = 0;     // N1 = 0..n1End-1 (t > c - k)
    int64_t n1Sum = 0;
    int64_t n3End = count; // N3 = bigEnd..n3End-1 (t >= k)
    int64_t n3Sum = total - bigSum;
    int64_t k = 0;
    // Below these limits every sum and product of the loop fits into 64
    // bits, and the division by c is not one of 128 (which costs a call).
    const bool narrow = total <= INT64_MAX / 2 && c <= INT64_MAX / 2 / count;
    for (;;) {
        while (n1End < bigEnd && sortedDesc[n1End] > c - k) n1Sum += sortedDesc[n1End++];
        while (n3End > bigEnd && sortedDesc[n3End - 1] < k) n3Sum -= sortedDesc[--n3End];
        const int64_t n2Count = bigEnd - n1End;
        const int64_t n2Sum = bigSum - n1Sum;
        int64_t value = bigEnd;
        if (narrow) {
            const int64_t excess = n3Sum - (n2Count * c - n2Sum);
            if (excess > 0) value += (excess - 1) / c + 1;
        } else {
            const __int128 excess = static_cast<__int128>(n3Sum) - (static_cast<__int128>(n2Count) * c - n2Sum);
            if (excess > 0) value += static_cast<int64_t>((excess - 1) / c + 1);
        }
        best = std::max(best, value);
        // the next distinct small time above k (those equal to k leave N3 at the next step)
        int64_t i = n3End - 1;
        while (i >= bigEnd && sortedDesc[i] <= k) --i;
        if (i < bigEnd) break;
        k = sortedDesc[i];
    }
    return best;
}

int64_t dualFeasibleBound(const std::vector<int64_t>& times, int64_t c, int maxK) {
    int64_t best = 0;
    int64_t total = 0;
    for (const int64_t x : times) total += x;
    // Below these limits every product and sum fits into 64 bits.
    const bool narrow = c <= (int64_t{1} << 24) && total <= (int64_t{1} << 36) && maxK <= 64;
    for (int k = 1; k <= maxK; ++k) {
        // k * sum u_k = c * (sum of floors of the fractional ones) + k * (sum of the whole ones)
        __int128 scaled = 0;
        if (narrow) {
            int64_t whole = 0, floors = 0;
            for (const int64_t x : times) {
                const int64_t product = (k + 1) * x;
                if (product % c == 0) {
                    whole += x;
                } else {
                    floors += product / c;
                }
            }
            scaled = static_cast<__int128>(k) * whole + static_cast<__int128>(c) * floors;
        } else {
            for (const int64_t x : times) {
                const __int128 product = static_cast<__int128>(k + 1) * x;
                if (product % c == 0) {
                    scaled += static_cast<__int128>(k) * x;
                } else {
                    scaled += static_cast<__int128>(c) * static_cast<int64_t>(product / c);
                }
            }
        }
        const __int128 denominator = static_cast<__int128>(k) * c;
        const int64_t value = scaled <= 0 ? 0 : static_cast<int64_t>((scaled - 1) / denominator + 1);
        best = std::max(best, value);
    }
    return best;
}

namespace {

// The counting form over an integer type wide enough for (maxK + 2) c and
// for the scaled sums.
template <typename Wide>
int64_t dualFeasibleCounted(const int64_t* sortedDesc, int64_t count, int64_t c, int maxK) {
    // atLeast(v): how many times are at least v
    auto atLeast = [&](Wide v) {
        return static_cast<int64_t>(
            std::partition_point(sortedDesc, sortedDesc + count, [v](int64_t x) { return x >= v; }) - sortedDesc);
    };
    int64_t best = 0;
    for (int k = 1; k <= maxK; ++k) {
        // times with floor((k+1) x / c) = q lie in [ceil(q c / (k+1)), ceil((q+1) c / (k+1)))
        Wide scaled = 0;
        int64_t above = 0;  // times of q = k + 2 and more: none, all are at most c
        for (int q = k + 1; q >= 1; --q) {
            const Wide qc = static_cast<Wide>(q) * c;
            const Wide low = (qc + k) / (k + 1);
            const int64_t from = atLeast(low);
            int64_t inRange = from - above;
            if (qc % (k + 1) == 0) {
                const int64_t exact = from - atLeast(low + 1);
                scaled += static_cast<Wide>(k) * low * exact;
                inRange -= exact;
            }
            scaled += static_cast<Wide>(c) * q * inRange;
            above = from;
        }
        const Wide denominator = static_cast<Wide>(k) * c;
        const int64_t value = scaled <= 0 ? 0 : static_cast<int64_t>((scaled - 1) / denominator + 1);
        best = std::max(best, value);
    }
    return best;
}

}  // namespace

int64_t dualFeasibleBoundSorted(const int64_t* sortedDesc, int64_t count, int64_t c, int maxK) {
    // 64 bits hold (maxK + 2) c times the count when c < 2^32 and both are small
    if (c < (int64_t{1} << 32) && count < (int64_t{1} << 20) && maxK <= 64) {
        return dualFeasibleCounted<int64_t>(sortedDesc, count, c, maxK);
    }
    return dualFeasibleCounted<__int128>(sortedDesc, count, c, maxK);
}

int64_t binPackingBound(std::vector<int64_t> times, int64_t c) {
    std::sort(times.begin(), times.end(), std::greater<int64_t>());
    const int64_t mt = martelloTothBound(times.data(), static_cast<int64_t>(times.size()), c);
    return std::max(mt, dualFeasibleBound(times, c, 20));
}

}  // namespace karven
