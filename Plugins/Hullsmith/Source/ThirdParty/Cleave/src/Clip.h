// Plane clipping with capped cuts: both halves stay closed along the cut.
#pragma once

#include "Types.h"

namespace hs_cleave {

// Positive and Negative must be empty on entry. False only when the cut's triangulation failed.
bool ClipByPlane(const WorkMesh& Mesh, WorkMesh& Positive, WorkMesh& Negative, const CutPlane& Plane);

} // namespace hs_cleave
