#include "Hull.h"

#include <stdexcept>

namespace hs_cleave {

void ComputeHull(const WorkMesh&, WorkMesh&, std::string_view, bool)
{
    throw std::logic_error("Cleave hull construction is not built yet.");
}
void BoundingBoxHull(const WorkMesh&, WorkMesh&) { throw std::logic_error("Cleave box hull is not built yet."); }
void QuickHull(const WorkMesh&, WorkMesh&) { throw std::logic_error("Cleave quick hull is not built yet."); }
float DefaultHullEpsilon() { return 1e-4f; }

} // namespace hs_cleave
