// The demonstration's user-facing side: trial qualities, buttons and their layout, presses and the tap,
// input, cycle mode and screenshots.
#include <cmath>

#include "CoreGlobals.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "HAL/IConsoleManager.h"
#include "HSDemoModes.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeSmokeDemo.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "UnrealClient.h"

namespace
{
// Taps are resolved on a horizontal plane this far above the actor's origin, and the drop point is
// kept within TapMaxOffset of the actor's vertical axis.
constexpr double TapPlaneHeight = 40.0;
constexpr double TapMaxOffset = 120.0;
// TapBowl divides by the ray's Z, so level or rising rays have to be excluded before that
// division.
constexpr double TapMinDownward = -0.01;

// The same test gates both the buttons and the reading of input, so no buttons are built in a
// phase where presses are not read.
bool IsInteractive(EHSDemoPhase Phase)
{
	return Phase == EHSDemoPhase::Free || Phase == EHSDemoPhase::Regenerating || Phase == EHSDemoPhase::Recatching;
}

// The size stays (0, 0) while there is no game viewport.
FVector2D GameViewportSize()
{
	FVector2D Size(0.0, 0.0);
	if (GEngine && GEngine->GameViewport)
		GEngine->GameViewport->GetViewportSize(Size);
	return Size;
}
}

void AHSRuntimeSmokeDemo::AddTrialQualities()
{
	FString Value;
	if (!FParse::Value(FCommandLine::Get(), TEXT("HSDemoTry="), Value))
		return;
	for (const FHSDemoTrial& Trial : HSDemo::ParseTrialQualities(Value, UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Balanced)))
	{
		AddQuality(Trial.Label, Trial.Settings);
		AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_TRY: %s = %s"), *Trial.Label, *Trial.Piece));
	}
}

// The row holds one button per quality and then the hull toggle, so LayoutButtonRow has to give at
// least Qualities.Num() + 1 entries: the loop and Last() index Out without a check.
void AHSRuntimeSmokeDemo::BuildButtons(float CanvasWidth, float CanvasHeight, TArray<FHSDemoButton>& Out) const
{
	Out.Empty();
	if (!IsInteractive(Phase))
		return;
	HSDemo::LayoutButtonRow(CanvasWidth, CanvasHeight, Qualities.Num(), Out);
	for (int32 Q = 0; Q < Qualities.Num(); ++Q)
	{
		Out[Q].Label = Qualities[Q].Label;
		// No quality is highlighted while one is pending. With CurrentQuality 1 and PendingQuality
		// 2, button 1 loses its highlight and button 2 shows the progress.
		Out[Q].bSelected = Q == CurrentQuality && PendingQuality == -1;
		if (Q == PendingQuality)
			Out[Q].Progress = ProgressFraction;
	}
	FHSDemoButton& Hulls = Out.Last();
	Hulls.Label = TEXT("Hulls");
	Hulls.bSelected = bShowOutlines;
}

void AHSRuntimeSmokeDemo::LogLayout(FHSDemoLayout&& InLayout)
{
	// Hit boxes are set before the layout is stored, because HandlePress looks up its target in
	// the stored Layout.
	HSDemo::SetHitBoxes(InLayout);
	const IConsoleVariable* ContentScale = IConsoleManager::Get().FindConsoleVariable(TEXT("r.MobileContentScaleFactor"));
	const float ViewportDpi = GEngine && GEngine->GameViewport ? GEngine->GameViewport->GetDPIScale() : 1.0f;
	const FString Line = HSDemo::FormatLayoutLine(InLayout, ContentScale ? ContentScale->GetFloat() : 0.0f, ViewportDpi);
	// InLayout is moved from here, so the log line has to be formatted first.
	Layout = MoveTemp(InLayout);
	// The layout is replaced on each call, but the line is logged only when its text changes, so
	// repeated calls do not flood the log.
	if (!Line.Equals(LastLayoutLine, ESearchCase::IgnoreCase))
	{
		LastLayoutLine = Line;
		AppendDemoLog(Line);
	}
}

// Real input and the scripted cycle both come through here, so a cycle press takes the same path
// as a finger.
void AHSRuntimeSmokeDemo::HandlePress(FVector2D Point, const FString& Source)
{
	const FHSDemoPressTarget Target = HSDemo::FindPressTarget(Layout, Point);
	AppendDemoLog(HSDemo::FormatPressLine(Layout, Point, Source, GameViewportSize(), Target));
	if (Target.HitIndex < 0)
	{
		// A press beside the buttons drops a ball only in the Free phase; in the other phases it
		// is logged and ignored.
		if (Phase == EHSDemoPhase::Free)
			TapBowl(Point);
		return;
	}
	const FString Label = Layout.Buttons[Target.HitIndex].Label;
	AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_BUTTON: %s"), *Label));
	// The last button of the row is "Hulls"; the ones before it are the qualities, in order.
	if (Target.HitIndex < Qualities.Num() && Target.HitIndex < Layout.Buttons.Num() - 1)
	{
		Phase = EHSDemoPhase::Regenerating;
		PhaseSeconds = 0;
		SettledSeconds = 0;
		DropsThisRound = 0;
		StartGeneration(Target.HitIndex);
	}
	else
	{
		bShowOutlines = !bShowOutlines;
		DrawHullOutlines();
	}
}

void AHSRuntimeSmokeDemo::TapBowl(FVector2D Point)
{
	APlayerController* Controller = GetWorld()->GetFirstPlayerController();
	if (!Controller)
		return;
	// A zero offset is the fallback: if deprojection fails or the ray is too level, the ball still
	// drops over the centre.
	FVector2D Offset(0.0, 0.0);
	FVector Origin, Direction;
	if (Controller->DeprojectScreenPositionToWorld(float(Point.X), float(Point.Y), Origin, Direction) && Direction.Z < TapMinDownward)
	{
		const FVector Bowl = GetActorLocation();
		// Distance along the ray to the plane. With the bowl at Z 0, the origin at Z 540 and
		// Direction.Z -0.5, T is (40 - 540) / -0.5 = 1000.
		const double T = (Bowl.Z + TapPlaneHeight - Origin.Z) / Direction.Z;
		const FVector Hit = Origin + Direction * T;
		Offset = FVector2D(Hit.X - Bowl.X, Hit.Y - Bowl.Y);
		const double Length = std::sqrt(Offset.X * Offset.X + Offset.Y * Offset.Y);
		// Scaling both axes keeps the direction: (300, 400) has length 500 and becomes (72, 96),
		// which has length 120.
		if (Length > TapMaxOffset)
			Offset = FVector2D(Offset.X * TapMaxOffset / Length, Offset.Y * TapMaxOffset / Length);
	}
	DropBall(Offset);
	AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_TAP: screen=(%.0f,%.0f) drop=(%.0f,%.0f)"), Point.X, Point.Y, Offset.X, Offset.Y));
}

void AHSRuntimeSmokeDemo::StepInputAndModes()
{
	APlayerController* Controller = GetWorld()->GetFirstPlayerController();
	if (Controller && IsInteractive(Phase))
	{
		FVector2D Point;
		FString Source;
		if (HSDemo::ReadPress(*Controller, bWasTouching, Point, Source))
			HandlePress(Point, Source);
	}
	// A negative CycleStep means that the cycle is off. Screenshots come last, so they see the
	// phase that a press has just set.
	if (CycleStep >= 0)
		RunCycle();
	if (bShots)
	{
		const FString Shot = HSDemo::StepScreenshots(uint8(Phase), PhaseSeconds, NextShot);
		if (!Shot.IsEmpty())
			FScreenshotRequest::RequestScreenshot(Shot, true, false);
	}
}

void AHSRuntimeSmokeDemo::RunCycle()
{
	FHSDemoCycleInput Input;
	Input.Phase = uint8(Phase);
	Input.PhaseSeconds = PhaseSeconds;
	Input.NumQualities = Qualities.Num();
	Input.Layout = &Layout;
	Input.CurrentLabel = Qualities.IsValidIndex(CurrentQuality) ? Qualities[CurrentQuality].Label : FString();
	Input.bShots = bShots;
	Input.ViewportSize = GameViewportSize();
	const FHSDemoCycleAction Action = HSDemo::StepCycle(CycleStep, bCycleShotTaken, Input);
	if (!Action.ScreenshotName.IsEmpty())
		FScreenshotRequest::RequestScreenshot(Action.ScreenshotName, true, false);
	if (!Action.bPress)
		return;
	// Sampled before the press, so tap_dropped counts only what this press added: 7 before and 8
	// after gives 1.
	const int32 DropsBefore = DropCount;
	HandlePress(Action.PressPoint, TEXT("cycle"));
	if (Action.bDone)
		AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_CYCLE_DONE: qualities=%d tap_dropped=%d"), Qualities.Num(), DropCount - DropsBefore));
}

void AHSRuntimeSmokeDemo::BuildStatusLines(TArray<FHSDemoStatusLine>& OutLines) const
{
	FHSDemoStatusInput State;
	State.CaughtBefore = CaughtBefore;
	State.CaughtAfter = CaughtAfter;
	State.bPending = PendingQuality != -1;
	State.PendingLabel = GetQualityLabel(PendingQuality);
	State.ProgressFraction = ProgressFraction;
	State.bFailed = Phase == EHSDemoPhase::Failed;
	State.LastError = LastError;
	// An index outside the list gives an empty label instead of an out-of-range read.
	State.CurrentLabel = Qualities.IsValidIndex(CurrentQuality) ? Qualities[CurrentQuality].Label : FString();
	State.HullCount = HullCount;
	State.WallSeconds = WallSeconds;
	State.GapMean = GapMean;
	State.GapMax = GapMax;
	State.Notice = Notice;
	State.bCatching = Phase == EHSDemoPhase::Catching || Phase == EHSDemoPhase::Recatching;
	HSDemo::BuildStatusLines(State, OutLines);
}
