#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Chaos/Convex.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/LineBatchComponent.h"
#include "CoreGlobals.h"
#include "Engine/CookedContentTestHooks.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeSmokeDemo.h"
#include "LaunchEngineLoop.h"
#include "Misc/Paths.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/UObjectGlobals.h"

namespace
{
constexpr float Frame = FEngineLoop::FixedDeltaSeconds;

// The demonstration in a game of its own (no smoke checks), its frames run back to back, its log in a folder
// of this test process.
class DemoTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ResetEngineExitRequestForTesting();
		Saved = std::filesystem::temp_directory_path() / ("hs_demo_test_" + std::to_string(::getpid()));
		const std::string SavedOption = "-HSSavedDir=" + Saved.string();
		const char* ArgV[] = {"HSRuntimeSmoke", SavedOption.c_str()};
		Loop.bPaceToRealTime = false;
		ASSERT_EQ(Loop.PreInit(2, ArgV, TEXT("HSRuntimeSmoke")), 0);
		ASSERT_EQ(Loop.Init(StaticClass<AGameModeBase>()), 0);
	}
	void TearDown() override
	{
		Loop.Exit();
		UE::AssetLoading::ClearHiddenAssetsForTesting();
		FPaths::SetProjectSavedDirOverride(FString());
		ResetEngineExitRequestForTesting();
		std::filesystem::remove_all(Saved);
	}

	AHSRuntimeSmokeDemo* SpawnDemo()
	{
		Demo = Loop.GetWorld()->SpawnActor<AHSRuntimeSmokeDemo>();
		return Demo;
	}
	// Frames until Done or MaxFrames; true when Done. Frames spent waiting for a generation (which takes real
	// time on a worker) do not count, up to a minute of real time.
	template <typename F>
	bool RunUntil(F&& Done, int32 MaxFrames)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		for (int32 Index = 0; Index < MaxFrames && std::chrono::steady_clock::now() < Deadline;)
		{
			if (Done())
				return true;
			const bool bWaiting = Demo && (Demo->Phase == EHSDemoPhase::Generating || Demo->Phase == EHSDemoPhase::Regenerating);
			Loop.Tick();
			if (bWaiting)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			else
				++Index;
		}
		return Done();
	}
	bool RunUntilPhase(EHSDemoPhase Phase, int32 MaxFrames = 60 * 90)
	{
		return RunUntil([&] { return Demo->Phase == Phase; }, MaxFrames);
	}
	std::vector<std::string> LogLines() const
	{
		std::vector<std::string> Lines;
		std::ifstream File(AHSRuntimeSmokeDemo::GetDemoLogPath().ToStdString(), std::ios::binary);
		std::string Line;
		while (std::getline(File, Line))
		{
			EXPECT_TRUE(!Line.empty() && Line.back() == '\r') << "lines end in CR LF";
			if (!Line.empty() && Line.back() == '\r')
				Line.pop_back();
			Lines.push_back(Line);
		}
		return Lines;
	}
	std::vector<std::string> LinesWith(const std::string& Tag) const
	{
		std::vector<std::string> Found;
		for (const std::string& Line : LogLines())
			if (Line.rfind(Tag, 0) == 0)
				Found.push_back(Line);
		return Found;
	}
	// An invalid quality the driver's settings check refuses.
	int32 AddInvalidQuality()
	{
		FHSDecompositionSettings Bad = UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Draft);
		Bad.Threshold = -1.0;
		Demo->AddQuality(TEXT("Broken"), Bad);
		return Demo->Qualities.Num() - 1;
	}

	FEngineLoop Loop;
	std::filesystem::path Saved;
	AHSRuntimeSmokeDemo* Demo = nullptr;
};

int32 CountFaceEdges(const UBodySetup* BodySetup)
{
	int32 Edges = 0;
	for (const FKConvexElem& Element : BodySetup->AggGeom.ConvexElems)
		if (const TSharedPtr<Chaos::FConvex> Convex = Element.GetChaosConvexMesh())
			for (const TArray<int32>& Face : Convex->GetFaces())
				Edges += Face.Num();
	return Edges;
}
}

// The first run, as the device shows it: every trace and sweep misses the bowl before it has collision and no
// ball stays; with the first (Smooth) collision all three balls rest inside, the gaps are measured, and the
// outlines hold one line per cooked face edge.
TEST_F(DemoTest, FirstRunMeasuresBeforeAndAfterGeneration)
{
	SpawnDemo();
	EXPECT_EQ(Demo->Qualities.Num(), 4);
	EXPECT_EQ(Demo->DefaultQuality, 1);
	EXPECT_EQ(Demo->GetQualityLabel(Demo->DefaultQuality), FString(TEXT("Smooth")));
	ASSERT_TRUE(RunUntilPhase(EHSDemoPhase::Generating));
	EXPECT_EQ(Demo->CaughtBefore, 0);
	EXPECT_EQ(Demo->GetBalls().Num(), 0) << "the fallen balls are gone before generating";
	ASSERT_TRUE(RunUntilPhase(EHSDemoPhase::Free));

	EXPECT_EQ(Demo->CaughtAfter, 3);
	EXPECT_EQ(Demo->CurrentQuality, 1);
	EXPECT_EQ(Demo->BackendLabel, FString(TEXT("Cleave")));
	EXPECT_GT(Demo->HullCount, 0);
	EXPECT_EQ(Demo->GapMisses, 0);
	EXPECT_EQ(Demo->GapSamples, 869);
	EXPECT_EQ(Demo->SweepMisses, 0);
	EXPECT_GE(Demo->GapMean, 0.0);
	EXPECT_LT(Demo->GapMax, 5.0) << "the collision follows the inner surface";
	EXPECT_LT(Demo->RestMax, 3.0) << "resting balls touch the surface";
	EXPECT_GE(Demo->BallCentre, 0.0);
	EXPECT_EQ(Demo->GetOutlines()->GetLines().Num(), CountFaceEdges(Demo->GetBowl()->GetBodySetup()));

	const std::vector<std::string> Lines = LogLines();
	const std::vector<std::string> Tags = {"HS_DEVICE_DEMO_SURFACE: inner facets=1152 facet_mean=0.39cm facet_max=1.60cm",
		"HS_DEVICE_DEMO_START:", "HS_DEVICE_DEMO_GAP: no collision yet, traces missed 869/869, spheres missed 37/37",
		"HS_DEVICE_DEMO_THREADS: quality=Smooth", "HS_DEVICE_DEMO_PASS: before=0/3 after=3/3", "HS_DEVICE_DEMO_QUALITY: preset=Smooth"};
	ASSERT_EQ(Lines.size(), Tags.size());
	for (size_t Index = 0; Index < Tags.size(); ++Index)
		EXPECT_EQ(Lines[Index].rfind(Tags[Index], 0), 0u) << Lines[Index];
	EXPECT_NE(Lines[1].find("sphere=1 material=1"), std::string::npos) << Lines[1];
	EXPECT_NE(Lines[4].find("backend=Cleave preset=Smooth"), std::string::npos) << Lines[4];
	EXPECT_NE(Lines[5].find("caught=3/3"), std::string::npos) << Lines[5];
}

// The timed steps of the phase table: Waiting lasts 1.2 s; the drops come at 0, 0.4 and 0.8 s and catch up
// after a long frame; settling waits for the minimum time and half a second of calm, or gives up at 30 s.
TEST_F(DemoTest, PhaseTimers)
{
	SpawnDemo();
	int32 Frames = 0;
	ASSERT_TRUE(RunUntil([&] { return ++Frames, Demo->Phase == EHSDemoPhase::Before; }, 200));
	EXPECT_NEAR((Frames - 1) * double(Frame), 1.2, 1.5 / 60.0);

	std::vector<double> DropTimes;
	int32 Seen = 0;
	RunUntil(
		[&]
		{
			if (Demo->DropCount > Seen)
			{
				Seen = Demo->DropCount;
				DropTimes.push_back(Demo->PhaseSeconds);
			}
			return Seen == 3;
		},
		120);
	ASSERT_EQ(DropTimes.size(), 3u);
	EXPECT_NEAR(DropTimes[0], 0.0, 1.0 / 60.0 + 1e-6);
	EXPECT_NEAR(DropTimes[1], 0.4, 1.0 / 60.0 + 1e-6);
	EXPECT_NEAR(DropTimes[2], 0.8, 1.0 / 60.0 + 1e-6);

	// One long frame drops all three at once.
	Demo->DestroyBalls();
	Demo->PhaseSeconds = 0;
	Demo->DropsThisRound = 0;
	Demo->Tick(1.0f);
	EXPECT_EQ(Demo->DropsThisRound, 3);
	EXPECT_EQ(Demo->GetBalls().Num(), 3);

	// Settling without balls: the minimum time and half a second of calm; or 30 s whatever the balls do.
	Demo->DestroyBalls();
	Demo->SettledSeconds = 0;
	Demo->PhaseSeconds = 2.0;
	EXPECT_FALSE(Demo->AreBallsSettled(0.25f, 2.0));
	EXPECT_TRUE(Demo->AreBallsSettled(0.25f, 2.0));
	Demo->SettledSeconds = 0;
	Demo->PhaseSeconds = 1.0;
	EXPECT_FALSE(Demo->AreBallsSettled(0.6f, 2.0)) << "before the minimum time";
	Demo->DropBall(FVector2D(0, 0));
	Demo->GetBalls()[0]->GetStaticMeshComponent()->SetPhysicsLinearVelocity(FVector(0, 0, -400));
	Demo->PhaseSeconds = 30.5;
	EXPECT_TRUE(Demo->AreBallsSettled(0.1f, 2.0)) << "gives up after 30 s";
	EXPECT_EQ(Demo->SettledSeconds, 0.0) << "a fast ball resets the calm";
}

// Ball bookkeeping: at most 40 (the 41st destroys the oldest), balls far below the bowl go, and Free drops one
// every 2.5 s until 14 have been dropped in all.
TEST_F(DemoTest, BallsAreBoundedAndAutoDropsStopAtFourteen)
{
	SpawnDemo();
	for (int32 Index = 0; Index < 41; ++Index)
		Demo->DropBall(FVector2D(0, 0));
	ASSERT_EQ(Demo->GetBalls().Num(), 40);
	EXPECT_EQ(Demo->DropCount, 41);
	Demo->GetBalls()[5]->SetActorLocation(FVector(0, 0, -1600));
	Demo->Tick(Frame);
	EXPECT_EQ(Demo->GetBalls().Num(), 39);

	Demo->DestroyBalls();
	Demo->DropCount = 6; // the two measurements' balls
	Demo->Phase = EHSDemoPhase::Free;
	Demo->PhaseSeconds = 0;
	Demo->NextAutoDropSeconds = 2.5;
	std::vector<double> DropTimes;
	int32 Seen = Demo->DropCount;
	for (int32 Index = 0; Index < 60 * 40; ++Index)
	{
		Demo->Tick(Frame);
		if (Demo->DropCount > Seen)
		{
			Seen = Demo->DropCount;
			DropTimes.push_back(Demo->PhaseSeconds);
		}
	}
	EXPECT_EQ(Demo->DropCount, 14);
	ASSERT_EQ(DropTimes.size(), 8u);
	for (size_t Index = 1; Index < DropTimes.size(); ++Index)
		EXPECT_NEAR(DropTimes[Index] - DropTimes[Index - 1], 2.5, 1.5 / 60.0);
}

// A request replaced while it runs: one cancelled line, its completion never arrives, and the new request's
// result decides the phase.
TEST_F(DemoTest, ReplacedRequestIsCancelledSilently)
{
	SpawnDemo();
	Demo->Phase = EHSDemoPhase::Regenerating;
	Demo->StartGeneration(3); // Precise: long enough to be replaced
	UHSGenerateCollisionAsyncAction* Replaced = Demo->GetAction();
	Replaced->AddToRoot(); // the demonstration lets go of it once replaced; the test still watches it
	Loop.Tick();
	Demo->StartGeneration(0);
	ASSERT_TRUE(RunUntilPhase(EHSDemoPhase::Recatching));
	ASSERT_TRUE(RunUntil([&] { return Replaced->IsComplete(); }, 600));
	for (int32 Index = 0; Index < 10; ++Index)
		Loop.Tick();
	Replaced->RemoveFromRoot();
	EXPECT_EQ(Demo->CurrentQuality, 0);
	EXPECT_EQ(LinesWith("HS_DEVICE_DEMO_CANCELLED"), std::vector<std::string>{"HS_DEVICE_DEMO_CANCELLED: Precise, replaced by Draft"});
	const std::vector<std::string> Threads = LinesWith("HS_DEVICE_DEMO_THREADS");
	ASSERT_EQ(Threads.size(), 1u);
	EXPECT_EQ(Threads[0].rfind("HS_DEVICE_DEMO_THREADS: quality=Draft", 0), 0u);
}

// A failing first generation ends in Failed with the failure line; a failing regeneration keeps the previous
// state, explains itself in Notice and returns to Free.
TEST_F(DemoTest, FailedGenerations)
{
	SpawnDemo();
	Demo->DefaultQuality = AddInvalidQuality();
	ASSERT_TRUE(RunUntilPhase(EHSDemoPhase::Failed));
	const std::vector<std::string> Fail = LinesWith("HS_DEVICE_DEMO_FAIL: generation failed: ");
	ASSERT_EQ(Fail.size(), 1u);
	EXPECT_FALSE(Demo->LastError.IsEmpty());
	for (int32 Index = 0; Index < 120; ++Index)
		Loop.Tick();
	EXPECT_EQ(Demo->Phase, EHSDemoPhase::Failed) << "nothing more happens";

	Demo->Phase = EHSDemoPhase::Regenerating;
	Demo->StartGeneration(Demo->DefaultQuality);
	ASSERT_TRUE(RunUntilPhase(EHSDemoPhase::Free, 600));
	EXPECT_EQ(Demo->Notice, FString::Printf(TEXT("Broken did not finish: %s"), *Demo->LastError));
	EXPECT_EQ(LinesWith("HS_DEVICE_DEMO_QUALITY_NOT_FINISHED: preset=Broken after=").size(), 1u);
}

// Without the engine's sphere no ball is made, but the phases go on and report no caught balls.
TEST_F(DemoTest, MissingSphereStillRunsThePhases)
{
	UE::AssetLoading::SetAssetHiddenForTesting(TEXT("/Engine/BasicShapes/Sphere.Sphere"), true);
	SpawnDemo();
	EXPECT_EQ(Demo->GetSphereMesh(), nullptr);
	ASSERT_TRUE(RunUntilPhase(EHSDemoPhase::Free));
	EXPECT_EQ(Demo->DropCount, 0);
	const std::vector<std::string> Start = LinesWith("HS_DEVICE_DEMO_START:");
	ASSERT_EQ(Start.size(), 1u);
	EXPECT_NE(Start[0].find("sphere=0 material=1"), std::string::npos);
	const std::vector<std::string> Result = LinesWith("HS_DEVICE_DEMO_FAIL: before=0/3 after=0/3");
	EXPECT_EQ(Result.size(), 1u);
}

// Labels are looked up checked: an index that names no quality reads "?", and values never measured print as
// -1.00.
TEST_F(DemoTest, UnknownQualityReadsAsQuestionMark)
{
	SpawnDemo();
	EXPECT_EQ(Demo->GetQualityLabel(-1), FString(TEXT("?")));
	EXPECT_EQ(Demo->GetQualityLabel(4), FString(TEXT("?")));
	Demo->LogQualitySummary();
	const std::vector<std::string> Quality = LinesWith("HS_DEVICE_DEMO_QUALITY:");
	ASSERT_EQ(Quality.size(), 1u);
	EXPECT_EQ(Quality[0],
		"HS_DEVICE_DEMO_QUALITY: preset=? hulls=0 solve=0.000s wall=0.000s caught=-1/3 gap_mean=-1.00cm gap_max=-1.00cm gap_misses=0/0 "
		"ball_mean=-1.00cm ball_max=-1.00cm ball_centre=-1.00cm ball_wall=-1.00cm rest_mean=-1.00cm rest_max=-1.00cm");
}
