// The thread budget of Cleave solves: how many threads one solve may use, how many extra threads all
// solves running at once may borrow together, and the parallel-for that lends those extra threads to the
// library as engine tasks while the calling thread works on the items itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "CoreMinimal.h"
#include "hs_cleave.h"

// Engine task priorities of a solve's extra threads (the values of the engine's ETaskPriority).
inline constexpr uint8 HSCleaveHelperPriorityNormal = 1;
inline constexpr uint8 HSCleaveHelperPriorityBackground = 3;

// Extra threads currently borrowed by all Cleave solves together.
extern std::atomic<int32> GCleaveBorrowedHelpers;
// Helper tasks launched by all parallel regions so far (diagnostics: never read by the solve itself).
extern std::atomic<int64> GCleaveHelperTasksLaunched;

// The console variables hs.Cleave.MaxThreads, hs.Cleave.HelperBudget and hs.Cleave.BackgroundHelpers.
int32 GetCleaveMaxThreadsSetting();
int32 GetCleaveHelperBudgetSetting();
bool GetCleaveBackgroundHelpersSetting();

// Threads one solve may use, its own included: hs.Cleave.MaxThreads (at most 64) when set, otherwise the
// task workers that may run its extra threads, at most 8.
int32 ComputeCleaveThreadCount();

// The extra threads one solve holds, taken from GCleaveBorrowedHelpers when it is made and given back when
// it ends, on every way out of the solve. A solve that finds none free holds 0 and runs on its own thread.
class FHSCleaveHelperReservation
{
public:
	// Reserves up to Wanted extra threads while all solves together stay within Cap.
	FHSCleaveHelperReservation(int32 Wanted, int32 Cap);
	// Reserves with the thread count and the borrowing cap that the console variables give now.
	static FHSCleaveHelperReservation FromSettings();
	~FHSCleaveHelperReservation();
	FHSCleaveHelperReservation(FHSCleaveHelperReservation&& Other) noexcept : Helpers(Other.Helpers) { Other.Helpers = 0; }
	FHSCleaveHelperReservation(const FHSCleaveHelperReservation&) = delete;
	FHSCleaveHelperReservation& operator=(const FHSCleaveHelperReservation&) = delete;
	FHSCleaveHelperReservation& operator=(FHSCleaveHelperReservation&&) = delete;

	int32 Num() const { return Helpers; }

private:
	int32 Helpers = 0;
};

// What one parallel region shares between the calling thread and its helper tasks. Held by shared
// ownership, so a helper task that starts after the region ended still finds it alive.
struct FHSParallelItemsState
{
	int32 Count = 0;
	hs_cleave_work_item_fn ItemFn = nullptr;
	void* ItemContext = nullptr;
	std::atomic<int32> NextItem{0};
	// Helper tasks currently inside the region.
	std::atomic<int32> ActiveHelpers{0};
	// The calling thread has finished claiming items.
	std::atomic<bool> bDone{false};
	// Threads that ran at least one item.
	std::atomic<int32> ThreadsUsed{0};
	// Serve only the calling thread's final wait for helpers still inside.
	std::mutex Mutex;
	std::condition_variable HelpersLeft;
};

// Runs ItemFn(ItemContext, i) once for every i in [0, ItemCount): on the calling thread, and on up to
// Helpers engine tasks of the given priority (HSCleaveHelperPriorityNormal or ...Background). Returns the
// number of threads that ran at least one item (0 when ItemCount is below 1). The calling thread claims
// items until none are left and then waits only for helpers already inside the region; it never runs
// other work while it waits, and the region finishes even when no helper task is ever scheduled.
int32 RunParallelItems(int32 ItemCount, hs_cleave_work_item_fn ItemFn, void* ItemContext, int32 Helpers, uint8 Priority);
