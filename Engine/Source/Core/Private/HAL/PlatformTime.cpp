/*
 * Supplies the time in seconds, either from the steady clock or from a test clock that callers set
 * and advance by hand. The atomics above the functions hold the whole state, and GTestClock
 * decides which source Seconds uses.
 */
#include "HAL/PlatformTime.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace
{
std::atomic<bool> GTestClock{false};
std::atomic<double> GTestSeconds{1.0};
// While the test clock is stopped, each reading moves it on by this much (0: it stays still).
std::atomic<double> GTestStep{0.0};
// Added to the real clock after a test clock was cleared, so that readings never go back.
std::atomic<double> GRealOffset{0.0};

double ReadRealSeconds()
{
	const auto Now = std::chrono::steady_clock::now().time_since_epoch();
	// The added 1.0 matches the lowest value SetTestSeconds accepts.
	return 1.0 + std::chrono::duration<double>(Now).count();
}
}

double FPlatformTime::Seconds()
{
	if (GTestClock.load(std::memory_order_acquire))
	{
		const double Step = GTestStep.load(std::memory_order_acquire);
		if (!(Step > 0.0))
			return GTestSeconds.load(std::memory_order_acquire);
		double Current = GTestSeconds.load();
		// Each reader claims its own step and gets the time before it: from 5.0 with a step of
		// 0.5, readings are 5.0, 5.5 and 6.0.
		while (!GTestSeconds.compare_exchange_weak(Current, Current + Step))
		{
		}
		return Current;
	}
	return ReadRealSeconds() + GRealOffset.load(std::memory_order_relaxed);
}

// Raw steady clock ticks, which follow neither the test clock nor the offset.
uint64 FPlatformTime::Cycles64()
{
	return static_cast<uint64>(std::chrono::steady_clock::now().time_since_epoch().count());
}

double FPlatformTime::GetSecondsPerCycle64()
{
	return static_cast<double>(std::chrono::steady_clock::period::num) / static_cast<double>(std::chrono::steady_clock::period::den);
}

void FPlatformTime::SetTestSeconds(double InSeconds)
{
	GTestSeconds.store(std::isnan(InSeconds) || InSeconds < 1.0 ? 1.0 : InSeconds, std::memory_order_release);
	// Set after the time, so a thread that sees the flag also sees the new time.
	GTestClock.store(true, std::memory_order_release);
}

void FPlatformTime::AdvanceTestSeconds(double DeltaSeconds)
{
	if (!(DeltaSeconds > 0.0))
		return;
	double Current = GTestSeconds.load();
	while (!GTestSeconds.compare_exchange_weak(Current, Current + DeltaSeconds))
	{
	}
}

void FPlatformTime::SetTestSecondsStepPerRead(double Step)
{
	GTestStep.store(std::isfinite(Step) && Step > 0.0 ? Step : 0.0, std::memory_order_release);
}

void FPlatformTime::ClearTestSeconds()
{
	GTestStep.store(0.0);
	if (!GTestClock.load())
		return;
	const double Last = GTestSeconds.load();
	const double Real = ReadRealSeconds() + GRealOffset.load();
	// With the test clock at 100 and the real one at 40, the offset grows by 60. It must be in
	// place before the flag is cleared.
	if (Real < Last)
		GRealOffset.store(GRealOffset.load() + (Last - Real));
	GTestClock.store(false, std::memory_order_release);
}

bool FPlatformTime::IsTestClock()
{
	return GTestClock.load();
}
