// A frame pump for tests: drives the engine frame by frame without the process's loop. A pumped frame is the
// core ticker with the fixed 1/60 s step, then a garbage collection (and, with a world, its actor ticks in
// between). Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "LaunchEngineLoop.h"

class UWorld;

class FFramePump
{
public:
	// The process loop's step, so a pumped frame matches a real one.
	static constexpr float FixedDeltaSeconds = FEngineLoop::FixedDeltaSeconds;

	// One frame: the core ticker, the world's actors when a world is given, then a collection.
	static void PumpFrame(UWorld* World = nullptr, float DeltaSeconds = FixedDeltaSeconds);
	// Frames until Done() holds (checked before each frame) or MaxFrames have run; sleeps SleepSeconds of real
	// time between frames so that workers make progress. True when Done() held.
	static bool PumpUntil(TFunction<bool()> Done, int32 MaxFrames, float SleepSeconds = 0.001f, UWorld* World = nullptr);
};
