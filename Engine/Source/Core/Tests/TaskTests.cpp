#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CoreGlobals.h"
#include "CoreMinimal.h"
#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"

using namespace UE::Tasks;

namespace
{
// Restarts the workers with small counts so that the tests contend for them.
class TaskTest : public ::testing::Test
{
protected:
	void SetUp() override { StartWorkers(3, 2); }
	void TearDown() override { StopWorkers(); }
};

// A latch the test thread opens; tasks block on it.
struct FGate
{
	std::atomic<bool> bOpen{false};
	void Open()
	{
		bOpen.store(true);
		bOpen.notify_all();
	}
	void WaitOpen() const
	{
		while (!bOpen.load())
			bOpen.wait(false);
	}
};
}

TEST_F(TaskTest, WorkerCountsAreSettable)
{
	EXPECT_TRUE(IsSchedulerRunning());
	EXPECT_EQ(GetNumForegroundWorkers(), 3);
	EXPECT_EQ(GetNumBackgroundWorkers(), 2);
	EXPECT_EQ(GetNumWorkers(), 5);
	EXPECT_EQ(GetCurrentWorkerKind(), EWorkerKind::None);
	StartWorkers(1, 1);
	EXPECT_EQ(GetNumWorkers(), 2);
}

TEST_F(TaskTest, ThousandsOfTasksAtBothPrioritiesRunOnTheRightWorkers)
{
	constexpr int32 Count = 4000;
	std::atomic<int32> NormalOnForeground{0}, NormalOnBackground{0}, BackgroundOnForeground{0}, BackgroundOnBackground{0};
	std::atomic<int32> NotOnAWorker{0};
	std::atomic<int64> Sum{0};
	TArray<TTask<int32>> Normal;
	TArray<FTask> Background;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Normal.Add(Launch(UE_SOURCE_LOCATION, [&, Index] {
			const EWorkerKind Kind = GetCurrentWorkerKind();
			(Kind == EWorkerKind::Foreground ? NormalOnForeground : NormalOnBackground)++;
			if (Kind == EWorkerKind::None || IsInGameThread())
				++NotOnAWorker;
			return Index;
		}));
		Background.Add(Launch(
			UE_SOURCE_LOCATION,
			[&, Index] {
				const EWorkerKind Kind = GetCurrentWorkerKind();
				(Kind == EWorkerKind::Foreground ? BackgroundOnForeground : BackgroundOnBackground)++;
				if (Kind == EWorkerKind::None || IsInGameThread())
					++NotOnAWorker;
				Sum += Index;
			},
			ETaskPriority::BackgroundNormal));
	}
	Wait(Normal);
	Wait(Background);
	int64 ResultSum = 0;
	for (TTask<int32>& Task : Normal)
	{
		EXPECT_TRUE(Task.IsCompleted());
		ResultSum += Task.GetResult();
	}
	EXPECT_EQ(ResultSum, int64(Count) * (Count - 1) / 2);
	EXPECT_EQ(Sum.load(), int64(Count) * (Count - 1) / 2);
	EXPECT_EQ(NotOnAWorker.load(), 0);
	EXPECT_EQ(BackgroundOnForeground.load(), 0);
	EXPECT_EQ(BackgroundOnBackground.load(), Count);
	EXPECT_EQ(NormalOnForeground.load() + NormalOnBackground.load(), Count);
}

TEST_F(TaskTest, NormalTasksAlsoRunOnBackgroundWorkers)
{
	StartWorkers(1, 1);
	FGate ReleaseBackground, ReleaseForeground, BackgroundStarted, ForegroundStarted;
	// Hold the background worker with background work (only it may run that).
	TTask<EWorkerKind> Background = Launch(
		UE_SOURCE_LOCATION,
		[&] {
			BackgroundStarted.Open();
			ReleaseBackground.WaitOpen();
			return GetCurrentWorkerKind();
		},
		ETaskPriority::BackgroundNormal);
	BackgroundStarted.WaitOpen();
	// Then hold the foreground worker with a normal task: the only worker left.
	TTask<EWorkerKind> Holder = Launch(UE_SOURCE_LOCATION, [&] {
		ForegroundStarted.Open();
		ReleaseForeground.WaitOpen();
		return GetCurrentWorkerKind();
	});
	ForegroundStarted.WaitOpen();
	ReleaseBackground.Open();
	EXPECT_EQ(Background.GetResult(), EWorkerKind::Background);
	// The foreground worker is still held, so this normal task must run on the background worker.
	TTask<EWorkerKind> Probe = Launch(UE_SOURCE_LOCATION, [] { return GetCurrentWorkerKind(); });
	EXPECT_EQ(Probe.GetResult(), EWorkerKind::Background);
	ReleaseForeground.Open();
	EXPECT_EQ(Holder.GetResult(), EWorkerKind::Foreground);
}

TEST_F(TaskTest, NeverInlineInLaunchOrWait)
{
	const std::thread::id Caller = std::this_thread::get_id();
	for (int32 Index = 0; Index < 200; ++Index)
	{
		TTask<std::thread::id> Task = Launch(UE_SOURCE_LOCATION, [] { return std::this_thread::get_id(); });
		Task.Wait();
		EXPECT_NE(Task.GetResult(), Caller);
	}
	// A task that waits on another task it launched does not run it itself either.
	TTask<bool> Outer = Launch(UE_SOURCE_LOCATION, [] {
		const std::thread::id Self = std::this_thread::get_id();
		TTask<std::thread::id> Inner = Launch(UE_SOURCE_LOCATION, [] { return std::this_thread::get_id(); });
		Inner.Wait();
		return Inner.GetResult() != Self;
	});
	EXPECT_TRUE(Outer.GetResult());
}

TEST_F(TaskTest, WaitingTaskLeavesItsWorkForAnIdleWorker)
{
	// With one worker of each kind, a task waiting on a task it launched needs the other worker to be
	// woken for it; repeat to catch a lost wake-up.
	StartWorkers(1, 1);
	for (int32 Round = 0; Round < 300; ++Round)
	{
		TTask<int32> Outer = Launch(UE_SOURCE_LOCATION, [] {
			TTask<int32> Inner = Launch(UE_SOURCE_LOCATION, [] { return 2; });
			return Inner.GetResult() + 1;
		});
		ASSERT_EQ(Outer.GetResult(), 3);
	}
}

TEST_F(TaskTest, IsCompletedDoesNotBlockAndHandlesDieWithoutWaiting)
{
	FGate Gate;
	std::atomic<int32> Ran{0};
	TTask<int32> Watched = Launch(UE_SOURCE_LOCATION, [&] {
		Gate.WaitOpen();
		return 1;
	});
	EXPECT_FALSE(Watched.IsCompleted());
	{
		// Handles dropped while their tasks are blocked: reaching Open below proves nothing waited.
		for (int32 Index = 0; Index < 50; ++Index)
			Launch(UE_SOURCE_LOCATION, [&] {
				Gate.WaitOpen();
				++Ran;
			}, Index % 2 ? ETaskPriority::Normal : ETaskPriority::BackgroundNormal);
	}
	EXPECT_FALSE(Watched.IsCompleted());
	Gate.Open();
	EXPECT_TRUE(Watched.Wait());
	EXPECT_TRUE(Watched.IsCompleted());
	StopWorkers(); // runs whatever is still queued
	EXPECT_EQ(Ran.load(), 50);
}

TEST_F(TaskTest, ResultCanBeMovedOutAndCapturesAreReleasedAfterTheBody)
{
	TSharedRef<int32> Shared = MakeShared<int32>(5);
	TTask<TUniquePtr<int32>> Task = Launch(UE_SOURCE_LOCATION, [Shared] { return MakeUnique<int32>(*Shared * 2); });
	TUniquePtr<int32> Result = MoveTemp(Task.GetResult());
	ASSERT_TRUE(Result.IsValid());
	EXPECT_EQ(*Result, 10);
	EXPECT_FALSE(Task.GetResult().IsValid());
	EXPECT_EQ(Shared.GetSharedReferenceCount(), 1); // the finished task no longer holds its capture
	FTask AsPlain = Task;
	EXPECT_TRUE(AsPlain.IsCompleted());
	EXPECT_TRUE(FTask().IsCompleted());
	EXPECT_TRUE(FTask().Wait());
}

TEST_F(TaskTest, StopRunsEverythingQueuedIncludingWorkLaunchedWhileStopping)
{
	std::atomic<int32> Ran{0};
	for (int32 Index = 0; Index < 1000; ++Index)
	{
		Launch(UE_SOURCE_LOCATION, [&] {
			++Ran;
			// A foreground-priority task launching background work while the workers stop.
			Launch(UE_SOURCE_LOCATION, [&] { ++Ran; }, ETaskPriority::BackgroundLow);
		});
	}
	StopWorkers();
	EXPECT_EQ(Ran.load(), 2000);
	EXPECT_FALSE(IsSchedulerRunning());
	EXPECT_EQ(GetNumWorkers(), 0);
	// Launch starts the workers again, with the default counts.
	TTask<int32> After = Launch(UE_SOURCE_LOCATION, [] { return 4; });
	EXPECT_EQ(After.GetResult(), 4);
	EXPECT_EQ(GetNumWorkers(), FPlatformMisc::NumberOfWorkerThreadsToSpawn());
	EXPECT_GE(GetNumBackgroundWorkers(), 1);
}

TEST_F(TaskTest, ConcurrentLaunchersFromManyThreads)
{
	std::atomic<int32> Ran{0};
	std::vector<std::thread> Launchers;
	for (int32 T = 0; T < 6; ++T)
		Launchers.emplace_back([&, T] {
			TArray<FTask> Tasks;
			for (int32 Index = 0; Index < 500; ++Index)
				Tasks.Add(Launch(UE_SOURCE_LOCATION, [&] { ++Ran; },
								 (Index + T) % 3 == 0 ? ETaskPriority::BackgroundHigh : ETaskPriority::High));
			Wait(Tasks);
		});
	for (std::thread& Launcher : Launchers)
		Launcher.join();
	EXPECT_EQ(Ran.load(), 3000);
}
