#include "Manifold.h"

#include <stdexcept>

namespace hs_cleave {

bool IsTwoManifold(WorkMesh&) { throw std::logic_error("Cleave 2-manifold check is not built yet."); }

} // namespace hs_cleave
