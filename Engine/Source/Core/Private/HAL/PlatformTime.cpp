#include "HAL/PlatformTime.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace
{
std::atomic<bool> GTestClock{false};
std::atomic<double> GTestSeconds{1.0};
// Added to the real clock after a test clock was cleared, so that readings never go back.
std::atomic<double> GRealOffset{0.0};

double ReadRealSeconds()
{
	const auto Now = std::chrono::steady_clock::now().time_since_epoch();
	return 1.0 + std::chrono::duration<double>(Now).count();
}
}

double FPlatformTime::Seconds()
{
	if (GTestClock.load(std::memory_order_acquire))
		return GTestSeconds.load(std::memory_order_acquire);
	return ReadRealSeconds() + GRealOffset.load(std::memory_order_relaxed);
}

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

void FPlatformTime::ClearTestSeconds()
{
	if (!GTestClock.load())
		return;
	const double Last = GTestSeconds.load();
	const double Real = ReadRealSeconds() + GRealOffset.load();
	if (Real < Last)
		GRealOffset.store(GRealOffset.load() + (Last - Real));
	GTestClock.store(false, std::memory_order_release);
}

bool FPlatformTime::IsTestClock()
{
	return GTestClock.load();
}
