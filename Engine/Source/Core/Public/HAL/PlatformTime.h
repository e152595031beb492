// FPlatformTime: the engine's clock in seconds. Monotonic, high resolution, and never below 1 s, so that
// 0 can stand for "no time" in deadlines. Tests may stop the clock and move it by hand.
#pragma once

#include "CoreTypes.h"

struct FPlatformTime
{
	static double Seconds();
	static uint64 Cycles64();
	static uint32 Cycles() { return static_cast<uint32>(Cycles64()); }
	static double GetSecondsPerCycle64();
	static double GetSecondsPerCycle() { return GetSecondsPerCycle64(); }
	static double ToSeconds64(uint64 Cycles) { return static_cast<double>(Cycles) * GetSecondsPerCycle64(); }
	static double ToMilliseconds64(uint64 Cycles) { return ToSeconds64(Cycles) * 1000.0; }

	// Test clock. SetTestSeconds stops the clock at the given reading (at least 1 s; NaN counts as 1 s);
	// AdvanceTestSeconds moves a stopped clock forward; ClearTestSeconds lets it run again from the last
	// reading on, so readings stay monotonic.
	static void SetTestSeconds(double InSeconds);
	static void AdvanceTestSeconds(double DeltaSeconds);
	static void ClearTestSeconds();
	// While the clock is stopped, every reading returns the clock and then moves it on by Step (0 or
	// anything not above 0: it stays still). Lets a test make a deadline pass at the k-th reading. Cleared
	// by ClearTestSeconds.
	static void SetTestSecondsStepPerRead(double Step);
	static bool IsTestClock();
};
