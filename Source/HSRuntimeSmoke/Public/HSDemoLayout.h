// The demonstration's qualities, buttons, layout, presses and status lines, as plain values and pure steps. The demonstration actor keeps the state and calls these; the HUD draws what they give.
#pragma once

#include "CoreMinimal.h"
#include "HSTypes.h"
#include "Math/Box2D.h"

// One selectable quality (one button each).
struct FHSDemoQuality
{
	FString Label;
	FHSDecompositionSettings Settings;
};

// One on-screen button.
struct FHSDemoButton
{
	FBox2D DrawBox;
	// The rectangle that accepts presses (set from the layout).
	FBox2D HitBox;
	FString Label;
	bool bSelected = false;
	// Generation progress 0 to 1 shown on the button; -1 for none.
	float Progress = -1.0f;
};

// The layout of one frame as the HUD drew it.
struct FHSDemoLayout
{
	FIntPoint ViewportSize = FIntPoint(0, 0);
	FVector2D CanvasSize = FVector2D(0.0, 0.0);
	FVector2D CanvasOrigin = FVector2D(0.0, 0.0);
	FVector2D CanvasScale = FVector2D(1.0, 1.0);
	float CanvasDpi = 1.0f;
	FIntPoint UnsafeCanvasSize = FIntPoint(0, 0);
	// Left, top, right, bottom.
	int32 SafeZonePadding[4] = {0, 0, 0, 0};
	FIntPoint SafeZoneSize = FIntPoint(0, 0);
	bool bTouchLayout = false;
	// Draw boxes in viewport pixels.
	TArray<FHSDemoButton> Buttons;
};

// One status line: tone 0 normal, 1 good (bold), 2 bad, 3 muted.
struct FHSDemoStatusLine
{
	FString Text;
	int32 Tone = 0;
};

// A trial quality read from the command line.
struct FHSDemoTrial
{
	FString Label;
	// The piece of the option it came from, safe to log.
	FString Piece;
	FHSDecompositionSettings Settings;
};

// What the status lines are built from (the actor's state).
struct FHSDemoStatusInput
{
	int32 CaughtBefore = -1;
	int32 CaughtAfter = -1;
	// A generation is pending, of this quality, this far.
	bool bPending = false;
	FString PendingLabel;
	float ProgressFraction = 0.0f;
	bool bFailed = false;
	FString LastError;
	// Empty when no quality is current.
	FString CurrentLabel;
	int32 HullCount = 0;
	double WallSeconds = 0.0;
	double GapMean = -1.0;
	double GapMax = -1.0;
	FString Notice;
	// The phase is Catching or Recatching.
	bool bCatching = false;
};

// Where a press landed: the first hit box holding it, else the nearest one.
struct FHSDemoPressTarget
{
	int32 HitIndex = -1;
	int32 NearestIndex = -1;
	double NearestDistance = 0.0;
};

namespace HSDemo
{
// The row of NumQualities + 1 buttons on a canvas of W x H (boxes only; labels and states are the caller's).
void LayoutButtonRow(float CanvasWidth, float CanvasHeight, int32 NumQualities, TArray<FHSDemoButton>& OutButtons);
// Hit boxes from the draw boxes: halfway to each neighbour (the gap to the one neighbour at the ends, 0 for a
// single button), a quarter of the height above and below, clamped to the viewport.
void SetHitBoxes(FHSDemoLayout& Layout);
// The HS_DEVICE_DEMO_LAYOUT line.
FString FormatLayoutLine(const FHSDemoLayout& Layout, float ContentScale, float ViewportDpi);
// The pressed button (boundaries included), or the nearest box (an earlier one wins ties).
FHSDemoPressTarget FindPressTarget(const FHSDemoLayout& Layout, const FVector2D& Point);
// The HS_DEVICE_DEMO_PRESS line.
FString FormatPressLine(const FHSDemoLayout& Layout, const FVector2D& Point, const FString& Source, const FVector2D& ViewportSize,
	const FHSDemoPressTarget& Target);
// The trial qualities of the HSDemoTry= value: pieces at '+', parts at '/', empty parts dropped; a piece of
// four or five parts is threshold/hulls/samples/iterations[/vertices] over the Balanced preset. Numbers that
// do not parse read as 0; integers beyond 32 bits clamp; the driver's check rejects what is out of range.
TArray<FHSDemoTrial> ParseTrialQualities(const FString& Value, const FHSDecompositionSettings& Balanced);
// The window of a desktop DesktopWidth wide: four fifths of it, 960 to 1600, at 16:9.
FIntPoint ComputeWindowSize(int32 DesktopWidth);
// The status lines of the demonstration.
void BuildStatusLines(const FHSDemoStatusInput& State, TArray<FHSDemoStatusLine>& OutLines);
// Text fit for one log line: control characters (line breaks among them) become '?'.
FString SanitizeLogText(const FString& Text);
}
