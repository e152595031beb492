// The packaged game's entry point: the engine's frame loop with the smoke-test game mode. The exit status is
// the game's: 0 only when every check passed and the long request was drained at exit.
#include <cstdio>

#include "HSRuntimeSmokeGameMode.h"
#include "LaunchEngineLoop.h"
#include "UObject/UObjectGlobals.h"

int main(int ArgC, char** ArgV)
{
	FEngineLoopStats Stats;
	const int32 Status = FEngineLoop::Run(ArgC, ArgV, StaticClass<AHSRuntimeSmokeGameMode>(), TEXT("HSRuntimeSmoke"),
		FEngineLoopHooks(), &Stats);
	std::printf("HSRuntimeSmoke: exit status %d; run %.3f s, %lld frames, longest frame %.1f ms\n", Status,
		Stats.RunSeconds, static_cast<long long>(Stats.Frames), Stats.LongestFrameSeconds * 1000.0);
	std::fflush(stdout);
	return Status;
}
