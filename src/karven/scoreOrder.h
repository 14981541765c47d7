// The order of the tasks by a priority score, highest first, ties by task
// number: the order in which the constructions offer tasks to a station.
#pragma once

#include <cstdint>
#include <vector>

namespace karven {

// The tasks 0..n-1 of score (n = its size), highest score first, equal
// scores by number; the same permutation as sorting the pairs (-score[j], j).
// The scores must not be NaN.
std::vector<int32_t> tasksByScore(const std::vector<double>& score);

}  // namespace karven
