// roundUp turns a fractional number of stations into a count. The offset
// 0.499999999 instead of 0.5 makes values a hair above a whole number (sums
// of relative times carry rounding errors) count as that whole number.
#include "common/helpers.h"

#include <cmath>

#include "common/constants.h"

int32_t roundUp(double x) {
    long double sum = static_cast<long double>(x) + roundUpOffset;
    // nearbyintl rounds in the current mode, which is round-to-nearest-even.
    long double r = std::nearbyintl(sum);
    if (std::isnan(r)) return 0;
    if (r >= 2147483647.0L) return INT32_MAX;
    if (r <= -2147483648.0L) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }
