// The decomposition driver: cut every part that is too concave until every part is accepted, then merge.
#pragma once

#include "Types.h"

#include <vector>

namespace hs_cleave {

// Pieces in the normalised frame.
std::vector<WorkMesh> ComputeDecomposition(const WorkMesh& Mesh, const SolverParams& Params);

} // namespace hs_cleave
