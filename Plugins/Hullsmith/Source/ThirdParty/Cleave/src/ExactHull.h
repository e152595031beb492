// Exact-arithmetic convex hull: points snapped to an integer grid, divide and conquer in integers.
#pragma once

#include "Types.h"

namespace hs_cleave {

// Appends the hull of Mesh's points (its triangles are not read) to Hull; Hull's box is untouched.
// The corners are the snapped grid points, so the hull is exactly convex but may lie up to a grid step
// inside the true hull. Points that span a plane give a closed solid: those the grid leaves in one plane
// are hulled again in a frame across it, and points truly flat become a slab a millionth of their size
// thick; one point or points on a line give corners without triangles. When SourceCorners is given it is
// replaced by the same triangles on the input points the corners were snapped from (convex only to within
// a grid step, but not shrunk): the measure to compare a part with, as the shrunk hull makes even a convex
// part read as concave.
void ComputeExactHull(const WorkMesh& Mesh, WorkMesh& Hull, WorkMesh* SourceCorners = nullptr);

} // namespace hs_cleave
