/*
 * Suspends the calling thread for a while, or merely yields when no positive time is given.
 */
#include "HAL/PlatformProcess.h"

#include <chrono>
#include <thread>

void FPlatformProcess::Sleep(float Seconds)
{
	if (Seconds > 0.0f)
		std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
	else
		std::this_thread::yield();
}

void FPlatformProcess::YieldThread()
{
	std::this_thread::yield();
}
