// Deterministic parallel-for: a region runs through the caller's parallel_for callback when the run
// declared a concurrency above 1, serially in index order otherwise, with the same outcome either way.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

namespace hs_cleave {

enum class ParallelForMode : uint8_t {
    FirstFailure = 0, // the exception of the lowest failing index is raised after the region
    CollectAll = 1,   // every item runs; each failure lands in its own slot, nothing is raised
};

using ParallelItemAdapter = void (*)(void* ItemContext, int32_t Index);

// Type-erased region; Slots are required in CollectAll mode.
void ParallelForErased(int32_t Count, ParallelItemAdapter Adapter, void* ItemContext, ParallelForMode Mode,
                       std::vector<std::exception_ptr>* Slots);

// Runs Item(i) for every i in [0, Count).
template <class ItemFn>
void ParallelFor(int32_t Count, ItemFn&& Item, ParallelForMode Mode, std::vector<std::exception_ptr>* Slots = nullptr)
{
    using Fn = std::remove_reference_t<ItemFn>;
    ParallelForErased(
        Count, [](void* Context, int32_t Index) { (*static_cast<Fn*>(Context))(Index); },
        const_cast<void*>(static_cast<const void*>(&Item)), Mode, Slots);
}

} // namespace hs_cleave
