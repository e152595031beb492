// The demonstration's camera, window and view set-up, input reading, screenshot table and cycle mode, as steps
// the demonstration actor calls each frame. Phases are EHSDemoPhase values (Waiting 0, Before 1, Generating 2,
// Catching 3, Free 4, Failed 5, Regenerating 6, Recatching 7).
#pragma once

#include "CoreMinimal.h"
#include "HSDemoLayout.h"

class ACameraActor;
class APlayerController;
class UGameUserSettings;
class UWorld;

namespace HSDemoPhases
{
constexpr uint8 Before = 1;
constexpr uint8 Generating = 2;
constexpr uint8 Catching = 3;
constexpr uint8 Free = 4;
constexpr uint8 Regenerating = 6;
}

// One row of the fixed screenshot table.
struct FHSDemoShot
{
	uint8 Phase = 0;
	double Seconds = 0.0;
	const TCHAR* Name = TEXT("");
};

// What cycle mode sees of the demonstration in a frame.
struct FHSDemoCycleInput
{
	uint8 Phase = 0;
	double PhaseSeconds = 0.0;
	int32 NumQualities = 0;
	const FHSDemoLayout* Layout = nullptr;
	// The label of CurrentQuality (empty when none).
	FString CurrentLabel;
	bool bShots = false;
	FVector2D ViewportSize = FVector2D(0.0, 0.0);
};

// What cycle mode asks for in a frame: a screenshot, a press, and whether it has finished (after the tap).
struct FHSDemoCycleAction
{
	FString ScreenshotName;
	bool bPress = false;
	FVector2D PressPoint = FVector2D(0.0, 0.0);
	bool bDone = false;
};

namespace HSDemo
{
// The camera: at the bowl origin plus (272, -762, 461), looking along (0, 750, -433), a 64 degree
// horizontal field of view kept at every aspect ratio.
ACameraActor* SpawnCamera(UWorld* World, const FVector& BowlOrigin);
// The view set-up: the controller stops picking its own view target, looks through Camera at once, drops its
// touch interface and shows the mouse cursor. False (to be retried) without both.
bool SetUpView(APlayerController* Controller, ACameraActor* Camera);
// Without -windowed or -fullscreen, settings that are not windowed become a window of ComputeWindowSize
// (the desktop's width) and are applied. True when it changed the settings.
bool ApplyWindowRule(const TCHAR* CommandLine, UGameUserSettings* Settings);
// The frame's press: the first finger, else a left click just made at a known mouse position. A held finger
// presses once: true only when nothing was down in the previous frame (bWasTouching, updated here).
bool ReadPress(const APlayerController& Controller, bool& bWasTouching, FVector2D& OutPoint, FString& OutSource);

const TArray<FHSDemoShot>& GetShotTable();
// The screenshot due now ("HSDemo-<row>"), advancing NextShot past it and past rows of earlier phases;
// empty when none is due.
FString StepScreenshots(uint8 Phase, double PhaseSeconds, int32& NextShot);
// One frame of cycle mode (CycleStep >= 0): steps 0 to n press each quality and then Precise (the last quality
// when there are fewer than four), screenshot "HSDemo-q<step>-<label>" first at steps above 0 when shots are
// on; step n + 1 replaces the running generation with the first quality 0.5 s into it; step n + 2 taps the
// bowl at (0.75, 0.55) of the viewport and ends (CycleStep -1).
FHSDemoCycleAction StepCycle(int32& CycleStep, bool& bCycleShotTaken, const FHSDemoCycleInput& Input);
}
