// Merging convex pieces pairwise under the hull budget, cheapest merged hull first.
#pragma once

#include "Types.h"

#include <vector>

namespace hs_cleave {

// Merges Hulls in place; AcceptedParts[i] is the part whose hull is Hulls[i].
void MergeToHullBudget(const std::vector<WorkMesh>& AcceptedParts, std::vector<WorkMesh>& Hulls,
                       const SolverParams& Params, double ClosenessBound);

} // namespace hs_cleave
