// Deterministic parallel-for: a region runs through the caller's parallel_for callback when the run
// declared a concurrency above 1, serially in index order otherwise, with the same outcome either way.
#pragma once

#include "hs_cleave.h"

#include <atomic>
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

// One parallel region, on the calling thread's stack. Items write only their own ItemDone and
// ItemExceptions entries; bCancelled and FirstFailedIndex are the only values they share.
struct ParallelForState {
    ParallelItemAdapter ItemAdapter = nullptr;
    void* ItemContext = nullptr;
    const hs_cleave_callbacks* Callbacks = nullptr;
    uint32_t CallerFloatControl = 0;
    ParallelForMode Mode = ParallelForMode::FirstFailure;
    std::atomic<uint8_t> bCancelled{0};
    std::atomic<int32_t> FirstFailedIndex{INT32_MAX};
    std::vector<std::exception_ptr> ItemExceptions;
    std::vector<uint8_t> ItemDone;
};

// The thread's SSE control and status register (0 where there is none).
uint32_t ReadFloatControl();

// Guard of a work item: loads the caller's control bits (denormals-are-zero, exception masks, rounding,
// flush-to-zero) when the thread's differ, and loads the thread's own value back when it ends.
class FloatControlScope {
public:
    explicit FloatControlScope(uint32_t CallerFloatControl);
    ~FloatControlScope();
    FloatControlScope(const FloatControlScope&) = delete;
    FloatControlScope& operator=(const FloatControlScope&) = delete;

private:
    uint32_t Saved = 0;
    bool bChanged = false;
};

// The hs_cleave_work_item_fn handed to the caller's parallel_for; State is the region's ParallelForState.
// Ignores indices the region does not have; no exception leaves it.
void RunWorkItem(void* State, int32_t Index) noexcept;

// Stores the item's exception and lowers FirstFailedIndex to Index when it is lower.
void RecordWorkItemFailure(ParallelForState& State, int32_t Index, std::exception_ptr Failure) noexcept;

// How many threads a region started here may use: the run's declared concurrency on its calling thread
// when it has a parallel-for; inside a crew's job, itself and the crew's members idle at the moment;
// otherwise 1 (inside a work item regions run serially).
int32_t AvailableConcurrency();

// True on the calling thread of a run with a parallel-for and inside a crew's job (not inside an item
// of one of its regions): where a region can be taken by other threads, if only some of the time.
bool MayShareWork();

// The jobs of a crew. Take and Finished are called under the crew's lock, Run outside it, so a set of
// jobs needs no lock of its own; Finished may make further jobs ready.
class CrewJobs {
public:
    // A job to run, or -1 when none is ready now.
    virtual int64_t Take() = 0;
    virtual void Run(int64_t Job) = 0;
    // After Run, with its failure (null when it returned); never after a cancellation.
    virtual void Finished(int64_t Job, std::exception_ptr Failure) = 0;

protected:
    ~CrewJobs() = default;
};

// One region of the run's threads (a crew) taking jobs until none is ready and none is running. A member
// without a job takes items of the regions its crew's running jobs open (those regions are not serial,
// as others inside a work item are), so a few large jobs at the end still get every thread. Without a
// parallel-for, or inside a work item, the jobs run one after another on this thread. A cancellation in
// a job stops the crew and is raised after it.
void RunCrew(CrewJobs& Jobs);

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
