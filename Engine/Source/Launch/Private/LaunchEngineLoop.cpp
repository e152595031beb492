/*
 * Takes the program from its command line to its exit status. Run calls PreInit, Init and then
 * Tick until an exit is requested, and it calls Exit even when starting failed. A tick passes
 * through input, tickers, world, physics, HUD and presentation in that order, with a fixed time
 * step, and collects garbage after them. The exit request is global, so a signal, a closed window
 * and the run limit end the loop in the same way.
 */
#include "LaunchEngineLoop.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "Engine/CookedContentTestHooks.h"
#include "Engine/GameInstance.h"
#include "GameFrame.h"
#include "LaunchSwitches.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/CommandLine.h"
#include "Misc/CoreDelegates.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Tasks/Task.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

namespace
{
// A steady clock, so a change of the system time cannot disturb the measurements. Its zero point
// is arbitrary: only differences mean anything.
double RealSeconds()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 128 plus the signal number is the shell's convention: SIGINT (2) gives 130 and SIGTERM (15)
// gives 143.
extern "C" void HandleExitSignal(int Signal)
{
	// Lock-free atomics only: safe in a signal handler.
	FPlatformMisc::RequestExitWithStatus(false, uint8(128 + Signal));
}

void ApplyTestOptions(const TCHAR* CommandLine)
{
	FString Value;
	if (FParse::Value(CommandLine, TEXT("TestHideAsset="), Value) && !Value.IsEmpty())
		UE::AssetLoading::SetAssetHiddenForTesting(Value, true);
	if (FParse::Param(CommandLine, TEXT("TestAddAuthoringData")))
		UE::AssetLoading::SetAddAuthoringDataForTesting(true);
	if (FParse::Value(CommandLine, TEXT("TestFakeLoadedModule="), Value) && !Value.IsEmpty())
		FModuleManager::Get().SetModuleLoadedForTesting(FName(Value), true);
}
}

FEngineLoop::FEngineLoop() = default;

FEngineLoop::~FEngineLoop()
{
	// After an explicit Exit, bExited is set and destruction does nothing more.
	if (bPreInitDone && !bExited)
		Exit();
}

int32 FEngineLoop::PreInit(int32 ArgC, const char* const* ArgV, const TCHAR* GameModuleName)
{
	StartRealSeconds = RealSeconds();
	SetGameThreadToCurrent();
	// Has to be set before the switches, the test options and the frame read it.
	FCommandLine::SetFromArgV(ArgC, ArgV);
	std::signal(SIGINT, HandleExitSignal);
	std::signal(SIGTERM, HandleExitSignal);
	Switches = MakeUnique<FLaunchSwitches>();
	FString SwitchError;
	if (!Switches->Read(FCommandLine::Get(), SwitchError))
	{
		std::fprintf(stderr, "Error: %s\n", *SwitchError);
		FPlatformMisc::RequestExitWithStatus(false, 1);
		return 1;
	}

	// Made only after the switches are read, because -HSSavedDir= can move the saved folder.
	IFileManager::Get().MakeDirectory(*FPaths::ProjectLogDir(), true);
	IFileManager::Get().MakeDirectory(*FPaths::ScreenShotDir(), true);
	// Applied before the engine object is created and modules are loaded, so the options already
	// hold for whatever those load.
	ApplyTestOptions(FCommandLine::Get());
	Frame = MakeUnique<FGameFrame>();
	Frame->Start();

	// Every module a plugin names that this build carries (an editor or GPU module is never linked in).
	for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetEnabledPlugins())
		for (const FModuleDescriptor& Module : Plugin->GetDescriptor().Modules)
			if (FModuleManager::Get().IsModuleRegistered(FName(Module.Name)))
				FModuleManager::Get().LoadModule(FName(Module.Name));
	// Comes after the plugins, so their modules are already loaded. A name that is not registered
	// is passed over without an error.
	if (GameModuleName && FModuleManager::Get().IsModuleRegistered(FName(GameModuleName)))
		FModuleManager::Get().LoadModule(FName(GameModuleName));
	bPreInitDone = true;
	return 0;
}

int32 FEngineLoop::Init(TSubclassOf<AGameModeBase> GameModeClass)
{
	checkf(bPreInitDone && !bInitDone, "Init runs once, after PreInit");
	bInitDone = true;
	GameInstance = NewObject<UGameInstance>(nullptr, FName(TEXT("GameInstance")));
	GameInstance->AddToRoot();
	GameInstance->Init();
	World = GameInstance->StartGameWorld(EWorldType::Game, FName(TEXT("GameWorld")));
	UClass* ModeClass = GameModeClass.Get() ? GameModeClass.Get() : StaticClass<AGameModeBase>();
	// The game mode is in the world before BeginPlay. If spawning fails, World and GameInstance
	// stay set, and Exit takes them down.
	if (World->SpawnActor<AGameModeBase>(ModeClass) == nullptr)
	{
		FPlatformMisc::RequestExitWithStatus(false, 1);
		return 1;
	}
	World->BeginPlay();
	return 0;
}

bool FEngineLoop::ShouldExit() const
{
	return IsEngineExitRequested();
}

void FEngineLoop::Tick()
{
	const double FrameStart = RealSeconds();
	// Game time advances by the same step however long the frame really took, so it follows the
	// number of frames and not the speed of the machine.
	const float DeltaSeconds = FixedDeltaSeconds;
	{
		// Nothing is destroyed before the frame's last step.
		FGCDeferScope NoCollection;
		// Window input goes first because it opens the controller's input frame; the script and
		// the hook then add to it before the world ticks.
		if (Frame)
			Frame->PumpInput(World);
		if (Switches)
			Switches->FeedInput(World);
		if (Hooks.Input)
			Hooks.Input(World, DeltaSeconds);
		FTSTicker::GetCoreTicker().Tick(DeltaSeconds);
		if (World)
			World->Tick(DeltaSeconds);
		if (World)
			World->StepPhysics(DeltaSeconds);
		if (Hooks.PhysicsStep)
			Hooks.PhysicsStep(World, DeltaSeconds);
		// Drawn after physics, so the HUD sees this frame's positions, and before Present, which
		// puts the canvas on the picture.
		if (Frame)
			Frame->DrawHUD(World);
		if (Hooks.DrawHUD)
			Hooks.DrawHUD(World, DeltaSeconds);
		// Runs before Present, so a screenshot requested here is taken in the same frame.
		if (Hooks.CaptureScreenshot)
			Hooks.CaptureScreenshot(World, DeltaSeconds);
		if (Frame)
			Frame->Present(World);
	}
	CollectGarbage();
	++FrameCount;
	// Tested after the frame is complete; an exit already requested keeps its own reason.
	if (Switches && Switches->IsRunLimitReached(World) && !IsEngineExitRequested())
		RequestEngineExit(TEXT("The run limit was reached"));
	// Measured before the sleep below, so the longest frame shows work and not pacing.
	const double Work = RealSeconds() - FrameStart;
	if (Work > LongestFrameSeconds)
		LongestFrameSeconds = Work;
	// With a step of 0.020 s and 0.005 s of work, this sleeps for 0.015 s. A frame that runs over
	// is not made up for later.
	if (bPaceToRealTime && !IsEngineExitRequested() && Work < FixedDeltaSeconds)
		FPlatformProcess::Sleep(float(FixedDeltaSeconds - Work));
}

int32 FEngineLoop::Exit()
{
	if (bExited)
		return FPlatformMisc::GetRequestedExitStatus();
	bExited = true;
	// Subsystems drain here (the job queue waits for its tasks) while everything is still in place.
	FCoreDelegates::OnPreExit.Broadcast();
	// The world goes before the game instance that started it, and both go before Stop destroys
	// the engine object.
	if (World)
	{
		World->EndPlay();
		World->DestroyWorld(false);
		World = nullptr;
	}
	if (GameInstance)
	{
		GameInstance->Shutdown();
		GameInstance->RemoveFromRoot();
		GameInstance = nullptr;
	}
	if (Frame)
		Frame->Stop();
	// Objects released above are collected while their modules are still loaded.
	CollectGarbage();
	FModuleManager::Get().UnloadModulesAtShutdown();
	FCoreDelegates::OnExit.Broadcast();
	// No task may run while the process's statics are destroyed.
	UE::Tasks::StopWorkers();
	return FPlatformMisc::GetRequestedExitStatus();
}

double FEngineLoop::GetRunSeconds() const
{
	return StartRealSeconds > 0.0 ? RealSeconds() - StartRealSeconds : 0.0;
}

int32 FEngineLoop::Run(int32 ArgC, const char* const* ArgV, TSubclassOf<AGameModeBase> GameModeClass,
	const TCHAR* GameModuleName, FEngineLoopHooks Hooks, FEngineLoopStats* OutStats)
{
	FEngineLoop Loop;
	Loop.Hooks = MoveTemp(Hooks);
	const bool bStarted = Loop.PreInit(ArgC, ArgV, GameModuleName) == 0;
	int32 TestMaxFrames = 0;
	if (FParse::Value(FCommandLine::Get(), TEXT("TestMaxFrames="), TestMaxFrames) && TestMaxFrames > 0)
		Loop.MaxFrames = TestMaxFrames;
	if (bStarted && Loop.Init(GameModeClass) == 0)
	{
		while (!Loop.ShouldExit())
		{
			Loop.Tick();
			// Reaching the cap counts as a failure with status 1. With MaxFrames 100, a run that
			// asks to exit during frame 100 keeps its own status.
			if (Loop.MaxFrames > 0 && Loop.FrameCount >= Loop.MaxFrames && !Loop.ShouldExit())
				FPlatformMisc::RequestExitWithStatus(false, 1);
		}
	}
	// Also reached after a failed PreInit or Init, since Exit skips the world, game instance or
	// frame that was not made.
	const int32 Status = Loop.Exit();
	if (OutStats)
	{
		OutStats->RunSeconds = Loop.GetRunSeconds();
		OutStats->Frames = Loop.GetFrameCount();
		OutStats->LongestFrameSeconds = Loop.GetLongestFrameSeconds();
	}
	return Status;
}
