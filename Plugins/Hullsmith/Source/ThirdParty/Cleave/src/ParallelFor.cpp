#include "ParallelFor.h"

#include "Context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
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

// A region opened by a crew's job: its items are claimed one at a time under the crew's lock, by the job's
// own thread and by idle members alike.
struct CrewRegion {
    ParallelItemAdapter Adapter = nullptr;
    void* ItemContext = nullptr;
    ParallelForMode Mode = ParallelForMode::FirstFailure;
    int32_t Count = 0;
    int32_t Next = 0; // the next index to claim
    int32_t Done = 0; // finished or skipped
    int32_t FirstFailed = INT32_MAX;
    bool bCancelled = false;
    std::vector<std::exception_ptr> Exceptions;
};

struct Crew {
    CrewJobs* Jobs = nullptr;
    int32_t Width = 1;
    std::mutex Mutex;
    std::condition_variable Wake;
    std::vector<CrewRegion*> Open; // regions with items left to claim
    int32_t Busy = 0;              // members running a job
    std::atomic<int32_t> Idle{0};  // members waiting for work
    bool bStopping = false; // a cancellation, or a failure of the crew's own bookkeeping
    bool bCancelled = false;
};

// The crew whose job this thread runs, outside the items of the job's regions (those run serially).
thread_local Crew* ActiveCrew = nullptr;

class ActiveCrewScope {
public:
    explicit ActiveCrewScope(Crew* InCrew) : Previous(ActiveCrew) { ActiveCrew = InCrew; }
    ~ActiveCrewScope() { ActiveCrew = Previous; }
    ActiveCrewScope(const ActiveCrewScope&) = delete;
    ActiveCrewScope& operator=(const ActiveCrewScope&) = delete;

private:
    Crew* Previous;
};

// Under the crew's lock: the next index of Region to run, or -1 when none is left to claim. Items a
// cancellation or a lower failure makes pointless are skipped (counted done); a crew stopping on a failure
// of its own skips none, since the job waiting on them goes on until it ends.
int32_t ClaimItem(Crew& C, CrewRegion& Region)
{
    while (Region.Next < Region.Count) {
        const int32_t Index = Region.Next++;
        // Once a job saw the run cancelled, the region ends cancelled too: the run ends either way.
        Region.bCancelled = Region.bCancelled || C.bCancelled;
        if (Region.bCancelled || (Region.Mode == ParallelForMode::FirstFailure && Index > Region.FirstFailed)) {
            ++Region.Done;
            continue;
        }
        return Index;
    }
    const auto Found = std::find(C.Open.begin(), C.Open.end(), &Region);
    if (Found != C.Open.end()) {
        C.Open.erase(Found);
    }
    return -1;
}

// Runs one claimed item outside the lock, then records it under the lock (Lock is held on entry and exit).
void RunClaimedItem(Crew& C, CrewRegion& Region, int32_t Index, std::unique_lock<std::mutex>& Lock)
{
    Lock.unlock();
    std::exception_ptr Failure;
    bool bItemCancelled = false;
    {
        // Regions inside an item run serially, as inside any work item.
        ActiveCrewScope Serial(nullptr);
        try {
            // As every work item does, so that items started after a cancellation stop at once.
            PollCancellation(true);
            Region.Adapter(Region.ItemContext, Index);
        } catch (const Cancelled&) {
            bItemCancelled = true;
        } catch (...) {
            Failure = std::current_exception();
        }
    }
    Lock.lock();
    if (bItemCancelled) {
        Region.bCancelled = true;
    } else if (Failure) {
        Region.Exceptions[static_cast<size_t>(Index)] = std::move(Failure);
        Region.FirstFailed = std::min(Region.FirstFailed, Index);
    }
    if (++Region.Done == Region.Count) {
        C.Wake.notify_all();
    }
}

void RunCrewRegion(Crew& C, int32_t Count, ParallelItemAdapter Adapter, void* ItemContext, ParallelForMode Mode,
                   std::vector<std::exception_ptr>* Slots)
{
    CrewRegion Region;
    Region.Adapter = Adapter;
    Region.ItemContext = ItemContext;
    Region.Mode = Mode;
    Region.Count = Count;
    Region.Exceptions.assign(static_cast<size_t>(Count), nullptr);
    {
        std::unique_lock<std::mutex> Lock(C.Mutex);
        C.Open.push_back(&Region);
        if (C.Idle.load(std::memory_order_relaxed) > 0) {
            C.Wake.notify_all();
        }
        for (int32_t Index = ClaimItem(C, Region); Index >= 0; Index = ClaimItem(C, Region)) {
            RunClaimedItem(C, Region, Index, Lock);
        }
        // The items other members took are running: they end without this thread.
        C.Wake.wait(Lock, [&Region] { return Region.Done == Region.Count; });
    }
    if (Region.bCancelled) {
        throw Cancelled{};
    }
    if (Mode == ParallelForMode::CollectAll) {
        *Slots = std::move(Region.Exceptions);
        return;
    }
    if (Region.FirstFailed != INT32_MAX) {
        std::rethrow_exception(Region.Exceptions[static_cast<size_t>(Region.FirstFailed)]);
    }
}

// A member of a crew: jobs first (they are what the crew is for), otherwise the items of its running
// jobs' regions, otherwise a wait while a running job may still make jobs or open regions.
void CrewMemberLoop(Crew& C, std::unique_lock<std::mutex>& Lock)
{
    while (!C.bStopping) {
        const int64_t Job = C.Jobs->Take();
        if (Job >= 0) {
            ++C.Busy;
            Lock.unlock();
            std::exception_ptr Failure;
            bool bJobCancelled = false;
            try {
                C.Jobs->Run(Job);
            } catch (const Cancelled&) {
                bJobCancelled = true;
            } catch (...) {
                Failure = std::current_exception();
            }
            Lock.lock();
            --C.Busy;
            if (bJobCancelled) {
                C.bCancelled = true;
                throw Cancelled{};
            }
            C.Jobs->Finished(Job, std::move(Failure));
            C.Wake.notify_all();
            continue;
        }
        if (!C.Open.empty()) {
            CrewRegion& Region = *C.Open.front();
            const int32_t Index = ClaimItem(C, Region);
            if (Index >= 0) {
                RunClaimedItem(C, Region, Index, Lock);
            }
            continue;
        }
        if (C.Busy == 0) {
            break; // nothing is running that could make more work
        }
        C.Idle.fetch_add(1, std::memory_order_relaxed);
        C.Wake.wait(Lock);
        C.Idle.fetch_sub(1, std::memory_order_relaxed);
    }
}

void CrewMember(Crew& C)
{
    ActiveCrewScope Member(&C);
    std::unique_lock<std::mutex> Lock(C.Mutex);
    try {
        CrewMemberLoop(C, Lock);
    } catch (...) {
        // The others stop taking jobs and leave once nothing runs; the region raises this.
        if (!Lock.owns_lock()) {
            Lock.lock();
        }
        C.bStopping = true;
        C.Wake.notify_all();
        throw;
    }
    C.Wake.notify_all();
}

} // namespace

int32_t AvailableConcurrency()
{
    const Crew* C = ActiveCrew;
    if (C != nullptr) {
        const int32_t Idle = C->Idle.load(std::memory_order_relaxed);
        return 1 + std::min(Idle, C->Width - 1);
    }
    const CallbackContext* Context = ActiveCallbackContext;
    return RunsInParallel(Context, 2) ? Context->Concurrency : 1;
}

bool MayShareWork() { return ActiveCrew != nullptr || RunsInParallel(ActiveCallbackContext, 2); }

void RunCrew(CrewJobs& Jobs)
{
    CallbackContext* Context = ActiveCallbackContext;
    if (ActiveCrew != nullptr || !RunsInParallel(Context, 2)) {
        // One after another; a job's failure is its own, as on a crew.
        for (int64_t Job = Jobs.Take(); Job >= 0; Job = Jobs.Take()) {
            PollCancellation();
            std::exception_ptr Failure;
            try {
                Jobs.Run(Job);
            } catch (const Cancelled&) {
                throw;
            } catch (...) {
                Failure = std::current_exception();
            }
            Jobs.Finished(Job, std::move(Failure));
        }
        return;
    }
    Crew C;
    C.Jobs = &Jobs;
    C.Width = Context->Concurrency;
    ParallelFor(C.Width, [&C](int32_t) { CrewMember(C); }, ParallelForMode::FirstFailure);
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
    if (ActiveCrew != nullptr && Count > 1) {
        RunCrewRegion(*ActiveCrew, Count, Adapter, ItemContext, Mode, Slots);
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
