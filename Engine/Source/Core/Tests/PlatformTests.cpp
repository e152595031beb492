/*
 * Checks the platform layer: the clock and its test override, processor counts, the lock, the game
 * thread, exit requests and the engine version. The clock and the exit request are process-wide
 * state, so the tests that change them end the override or reset the request afterwards. Extra
 * threads are joined before their results are read, which makes the plain variables they write
 * visible to the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "CoreGlobals.h"
#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "Misc/EngineVersion.h"
#include "Misc/ScopeLock.h"

TEST(PlatformTimeTest, MonotonicAndNeverBelowOneSecond)
{
	double Previous = FPlatformTime::Seconds();
	EXPECT_GE(Previous, 1.0);
	for (int32 Index = 0; Index < 10000; ++Index)
	{
		const double Now = FPlatformTime::Seconds();
		// Two reads may fall within one clock tick, so equal values are allowed and only a step
		// back is an error.
		ASSERT_GE(Now, Previous);
		Previous = Now;
	}
}

TEST(PlatformTimeTest, TestClockStopsMovesAndResumesWithoutGoingBack)
{
	FPlatformTime::SetTestSeconds(0.25);
	EXPECT_TRUE(FPlatformTime::IsTestClock());
	EXPECT_EQ(FPlatformTime::Seconds(), 1.0); // never below 1 s
	// NaN slips through simple comparisons, so it must be turned into the lower limit instead of
	// stopping the clock at an unusable value.
	FPlatformTime::SetTestSeconds(std::numeric_limits<double>::quiet_NaN());
	EXPECT_EQ(FPlatformTime::Seconds(), 1.0);
	// The test time lies a million seconds ahead, so the real clock cannot catch up with it during
	// the test.
	const double Far = FPlatformTime::Seconds() + 1.0e6;
	FPlatformTime::SetTestSeconds(Far);
	EXPECT_EQ(FPlatformTime::Seconds(), Far);
	EXPECT_EQ(FPlatformTime::Seconds(), Far); // stopped
	FPlatformTime::AdvanceTestSeconds(2.5);
	EXPECT_EQ(FPlatformTime::Seconds(), Far + 2.5);
	FPlatformTime::AdvanceTestSeconds(-10.0); // ignored: the clock never goes back
	EXPECT_EQ(FPlatformTime::Seconds(), Far + 2.5);
	FPlatformTime::ClearTestSeconds();
	EXPECT_FALSE(FPlatformTime::IsTestClock());
	// After the override ends, the clock must continue from the test time. Falling back to the
	// real time would make it jump backwards by about a million seconds.
	EXPECT_GE(FPlatformTime::Seconds(), Far + 2.5);
}

TEST(PlatformMiscTest, WorkerThreadRule)
{
	struct FCase
	{
		int32 Cores, Logical, Workers;
	};
	// The rows fit one rule: with more logical processors than cores, take logical - 2, otherwise
	// cores - 1, and never fewer than 2. So {8, 16} gives 14, {8, 8} gives 7, and {1, 1} is raised
	// from 0 to 2.
	const FCase Cases[] = {{8, 8, 7}, {8, 16, 14}, {1, 1, 2}, {2, 4, 2}, {4, 4, 3}, {15, 15, 14}};
	for (const FCase& Case : Cases)
		EXPECT_EQ(FPlatformMisc::NumberOfWorkerThreadsForCounts(Case.Cores, Case.Logical), Case.Workers)
			<< Case.Cores << " cores, " << Case.Logical << " logical";
	EXPECT_GE(FPlatformMisc::NumberOfCores(), 1);
	EXPECT_GE(FPlatformMisc::NumberOfCoresIncludingHyperthreads(), FPlatformMisc::NumberOfCores());
	EXPECT_GE(FPlatformMisc::NumberOfWorkerThreadsToSpawn(), 2);
	EXPECT_FALSE(FPlatformMisc::GetOSVersion().IsEmpty());
	EXPECT_FALSE(FPlatformMisc::GetDeviceMakeAndModel().IsEmpty());
}

TEST(CriticalSectionTest, ExcludesOtherThreadsAndIsRecursive)
{
	FCriticalSection Section;
	{
		FScopeLock Outer(&Section);
		FScopeLock Inner(&Section); // the same thread may lock again
	}
	int64 Counter = 0; // deliberately not atomic: the lock must protect it
	std::vector<std::thread> Threads;
	for (int32 T = 0; T < 8; ++T)
		Threads.emplace_back([&] {
			for (int32 I = 0; I < 20000; ++I)
			{
				FScopeLock Lock(&Section);
				++Counter;
			}
		});
	// Counter may only be read without the lock once all the threads have ended.
	for (std::thread& Thread : Threads)
		Thread.join();
	EXPECT_EQ(Counter, 8 * 20000);
	FScopeLock Early(&Section);
	Early.Unlock();
	EXPECT_TRUE(Section.TryLock());
	// A successful TryLock holds the section, so it needs an Unlock of its own.
	Section.Unlock();
}

TEST(CoreGlobalsTest, GameThreadIsTheMainThread)
{
	EXPECT_TRUE(IsInGameThread());
	bool bOnOtherThread = true;
	// Joining at once ends the thread before the flag and the captured reference are used again.
	std::thread([&] { bOnOtherThread = IsInGameThread(); }).join();
	EXPECT_FALSE(bOnOtherThread);
}

TEST(CoreGlobalsTest, ExitRequestIsSeenEverywhereAndStatusNeverGoesDown)
{
	// An earlier test may have left a request behind, so the test starts from a known state.
	ResetEngineExitRequestForTesting();
	EXPECT_FALSE(IsEngineExitRequested());
	std::thread([] { RequestEngineExit(TEXT("test")); }).join();
	EXPECT_TRUE(IsEngineExitRequested());
	ResetEngineExitRequestForTesting();
	FPlatformMisc::RequestExitWithStatus(false, 1);
	EXPECT_TRUE(IsEngineExitRequested());
	// A later success must not hide an earlier failure, so the higher status, 1, is kept until the
	// reset.
	FPlatformMisc::RequestExitWithStatus(false, 0);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);
	ResetEngineExitRequestForTesting();
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 0);
	EXPECT_FALSE(IsEngineExitRequested());
}


TEST(EngineVersionTest, MajorMinorPatch)
{
	// The component names the last part to print, so Minor leaves out the patch number.
	EXPECT_STREQ(*FEngineVersion::Current().ToString(EVersionComponent::Patch), "5.7.0");
	EXPECT_STREQ(*FEngineVersion::Current().ToString(EVersionComponent::Minor), "5.7");
	EXPECT_EQ(FEngineVersion::Current().GetMajor(), 5);
}
