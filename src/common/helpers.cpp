// roundUp turns a fractional number of stations into a count. The offset
// 0.499999999 instead of 0.5 makes values a hair above a whole number (sums
// of relative times carry rounding errors) count as that whole number.
#include "common/helpers.h"

#include <cmath>

#include "common/constants.h"

int32_t roundUp(double x) {
    const long double sum = static_cast<long double>(x) + roundUpOffset;
    // The fast path splits the sum into its integer part (truncation toward
    // zero) and its fraction, which is exact in long double, and rounds the
    // fraction to nearest with ties to even by hand; library rounding in the
    // current mode is an order of magnitude slower and this runs at every
    // node. Values outside the 32-bit range, and NaN, take the slow path.
    if (sum > -2147483648.0L && sum < 2147483647.0L) {
        const int64_t whole = static_cast<int64_t>(sum);
        const long double fraction = sum - static_cast<long double>(whole);
        if (fraction >= 0) {
            if (fraction > 0.5L || (fraction == 0.5L && (whole & 1) != 0)) return static_cast<int32_t>(whole + 1);
            return static_cast<int32_t>(whole);
        }
        if (fraction < -0.5L || (fraction == -0.5L && (whole & 1) != 0)) return static_cast<int32_t>(whole - 1);
        return static_cast<int32_t>(whole);
    }
    // nearbyintl rounds in the current mode, which is round-to-nearest-even.
    const long double r = std::nearbyintl(sum);
    if (std::isnan(r)) return 0;
    if (r >= 2147483647.0L) return INT32_MAX;
    return INT32_MIN;
}

int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }
