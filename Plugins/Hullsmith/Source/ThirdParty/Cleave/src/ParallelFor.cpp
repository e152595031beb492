#include "ParallelFor.h"

#include "Context.h"

#include <stdexcept>

namespace hs_cleave {

// Serial path only for now; the parallel dispatch through the caller's parallel_for is still to come.
void ParallelForErased(int32_t Count, ParallelItemAdapter Adapter, void* ItemContext, ParallelForMode Mode,
                       std::vector<std::exception_ptr>* Slots)
{
    if (Slots != nullptr) {
        Slots->assign(Count > 0 ? static_cast<size_t>(Count) : 0u, nullptr);
    }
    for (int32_t I = 0; I < Count; ++I) {
        PollCancellation();
        if (Mode == ParallelForMode::FirstFailure) {
            Adapter(ItemContext, I);
            continue;
        }
        try {
            Adapter(ItemContext, I);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            (*Slots)[static_cast<size_t>(I)] = std::current_exception();
        }
    }
}

} // namespace hs_cleave
