// Guides for the beam of heuristic.h from the weights of the convex-column
// LP: a beam line's tasks not placed yet form a convex set (closed under
// successors in the forward direction, under predecessors on the reversed
// graph), so by convexlp.h they need at least ceil(W(remaining) / divisor)
// stations. Both directions number the tasks alike, so one set of weights
// serves both.
#pragma once

#include "karven/convexlp.h"
#include "karven/heuristic.h"
#include "karven/prepared.h"

namespace karven {

// ceil(sum of the weights of the tasks not placed / divisor); 0 without
// weights (or weights of another line). The weights must outlive the guide.
RemainingBound lpRemainingBound(const Prepared& prepared, const LpWeights& weights);

// The larger of two remaining bounds (an empty one counts as 0).
RemainingBound largerRemainingBound(RemainingBound first, RemainingBound second);

}  // namespace karven
