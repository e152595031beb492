// FEngineLoop: the process. PreInit reads the command line and loads the plugins' modules; Init makes the
// game instance, its world and the game mode and begins play; Tick runs one frame; Exit leaves in order. The
// game's main is Run (or those steps by hand).
//
// One frame, always in this order: input, core ticker, actor ticks, physics step, HUD draw, screenshot
// capture, garbage collection. Game time advances by a fixed 1/60 s per frame; frames are paced to real time
// (the loop sleeps out the rest of each 1/60 s, never spins). An exit request (RequestEngineExit,
// FPlatformMisc::RequestExitWithStatus) ends the loop after the frame that made it; every subsystem sees it
// at once through IsEngineExitRequested. Exit then raises the pre-exit event, ends play, destroys the world,
// shuts the modules down, raises the exit event, stops the task workers and returns the exit status (the
// highest ever requested: a failure is never lowered).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

class AGameModeBase;
class FGameFrame;
class FLaunchSwitches;
class UGameInstance;
class UWorld;

// The frame's stand-in slots; each empty until a subsystem fills it. Called with the world and the frame's
// game time step.
struct FEngineLoopHooks
{
	TFunction<void(UWorld*, float)> Input;
	TFunction<void(UWorld*, float)> PhysicsStep;
	TFunction<void(UWorld*, float)> DrawHUD;
	TFunction<void(UWorld*, float)> CaptureScreenshot;
};

// What a run measured (real time): its whole length from PreInit to the end of Exit, its frames, and its
// longest frame's work.
struct FEngineLoopStats
{
	double RunSeconds = 0.0;
	int64 Frames = 0;
	double LongestFrameSeconds = 0.0;
};

class FEngineLoop
{
public:
	static constexpr float FixedDeltaSeconds = 1.0f / 60.0f;

	FEngineLoop();
	// A loop that was started and not left is left here, so nothing it started outlives the process's
	// statics.
	~FEngineLoop();
	FEngineLoop(const FEngineLoop&) = delete;
	FEngineLoop& operator=(const FEngineLoop&) = delete;

	// The command line (argv[1..]), this thread as the game thread, the Saved/ folders, and every registered
	// module of every plugin (then GameModuleName, when given and registered). Stand-in test options on the
	// command line: -TestHideAsset=<object path>, -TestAddAuthoringData, -TestFakeLoadedModule=<module>.
	// SIGINT and SIGTERM become an exit request with status 128 + the signal. The run switches of
	// LaunchSwitches.h are read first: a bad one is printed to stderr, asks for exit status 1 and makes PreInit
	// return 1 (Run then starts no frame). Returns 0 otherwise.
	int32 PreInit(int32 ArgC, const char* const* ArgV, const TCHAR* GameModuleName = nullptr);
	// A rooted game instance, its game world, the game mode of GameModeClass (none: AGameModeBase), then play
	// begins (the player controller, then every actor's BeginPlay). Returns 0, or 1 when the game mode class
	// cannot be made.
	int32 Init(TSubclassOf<AGameModeBase> GameModeClass = nullptr);
	// One frame.
	void Tick();
	bool ShouldExit() const;
	// Leaves the engine (once); returns the process's exit status.
	int32 Exit();

	// PreInit, Init, frames until an exit is requested (or MaxFrames, when above 0; the stand-in option
	// -TestMaxFrames=N sets it), Exit. OutStats, when given, receives the run's measurements.
	static int32 Run(int32 ArgC, const char* const* ArgV, TSubclassOf<AGameModeBase> GameModeClass,
		const TCHAR* GameModuleName = nullptr, FEngineLoopHooks Hooks = FEngineLoopHooks(), FEngineLoopStats* OutStats = nullptr);

	FEngineLoopHooks Hooks;
	// Sleep out each frame to 1/60 s of real time (tests may turn it off).
	bool bPaceToRealTime = true;
	// Stop after this many frames (0: no limit); a run stopped so counts as failed (status 1).
	int64 MaxFrames = 0;

	UWorld* GetWorld() const { return World; }
	FGameFrame* GetGameFrame() const { return Frame.Get(); }
	UGameInstance* GetGameInstance() const { return GameInstance; }
	int64 GetFrameCount() const { return FrameCount; }
	// Real seconds of the longest frame's work (pacing sleep excluded), and of the whole run so far.
	double GetLongestFrameSeconds() const { return LongestFrameSeconds; }
	double GetRunSeconds() const;

private:
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;
	// The viewport, HUD canvas, renderer and window (GameFrame.h).
	TUniquePtr<FGameFrame> Frame;
	// The stand-in's run switches: run limit, scripted input, saved folder (LaunchSwitches.h).
	TUniquePtr<FLaunchSwitches> Switches;
	bool bPreInitDone = false;
	bool bInitDone = false;
	bool bExited = false;
	int64 FrameCount = 0;
	double LongestFrameSeconds = 0.0;
	double StartRealSeconds = 0.0;
};
