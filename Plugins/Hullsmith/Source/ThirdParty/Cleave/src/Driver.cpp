#include "Driver.h"

#include <stdexcept>

namespace hs_cleave {

std::vector<WorkMesh> ComputeDecomposition(const WorkMesh&, const SolverParams&)
{
    throw std::logic_error("Cleave decomposition driver is not built yet.");
}

} // namespace hs_cleave
