/*
 * Checks the cancellation token: a flag shared by its copies, and a deadline that belongs to each
 * copy. A poll reports a stop when the flag is set or the clock has reached the deadline, and a
 * deadline of 0 means no budget. Tests of exact times run on a test clock moved by hand, while the
 * threaded test polls copies of one token until it is cancelled. The callback wrapper and the
 * standard cancelled result are checked at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "HAL/PlatformTime.h"
#include "HSCancellation.h"
#include "HSTestClock.h"
#include "Tasks/Task.h"

namespace
{
using hs_core_test::FTestClockScope;
}

TEST(HSCancellationTest, NewTokenIsClearWithoutBudget)
{
	const FHSCancellationToken Token;
	EXPECT_FALSE(Token.IsCancelRequested());
	EXPECT_FALSE(Token.IsCancelledOrOverBudget());
	EXPECT_EQ(Token.Deadline, 0.0);
	FTestClockScope Clock(1.0e6); // whatever the clock reads
	EXPECT_FALSE(Token.IsCancelledOrOverBudget());
}

TEST(HSCancellationTest, CancelReachesEveryCopy)
{
	FHSCancellationToken Token;
	FHSCancellationToken Copy = Token;
	FHSCancellationToken CopyOfCopy = Copy;
	// Cancels through a copy to show that the flag has no owner: the original and a copy of the
	// copy see it too.
	Copy.Cancel();
	for (const FHSCancellationToken* T : {&Token, &Copy, &CopyOfCopy})
	{
		EXPECT_TRUE(T->IsCancelRequested());
		EXPECT_TRUE(T->IsCancelledOrOverBudget());
	}
	const FHSCancellationToken Later = Token;
	EXPECT_TRUE(Later.IsCancelRequested());
	EXPECT_FALSE(FHSCancellationToken().IsCancelRequested()); // a new token has its own flag
	// The four holders are Token, Copy, CopyOfCopy and Later; the temporary token above had a flag
	// of its own.
	EXPECT_EQ(Token.CancelFlag.GetSharedReferenceCount(), 4);
}

TEST(HSCancellationTest, NoBudgetForZeroNegativeOrNaN)
{
	for (double Seconds : {0.0, -0.0, -1.0, -1e-300, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()})
	{
		// A real budget is set first, so a deadline of 0 afterwards proves that the second call
		// cleared it.
		FHSCancellationToken Token;
		Token.SetTimeBudget(5.0);
		EXPECT_GT(Token.Deadline, 0.0);
		EXPECT_EQ(Token.SetTimeBudget(Seconds), 0.0) << Seconds;
		EXPECT_EQ(Token.Deadline, 0.0);
		EXPECT_FALSE(Token.IsCancelledOrOverBudget());
	}
}

TEST(HSCancellationTest, TinyBudgetIsOverAtOnceWithoutSettingTheFlag)
{
	FHSCancellationToken Token;
	// No test clock is set here. By the next reading so small a time has passed or is lost to
	// rounding, and an equal reading already counts as over.
	const double Deadline = Token.SetTimeBudget(1e-12);
	EXPECT_GT(Deadline, 0.0);
	EXPECT_TRUE(Token.IsCancelledOrOverBudget());
	EXPECT_FALSE(Token.IsCancelRequested());
}

TEST(HSCancellationTest, DeadlineOnTheEnginesClock)
{
	FTestClockScope Clock(1000.0);
	FHSCancellationToken Token;
	EXPECT_EQ(Token.SetTimeBudget(10.0), 1010.0);
	// The clock stands at 1009.5, half a second short of the deadline at 1010; the next step lands
	// exactly on it.
	FPlatformTime::AdvanceTestSeconds(9.5);
	EXPECT_FALSE(Token.IsCancelledOrOverBudget());
	FPlatformTime::AdvanceTestSeconds(0.5);
	EXPECT_TRUE(Token.IsCancelledOrOverBudget()); // the deadline itself counts as reached
	EXPECT_FALSE(Token.IsCancelRequested());
	FHSCancellationToken Endless;
	Endless.SetTimeBudget(std::numeric_limits<double>::infinity());
	// Far on, but not so far that the clock the later tests read loses its sub-millisecond steps.
	FPlatformTime::AdvanceTestSeconds(1.0e6);
	EXPECT_FALSE(Endless.IsCancelledOrOverBudget());
}

TEST(HSCancellationTest, BudgetBelongsToOneCopy)
{
	FTestClockScope Clock(50.0);
	FHSCancellationToken Token;
	FHSCancellationToken Copy = Token;
	// The copy's deadline is 51, so at 52 it is over budget while the original still has none.
	Copy.SetTimeBudget(1.0);
	EXPECT_EQ(Token.Deadline, 0.0);
	FPlatformTime::AdvanceTestSeconds(2.0);
	EXPECT_TRUE(Copy.IsCancelledOrOverBudget());
	EXPECT_FALSE(Token.IsCancelledOrOverBudget());
	// A copy made after the budget carries the same deadline.
	const FHSCancellationToken Job = Copy;
	EXPECT_EQ(Job.Deadline, Copy.Deadline);
}

TEST(HSCancellationTest, SharedAcrossThreadsAndTasks)
{
	// Each poller and task holds its own copy of the token, and Stopped counts those that left
	// their loop: 6 threads and 4 tasks make 10.
	FHSCancellationToken Token;
	std::atomic<int32> Stopped{0};
	std::vector<std::thread> Pollers;
	for (int32 T = 0; T < 6; ++T)
		Pollers.emplace_back([Token, &Stopped]() {
			while (!Token.IsCancelledOrOverBudget())
				std::this_thread::yield();
			++Stopped;
		});
	TArray<UE::Tasks::FTask> Tasks;
	for (int32 T = 0; T < 4; ++T)
		Tasks.Add(UE::Tasks::Launch(
			UE_SOURCE_LOCATION,
			[Token, &Stopped]() {
				const FHSCancelCallback ShouldStop = MakeCancelCallback(Token);
				while (!ShouldStop())
					std::this_thread::yield();
				++Stopped;
			},
			T % 2 ? UE::Tasks::ETaskPriority::Normal : UE::Tasks::ETaskPriority::BackgroundNormal));
	// Copies made and dropped on other threads while the pollers run.
	std::vector<std::thread> Copiers;
	for (int32 T = 0; T < 4; ++T)
		Copiers.emplace_back([&Token]() {
			for (int32 I = 0; I < 10000; ++I)
			{
				const FHSCancellationToken Copy = Token;
				(void)Copy.IsCancelRequested();
			}
		});
	// The copiers are joined before the cancel, so their 40,000 copies are made while the others
	// may still be polling.
	for (std::thread& Copier : Copiers)
		Copier.join();
	// Must come before the joins and the wait below, since the pollers and tasks loop until the
	// flag is set.
	Token.Cancel();
	for (std::thread& Poller : Pollers)
		Poller.join();
	UE::Tasks::Wait(Tasks);
	// Dropping the task handles lets go of the tokens captured in the task bodies; only then can
	// the count below be 1.
	Tasks.Empty();
	EXPECT_EQ(Stopped.load(), 10);
	EXPECT_EQ(Token.CancelFlag.GetSharedReferenceCount(), 1);
}

TEST(HSCancellationTest, CancelCallbackFollowsItsToken)
{
	FHSCancellationToken Token;
	const FHSCancelCallback ShouldStop = MakeCancelCallback(Token);
	EXPECT_FALSE(ShouldStop());
	Token.Cancel();
	EXPECT_TRUE(ShouldStop());
	// A callback without a target converts to false, so callers can test it before calling.
	FHSCancelCallback Empty;
	EXPECT_FALSE(Empty); // consumers test it and then never stop early
}

TEST(HSCancellationTest, CancelledResult)
{
	const FHSCollisionResult Result = MakeCancelledResult();
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, "Collision generation was cancelled or exceeded its time budget.");
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_TRUE(Result.Notes.IsEmpty());
	EXPECT_EQ(Result.SolveSeconds, 0.0);
	EXPECT_TRUE(Result.BackendUsed.IsNone());
	EXPECT_EQ(Result.SolverThreads, 0);
	EXPECT_EQ(Result.SolverThreadsUsed, 0);
	EXPECT_EQ(Result.SolverOutputHash, 0u);
	EXPECT_FALSE(Result.bNonManifoldFailure);
	// Two separate calls compare equal, which lets other tests compare a whole result with the
	// standard one.
	EXPECT_TRUE(MakeCancelledResult() == MakeCancelledResult());
}
