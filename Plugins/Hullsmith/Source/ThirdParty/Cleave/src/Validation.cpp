#include "Validation.h"

#include <stdexcept>

namespace hs_cleave {

double ValidateInput(const hs_cleave_mesh&, const hs_cleave_settings&)
{
    throw std::logic_error("Cleave input validation is not built yet.");
}

std::vector<MeshPiece> SplitConnectedComponents(const std::vector<Vec3>&, const std::vector<Triangle>&)
{
    throw std::logic_error("Cleave component split is not built yet.");
}

double ValidateComponent(const MeshPiece&) { throw std::logic_error("Cleave component check is not built yet."); }

} // namespace hs_cleave
