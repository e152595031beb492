// The decomposition driver: cut every part that is too concave until every part is accepted, then merge.
#pragma once

#include "Types.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace hs_cleave {

// What one part's work item leaves behind. The accepted part itself is the queue's part, which the
// driver moves out of the queue after the region instead of the item copying it.
struct PartSlot {
    WorkMesh Hull;     // the exact hull, when accepted
    WorkMesh Positive; // the halves, when cut
    WorkMesh Negative;
    // Further closed pieces of a half that the cut left in several pieces (Positive and Negative hold
    // each half's first piece).
    std::vector<WorkMesh> PositiveRest;
    std::vector<WorkMesh> NegativeRest;
    uint8_t bAccepted = 0;
    uint8_t bPositive = 0;
    uint8_t bNegative = 0;
};

// When Half is closed (every directed edge matched by its reverse exactly once) and falls into several
// pieces joined by no vertex, keeps the first piece (by its first triangle) in Half and appends the others
// to Rest, in the order of their first triangles; each keeps its points in their old order and gets its
// own box. An open half, or one in a single piece, is left as it is. Returns the number of pieces moved.
size_t SplitDisjointPieces(WorkMesh& Half, std::vector<WorkMesh>& Rest);

// True when Mesh is one closed, connected surface that bends outward (or not at all) at every edge, to
// within Tolerance: a convex solid, which is its own hull and is accepted without being measured.
bool IsConvexSurface(const WorkMesh& Mesh, double Tolerance);

// A component's first part (the whole component) worked out ahead of the component's turn, beside other
// small components: what its first cutting round would give. It depends on the component and the
// settings alone (not on the budget, which only the part limit and the merge read), so the component's
// turn takes it in place of working it out, and gives what it would have given.
struct FirstRound {
    bool bReady = false;        // worked out; otherwise the turn works it out itself
    PartSlot Slot;              // the round's slot
    std::exception_ptr Failure; // the round's failure, raised at the turn where the round would have failed
};

// Pieces in the normalised frame. Ahead, when given and ready, stands in for the first round.
std::vector<WorkMesh> ComputeDecomposition(const WorkMesh& Mesh, const SolverParams& Params,
                                           FirstRound* Ahead = nullptr);

// One part of one cutting iteration: accept it (its hull into the slot) or cut it by the searched and
// refined plane (its non-empty halves into the slot). Reseeds the thread's generator first.
// With bMayCut false the part is accepted as it is, its hull into the slot (the driver's part limit).
void ProcessPart(const WorkMesh& Part, const SolverParams& Params, PartSlot& Slot, bool bMayCut = true);

// The most parts the cutting makes before it accepts every part left as it is: the merge brings the
// pieces down to the hull budget anyway, and without a limit a tight threshold on a surface the axis
// planes cannot follow (a groove across the axes) is cut into thousands of slivers, each costing time
// now and a row of the merge's pair table later.
int64_t PartLimit(const SolverParams& Params);

} // namespace hs_cleave
