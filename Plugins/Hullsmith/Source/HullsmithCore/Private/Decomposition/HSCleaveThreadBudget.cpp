/*
 * Settles how many threads one solve may use, lends extra ones from a process-wide counter, and
 * runs a parallel loop on the calling thread plus engine tasks. A reservation takes its helpers
 * from the counter by compare-and-swap and returns them in its destructor. The loop itself does
 * not look at the counter; it launches as many helpers as its caller passes, so the caller must
 * hold the reservation for as long as the loop runs. Inside the loop, threads share one state
 * object and claim item indices from an atomic.
 */
#include "Decomposition/HSCleaveThreadBudget.h"

#include <algorithm>

#include "HAL/IConsoleManager.h"
#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"

std::atomic<int32> GCleaveBorrowedHelpers{0};
std::atomic<int64> GCleaveHelperTasksLaunched{0};

namespace
{
TAutoConsoleVariable<int32> CVarCleaveMaxThreads(
	TEXT("hs.Cleave.MaxThreads"), 0,
	TEXT("Threads one Cleave collision solve may use, its own included. 0: automatic (up to 8 on desktop, never more "
		 "than the task workers that may run its extra threads; 2 on Android and iOS). 1: every solve on its own "
		 "thread. Results are the same for every value."));

TAutoConsoleVariable<int32> CVarCleaveHelperBudget(
	TEXT("hs.Cleave.HelperBudget"), 0,
	TEXT("Extra threads all Cleave solves running at once may borrow together. 0: one fewer than "
		 "hs.Cleave.MaxThreads allows. A solve that finds none free runs on its own thread, with the same result."));

TAutoConsoleVariable<int32> CVarCleaveBackgroundHelpers(
	TEXT("hs.Cleave.BackgroundHelpers"), 0,
	TEXT("Windows, macOS and Linux. 0 (default): a solve's extra threads run as normal-priority tasks, which every "
		 "task worker may take. 1: they run as background-priority tasks, which only the background workers take, "
		 "so the foreground workers stay free for frame work; the automatic hs.Cleave.MaxThreads then counts only "
		 "the background workers. Android and iOS always use background priority. Results are the same for every "
		 "value."));

constexpr int32 MaxCleaveThreads = 64;
constexpr int32 MaxAutomaticCleaveThreads = 8;
constexpr int32 MaxCleaveHelperBudget = 256;

void RunClaimedItems(FHSParallelItemsState& State)
{
	bool bCounted = false;
	// Each fetch_add hands an index to exactly one thread, so no item runs twice. Every thread's
	// last claim lands at or beyond Count, which is why NextItem ends above Count.
	for (int32 Index = State.NextItem.fetch_add(1); Index < State.Count; Index = State.NextItem.fetch_add(1))
	{
		if (!bCounted)
		{
			State.ThreadsUsed.fetch_add(1);
			bCounted = true;
		}
		State.ItemFn(State.ItemContext, Index);
	}
}

void HelperTaskBody(FHSParallelItemsState& State)
{
	// Entering before looking at bDone is what lets the calling thread see every helper that may still
	// touch an item: either it sees this helper inside, or this helper sees bDone and touches nothing.
	State.ActiveHelpers.fetch_add(1);
	if (!State.bDone.load())
		RunClaimedItems(State);
	if (State.ActiveHelpers.fetch_sub(1) == 1)
	{
		// The waiter tests ActiveHelpers under this mutex. Without the lock, the notification
		// could fall between its test and its sleep, and it would never wake.
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.HelpersLeft.notify_all();
	}
}
}

int32 GetCleaveMaxThreadsSetting()
{
	return CVarCleaveMaxThreads.GetValueOnAnyThread();
}

int32 GetCleaveHelperBudgetSetting()
{
	return CVarCleaveHelperBudget.GetValueOnAnyThread();
}

bool GetCleaveBackgroundHelpersSetting()
{
	return CVarCleaveBackgroundHelpers.GetValueOnAnyThread() != 0;
}

int32 ComputeCleaveThreadCount()
{
	const int32 MaxThreads = GetCleaveMaxThreadsSetting();
	if (MaxThreads > 0)
		return std::min(MaxThreads, MaxCleaveThreads);

	int32 Workers = 0;
	if (UE::Tasks::IsSchedulerRunning())
	{
		Workers = UE::Tasks::GetNumWorkers();
		if (GetCleaveBackgroundHelpersSetting())
			Workers = std::min(Workers, UE::Tasks::GetNumBackgroundWorkers());
	}
	else
	{
		Workers = FPlatformMisc::NumberOfWorkerThreadsToSpawn();
	}
	// With 12 workers this gives 8, with 3 workers 3, and with none 1, because the calling thread
	// is always there.
	return std::max(std::min(Workers, MaxAutomaticCleaveThreads), 1);
}

FHSCleaveHelperReservation::FHSCleaveHelperReservation(int32 Wanted, int32 Cap)
{
	Wanted = std::max(Wanted, 0);
	int32 Borrowed = GCleaveBorrowedHelpers.load();
	// With Cap 3, 2 already borrowed and 3 wanted, Take is 1. A Cap lowered below what is already
	// borrowed gives a negative difference, which becomes 0.
	int32 Take = std::max(std::min(Cap - Borrowed, Wanted), 0);
	while (Take > 0)
	{
		// On failure Borrowed is reloaded with the current count, so Take must be worked out again
		// before the next try; otherwise the total could pass Cap.
		if (GCleaveBorrowedHelpers.compare_exchange_weak(Borrowed, Borrowed + Take))
		{
			Helpers = Take;
			return;
		}
		Take = std::max(std::min(Cap - Borrowed, Wanted), 0);
	}
}

FHSCleaveHelperReservation FHSCleaveHelperReservation::FromSettings()
{
	const int32 Allowed = ComputeCleaveThreadCount();
	const int32 Budget = GetCleaveHelperBudgetSetting();
	// With hs.Cleave.MaxThreads at 4 and no budget set, a solve wants 3 helpers and the cap is
	// also 3, so a second solve running alongside a fully served one gets 0.
	const int32 Cap = Budget > 0 ? std::min(Budget, MaxCleaveHelperBudget) : std::max(ComputeCleaveThreadCount() - 1, 0);
	return FHSCleaveHelperReservation(Allowed - 1, Cap);
}

FHSCleaveHelperReservation::~FHSCleaveHelperReservation()
{
	if (Helpers > 0)
		GCleaveBorrowedHelpers.fetch_sub(Helpers);
}

int32 RunParallelItems(int32 ItemCount, hs_cleave_work_item_fn ItemFn, void* ItemContext, int32 Helpers, uint8 Priority)
{
	if (ItemCount < 1 || ItemFn == nullptr)
		return 0;

	TSharedRef<FHSParallelItemsState, ESPMode::ThreadSafe> State = MakeShared<FHSParallelItemsState, ESPMode::ThreadSafe>();
	State->Count = ItemCount;
	State->ItemFn = ItemFn;
	State->ItemContext = ItemContext;

	const UE::Tasks::ETaskPriority TaskPriority =
		Priority == HSCleaveHelperPriorityBackground ? UE::Tasks::ETaskPriority::BackgroundNormal : UE::Tasks::ETaskPriority::Normal;
	// The calling thread takes items too, so more helpers than the other items would only idle.
	const int32 Launches = std::min(std::max(Helpers, 0), ItemCount - 1);
	// For 5 items and 8 helpers, Launches is 4. Relaxed order is enough because no decision here
	// depends on this counter.
	GCleaveHelperTasksLaunched.fetch_add(Launches, std::memory_order_relaxed);
	for (int32 Launch = 0; Launch < Launches; ++Launch)
	{
		// Fire and forget: the task holds the state, and the handle is dropped at once.
		UE::Tasks::Launch(UE_SOURCE_LOCATION, [State]() { HelperTaskBody(*State); }, TaskPriority);
	}

	RunClaimedItems(*State);
	// bDone must be set before ActiveHelpers is read. In the other order a helper could enter
	// after the read, still see bDone false and use ItemContext after this function has returned.
	State->bDone.exchange(true);
	if (State->ActiveHelpers.load() != 0)
	{
		std::unique_lock<std::mutex> Lock(State->Mutex);
		State->HelpersLeft.wait(Lock, [&State]() { return State->ActiveHelpers.load() == 0; });
	}
	return State->ThreadsUsed.load();
}
