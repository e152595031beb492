// Hull construction by mode: axis-aligned box, single-precision quick hull, or the exact hull.
#pragma once

#include "Types.h"

#include <string_view>

namespace hs_cleave {

// Clears Hull's points and triangles (its box is left alone) and fills them:
// "box" -> BoundingBoxHull, "ch" without bExact -> QuickHull, anything else -> ComputeExactHull.
void ComputeHull(const WorkMesh& Mesh, WorkMesh& Hull, std::string_view Mode, bool bExact);
// The same, and Measure gets the hull to compare Mesh with: for the exact hull its triangles on the input
// points its corners were snapped from (see ComputeExactHull), otherwise a copy of Hull.
void ComputeHull(const WorkMesh& Mesh, WorkMesh& Hull, std::string_view Mode, bool bExact, WorkMesh& Measure);
void BoundingBoxHull(const WorkMesh& Mesh, WorkMesh& Hull);
// Repeats of one of the calling thread's recent inputs are answered from a copy of the earlier output.
void QuickHull(const WorkMesh& Mesh, WorkMesh& Hull);
// Drops the calling thread's recent quick hulls (and their memory), so the next call builds.
void ForgetRecentQuickHulls();
float DefaultHullEpsilon();

} // namespace hs_cleave
