// Test support for the packaged game: an in-process run of the frame loop with the smoke-test game mode, and
// the handlers the game mode keeps private.
#pragma once

#include <initializer_list>
#include <vector>

#include "CoreGlobals.h"
#include "Engine/World.h"
#include "HSRuntimeSmokeGameMode.h"
#include "LaunchEngineLoop.h"
#include "UObject/UObjectGlobals.h"

struct FHSRuntimeSmokeTestAccess
{
	static void Progress(AHSRuntimeSmokeGameMode& GameMode, float Fraction, const FString& Stage)
	{
		GameMode.Progress(false, FHSCollisionResult(), Fraction, Stage);
	}
	static void UnexpectedShutdownCompletion(AHSRuntimeSmokeGameMode& GameMode)
	{
		GameMode.UnexpectedShutdownCompletion(true, FHSCollisionResult(), 1.0f, TEXT("Complete"));
	}
};

// The game as its main runs it, in this process: PreInit with the given options, Init (which runs the
// synchronous checks), then frames on demand. Each test runs in its own process (ctest), so the engine's
// process-wide state starts fresh.
class FHSSmokeRun
{
public:
	explicit FHSSmokeRun(std::initializer_list<const char*> Options)
	{
		ResetEngineExitRequestForTesting();
		std::vector<const char*> ArgV = {"HSRuntimeSmoke"};
		ArgV.insert(ArgV.end(), Options.begin(), Options.end());
		Loop.PreInit(int32(ArgV.size()), ArgV.data(), TEXT("HSRuntimeSmoke"));
		Loop.Init(StaticClass<AHSRuntimeSmokeGameMode>());
		GameMode = Loop.GetWorld()->GetAuthGameMode<AHSRuntimeSmokeGameMode>();
	}
	~FHSSmokeRun()
	{
		Loop.Exit();
		ResetEngineExitRequestForTesting();
	}

	// Frames until the game mode has finished (or the engine was asked to exit), at most MaxFrames. True when
	// it finished in time.
	bool RunUntilFinished(int32 MaxFrames = 60 * 30)
	{
		for (int32 Frame = 0; Frame < MaxFrames; ++Frame)
		{
			if (GameMode->IsFinished() || Loop.ShouldExit())
				return true;
			Loop.Tick();
		}
		return GameMode->IsFinished();
	}
	// Leaves the engine (the game mode is gone afterwards) and returns the exit status.
	int32 Exit()
	{
		GameMode = nullptr;
		return Loop.Exit();
	}

	FEngineLoop Loop;
	AHSRuntimeSmokeGameMode* GameMode = nullptr;
};
