#include "Clip.h"

#include <stdexcept>

namespace hs_cleave {

bool ClipByPlane(const WorkMesh&, WorkMesh&, WorkMesh&, const CutPlane&)
{
    throw std::logic_error("Cleave plane clipping is not built yet.");
}

} // namespace hs_cleave
