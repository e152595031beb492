// FPlatformMisc: processor counts, the worker-thread rule, operating-system and device texts, exit requests.
#pragma once

#include "Containers/UnrealString.h"
#include "CoreTypes.h"

struct FPlatformMisc
{
	// Physical cores (at least 1).
	static int32 NumberOfCores();
	// Logical processors (at least 1).
	static int32 NumberOfCoresIncludingHyperthreads();
	// The engine's default number of task workers: physical cores - 1, or logical processors - 2 when there
	// are more logical processors than cores; at least 2.
	static int32 NumberOfWorkerThreadsToSpawn();
	// The same rule for given counts.
	static int32 NumberOfWorkerThreadsForCounts(int32 PhysicalCores, int32 LogicalProcessors);
	// The operating system's name and version ("Debian GNU/Linux 12 (bookworm)").
	static FString GetOSVersion();
	// A short text naming the machine ("x86_64 Linux PC").
	static FString GetDeviceMakeAndModel();

	// Asks the engine to exit after the current frame (or at once when bForce), with an exit status. A
	// status never goes down: once a failure (non-zero) is requested, a later 0 leaves it.
	static void RequestExitWithStatus(bool bForce, uint8 ReturnCode);
	static void RequestExit(bool bForce) { RequestExitWithStatus(bForce, 0); }
	// The exit status requested so far (0 when none).
	static uint8 GetRequestedExitStatus();
};
