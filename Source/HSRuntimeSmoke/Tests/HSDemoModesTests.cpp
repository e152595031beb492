/*
 * Checks the demonstration's modes: window sizing, camera view, press reading, the screenshot
 * table and the button cycle. Tests that need a viewport or a player controller use a fixture that
 * builds a test engine and clears the global command line afterwards. The screenshot and cycle
 * tests need no engine: they feed in phases and times by hand, and the position reached lives in
 * variables the caller owns and passes back on every call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Camera/CameraActor.h"
#include "CoreUObject.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/PlayerController.h"
#include "HSDemoModes.h"
#include "Misc/CommandLine.h"

namespace
{
class HSDemoModesTest : public ::testing::Test
{
protected:
	void SetUp() override { UEngine::CreateForTesting(FIntPoint(1920, 1080), false); }
	void TearDown() override
	{
		// The command line is global, so an option left here would reach later tests.
		FCommandLine::Set(TEXT(""));
		UEngine::DestroyGlobal();
		CollectGarbage();
	}
};

const TCHAR* const Labels[] = {TEXT("Draft"), TEXT("Smooth"), TEXT("Balanced"), TEXT("Precise")};
}

TEST_F(HSDemoModesTest, TheWindowRuleSizesTheWindowFromTheDesktopUnlessTheCommandLineChose)
{
	const struct
	{
		const TCHAR* CommandLine;
		FIntPoint Viewport;
		bool bChanged;
	} Cases[] = {
		{TEXT("-TestDesktopSize=1920x1080"), FIntPoint(1536, 864), true},
		{TEXT("-TestDesktopSize=1024x768"), FIntPoint(960, 540), true},
		{TEXT("-TestDesktopSize=3840x2160"), FIntPoint(1600, 900), true},
		{TEXT("-TestDesktopSize=3840x2160 -windowed"), FIntPoint(777, 333), false},
		{TEXT("-fullscreen"), FIntPoint(777, 333), false},
	};
	for (const auto& Case : Cases)
	{
		// Each case needs a fresh engine, because the rule leaves a window it has already set
		// alone. 777 x 333 is a size the rule cannot produce, so finding it afterwards shows that
		// nothing was resized.
		UEngine::CreateForTesting(FIntPoint(777, 333), false);
		FCommandLine::Set(Case.CommandLine);
		EXPECT_EQ(HSDemo::ApplyWindowRule(FCommandLine::Get(), UGameUserSettings::GetGameUserSettings()), Case.bChanged) << Case.CommandLine;
		EXPECT_EQ(GEngine->GameViewport->GetViewportSizeXY(), Case.Viewport) << Case.CommandLine;
	}
	// Once windowed, left alone.
	FCommandLine::Set(TEXT(""));
	// The last case changed nothing, so its engine is not windowed yet and the first call acts;
	// the second finds the window already set.
	EXPECT_TRUE(HSDemo::ApplyWindowRule(TEXT(""), UGameUserSettings::GetGameUserSettings()));
	EXPECT_FALSE(HSDemo::ApplyWindowRule(TEXT(""), UGameUserSettings::GetGameUserSettings()));
	EXPECT_FALSE(HSDemo::ApplyWindowRule(TEXT(""), nullptr));
}

TEST_F(HSDemoModesTest, TheCameraLooksPastTheBowlsRightSide)
{
	GEngine->GameViewport->SetViewportSize(FIntPoint(1536, 864));
	const FVector Bowl(1000, 2000, 50);
	ACameraActor* Camera = HSDemo::SpawnCamera(nullptr, Bowl);
	EXPECT_EQ(Camera, nullptr) << "no world, no camera";
	Camera = NewObject<ACameraActor>();
	Camera->SetActorLocationAndRotation(Bowl + FVector(272, -762, 461), FRotator(-29.9998, 90, 0));
	APlayerController* Controller = NewObject<APlayerController>();
	EXPECT_FALSE(HSDemo::SetUpView(Controller, nullptr));
	ASSERT_TRUE(HSDemo::SetUpView(Controller, Camera));
	EXPECT_FALSE(Controller->bAutoManageActiveCameraTarget);
	EXPECT_TRUE(Controller->bShowMouseCursor);
	EXPECT_FALSE(Controller->IsTouchInterfaceActive());
	EXPECT_EQ(Controller->GetViewTarget(), Camera);
	Camera->GetCameraComponent()->SetFieldOfView(64.0f);
	FVector2D Screen;
	ASSERT_TRUE(Controller->ProjectWorldLocationToScreen(Bowl, Screen));
	// Seen from the camera, the bowl is 272 to the right, 18.2 below the view axis and 890.4
	// ahead. With tan(32°) = 0.6249 the half width there is 556.4, which gives 0.5 + 272 / 556.4 /
	// 2 = 0.744 across and 0.5 + 18.2 * (1536 / 864) / 556.4 / 2 = 0.529 down.
	EXPECT_NEAR(Screen.X / 1536.0, 0.744, 0.001);
	EXPECT_NEAR(Screen.Y / 864.0, 0.529, 0.001);
}

TEST_F(HSDemoModesTest, AHeldFingerPressesOnceAndAClickPressesWhereTheMouseIs)
{
	APlayerController* Controller = NewObject<APlayerController>();
	// Kept by the caller between calls; it tells a finger still down from a new touch.
	bool bWasTouching = false;
	FVector2D Point;
	FString Source;
	int32 Presses = 0;
	for (int32 Frame = 0; Frame < 30; ++Frame)
	{
		Controller->BeginInputFrame();
		Controller->InputTouch(ETouchIndex::Touch1, true, FVector2D(1152, 475));
		Presses += HSDemo::ReadPress(*Controller, bWasTouching, Point, Source) ? 1 : 0;
	}
	EXPECT_EQ(Presses, 1);
	EXPECT_EQ(Source, FString(TEXT("touch")));
	Controller->InputTouch(ETouchIndex::Touch1, false, FVector2D(1152, 475));
	Controller->BeginInputFrame();
	EXPECT_FALSE(HSDemo::ReadPress(*Controller, bWasTouching, Point, Source));
	EXPECT_FALSE(bWasTouching);

	// A click without a known mouse position is no press; with one, it presses there, once.
	Controller->BeginInputFrame();
	Controller->InputKey(EKeys::LeftMouseButton, true);
	EXPECT_FALSE(HSDemo::ReadPress(*Controller, bWasTouching, Point, Source));
	// Released and pressed again, because only the button's going down counts, not its being held.
	Controller->InputKey(EKeys::LeftMouseButton, false);
	Controller->BeginInputFrame();
	Controller->InputMouseMove(FVector2D(10, 20));
	Controller->InputKey(EKeys::LeftMouseButton, true);
	EXPECT_TRUE(HSDemo::ReadPress(*Controller, bWasTouching, Point, Source));
	EXPECT_EQ(Source, FString(TEXT("mouse")));
	EXPECT_EQ(Point, FVector2D(10, 20));
	Controller->BeginInputFrame();
	EXPECT_FALSE(HSDemo::ReadPress(*Controller, bWasTouching, Point, Source)) << "held, not pressed again";
}

TEST(HSDemoShotsTest, RowsAreTakenInOrderOnceEachAndEarlierPhasesAreSkipped)
{
	int32 Next = 0;
	std::vector<std::string> Taken;
	const auto Frame = [&](uint8 Phase, double Seconds)
	{
		// Next is the row to look at, and the call moves it on; an empty name means no shot in
		// this frame.
		const FString Name = HSDemo::StepScreenshots(Phase, Seconds, Next);
		if (!Name.IsEmpty())
			Taken.push_back(Name.ToStdString());
	};
	// Three frames in Before give one name, since a taken row is not offered again.
	Frame(HSDemoPhases::Before, 0.5);
	Frame(HSDemoPhases::Before, 1.0);
	Frame(HSDemoPhases::Before, 1.1);
	// Generating ended before its time: its row is skipped once Catching begins.
	Frame(HSDemoPhases::Catching, 1.7);
	Frame(HSDemoPhases::Free, 0.3);
	Frame(HSDemoPhases::Free, 9.0);
	Frame(HSDemoPhases::Free, 30.0);
	Frame(HSDemoPhases::Free, 40.0);
	EXPECT_EQ(Taken, (std::vector<std::string>{"HSDemo-1-before", "HSDemo-3-catching", "HSDemo-4-result", "HSDemo-5-free", "HSDemo-6-later"}));
}

TEST(HSDemoCycleTest, TheCyclePressesEveryQualityThenPreciseReplacedByDraftThenTapsTheBowl)
{
	// A stand-in demonstration: a press of quality j regenerates for 1.2 s, then the scene is Free again.
	FHSDemoLayout Layout;
	Layout.ViewportSize = FIntPoint(1536, 864);
	HSDemo::LayoutButtonRow(1536.0f, 864.0f, 4, Layout.Buttons);
	for (int32 J = 0; J < 4; ++J)
		Layout.Buttons[J].Label = Labels[J];
	Layout.Buttons[4].Label = TEXT("Hulls");
	HSDemo::SetHitBoxes(Layout);

	uint8 Phase = HSDemoPhases::Free;
	double PhaseSeconds = 0.0;
	int32 Current = 1;
	int32 Pending = -1;
	int32 CycleStep = 0;
	bool bShotTaken = false;
	std::vector<std::string> Presses, Shots;
	FVector2D Tap;
	// Two minutes at 60 frames a second bound the loop, so a stuck cycle fails the CycleStep check
	// below instead of hanging.
	for (int32 Frame = 0; Frame < 60 * 120 && CycleStep >= 0; ++Frame)
	{
		FHSDemoCycleInput Input;
		Input.Phase = Phase;
		Input.PhaseSeconds = PhaseSeconds;
		Input.NumQualities = 4;
		Input.Layout = &Layout;
		Input.CurrentLabel = Labels[Current];
		Input.bShots = true;
		Input.ViewportSize = FVector2D(1536, 864);
		const FHSDemoCycleAction Action = HSDemo::StepCycle(CycleStep, bShotTaken, Input);
		if (!Action.ScreenshotName.IsEmpty())
			Shots.push_back(Action.ScreenshotName.ToStdString());
		if (Action.bPress)
		{
			// The point is resolved through the hit boxes, so a press that misses its quality
			// button is recorded as a tap and spoils the expected list.
			const FHSDemoPressTarget Target = HSDemo::FindPressTarget(Layout, Action.PressPoint);
			if (Target.HitIndex >= 0 && Target.HitIndex < 4)
			{
				// A press while a generation is pending replaces it, which is recorded before the
				// new one.
				if (Pending >= 0)
					Presses.push_back(std::string("cancel ") + Labels[Pending]);
				Presses.push_back(Labels[Target.HitIndex]);
				Pending = Target.HitIndex;
				Phase = HSDemoPhases::Regenerating;
				PhaseSeconds = 0.0;
			}
			else
			{
				Presses.push_back("tap");
				Tap = Action.PressPoint;
				EXPECT_TRUE(Action.bDone);
			}
		}
		PhaseSeconds += 1.0 / 60.0;
		if (Phase == HSDemoPhases::Regenerating && PhaseSeconds >= 1.2)
		{
			Current = Pending;
			Pending = -1;
			Phase = HSDemoPhases::Free;
			PhaseSeconds = 0.0;
		}
	}
	EXPECT_EQ(CycleStep, -1);
	// Each quality runs to its end once. Precise is then started again and Draft pressed while it
	// is pending, which gives the cancel entry; these two repeats add no screenshots.
	EXPECT_EQ(Presses, (std::vector<std::string>{"Draft", "Smooth", "Balanced", "Precise", "Precise", "cancel Precise", "Draft", "tap"}));
	EXPECT_EQ(Shots, (std::vector<std::string>{"HSDemo-q1-Draft", "HSDemo-q2-Smooth", "HSDemo-q3-Balanced", "HSDemo-q4-Precise"}));
	// 0.75 * 1536 = 1152 and 0.55 * 864 = 475.2, well below the button row.
	EXPECT_NEAR(Tap.X, 1152.0, 1e-9);
	EXPECT_NEAR(Tap.Y, 475.2, 1e-9);

	// Nothing happens until the layout holds a button per quality.
	FHSDemoLayout Empty;
	FHSDemoCycleInput Input;
	Input.Phase = HSDemoPhases::Free;
	Input.PhaseSeconds = 10.0;
	Input.NumQualities = 4;
	// Phase and time would allow a press, so the empty layout alone holds it back. Step stays at
	// 0, and the cycle can still start once there are buttons.
	Input.Layout = &Empty;
	int32 Step = 0;
	EXPECT_FALSE(HSDemo::StepCycle(Step, bShotTaken, Input).bPress);
	EXPECT_EQ(Step, 0);
}
