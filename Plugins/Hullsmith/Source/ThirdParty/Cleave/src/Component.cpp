#include "Component.h"

#include <stdexcept>

namespace hs_cleave {

std::vector<MeshPiece> DecomposeComponent(const MeshPiece&, double, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    throw std::logic_error("Cleave component decomposition is not built yet.");
}

void BuildWorkMesh(WorkMesh&, const std::vector<Vec3>&, const std::vector<Triangle>&)
{
    throw std::logic_error("Cleave working mesh is not built yet.");
}

Box6 NormalizeWorkMesh(WorkMesh&) { throw std::logic_error("Cleave normalisation is not built yet."); }

void RestoreNormalization(WorkMesh&, const Box6&) { throw std::logic_error("Cleave normalisation is not built yet."); }

} // namespace hs_cleave
