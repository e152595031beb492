#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Components/DynamicMeshComponent.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSRuntimeSmokeTestSupport.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/CoreDelegates.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "PhysicsEngine/BodySetup.h"

namespace
{
const char* const HideFixture = "-TestHideAsset=/Hullsmith/Tests/Cube.Cube";
const FString WatchdogMessage = TEXT("Runtime smoke timed out waiting for async completion.");

TArray<FString> LabelsOf(const TArray<FHSRuntimeSmokeCheck>& Checks)
{
	TArray<FString> Labels;
	for (const FHSRuntimeSmokeCheck& Check : Checks)
		Labels.Add(Check.Label);
	return Labels;
}

// The check list of a full run, in order (the progress line aside, which depends on timing).
const TCHAR* const FullRunLabels[] = {
	TEXT("Running a packaged game, outside the editor"),
	TEXT("Editor and GPU modules are absent from runtime"),
	TEXT("CPU backend available; GPU excluded"),
	TEXT("Tagged editor fixture survives cooking as a Static Mesh"),
	TEXT("Editor authoring user data was stripped from the cooked fixture"),
	TEXT("Packaged default primitive-first generation: "),
	TEXT("Runtime default preserves the cube as native box collision"),
	TEXT("Default primitive collision supports a packaged simple trace"),
	TEXT("Packaged synchronous CPU generation: "),
	TEXT("DynamicMesh has a cooked Chaos convex"),
	TEXT("Simple collision trace hits the cooked runtime convex"),
	TEXT("Transient CPU-readable Static Mesh builds in a packaged game"),
	TEXT("Transient Static Mesh runtime collision: "),
	TEXT("Transient Static Mesh has cooked Chaos collision"),
	TEXT("Packaged ProceduralMesh cooking: "),
	TEXT("ProceduralMesh has a cooked Chaos convex"),
	TEXT("Async completion is on the game thread"),
	TEXT("Packaged async CPU result: "),
	TEXT("Explicit cancellation returns no partial shapes"),
	TEXT("Runtime time budget cancels the worker"),
};
const FString ProgressLabel = TEXT("Progress callback is monotonic on the game thread");

// A game mode that has not begun play: its check list is empty and nothing runs by itself.
class SmokeCheckListTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ResetEngineExitRequestForTesting();
		World = UWorld::CreateWorld(EWorldType::Game, false);
		GameMode = World->SpawnActor<AHSRuntimeSmokeGameMode>();
		ASSERT_NE(GameMode, nullptr);
	}
	void TearDown() override
	{
		World->DestroyWorld(false);
		CollectGarbage();
		ResetEngineExitRequestForTesting();
	}
	UWorld* World = nullptr;
	AHSRuntimeSmokeGameMode* GameMode = nullptr;
};
}

TEST_F(SmokeCheckListTest, ChecksMergeByLabelIgnoringCaseAndFailureEndsTheRunOnce)
{
	EXPECT_TRUE(GameMode->AddCheck(true, TEXT("Trace hits"), TEXT("short one")));
	EXPECT_TRUE(GameMode->AddCheck(true, TEXT("TRACE HITS"), TEXT("short two")));
	EXPECT_TRUE(GameMode->AddCheck(true, TEXT(""), TEXT("empty")));
	EXPECT_TRUE(GameMode->AddCheck(true, TEXT(""), TEXT("empty again")));
	ASSERT_EQ(GameMode->GetChecks().Num(), 2);
	const FHSRuntimeSmokeCheck& Merged = GameMode->GetChecks()[0];
	EXPECT_STREQ(*Merged.Label, "Trace hits");
	EXPECT_STREQ(*Merged.ShortLabel, "short one");
	EXPECT_EQ(Merged.Count, 2);
	EXPECT_TRUE(Merged.bPassed);
	EXPECT_EQ(GameMode->GetChecks()[1].Count, 2);
	EXPECT_EQ(GameMode->GetState(), EHSRuntimeSmokeState::Running);
	EXPECT_FALSE(IsEngineExitRequested());

	// One failed run of a check fails its line for good, and ends the run.
	EXPECT_FALSE(GameMode->AddCheck(false, TEXT("trace Hits"), TEXT("")));
	EXPECT_TRUE(GameMode->AddCheck(true, TEXT("Trace hits"), TEXT("")));
	EXPECT_EQ(Merged.Count, 4);
	EXPECT_FALSE(Merged.bPassed);
	EXPECT_TRUE(GameMode->IsFinished());
	EXPECT_EQ(GameMode->GetState(), EHSRuntimeSmokeState::Failed);
	EXPECT_TRUE(IsEngineExitRequested());
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);

	// Finish ran once: a later success changes neither the state nor the status.
	GameMode->Finish(true, TEXT("late"));
	EXPECT_EQ(GameMode->GetState(), EHSRuntimeSmokeState::Failed);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);
}

TEST_F(SmokeCheckListTest, SkippedChecksAppendPassedLinesWithTheirReason)
{
	GameMode->AddSkippedCheck(TEXT("Fixture"), TEXT("F"), TEXT("test mesh not cooked"));
	GameMode->AddSkippedCheck(TEXT("fixture"), TEXT("F"), TEXT("test mesh not cooked"));
	ASSERT_EQ(GameMode->GetChecks().Num(), 2);
	for (const FHSRuntimeSmokeCheck& Check : GameMode->GetChecks())
	{
		EXPECT_TRUE(Check.bPassed);
		EXPECT_EQ(Check.Count, 1);
		EXPECT_STREQ(*Check.SkipReason, "test mesh not cooked");
	}
	EXPECT_EQ(GameMode->FindCheck(TEXT("FIXTURE")), &GameMode->GetChecks()[0]);
	EXPECT_EQ(GameMode->FindCheck(TEXT("Fixtures")), nullptr);
	EXPECT_FALSE(GameMode->IsFinished());
}

TEST_F(SmokeCheckListTest, ProgressOutOfOrderOrWithoutStageFailsTheRun)
{
	struct FCase
	{
		const char* Name;
		std::vector<std::pair<float, const char*>> Events;
		bool bPasses;
	};
	const FCase Cases[] = {
		{"rising and equal fractions", {{0.0f, "Start"}, {0.4f, "Solve"}, {0.4f, "Solve"}, {1.0f, "Done"}}, true},
		{"a lower fraction", {{0.5f, "Solve"}, {0.4f, "Solve"}}, false},
		{"an empty stage", {{0.2f, "Start"}, {0.3f, ""}}, false},
		{"above one", {{1.5f, "Solve"}}, false},
		{"below zero", {{-0.1f, "Solve"}}, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ResetEngineExitRequestForTesting();
		AHSRuntimeSmokeGameMode* Fresh = World->SpawnActor<AHSRuntimeSmokeGameMode>();
		for (const auto& [Fraction, Stage] : Case.Events)
			FHSRuntimeSmokeTestAccess::Progress(*Fresh, Fraction, UTF8_TO_TCHAR(Stage));
		const FHSRuntimeSmokeCheck* Line = Fresh->FindCheck(ProgressLabel);
		ASSERT_NE(Line, nullptr);
		EXPECT_EQ(Line->bPassed, Case.bPasses);
		EXPECT_EQ(Fresh->GetState(), Case.bPasses ? EHSRuntimeSmokeState::Running : EHSRuntimeSmokeState::Failed);
		// After the failure further events are ignored.
		if (!Case.bPasses)
		{
			EXPECT_EQ(Line->Count, int32(Case.Events.size()));
		}
	}
}

TEST_F(SmokeCheckListTest, AFailureAskedForBeforeASuccessfulFinishStays)
{
	// A completion of the long request broadcast before Finish(true) (say, from inside Activate) fails the run.
	FHSRuntimeSmokeTestAccess::UnexpectedShutdownCompletion(*GameMode);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);
	GameMode->Finish(true, TEXT("validated"));
	EXPECT_EQ(GameMode->GetRequestedExitStatus(), 1);
	EXPECT_EQ(FPlatformMisc::GetRequestedExitStatus(), 1);
	EXPECT_EQ(GameMode->GetState(), EHSRuntimeSmokeState::Failed);
}

TEST(SmokeRun, FullRunPassesEveryCheckInOrder)
{
	FHSSmokeRun Run({});
	ASSERT_TRUE(Run.RunUntilFinished());
	AHSRuntimeSmokeGameMode& GameMode = *Run.GameMode;
	EXPECT_EQ(GameMode.GetState(), EHSRuntimeSmokeState::Passed);
	EXPECT_EQ(GameMode.GetAsyncPhase(), 2);

	TArray<FString> Labels = LabelsOf(GameMode.GetChecks());
	const int32 ProgressIndex = Labels.IndexOfByKey(ProgressLabel);
	if (ProgressIndex != INDEX_NONE)
	{
		// First added when the first progress event arrives: right after check 16 when the first request
		// reported before it completed, later when only a later request did.
		EXPECT_GE(ProgressIndex, 16);
		Labels.RemoveAt(ProgressIndex);
	}
	ASSERT_EQ(Labels.Num(), int32(std::size(FullRunLabels)));
	for (int32 Index = 0; Index < Labels.Num(); ++Index)
		EXPECT_STREQ(*Labels[Index], FullRunLabels[Index]) << "line " << Index;
	for (const FHSRuntimeSmokeCheck& Check : GameMode.GetChecks())
	{
		EXPECT_TRUE(Check.bPassed) << *Check.Label;
		EXPECT_TRUE(Check.SkipReason.IsEmpty()) << *Check.Label;
	}
	// The convex checks ran after the synchronous generation and after each of the three asynchronous phases.
	EXPECT_EQ(GameMode.FindCheck(TEXT("DynamicMesh has a cooked Chaos convex"))->Count, 4);
	EXPECT_EQ(GameMode.FindCheck(TEXT("Simple collision trace hits the cooked runtime convex"))->Count, 4);
	EXPECT_EQ(GameMode.FindCheck(TEXT("Async completion is on the game thread"))->Count, 3);
	// The cancelled phases applied nothing: the cube keeps the convex of the first phase.
	EXPECT_EQ(GameMode.GetDynamicTarget()->GetBodySetup()->AggGeom.ConvexElems.Num(), 1);

	// The long request is in flight when the run ends; the exit drains it without an event.
	UHSGenerateCollisionAsyncAction* LongRequest = GameMode.GetAction();
	ASSERT_NE(LongRequest, nullptr);
	EXPECT_FALSE(LongRequest->IsComplete());
	EXPECT_TRUE(IsEngineExitRequested());
	const double ExitStart = FPlatformTime::Seconds();
	EXPECT_EQ(Run.Exit(), 0);
	EXPECT_LT(FPlatformTime::Seconds() - ExitStart, 10.0);
}

TEST(SmokeRun, ACompletionOfTheLongRequestAfterFinishFailsTheRun)
{
	FHSSmokeRun Run({});
	ASSERT_TRUE(Run.RunUntilFinished());
	ASSERT_EQ(Run.GameMode->GetState(), EHSRuntimeSmokeState::Passed);
	ASSERT_EQ(FPlatformMisc::GetRequestedExitStatus(), 0);
	// Forced: the queue drains the long request silently, so this broadcast never happens on its own.
	Run.GameMode->GetAction()->OnComplete.Broadcast(true, FHSCollisionResult(), 1.0f, TEXT("Complete"));
	EXPECT_EQ(Run.Exit(), 1);
}

TEST(SmokeRun, MissingFixtureFailsAtTheFourthCheck)
{
	FHSSmokeRun Run({HideFixture});
	ASSERT_TRUE(Run.GameMode->IsFinished());
	const TArray<FHSRuntimeSmokeCheck>& Checks = Run.GameMode->GetChecks();
	ASSERT_EQ(Checks.Num(), 4);
	EXPECT_STREQ(*Checks[3].Label, "Tagged editor fixture survives cooking as a Static Mesh");
	EXPECT_FALSE(Checks[3].bPassed);
	EXPECT_EQ(Run.GameMode->GetState(), EHSRuntimeSmokeState::Failed);
	EXPECT_EQ(Run.Exit(), 1);
}

TEST(SmokeRun, EditorModuleFailsTheSecondCheck)
{
	FHSSmokeRun Run({"-TestFakeLoadedModule=HullsmithEditor"});
	const TArray<FHSRuntimeSmokeCheck>& Checks = Run.GameMode->GetChecks();
	ASSERT_EQ(Checks.Num(), 2);
	EXPECT_TRUE(Checks[0].bPassed);
	EXPECT_FALSE(Checks[1].bPassed);
	EXPECT_EQ(Run.GameMode->GetState(), EHSRuntimeSmokeState::Failed);
	EXPECT_EQ(Run.Exit(), 1);
}

TEST(SmokeRun, AuthoringDataOnTheFixtureFailsTheFifthCheck)
{
	FHSSmokeRun Run({"-TestAddAuthoringData"});
	const TArray<FHSRuntimeSmokeCheck>& Checks = Run.GameMode->GetChecks();
	ASSERT_EQ(Checks.Num(), 5);
	EXPECT_TRUE(Checks[3].bPassed);
	EXPECT_FALSE(Checks[4].bPassed);
	EXPECT_EQ(Run.Exit(), 1);
}

TEST(SmokeRun, DeviceDemoSkipsAMissingFixtureAndKeepsRunning)
{
	FHSSmokeRun Run({"-HSDeviceDemo", HideFixture});
	ASSERT_TRUE(Run.GameMode->IsDeviceDemo());
	ASSERT_TRUE(Run.RunUntilFinished());
	AHSRuntimeSmokeGameMode& GameMode = *Run.GameMode;
	EXPECT_EQ(GameMode.GetState(), EHSRuntimeSmokeState::Passed);
	const TArray<FHSRuntimeSmokeCheck>& Checks = GameMode.GetChecks();
	ASSERT_GE(Checks.Num(), 5);
	for (int32 Index : {3, 4})
	{
		EXPECT_TRUE(Checks[Index].bPassed);
		EXPECT_STREQ(*Checks[Index].SkipReason, "test mesh not cooked");
	}
	EXPECT_NE(GameMode.FindCheck(TEXT("Runtime time budget cancels the worker")), nullptr);
	// The game goes on: no exit, and the test targets no longer collide.
	EXPECT_FALSE(IsEngineExitRequested());
	EXPECT_EQ(GameMode.GetDynamicTarget()->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
	EXPECT_EQ(Run.Exit(), 0);
}

// Each mode runs in its own process (one engine start per process).
class SmokeWatchdogTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(SmokeWatchdogTest, FailsARunWhoseCompletionNeverComes)
{
	const bool bDeviceDemo = GetParam();
	FHSSmokeRun Run(bDeviceDemo ? std::initializer_list<const char*>{"-HSDeviceDemo"} : std::initializer_list<const char*>{});
	AHSRuntimeSmokeGameMode& GameMode = *Run.GameMode;
	ASSERT_FALSE(GameMode.IsFinished());
	// Only the game mode ticks: the job queue never delivers the first request's completion.
	FPlatformTime::SetTestSeconds(FPlatformTime::Seconds());
	GameMode.Tick(FEngineLoop::FixedDeltaSeconds);
	FPlatformTime::AdvanceTestSeconds(59.0);
	GameMode.Tick(FEngineLoop::FixedDeltaSeconds);
	EXPECT_FALSE(GameMode.IsFinished());
	FPlatformTime::AdvanceTestSeconds(1.5);
	GameMode.Tick(FEngineLoop::FixedDeltaSeconds);
	FPlatformTime::ClearTestSeconds();
	EXPECT_TRUE(GameMode.IsFinished());
	EXPECT_EQ(GameMode.GetState(), EHSRuntimeSmokeState::Failed);
	const FHSRuntimeSmokeCheck* Line = GameMode.FindCheck(WatchdogMessage);
	if (bDeviceDemo)
	{
		// Device-demo mode keeps running and shows the timeout as a failed line.
		ASSERT_NE(Line, nullptr);
		EXPECT_FALSE(Line->bPassed);
		EXPECT_STREQ(*Line->ShortLabel, "Checks finished in time");
		EXPECT_EQ(Run.Exit(), 0);
	}
	else
	{
		EXPECT_EQ(Line, nullptr);
		EXPECT_EQ(Run.Exit(), 1);
	}
}

INSTANTIATE_TEST_SUITE_P(Modes, SmokeWatchdogTest, ::testing::Bool(),
	[](const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "DeviceDemo" : "Packaged"; });

TEST(SmokeRun, ALongRequestStillOpenWhenPlayEndsFailsTheRun)
{
	FHSSmokeRun Run({});
	ASSERT_TRUE(Run.RunUntilFinished());
	ASSERT_EQ(Run.GameMode->GetState(), EHSRuntimeSmokeState::Passed);
	// Without the pre-exit drain the queue stops only at module shut-down, after play has ended.
	FCoreDelegates::OnPreExit.Clear();
	EXPECT_EQ(Run.Exit(), 1);
}

TEST(SmokeRun, DeviceDemoModeComesFromTheGameConfigurationWithoutTheSwitch)
{
	// A project folder of its own whose configuration turns device-demo mode on; the plugins and engine
	// content are the checkout's.
	const std::filesystem::path Checkout(*FPaths::ProjectDir());
	const std::filesystem::path Project = std::filesystem::temp_directory_path() / ("hs_smoke_config_" + std::to_string(::getpid()));
	std::filesystem::remove_all(Project);
	std::filesystem::create_directories(Project / "Config");
	std::filesystem::create_directory_symlink(Checkout / "Plugins", Project / "Plugins");
	std::filesystem::create_directory_symlink(Checkout / "Engine", Project / "Engine");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("[HSRuntimeSmoke]\nDeviceDemo=True\n"), *FString((Project / "Config" / "DefaultGame.ini").string().c_str())));
	FPaths::SetProjectDirForTesting(FString((Project.string() + "/").c_str()));
	GConfig->Flush();
	{
		FHSSmokeRun Run({});
		EXPECT_TRUE(Run.GameMode->IsDeviceDemo());
		ASSERT_TRUE(Run.RunUntilFinished());
		EXPECT_EQ(Run.GameMode->GetState(), EHSRuntimeSmokeState::Passed);
		EXPECT_FALSE(IsEngineExitRequested());
		EXPECT_EQ(Run.Exit(), 0);
	}
	FPaths::SetProjectDirForTesting(FString((Checkout.string()).c_str()));
	GConfig->Flush();
	std::filesystem::remove_all(Project);
}
