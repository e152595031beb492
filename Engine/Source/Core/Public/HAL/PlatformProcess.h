// FPlatformProcess: sleeping and yielding.
#pragma once

#include "CoreTypes.h"

// Pauses or yields the running thread; SleepNoStats simply forwards to Sleep.
struct FPlatformProcess
{
	static void Sleep(float Seconds);
	static void SleepNoStats(float Seconds) { Sleep(Seconds); }
	static void YieldThread();
};
