#include "ParallelFor.h"

#include "Context.h"

#include <stdexcept>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define HS_CLEAVE_HAS_MXCSR 1
#else
#define HS_CLEAVE_HAS_MXCSR 0
#endif

namespace hs_cleave {

namespace {

// Denormals-are-zero (bit 6), the six exception masks, the two rounding bits and flush-to-zero (bit 15).
constexpr uint32_t FloatControlBits = 0xFFC0u;

bool RunsInParallel(const CallbackContext* Context, int32_t Count)
{
    return Context != nullptr && !Context->bWorker && Context->ParallelOptions != nullptr &&
           Context->ParallelOptions->parallel_for != nullptr && Context->Concurrency > 1 && Count > 1;
}

void RunSerially(int32_t Count, ParallelItemAdapter Adapter, void* ItemContext, ParallelForMode Mode,
                 std::vector<std::exception_ptr>* Slots)
{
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

} // namespace

int32_t AvailableConcurrency()
{
    const CallbackContext* Context = ActiveCallbackContext;
    return RunsInParallel(Context, 2) ? Context->Concurrency : 1;
}

uint32_t ReadFloatControl()
{
#if HS_CLEAVE_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0u;
#endif
}

FloatControlScope::FloatControlScope(uint32_t CallerFloatControl)
{
#if HS_CLEAVE_HAS_MXCSR
    Saved = _mm_getcsr();
    if (((Saved ^ CallerFloatControl) & FloatControlBits) != 0u) {
        // The caller's control bits with the six status flags cleared.
        _mm_setcsr(CallerFloatControl & FloatControlBits);
        bChanged = true;
    }
#else
    (void)CallerFloatControl;
#endif
}

FloatControlScope::~FloatControlScope()
{
#if HS_CLEAVE_HAS_MXCSR
    if (bChanged) {
        _mm_setcsr(Saved);
    }
#endif
}

void RecordWorkItemFailure(ParallelForState& State, int32_t Index, std::exception_ptr Failure) noexcept
{
    State.ItemExceptions[static_cast<size_t>(Index)] = std::move(Failure);
    int32_t Seen = State.FirstFailedIndex.load();
    while (Index < Seen && !State.FirstFailedIndex.compare_exchange_weak(Seen, Index)) {
        // Seen now holds the value another item stored; try again while we are still lower.
    }
}

void RunWorkItem(void* StatePointer, int32_t Index) noexcept
{
    ParallelForState* State = static_cast<ParallelForState*>(StatePointer);
    // A negative index is tested on its own so that the unsigned comparison never sees it.
    if (State == nullptr || Index < 0 || static_cast<size_t>(Index) >= State->ItemDone.size()) {
        return;
    }
    State->ItemDone[static_cast<size_t>(Index)] = 1;
    if (State->bCancelled.load(std::memory_order_relaxed) != 0) {
        return;
    }
    if (State->Mode == ParallelForMode::FirstFailure &&
        Index > State->FirstFailedIndex.load(std::memory_order_relaxed)) {
        return;
    }
    FloatControlScope FloatControl(State->CallerFloatControl);
    CallbackContext Worker;
    Worker.Callbacks = State->Callbacks;
    Worker.bWorker = true;
    CallbackContextScope Scope(&Worker);
    try {
        PollCancellation(true);
        State->ItemAdapter(State->ItemContext, Index);
    } catch (const Cancelled&) {
        State->bCancelled.store(1, std::memory_order_relaxed);
    } catch (...) {
        RecordWorkItemFailure(*State, Index, std::current_exception());
    }
}

void ParallelForErased(int32_t Count, ParallelItemAdapter Adapter, void* ItemContext, ParallelForMode Mode,
                       std::vector<std::exception_ptr>* Slots)
{
    if (Mode == ParallelForMode::CollectAll && Slots == nullptr) {
        throw std::logic_error("A collecting parallel region needs one exception slot per item.");
    }
    if (Slots != nullptr) {
        Slots->assign(Count > 0 ? static_cast<size_t>(Count) : 0u, nullptr);
    }
    if (Count <= 0) {
        return;
    }
    CallbackContext* Context = ActiveCallbackContext;
    if (!RunsInParallel(Context, Count)) {
        // Serial regions leave the control register and the active context alone.
        RunSerially(Count, Adapter, ItemContext, Mode, Slots);
        return;
    }

    ParallelForState State;
    State.ItemAdapter = Adapter;
    State.ItemContext = ItemContext;
    State.Callbacks = Context->Callbacks;
    State.CallerFloatControl = ReadFloatControl();
    State.Mode = Mode;
    State.ItemExceptions.assign(static_cast<size_t>(Count), nullptr);
    State.ItemDone.assign(static_cast<size_t>(Count), 0);

    PollCancellation(true);
    const hs_cleave_parallel_options& Options = *Context->ParallelOptions;
    Options.parallel_for(Options.user, Count, &RunWorkItem, &State);

    for (uint8_t Done : State.ItemDone) {
        if (Done == 0) {
            throw std::logic_error("The parallel-for callback returned before running every work item.");
        }
    }
    if (State.bCancelled.load(std::memory_order_relaxed) != 0) {
        throw Cancelled{};
    }
    if (Mode == ParallelForMode::CollectAll) {
        *Slots = std::move(State.ItemExceptions);
        return;
    }
    const int32_t Failed = State.FirstFailedIndex.load();
    if (Failed != INT32_MAX) {
        std::rethrow_exception(State.ItemExceptions[static_cast<size_t>(Failed)]);
    }
}

} // namespace hs_cleave
