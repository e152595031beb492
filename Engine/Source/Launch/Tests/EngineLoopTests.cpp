/*
 * Drives the engine loop through start-up, frames and exit, and checks what happened mainly
 * through one shared log. Hooks, a test module, a spawned actor and a garbage-collected probe
 * object append words to GLog, and the tests compare the resulting sequence or count its entries.
 * AExitingGameMode ends a run from inside a frame, at the frame and status a test puts in its
 * statics. The exit request, the core ticker and the module manager belong to the process, so the
 * fixture and the tests put back what they change there.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "CoreUObject.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "FramePump.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformMisc.h"
#include "LaunchEngineLoop.h"
#include "Misc/CommandLine.h"
#include "Misc/CoreDelegates.h"
#include "Misc/Parse.h"
#include "Modules/ModuleManager.h"
#include "Tasks/Task.h"

namespace
{
// At namespace scope because the writers are objects the engine constructs and lambdas without
// captures, neither of which can be handed a test's local. Tests clear it again right before the
// step they measure.
std::vector<std::string> GLog;

class FLaunchTestModule : public IModuleInterface
{
public:
	void StartupModule() override { GLog.push_back("module up"); }
	void ShutdownModule() override { GLog.push_back("module down"); }
};

class ALoggingActor : public AActor
{
public:
	ALoggingActor() { PrimaryActorTick.bCanEverTick = true; }
	void Tick(float DeltaSeconds) override { GLog.push_back("actors"); }
};

// Asks for exit (status ExitStatus) in its tick of frame ExitFrame, and asks for status 0 a frame later if
// the loop were still running.
class AExitingGameMode : public AGameModeBase
{
public:
	// Static because the engine makes the game mode from its class, so a test has no instance to
	// configure beforehand. The values carry over from one test to the next; a test that depends
	// on one sets it before the run.
	static int32 ExitFrame;
	static int32 ExitStatus;
	int32 Frames = 0;
	AExitingGameMode() { PrimaryActorTick.bCanEverTick = true; }
	void BeginPlay() override
	{
		AGameModeBase::BeginPlay();
		GLog.push_back("begin play");
		GetWorld()->SpawnActor<ALoggingActor>();
	}
	void Tick(float DeltaSeconds) override
	{
		// Counts from 1, so ExitFrame = 6 asks during the sixth tick. The equality makes it ask
		// once, and an ExitFrame beyond the frames a test runs means no request.
		++Frames;
		if (Frames == ExitFrame)
			FPlatformMisc::RequestExitWithStatus(false, uint8(ExitStatus));
	}
};
int32 AExitingGameMode::ExitFrame = 3;
int32 AExitingGameMode::ExitStatus = 0;

class EngineLoopTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// An exit request outlives the loop that received it, and its status is not lowered
		// afterwards. One left over from an earlier test would end the next run early or spoil its
		// status.
		ResetEngineExitRequestForTesting();
		GLog.clear();
	}
	void TearDown() override { ResetEngineExitRequestForTesting(); }
};

FEngineLoopHooks LoggingHooks()
{
	FEngineLoopHooks Hooks;
	Hooks.Input = [](UWorld*, float) { GLog.push_back("input"); };
	Hooks.PhysicsStep = [](UWorld*, float) { GLog.push_back("physics"); };
	Hooks.DrawHUD = [](UWorld*, float) { GLog.push_back("hud"); };
	Hooks.CaptureScreenshot = [](UWorld*, float) { GLog.push_back("screenshot"); };
	return Hooks;
}

class UProbe : public UObject
{
public:
	void BeginDestroy() override
	{
		// The collector destroys the unreferenced probe, so this entry marks the point in the
		// frame at which collection really ran.
		GLog.push_back("collect");
		UObject::BeginDestroy();
	}
};
}

// Registers the module under the name the tests hand to PreInit as the game module; PreInit loads
// that module only when it is registered.
IMPLEMENT_MODULE(FLaunchTestModule, LaunchTestModule)

TEST_F(EngineLoopTest, OneFrameRunsItsStepsInTheFixedOrderWithCollectionLast)
{
	FEngineLoop Loop;
	Loop.bPaceToRealTime = false;
	Loop.Hooks = LoggingHooks();
	const char* Args[] = {"game", "-Flag", "Name=Value"};
	ASSERT_EQ(Loop.PreInit(3, Args, TEXT("LaunchTestModule")), 0);
	// The argument was given as "-Flag" and is looked up as "flag": the lookup ignores case.
	EXPECT_TRUE(FParse::Param(FCommandLine::Get(), TEXT("flag")));
	EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(FName(TEXT("LaunchTestModule"))));
	// Well beyond the 60 frames ticked below, so the game mode does not ask for exit and the final
	// status stays 0.
	AExitingGameMode::ExitFrame = 1000;
	ASSERT_EQ(Loop.Init(StaticClass<AExitingGameMode>()), 0);
	ASSERT_NE(Loop.GetWorld(), nullptr);
	EXPECT_TRUE(Loop.GetWorld()->IsGameWorld());
	EXPECT_EQ(Loop.GetWorld()->GetGameInstance(), Loop.GetGameInstance());
	EXPECT_NE(Loop.GetWorld()->GetAuthGameMode<AExitingGameMode>(), nullptr);
	EXPECT_NE(Loop.GetWorld()->GetFirstPlayerController(), nullptr);

	// A ticker makes an unreferenced object: it lives through the rest of the frame and goes in its last step.
	FTSTicker::GetCoreTicker().AddTicker(TEXT("Probe"), 0.0f, [](float) {
		GLog.push_back("ticker");
		NewObject<UProbe>();
		CollectGarbage(); // asked for inside the frame: waits for the frame's end
		// Returning false removes the ticker after this one call, so the 59 later frames make no
		// further probes.
		return false;
	});
	// Drops the entries of start-up, such as "module up" and "begin play", so that the comparison
	// covers one frame.
	GLog.clear();
	Loop.Tick();
	EXPECT_EQ(GLog, (std::vector<std::string>{"input", "ticker", "actors", "physics", "hud", "screenshot", "collect"}));
	// Starts at 1 because one frame has already run: 1 + 59 = 60 frames, which at 1/60 s each is
	// one second of game time. The tolerance on that second absorbs the rounding of the float
	// step.
	for (int32 Frame = 1; Frame < 60; ++Frame)
		Loop.Tick();
	EXPECT_NEAR(Loop.GetWorld()->GetTimeSeconds(), 1.0, 1e-4) << "60 fixed steps of 1/60 s";
	EXPECT_FLOAT_EQ(Loop.GetWorld()->GetDeltaSeconds(), 1.0f / 60.0f);
	EXPECT_EQ(Loop.GetFrameCount(), 60);
	EXPECT_GT(Loop.GetLongestFrameSeconds(), 0.0);
	EXPECT_EQ(Loop.Exit(), 0);
}

TEST_F(EngineLoopTest, ExitRaisesPreExitThenShutsModulesDownThenStopsTheWorkersWithAStickyStatus)
{
	FEngineLoop Loop;
	Loop.bPaceToRealTime = false;
	const char* Args[] = {"game"};
	Loop.PreInit(1, Args, TEXT("LaunchTestModule"));
	Loop.Init();
	// Weak pointers do not keep their objects alive and can still be asked after destruction,
	// which a raw pointer from the loop could not.
	TWeakObjectPtr<UWorld> WeakWorld(Loop.GetWorld());
	TWeakObjectPtr<UGameInstance> WeakInstance(Loop.GetGameInstance());
	const FDelegateHandle PreExit = FCoreDelegates::OnPreExit.AddLambda([&] {
		GLog.push_back(std::string("pre-exit, world ") + (WeakWorld.IsValid() ? "alive" : "gone"));
	});
	const FDelegateHandle OnExit = FCoreDelegates::OnExit.AddLambda([] { GLog.push_back("exit"); });
	// Running one task first makes sure there is a scheduler for Exit to stop; otherwise the later
	// check that it is not running would prove nothing.
	UE::Tasks::Launch(TEXT("Work"), [] {}).Wait();
	EXPECT_TRUE(UE::Tasks::IsSchedulerRunning());

	// A failure asked for once is never lowered by a later success.
	FPlatformMisc::RequestExitWithStatus(false, 1);
	FPlatformMisc::RequestExitWithStatus(false, 0);
	EXPECT_TRUE(Loop.ShouldExit());
	GLog.clear();
	EXPECT_EQ(Loop.Exit(), 1);
	EXPECT_EQ(GLog, (std::vector<std::string>{"pre-exit, world alive", "module down", "exit"}));
	EXPECT_FALSE(WeakWorld.IsValid());
	EXPECT_FALSE(WeakInstance.IsValid());
	EXPECT_FALSE(UE::Tasks::IsSchedulerRunning());
	EXPECT_EQ(Loop.Exit(), 1) << "a second Exit does nothing";
	// Still the three entries of the first Exit, so neither the delegates nor the module's
	// shutdown ran twice.
	EXPECT_EQ(GLog.size(), 3u);
	// The delegates outlive this test, and the pre-exit handler holds references to its locals, so
	// both handlers must go before it returns.
	FCoreDelegates::OnPreExit.Remove(PreExit);
	FCoreDelegates::OnExit.Remove(OnExit);
}

TEST_F(EngineLoopTest, RunStopsAfterTheFrameThatAskedForExitAndPacesFramesToRealTime)
{
	AExitingGameMode::ExitFrame = 6;
	AExitingGameMode::ExitStatus = 0;
	const char* Args[] = {"game"};
	int64 TickersAfterExit = 0;
	FTSTicker::GetCoreTicker().AddTicker(TEXT("Count"), 0.0f, [&](float) {
		// The core ticker runs before the actors. A request made in the actor tick of frame 6
		// could therefore be seen here only if a frame 7 started.
		if (IsEngineExitRequested())
			++TickersAfterExit;
		return true;
	});
	const auto Start = std::chrono::steady_clock::now();
	const int32 Status = FEngineLoop::Run(1, Args, StaticClass<AExitingGameMode>(), nullptr, LoggingHooks());
	// Covers start-up and exit as well, which can only lengthen it. The bound below is a minimum,
	// 5/60 s less 5 ms or about 0.078 s, so a slow machine does not fail the test.
	const double Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	EXPECT_EQ(Status, 0);
	EXPECT_EQ(TickersAfterExit, 0) << "no frame starts after the request";
	EXPECT_EQ(std::count(GLog.begin(), GLog.end(), "input"), 6);
	EXPECT_EQ(std::count(GLog.begin(), GLog.end(), "screenshot"), 6) << "the asking frame runs to its end";
	// Five full frames were slept out to 1/60 s each.
	EXPECT_GE(Elapsed, 5.0 / 60.0 - 0.005);
	// The counting ticker returns true and so stays registered, with a reference to a local of
	// this test. It has to be removed before that local is gone.
	FTSTicker::GetCoreTicker().Reset();
}

TEST_F(EngineLoopTest, ARunThatReportsFailureExitsWithItAndTheFramePumpTicksThenCollects)
{
	AExitingGameMode::ExitFrame = 2;
	AExitingGameMode::ExitStatus = 1;
	const char* Args[] = {"game"};
	FEngineLoopStats Stats;
	EXPECT_EQ(FEngineLoop::Run(1, Args, StaticClass<AExitingGameMode>(), nullptr, FEngineLoopHooks(), &Stats), 1);
	EXPECT_EQ(Stats.Frames, 2);
	EXPECT_GT(Stats.RunSeconds, 0.0);
	// The run's length spans PreInit to the end of Exit and so contains its longest frame.
	EXPECT_GE(Stats.RunSeconds, Stats.LongestFrameSeconds);

	// A run that never asks for exit is stopped by -TestMaxFrames, as a failure.
	ResetEngineExitRequestForTesting();
	AExitingGameMode::ExitFrame = 1000;
	AExitingGameMode::ExitStatus = 0;
	const char* Limited[] = {"game", "-TestMaxFrames=3"};
	EXPECT_EQ(FEngineLoop::Run(2, Limited, StaticClass<AExitingGameMode>(), nullptr, FEngineLoopHooks(), &Stats), 1);
	EXPECT_EQ(Stats.Frames, 3);

	ResetEngineExitRequestForTesting();
	GLog.clear();
	// No loop and no world here: the pump runs the core ticker and then collects, which leaves
	// exactly two entries in the log.
	FTSTicker::GetCoreTicker().AddTicker(TEXT("Probe"), 0.0f, [](float) {
		GLog.push_back("ticker");
		NewObject<UProbe>();
		return false;
	});
	FFramePump::PumpFrame();
	EXPECT_EQ(GLog, (std::vector<std::string>{"ticker", "collect"}));
	int32 Frames = 0;
	// Done is asked before each frame. It answers false at 1, 2 and 3 and true at 4, so three
	// frames run, well under the limit of 10. The sleep of 0 keeps the test from waiting between
	// frames.
	EXPECT_TRUE(FFramePump::PumpUntil([&] { return ++Frames > 3; }, 10, 0.0f));
	EXPECT_FALSE(FFramePump::PumpUntil([] { return false; }, 3, 0.0f));
}

TEST_F(EngineLoopTest, EditorAndGpuModulesAreNeverLoadedUnlessATestFakesOne)
{
	const FName Editor(TEXT("HullsmithEditor")), Gpu(TEXT("HullsmithGPU"));
	{
		// A scope of its own, so the first loop has been left and destroyed before the second one
		// starts. It also shows that Exit works after PreInit without Init.
		FEngineLoop Loop;
		const char* Args[] = {"game"};
		Loop.PreInit(1, Args);
		EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(Editor));
		EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(Gpu));
		Loop.Exit();
	}
	FEngineLoop Loop;
	const char* Args[] = {"game", "-TestFakeLoadedModule=HullsmithEditor", "-TestHideAsset=/Hullsmith/Tests/Cube.Cube"};
	Loop.PreInit(3, Args);
	EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(Editor));
	// The option fakes just the module it names; the other one still counts as not loaded.
	EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(Gpu));
	EXPECT_EQ(LoadObject<UObject>(nullptr, TEXT("/Hullsmith/Tests/Cube.Cube")), nullptr);
	Loop.Exit();
	// The faked state sits in the process-wide module manager, so it is taken back by hand for the
	// tests that follow.
	FModuleManager::Get().SetModuleLoadedForTesting(Editor, false);
}
