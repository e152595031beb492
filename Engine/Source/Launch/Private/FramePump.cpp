/*
 * Advances the core ticker and one world by whole frames, and collects garbage only after each
 * frame's work, so objects stay alive while the frame runs.
 */
#include "FramePump.h"

#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "Engine/World.h"
#include "HAL/PlatformProcess.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

void FFramePump::PumpFrame(UWorld* World, float DeltaSeconds)
{
	checkf(IsInGameThread(), "Frames are pumped on the game thread");
	{
		FGCDeferScope NoCollection;
		FTSTicker::GetCoreTicker().Tick(DeltaSeconds);
		if (World)
			World->Tick(DeltaSeconds);
	}
	CollectGarbage();
}

bool FFramePump::PumpUntil(TFunction<bool()> Done, int32 MaxFrames, float SleepSeconds, UWorld* World)
{
	// With MaxFrames 3, Done is asked up to four times: before each frame and once after the last.
	for (int32 Frame = 0; Frame < MaxFrames; ++Frame)
	{
		if (Done())
			return true;
		PumpFrame(World);
		if (SleepSeconds > 0.0f)
			FPlatformProcess::Sleep(SleepSeconds);
	}
	return Done();
}
