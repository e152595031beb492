#include "Merge.h"

#include <stdexcept>

namespace hs_cleave {

void MergeToHullBudget(const std::vector<WorkMesh>&, std::vector<WorkMesh>& Hulls, const SolverParams&, double)
{
    if (Hulls.size() < 2) {
        return;
    }
    throw std::logic_error("Cleave merge is not built yet.");
}

} // namespace hs_cleave
