// A stopped engine clock for the scope of a test, restored to the real clock whatever the test did with it.
#pragma once

#include "HAL/PlatformTime.h"

namespace hs_core_test
{
struct FTestClockScope
{
	// Stops the clock at Seconds; with a Step above 0 every reading moves it on by Step, so a deadline can be
	// made to pass at the k-th reading.
	explicit FTestClockScope(double Seconds, double Step = 0.0)
	{
		FPlatformTime::SetTestSeconds(Seconds);
		FPlatformTime::SetTestSecondsStepPerRead(Step);
	}
	~FTestClockScope() { FPlatformTime::ClearTestSeconds(); }
	FTestClockScope(const FTestClockScope&) = delete;
	FTestClockScope& operator=(const FTestClockScope&) = delete;
};
}
