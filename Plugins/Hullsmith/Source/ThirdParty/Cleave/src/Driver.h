// The decomposition driver: cut every part that is too concave until every part is accepted, then merge.
#pragma once

#include "Types.h"

#include <cstdint>
#include <vector>

namespace hs_cleave {

// What one part's work item leaves behind. The accepted part itself is the queue's part, which the
// driver moves out of the queue after the region instead of the item copying it.
struct PartSlot {
    WorkMesh Hull;     // the exact hull, when accepted
    WorkMesh Positive; // the halves, when cut
    WorkMesh Negative;
    uint8_t bAccepted = 0;
    uint8_t bPositive = 0;
    uint8_t bNegative = 0;
};

// Pieces in the normalised frame.
std::vector<WorkMesh> ComputeDecomposition(const WorkMesh& Mesh, const SolverParams& Params);

// One part of one cutting iteration: accept it (its hull into the slot) or cut it by the searched and
// refined plane (its non-empty halves into the slot). Reseeds the thread's generator first.
void ProcessPart(const WorkMesh& Part, const SolverParams& Params, PartSlot& Slot);

} // namespace hs_cleave
