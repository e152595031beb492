#include "ExactHull.h"

#include <stdexcept>

namespace hs_cleave {

void ComputeExactHull(const WorkMesh&, WorkMesh&) { throw std::logic_error("Cleave exact hull is not built yet."); }

} // namespace hs_cleave
