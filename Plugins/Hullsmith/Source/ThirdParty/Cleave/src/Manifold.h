// The 2-manifold check: directed-edge count, edge pairing, self-intersection; orients a passing mesh outward.
#pragma once

#include "Types.h"

namespace hs_cleave {

bool IsTwoManifold(WorkMesh& Mesh);

} // namespace hs_cleave
