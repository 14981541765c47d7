// The ranges of values that karven and the tools share, so that a cycle
// time one of them accepts is accepted by all: karven, karven-check,
// karven-batch (with karven as its engine) and karven-gen. Times and cycle
// times up to 10^15 keep the sum of a station, and of a problem of up to
// 9000 tasks of the longest time, within 64 bits; longer sums are refused
// where they are formed.
#pragma once

#include <cstdint>

constexpr int64_t largestCycleTime = 1000000000000000;  // 10^15
