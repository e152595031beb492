// Input checks with fixed texts, the split into connected components, and the per-component checks.
#pragma once

#include "Types.h"
#include "hs_cleave.h"

#include <vector>

namespace hs_cleave {

// Checks the caller's records in a fixed order; returns E, the largest side of every vertex's box.
double ValidateInput(const hs_cleave_mesh& Mesh, const hs_cleave_settings& Settings);

// Union-find split; components in the order of their first triangle, points in first-use order.
std::vector<MeshPiece> SplitConnectedComponents(const std::vector<Vec3>& Points, const std::vector<Triangle>& Triangles);

// Returns E_k, the largest side of the component's box.
double ValidateComponent(const MeshPiece& Component);

} // namespace hs_cleave
