/*
 * Checks the demonstration's helpers without creating an engine: button geometry, press lookup,
 * trial parsing, window size and status texts. Geometry flows one way: LayoutButtonRow fills the
 * draw boxes, SetHitBoxes derives the hit boxes from them, and FindPressTarget and the formatters
 * read the result. HeadlessLayout runs that order once for the tests that need a finished row. Log
 * lines are compared as whole strings, so a changed number format or field order fails here.
 */
#include <gtest/gtest.h>

#include "HSDemoLayout.h"
#include "HSGenerationPipeline.h"
#include "HSRuntimeCollisionLibrary.h"

namespace
{
const TCHAR* const QualityLabels[] = {TEXT("Draft"), TEXT("Smooth"), TEXT("Balanced"), TEXT("Precise"), TEXT("Hulls")};

// The layout the HUD hands over for a headless 1536 x 864 viewport with the four fixed qualities.
FHSDemoLayout HeadlessLayout(int32 Width = 1536, int32 Height = 864)
{
	FHSDemoLayout Layout;
	Layout.ViewportSize = FIntPoint(Width, Height);
	Layout.CanvasSize = FVector2D(Width, Height);
	Layout.UnsafeCanvasSize = FIntPoint(Width, Height);
	Layout.SafeZoneSize = FIntPoint(Width, Height);
	// Canvas and viewport have the same size, so the draw boxes need no conversion. Four qualities
	// give five buttons, as many as QualityLabels holds; a larger count would make the label loop
	// read past that array.
	HSDemo::LayoutButtonRow(float(Width), float(Height), 4, Layout.Buttons);
	for (int32 J = 0; J < Layout.Buttons.Num(); ++J)
		Layout.Buttons[J].Label = QualityLabels[J];
	// Must follow the row and ViewportSize, since hit boxes are computed from the draw boxes and
	// clamped to the viewport.
	HSDemo::SetHitBoxes(Layout);
	return Layout;
}
}

TEST(HSDemoButtonsTest, FourQualitiesMakeARowOfFiveAtTheirFractionsOfTheWidth)
{
	TArray<FHSDemoButton> Buttons;
	HSDemo::LayoutButtonRow(1000.0f, 500.0f, 4, Buttons);
	ASSERT_EQ(Buttons.Num(), 5);
	// L = 565, G = 8, B = (925 - 565 - 32) / 5 = 65.6.
	EXPECT_NEAR(Buttons[0].DrawBox.Min.X, 565.0, 1e-3);
	EXPECT_NEAR(Buttons[0].DrawBox.Max.X - Buttons[0].DrawBox.Min.X, 65.6, 1e-3);
	EXPECT_NEAR(Buttons[1].DrawBox.Min.X - Buttons[0].DrawBox.Max.X, 8.0, 1e-3);
	// Five widths and four gaps fill the row exactly: 565 + 5 * 65.6 + 4 * 8 = 925.
	EXPECT_NEAR(Buttons[4].DrawBox.Max.X, 925.0, 1e-3);
	EXPECT_NEAR(Buttons[2].DrawBox.Min.Y, 25.0, 1e-9);
	EXPECT_NEAR(Buttons[2].DrawBox.Max.Y, 80.0, 1e-9);
	EXPECT_EQ(Buttons[0].Progress, -1.0f);
	EXPECT_FALSE(Buttons[0].bSelected);
}

TEST(HSDemoButtonsTest, TheLayoutLineOfTheHeadlessViewport)
{
	const FHSDemoLayout Layout = HeadlessLayout();
	// The outer ends of the row reach out by a whole gap, not half: Draft's hit box starts at
	// 867.84 - 12.288 = 855.552, while Draft and Smooth meet at 968.6016 + 6.144 = 974.7456.
	EXPECT_EQ(HSDemo::FormatLayoutLine(Layout, 0.0f, 1.0f),
		FString(TEXT("HS_DEVICE_DEMO_LAYOUT: viewport=1536x864 canvas=1536x864 canvas_origin=(0.0,0.0) canvas_scale=(1.000,1.000) "
					 "canvas_dpi=1.00 viewport_dpi=1.00 content_scale=0.00 unsafe_canvas=1536x864 safe_pad=(0,0,0,0) safe_of=1536x864 "
					 "touch_layout=0 buttons=5 "
					 // L = 867.84, G = 12.288, B = 100.7616; hit boxes halfway across the gaps, a quarter of 95.04 up and down.
					 "Draft=[867.8,43.2,968.6,138.2]hit[855.6,19.4,974.7,162.0] "
					 "Smooth=[980.9,43.2,1081.7,138.2]hit[974.7,19.4,1087.8,162.0] "
					 "Balanced=[1093.9,43.2,1194.7,138.2]hit[1087.8,19.4,1200.8,162.0] "
					 "Precise=[1207.0,43.2,1307.8,138.2]hit[1200.8,19.4,1313.9,162.0] "
					 "Hulls=[1320.0,43.2,1420.8,138.2]hit[1313.9,19.4,1433.1,162.0]")));
	// A resize changes the line (so it is logged again); the same layout gives the same line.
	EXPECT_EQ(HSDemo::FormatLayoutLine(HeadlessLayout(), 0.0f, 1.0f), HSDemo::FormatLayoutLine(Layout, 0.0f, 1.0f));
	EXPECT_NE(HSDemo::FormatLayoutLine(HeadlessLayout(1280, 720), 0.0f, 1.0f), HSDemo::FormatLayoutLine(Layout, 0.0f, 1.0f));
}

TEST(HSDemoButtonsTest, PressesFindTheirButtonThroughTheHitBoxes)
{
	const FHSDemoLayout Layout = HeadlessLayout();
	const FBox2D& Draft = Layout.Buttons[0].DrawBox;
	const FBox2D& Smooth = Layout.Buttons[1].DrawBox;
	const double Height = Draft.Max.Y - Draft.Min.Y;
	struct FCase
	{
		const char* Name;
		FVector2D Point;
		int32 Hit;
	};
	// The gap's midpoint is at x = 974.7, so 969.6 goes to Draft and 979.9 to Smooth. The vertical
	// margin is 95.04 / 4 = 23.76: 0.2 of the height is 19.0 and hits, 0.3 is 28.5 and misses.
	const FCase Cases[] = {
		{"in the gap, nearer Draft", FVector2D(Draft.Max.X + 1.0, Draft.GetCenter().Y), 0},
		{"in the gap, nearer Smooth", FVector2D(Smooth.Min.X - 1.0, Draft.GetCenter().Y), 1},
		{"on the shared hit edge: the first", FVector2D(Layout.Buttons[0].HitBox.Max.X, Draft.GetCenter().Y), 0},
		{"above the row by less than a quarter", FVector2D(Draft.GetCenter().X, Draft.Min.Y - 0.2 * Height), 0},
		{"above the row by more than a quarter", FVector2D(Draft.GetCenter().X, Draft.Min.Y - 0.3 * Height), -1},
		{"on the bowl", FVector2D(1152, 475), -1},
	};
	for (const FCase& Case : Cases)
		EXPECT_EQ(HSDemo::FindPressTarget(Layout, Case.Point).HitIndex, Case.Hit) << Case.Name;

	const FVector2D Tap(1152, 475);
	const FHSDemoPressTarget Miss = HSDemo::FindPressTarget(Layout, Tap);
	// The distance is taken from the hit box, not the drawn one: the tap lies within Balanced's
	// hit box in x and 475 - 162 = 313 below its bottom edge.
	EXPECT_EQ(HSDemo::FormatPressLine(Layout, Tap, TEXT("touch"), FVector2D(1536, 864), Miss),
		FString(TEXT("HS_DEVICE_DEMO_PRESS: source=touch raw=(1152.0,475.0) canvas=(1152.0,475.0) viewport=1536x864 test=drawn hit=none "
					 "nearest=Balanced off=313.0px")));
	const FHSDemoLayout Empty;
	EXPECT_EQ(HSDemo::FormatPressLine(Empty, Tap, TEXT("mouse"), FVector2D(0, 0), HSDemo::FindPressTarget(Empty, Tap)),
		FString(TEXT("HS_DEVICE_DEMO_PRESS: source=mouse raw=(1152.0,475.0) canvas=(1152.0,475.0) viewport=0x0 test=drawn hit=none buttons=none")));
}

TEST(HSDemoButtonsTest, ALoneButtonsHitBoxStopsAtItsDrawBoxSides)
{
	FHSDemoLayout Layout;
	Layout.ViewportSize = FIntPoint(1000, 500);
	FHSDemoButton Button;
	Button.DrawBox = FBox2D(FVector2D(100, 100), FVector2D(200, 140));
	Layout.Buttons.Add(Button);
	HSDemo::SetHitBoxes(Layout);
	// With no neighbour there is no gap to share, so only the height grows, by 40 / 4 = 10 at each
	// end.
	EXPECT_EQ(Layout.Buttons[0].HitBox, FBox2D(FVector2D(100, 90), FVector2D(200, 150)));
	// Clamped to the viewport.
	Layout.Buttons[0].DrawBox = FBox2D(FVector2D(-10, 0), FVector2D(1100, 40));
	// Hit boxes do not follow a changed draw box by themselves. Here the margin would give y from
	// -10 to 50, and the clamp leaves 0 to 50.
	HSDemo::SetHitBoxes(Layout);
	EXPECT_EQ(Layout.Buttons[0].HitBox, FBox2D(FVector2D(0, 0), FVector2D(1000, 50)));
}

TEST(HSDemoTrialTest, TrialPiecesBecomeQualitiesAndOnlyTheDriverJudgesTheirRanges)
{
	const FHSDecompositionSettings Balanced = UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Balanced);
	// Pieces are split at plus signs, fields at slashes: threshold, hull limit, sample resolution,
	// search iterations and optionally the vertex limit. What a piece leaves out comes from the
	// settings passed in.
	const TArray<FHSDemoTrial> Two = HSDemo::ParseTrialQualities(TEXT("0.02/64/800/20+0.03/32/400/10/48"), Balanced);
	ASSERT_EQ(Two.Num(), 2);
	EXPECT_EQ(Two[0].Label, FString(TEXT("Try 1")));
	EXPECT_EQ(Two[0].Piece, FString(TEXT("0.02/64/800/20")));
	EXPECT_EQ(Two[0].Settings.Threshold, 0.02);
	EXPECT_EQ(Two[0].Settings.MaxHulls, 64);
	EXPECT_EQ(Two[0].Settings.SampleResolution, 800);
	EXPECT_EQ(Two[0].Settings.SearchIterations, 20);
	EXPECT_EQ(Two[0].Settings.MaxVertices, Balanced.MaxVertices);
	EXPECT_EQ(Two[1].Label, FString(TEXT("Try 2")));
	EXPECT_EQ(Two[1].Settings.MaxVertices, 48);
	EXPECT_TRUE(AreDecompositionSettingsInRange(Two[0].Settings));

	struct FCase
	{
		const TCHAR* Value;
		int32 Count;
		bool bInRange;
	};
	// Fewer than four fields yield no trial, and empty pieces and fields are skipped. Text that is
	// not a number, or a number out of range, still yields a trial, which the range check then
	// rejects.
	const FCase Cases[] = {
		{TEXT("0.02/64"), 0, false},
		{TEXT(""), 0, false},
		{TEXT("+//0.02//64/800/20//+"), 1, true},
		{TEXT("abc/1/1/1"), 1, false},
		{TEXT("0.02/99999999999/800/20"), 1, false},
		{TEXT("0.02/-99999999999/800/20"), 1, false},
		{TEXT("nan/64/800/20"), 1, false},
	};
	for (const FCase& Case : Cases)
	{
		const TArray<FHSDemoTrial> Trials = HSDemo::ParseTrialQualities(Case.Value, Balanced);
		ASSERT_EQ(Trials.Num(), Case.Count) << Case.Value;
		if (Case.Count > 0)
		{
			EXPECT_EQ(AreDecompositionSettingsInRange(Trials[0].Settings), Case.bInRange) << Case.Value;
		}
	}
	// An oversized number saturates at the int32 maximum instead of wrapping, which would turn
	// 99999999999 into 1215752191.
	EXPECT_EQ(HSDemo::ParseTrialQualities(TEXT("0.02/99999999999/800/20"), Balanced)[0].Settings.MaxHulls, 2147483647);
	// A value that holds a line break cannot forge a log line.
	const TArray<FHSDemoTrial> Forged = HSDemo::ParseTrialQualities(TEXT("0.02/64/800/20\r\nHS_DEVICE_DEMO_PASS: x"), Balanced);
	ASSERT_EQ(Forged.Num(), 1);
	EXPECT_FALSE(Forged[0].Piece.Contains(TEXT("\n")));
	EXPECT_FALSE(Forged[0].Piece.Contains(TEXT("\r")));
}

TEST(HSDemoWindowTest, TheWindowIsFourFifthsOfTheDesktopWithinItsLimits)
{
	// Width is 0.8 of the desktop's, held between 960 and 1600, and height is 9/16 of it: 1024
	// gives 819, raised to 960. The largest int32 catches a multiplication by 4 in 32 bits, which
	// would overflow before the limit applies.
	const struct
	{
		int32 Desktop;
		FIntPoint Window;
	} Cases[] = {{1920, FIntPoint(1536, 864)}, {1024, FIntPoint(960, 540)}, {3840, FIntPoint(1600, 900)}, {0, FIntPoint(960, 540)},
		{2147483647, FIntPoint(1600, 900)}};
	for (const auto& Case : Cases)
		EXPECT_EQ(HSDemo::ComputeWindowSize(Case.Desktop), Case.Window) << Case.Desktop;
}

TEST(HSDemoStatusTest, StatusLinesFollowTheDemonstrationsState)
{
	// Joins the lines as tone number, text and a bar, so one string checks texts, tones and order.
	const auto Lines = [](const FHSDemoStatusInput& State)
	{
		TArray<FHSDemoStatusLine> Out;
		HSDemo::BuildStatusLines(State, Out);
		FString Joined;
		for (const FHSDemoStatusLine& Line : Out)
			Joined += FString::Printf(TEXT("%d %s|"), Line.Tone, *Line.Text);
		return Joined;
	};
	FHSDemoStatusInput State;
	EXPECT_EQ(Lines(State), FString(TEXT("0 A bowl built at run time|3 No collision yet: dropping three balls|")));
	// Zero is a measured result and must read as 0 of 3, unlike the unset default, which reads as
	// no collision yet.
	State.CaughtBefore = 0;
	State.bPending = true;
	State.PendingLabel = TEXT("Smooth");
	State.ProgressFraction = 0.375f;
	EXPECT_EQ(Lines(State), FString(TEXT("0 A bowl built at run time|3 No collision: 0 of 3 balls caught|0 Generating Smooth collision: 38%|")));
	State.bPending = false;
	State.CurrentLabel = TEXT("Smooth");
	State.HullCount = 21;
	State.WallSeconds = 1.234;
	State.GapMean = 0.44;
	State.GapMax = 1.26;
	State.CaughtAfter = 3;
	EXPECT_EQ(Lines(State), FString(TEXT("0 A bowl built at run time|3 No collision: 0 of 3 balls caught|1 Smooth: 21 hulls in 1.23 s|"
										  "0 Gap: 0.4 cm average, 1.3 cm worst|1 With collision: 3 of 3 balls caught|")));
	// A failed regeneration in Free leaves nothing measured: no "-1 of 3 balls" line.
	State.CaughtAfter = -1;
	// The failed request leaves the Smooth figures in place, and its notice comes last.
	State.Notice = TEXT("Precise did not finish: Invalid decomposition settings.");
	EXPECT_EQ(Lines(State), FString(TEXT("0 A bowl built at run time|3 No collision: 0 of 3 balls caught|1 Smooth: 21 hulls in 1.23 s|"
										  "0 Gap: 0.4 cm average, 1.3 cm worst|2 Precise did not finish: Invalid decomposition settings.|")));
	State.bCatching = true;
	EXPECT_TRUE(Lines(State).EndsWith(TEXT("3 Dropping the same three balls|")));
	// bCatching is still set, so this also checks that a failure takes the last line from it. The
	// leading bar makes the match cover a whole line.
	State.bFailed = true;
	State.LastError = TEXT("boom");
	EXPECT_TRUE(Lines(State).EndsWith(TEXT("|2 Generation failed: boom|")));
}
