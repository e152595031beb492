// Exact-arithmetic convex hull: points snapped to an integer grid, divide and conquer in integers.
#pragma once

#include "Types.h"

namespace hs_cleave {

// Appends the hull of Mesh's points (its triangles are not read) to Hull; Hull's box is untouched.
void ComputeExactHull(const WorkMesh& Mesh, WorkMesh& Hull);

} // namespace hs_cleave
