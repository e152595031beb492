/*
 * Sets up the demonstration's camera, view and window, reads presses, and scripts the unattended
 * screenshot and button-cycle modes. The stepping functions are meant to be called every frame and
 * keep their progress in variables the caller owns: bWasTouching, NextShot, CycleStep and
 * bCycleShotTaken. StepCycle does not press anything itself; it returns an action with a point for
 * the caller to carry out, and waits for the phase to change before its next step.
 */
#include "HSDemoModes.h"

#include <cmath>

#include "Camera/CameraActor.h"
#include "Engine/World.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/PlayerController.h"
#include "Misc/Parse.h"

namespace
{
const FVector CameraOffset(272.0, -762.0, 461.0);
const FVector CameraDirection(0.0, 750.0, -433.0);
constexpr float CameraFieldOfView = 64.0f;
constexpr double ReadySeconds = 1.5;
constexpr double PressSeconds = 2.5;
constexpr double ReplaceSeconds = 0.5;

bool IsReady(const FHSDemoCycleInput& Input)
{
	return Input.Phase == HSDemoPhases::Free && Input.PhaseSeconds >= ReadySeconds;
}

FHSDemoCycleAction PressButton(const FHSDemoLayout& Layout, int32 Index)
{
	FHSDemoCycleAction Action;
	Action.bPress = true;
	Action.PressPoint = Layout.Buttons[Index].DrawBox.GetCenter();
	return Action;
}
}

namespace HSDemo
{
ACameraActor* SpawnCamera(UWorld* World, const FVector& BowlOrigin)
{
	if (!World)
		return nullptr;
	ACameraActor* Camera = World->SpawnActor<ACameraActor>();
	if (!Camera)
		return nullptr;
	// The direction (0, 750, -433) gives a pitch of about -30° and a yaw of 90°.
	const double Pitch = FMath::RadiansToDegrees(std::atan2(CameraDirection.Z, std::sqrt(CameraDirection.X * CameraDirection.X + CameraDirection.Y * CameraDirection.Y)));
	const double Yaw = FMath::RadiansToDegrees(std::atan2(CameraDirection.Y, CameraDirection.X));
	Camera->SetActorLocationAndRotation(BowlOrigin + CameraOffset, FRotator(Pitch, Yaw, 0.0));
	UCameraComponent* Lens = Camera->GetCameraComponent();
	Lens->SetConstraintAspectRatio(false);
	Lens->SetFieldOfView(CameraFieldOfView);
	Lens->bOverrideAspectRatioAxisConstraint = true;
	// Holds the horizontal field of view, so a window of another shape shows more or less height
	// instead of cropping the sides.
	Lens->AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
	return Camera;
}

bool SetUpView(APlayerController* Controller, ACameraActor* Camera)
{
	// Returning false lets the caller try again on a later frame, when the controller or camera
	// exists.
	if (!Controller || !Camera || !IsValid(Controller) || !IsValid(Camera))
		return false;
	// Turned off first, or the controller could pick its own view target again.
	Controller->bAutoManageActiveCameraTarget = false;
	Controller->SetViewTargetWithBlend(Camera, 0.0f);
	Controller->ActivateTouchInterface(nullptr);
	Controller->bShowMouseCursor = true;
	return true;
}

bool ApplyWindowRule(const TCHAR* CommandLine, UGameUserSettings* Settings)
{
	// A window mode given on the command line wins over this rule.
	if (FParse::Param(CommandLine, TEXT("fullscreen")) || FParse::Param(CommandLine, TEXT("windowed")))
		return false;
	if (!Settings || Settings->GetFullscreenMode() == EWindowMode::Windowed)
		return false;
	Settings->SetFullscreenMode(EWindowMode::Windowed);
	Settings->SetScreenResolution(ComputeWindowSize(Settings->GetDesktopResolution().X));
	Settings->ApplySettings(false);
	return true;
}

bool ReadPress(const APlayerController& Controller, bool& bWasTouching, FVector2D& OutPoint, FString& OutSource)
{
	float X = 0.0f, Y = 0.0f;
	bool bFingerDown = false;
	Controller.GetInputTouchState(ETouchIndex::Touch1, X, Y, bFingerDown);
	bool bTaken = false;
	if (bFingerDown)
	{
		OutPoint = FVector2D(X, Y);
		OutSource = TEXT("touch");
		bTaken = true;
	}
	else if (Controller.WasInputKeyJustPressed(EKeys::LeftMouseButton) && Controller.GetMousePosition(X, Y))
	{
		OutPoint = FVector2D(X, Y);
		OutSource = TEXT("mouse");
		bTaken = true;
	}
	// Only the first frame of a touch counts, so a held finger presses once. The flag is stored on
	// every call, and skipping frames would blur that edge.
	const bool bPress = bTaken && !bWasTouching;
	bWasTouching = bTaken;
	return bPress;
}

const TArray<FHSDemoShot>& GetShotTable()
{
	// Rows must stay ordered by phase and then by time, since StepScreenshots only moves forward.
	static const TArray<FHSDemoShot> Table = {
		{HSDemoPhases::Before, 0.95, TEXT("1-before")},
		{HSDemoPhases::Generating, 0.05, TEXT("2-generating")},
		{HSDemoPhases::Catching, 1.6, TEXT("3-catching")},
		{HSDemoPhases::Free, 0.3, TEXT("4-result")},
		{HSDemoPhases::Free, 8.0, TEXT("5-free")},
		{HSDemoPhases::Free, 18.0, TEXT("6-later")},
	};
	return Table;
}

FString StepScreenshots(uint8 Phase, double PhaseSeconds, int32& NextShot)
{
	const TArray<FHSDemoShot>& Table = GetShotTable();
	// Drops rows whose phase has already passed; otherwise a missed shot would block the later
	// ones.
	while (NextShot >= 0 && NextShot < Table.Num() && Table[NextShot].Phase < Phase)
		++NextShot;
	if (NextShot < 0 || NextShot >= Table.Num())
		return FString();
	const FHSDemoShot& Row = Table[NextShot];
	if (Row.Phase != Phase || PhaseSeconds < Row.Seconds)
		return FString();
	++NextShot;
	return FString(TEXT("HSDemo-")) + Row.Name;
}

// With 4 qualities the script presses buttons 0, 1, 2, 3 and 3 again, then button 0 while that
// last request is still running, to exercise replacement. It ends with a press at a free point of
// the viewport and sets CycleStep to -1, which disables it.
FHSDemoCycleAction StepCycle(int32& CycleStep, bool& bCycleShotTaken, const FHSDemoCycleInput& Input)
{
	FHSDemoCycleAction Action;
	const int32 N = Input.NumQualities;
	if (CycleStep < 0 || N <= 0 || !Input.Layout || Input.Layout->Buttons.Num() < N)
		return Action;
	if (CycleStep <= N)
	{
		if (!IsReady(Input))
			return Action;
		// Step 0 has no result to show yet; from step 1 on, the shot shows what the previous press
		// produced.
		if (CycleStep > 0 && Input.bShots && !bCycleShotTaken)
		{
			Action.ScreenshotName = FString::Printf(TEXT("HSDemo-q%d-%s"), CycleStep, *Input.CurrentLabel);
			bCycleShotTaken = true;
		}
		if (Input.PhaseSeconds < PressSeconds)
			return Action;
		const int32 Button = CycleStep < N ? CycleStep : FMath::Min(N - 1, 3);
		// PressButton returns a fresh action, so a screenshot name set in this same call must be
		// carried over.
		const FString Shot = Action.ScreenshotName;
		Action = PressButton(*Input.Layout, Button);
		Action.ScreenshotName = Shot;
		++CycleStep;
		bCycleShotTaken = false;
		return Action;
	}
	if (CycleStep == N + 1)
	{
		if (Input.Phase != HSDemoPhases::Regenerating || Input.PhaseSeconds < ReplaceSeconds)
			return Action;
		Action = PressButton(*Input.Layout, 0);
		++CycleStep;
		return Action;
	}
	if (!IsReady(Input))
		return Action;
	Action.bPress = true;
	Action.PressPoint = FVector2D(0.75 * Input.ViewportSize.X, 0.55 * Input.ViewportSize.Y);
	Action.bDone = true;
	CycleStep = -1;
	return Action;
}
}
