#include "karven/pairbound.h"

namespace karven {

int64_t pairBound(const int64_t* sortedDesc, int64_t count, int64_t c) {
    int64_t longEnd = 0;  // the long times stand at 0..longEnd-1
    while (longEnd < count && 3 * sortedDesc[longEnd] > c) ++longEnd;
    // Greedy matching: lo the longest unpaired, hi the shortest.
    int64_t pairs = 0;
    int64_t lo = 0, hi = longEnd - 1;
    while (lo < hi) {
        if (sortedDesc[lo] + sortedDesc[hi] <= c) {
            ++pairs;
            --hi;
        }
        ++lo;
    }
    return longEnd - pairs;
}

}  // namespace karven
