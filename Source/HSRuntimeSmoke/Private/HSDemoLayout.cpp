/*
 * Computes the demonstration's button row, resolves presses against it, and builds its log lines,
 * trial settings and status texts, all without touching the engine's world. LayoutButtonRow makes
 * the draw boxes, SetHitBoxes widens them into touch areas, FindPressTarget looks a point up in
 * those areas, and FormatPressLine reports the outcome. The functions keep no state between calls:
 * what they need comes in through the layout or the status record, so the caller must fill the
 * boxes in that order.
 */
#include "HSDemoLayout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
constexpr float RowLeft = 0.565f;
constexpr float RowRight = 0.925f;
constexpr float RowGap = 0.008f;
constexpr double RowTop = 0.05;
constexpr double RowHeight = 0.11;

// A leading integer, as the engine's Atoi reads it (0 when there is none), clamped to 32 bits.
int32 ReadInteger(const FString& Text)
{
	// strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
	// otherwise be taken for one. "3000000000" fits 64 bits and is clamped to 2147483647 below.
	errno = 0;
	char* End = nullptr;
	const long long Value = std::strtoll(*Text, &End, 10);
	if (End == *Text)
		return 0;
	if (errno == ERANGE || Value > std::numeric_limits<int32>::max())
		return Value < 0 ? std::numeric_limits<int32>::min() : std::numeric_limits<int32>::max();
	if (Value < std::numeric_limits<int32>::min())
		return std::numeric_limits<int32>::min();
	return int32(Value);
}

double ReadDecimal(const FString& Text)
{
	char* End = nullptr;
	const double Value = std::strtod(*Text, &End);
	return End == *Text ? 0.0 : Value;
}

TArray<FString> SplitDroppingEmpty(const FString& Text, TCHAR Separator)
{
	TArray<FString> Parts;
	FString Current;
	// The loop runs one step past the end so that the last piece is flushed too. "a++b" gives "a"
	// and "b"; an empty field does not hold its place.
	for (int32 I = 0; I <= Text.Len(); ++I)
	{
		if (I == Text.Len() || Text[I] == Separator)
		{
			if (!Current.IsEmpty())
				Parts.Add(Current);
			Current = FString();
		}
		else
			Current.AppendChar(Text[I]);
	}
	return Parts;
}

double DistanceToBox(const FBox2D& Box, const FVector2D& P)
{
	// At most one of the two differences per axis is positive, and inside the box's span the axis
	// counts as 0. A point 3 past the right edge and 4 below the bottom is 5 away.
	const double Dx = FMath::Max(FMath::Max(Box.Min.X - P.X, 0.0), P.X - Box.Max.X);
	const double Dy = FMath::Max(FMath::Max(Box.Min.Y - P.Y, 0.0), P.Y - Box.Max.Y);
	return std::sqrt(Dx * Dx + Dy * Dy);
}

bool ContainsInclusive(const FBox2D& Box, const FVector2D& P)
{
	return P.X >= Box.Min.X && P.X <= Box.Max.X && P.Y >= Box.Min.Y && P.Y <= Box.Max.Y;
}
}

namespace HSDemo
{
// Fits NumQualities + 1 equal buttons and the gaps between them into the span from RowLeft to
// RowRight. With a canvas 1000 wide and 4 qualities, the gaps are 8 and each button is (925 - 565
// - 32) / 5 = 65.6 wide, so the last one ends at 925. Only DrawBox is set; labels and hit boxes
// remain to be filled in.
void LayoutButtonRow(float CanvasWidth, float CanvasHeight, int32 NumQualities, TArray<FHSDemoButton>& OutButtons)
{
	OutButtons.Empty();
	const int32 N = FMath::Max(NumQualities, 0);
	const float L = RowLeft * CanvasWidth;
	const float G = RowGap * CanvasWidth;
	const float B = (RowRight * CanvasWidth - L - G * float(N)) / float(N + 1);
	const double Top = RowTop * CanvasHeight;
	const double Bottom = Top + RowHeight * CanvasHeight;
	for (int32 J = 0; J <= N; ++J)
	{
		FHSDemoButton Button;
		const double Left = double(L) + double(J) * (double(B) + double(G));
		Button.DrawBox = FBox2D(FVector2D(Left, Top), FVector2D(Left + double(B), Bottom));
		OutButtons.Add(Button);
	}
}

// Neighbours meet in the middle of their gap, so no press between two buttons is lost. The row's
// outer ends grow by a whole gap, and top and bottom by a quarter of the height. The draw boxes
// must already be in viewport pixels, because the results are clamped to ViewportSize. DrawBox is
// left alone, so calling this again does not widen the areas further.
void SetHitBoxes(FHSDemoLayout& Layout)
{
	TArray<FHSDemoButton>& Buttons = Layout.Buttons;
	const int32 K = Buttons.Num();
	const double Width = double(Layout.ViewportSize.X);
	const double Height = double(Layout.ViewportSize.Y);
	for (int32 J = 0; J < K; ++J)
	{
		const FBox2D& Box = Buttons[J].DrawBox;
		// A lone button has no neighbour to share a gap with.
		const double GapToNext = J + 1 < K ? Buttons[J + 1].DrawBox.Min.X - Box.Max.X : 0.0;
		const double GapToPrevious = J > 0 ? Box.Min.X - Buttons[J - 1].DrawBox.Max.X : 0.0;
		double Left = J > 0 ? (Buttons[J - 1].DrawBox.Max.X + Box.Min.X) * 0.5 : Box.Min.X - GapToNext;
		double Right = J + 1 < K ? (Box.Max.X + Buttons[J + 1].DrawBox.Min.X) * 0.5 : Box.Max.X + GapToPrevious;
		const double Quarter = (Box.Max.Y - Box.Min.Y) * 0.25;
		double Top = Box.Min.Y - Quarter;
		double Bottom = Box.Max.Y + Quarter;
		Left = FMath::Clamp(Left, 0.0, Width);
		Right = FMath::Clamp(Right, 0.0, Width);
		Top = FMath::Clamp(Top, 0.0, Height);
		Bottom = FMath::Clamp(Bottom, 0.0, Height);
		Buttons[J].HitBox = FBox2D(FVector2D(Left, Top), FVector2D(Right, Bottom));
	}
}

FString FormatLayoutLine(const FHSDemoLayout& Layout, float ContentScale, float ViewportDpi)
{
	FString Line = FString::Printf(TEXT("HS_DEVICE_DEMO_LAYOUT: viewport=%dx%d canvas=%.0fx%.0f canvas_origin=(%.1f,%.1f) canvas_scale=(%.3f,%.3f) "
										"canvas_dpi=%.2f viewport_dpi=%.2f content_scale=%.2f unsafe_canvas=%dx%d safe_pad=(%d,%d,%d,%d) "
										"safe_of=%dx%d touch_layout=%d buttons=%d"),
		Layout.ViewportSize.X, Layout.ViewportSize.Y, Layout.CanvasSize.X, Layout.CanvasSize.Y, Layout.CanvasOrigin.X, Layout.CanvasOrigin.Y,
		Layout.CanvasScale.X, Layout.CanvasScale.Y, double(Layout.CanvasDpi), double(ViewportDpi), double(ContentScale),
		Layout.UnsafeCanvasSize.X, Layout.UnsafeCanvasSize.Y, Layout.SafeZonePadding[0], Layout.SafeZonePadding[1],
		Layout.SafeZonePadding[2], Layout.SafeZonePadding[3], Layout.SafeZoneSize.X, Layout.SafeZoneSize.Y, Layout.bTouchLayout ? 1 : 0,
		Layout.Buttons.Num());
	for (const FHSDemoButton& Button : Layout.Buttons)
	{
		const FBox2D& D = Button.DrawBox;
		const FBox2D& H = Button.HitBox;
		// Each box is written as left, top, right, bottom: first the drawn one, then the one that
		// takes presses.
		Line += FString::Printf(TEXT(" %s=[%.1f,%.1f,%.1f,%.1f]hit[%.1f,%.1f,%.1f,%.1f]"), *Button.Label, D.Min.X, D.Min.Y, D.Max.X, D.Max.Y,
			H.Min.X, H.Min.Y, H.Max.X, H.Max.Y);
	}
	return Line;
}

// The first box containing the point wins, so a shared edge goes to the lower index. After a hit
// the nearest fields may still describe an earlier button; test HitIndex first.
FHSDemoPressTarget FindPressTarget(const FHSDemoLayout& Layout, const FVector2D& Point)
{
	FHSDemoPressTarget Target;
	for (int32 J = 0; J < Layout.Buttons.Num(); ++J)
	{
		const FBox2D& Box = Layout.Buttons[J].HitBox;
		if (ContainsInclusive(Box, Point))
		{
			Target.HitIndex = J;
			return Target;
		}
		const double Distance = DistanceToBox(Box, Point);
		if (Target.NearestIndex < 0 || Distance < Target.NearestDistance)
		{
			Target.NearestIndex = J;
			Target.NearestDistance = Distance;
		}
	}
	return Target;
}

FString FormatPressLine(const FHSDemoLayout& Layout, const FVector2D& Point, const FString& Source, const FVector2D& ViewportSize,
	const FHSDemoPressTarget& Target)
{
	// A zero scale would divide by zero, so it counts as 1. With origin 100 and scale 2, a raw X
	// of 300 becomes canvas X 100.
	const double ScaleX = Layout.CanvasScale.X != 0.0 ? Layout.CanvasScale.X : 1.0;
	const double ScaleY = Layout.CanvasScale.Y != 0.0 ? Layout.CanvasScale.Y : 1.0;
	const FString Hit = Target.HitIndex >= 0 ? Layout.Buttons[Target.HitIndex].Label : FString(TEXT("none"));
	FString Line = FString::Printf(TEXT("HS_DEVICE_DEMO_PRESS: source=%s raw=(%.1f,%.1f) canvas=(%.1f,%.1f) viewport=%.0fx%.0f test=%s hit=%s"),
		*Source, Point.X, Point.Y, (Point.X - Layout.CanvasOrigin.X) / ScaleX, (Point.Y - Layout.CanvasOrigin.Y) / ScaleY, ViewportSize.X,
		ViewportSize.Y, TEXT("drawn"), *Hit);
	if (Target.HitIndex < 0)
	{
		if (Target.NearestIndex >= 0)
			Line += FString::Printf(TEXT(" nearest=%s off=%.1fpx"), *Layout.Buttons[Target.NearestIndex].Label, Target.NearestDistance);
		else
			Line += TEXT(" buttons=none");
	}
	return Line;
}

// Reads pieces joined by '+', each threshold/hulls/resolution/iterations with an optional fifth
// field for vertices; other settings come from Balanced. "0.03/64/200/8+5/6+0.02/128/300/10" gives
// "Try 1" and "Try 2": the short middle piece is skipped and uses up no number.
TArray<FHSDemoTrial> ParseTrialQualities(const FString& Value, const FHSDecompositionSettings& Balanced)
{
	TArray<FHSDemoTrial> Trials;
	for (const FString& Piece : SplitDroppingEmpty(Value, '+'))
	{
		const TArray<FString> Parts = SplitDroppingEmpty(Piece, '/');
		if (Parts.Num() < 4)
			continue;
		FHSDemoTrial Trial;
		Trial.Label = FString::Printf(TEXT("Try %d"), Trials.Num() + 1);
		Trial.Piece = SanitizeLogText(Piece);
		Trial.Settings = Balanced;
		Trial.Settings.Threshold = ReadDecimal(Parts[0]);
		Trial.Settings.MaxHulls = ReadInteger(Parts[1]);
		Trial.Settings.SampleResolution = ReadInteger(Parts[2]);
		Trial.Settings.SearchIterations = ReadInteger(Parts[3]);
		if (Parts.Num() >= 5)
			Trial.Settings.MaxVertices = ReadInteger(Parts[4]);
		Trials.Add(Trial);
	}
	return Trials;
}

// Takes four fifths of the desktop's width, held to 960 to 1600, at 16:9. A desktop 1920 wide
// gives 1536x864, and one 2560 wide gives 1600x900.
FIntPoint ComputeWindowSize(int32 DesktopWidth)
{
	const int64 Width = FMath::Clamp<int64>((int64(4) * int64(DesktopWidth)) / 5, 960, 1600);
	return FIntPoint(int32(Width), int32(Width * 9 / 16));
}

// The early returns rank the states: nothing measured yet, then a pending request, then a failure,
// then results. Negative counts and a negative GapMean mean "not measured". Catching nothing
// before collision exists is the expected outcome, hence its different tone.
void BuildStatusLines(const FHSDemoStatusInput& State, TArray<FHSDemoStatusLine>& OutLines)
{
	OutLines.Empty();
	const auto Add = [&OutLines](const FString& Text, int32 Tone) { OutLines.Add(FHSDemoStatusLine{Text, Tone}); };
	Add(TEXT("A bowl built at run time"), 0);
	if (State.CaughtBefore < 0)
	{
		Add(TEXT("No collision yet: dropping three balls"), 3);
		return;
	}
	Add(FString::Printf(TEXT("No collision: %d of 3 balls caught"), State.CaughtBefore), State.CaughtBefore == 0 ? 3 : 2);
	if (State.bPending)
	{
		const int32 Percent = int32(std::floor(double(State.ProgressFraction) * 100.0 + 0.5));
		Add(FString::Printf(TEXT("Generating %s collision: %d%%"), *State.PendingLabel, Percent), 0);
		return;
	}
	if (State.bFailed)
	{
		Add(FString::Printf(TEXT("Generation failed: %s"), *State.LastError), 2);
		return;
	}
	if (!State.CurrentLabel.IsEmpty())
	{
		Add(FString::Printf(TEXT("%s: %d hulls in %.2f s"), *State.CurrentLabel, State.HullCount, State.WallSeconds), 1);
		if (State.GapMean >= 0.0)
			Add(FString::Printf(TEXT("Gap: %.1f cm average, %.1f cm worst"), State.GapMean, State.GapMax), 0);
	}
	if (!State.Notice.IsEmpty())
		Add(State.Notice, 2);
	if (State.CaughtAfter < 0)
	{
		// A failed regeneration leaves nothing measured: no "-1 of 3" line.
		if (State.bCatching)
			Add(TEXT("Dropping the same three balls"), 3);
		return;
	}
	Add(FString::Printf(TEXT("With collision: %d of 3 balls caught"), State.CaughtAfter), State.CaughtAfter == 3 ? 1 : 2);
}

FString SanitizeLogText(const FString& Text)
{
	FString Out = Text;
	for (int32 I = 0; I < Out.Len(); ++I)
	{
		// The unsigned cast keeps bytes from 0x80 up out of the control range, so UTF-8 text
		// passes unchanged.
		const uint8 C = uint8(Out[I]);
		if (C < 0x20 || C == 0x7F)
			Out[I] = '?';
	}
	return Out;
}

}
