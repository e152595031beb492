/*
 * Draws the smoke-test panel onto a canvas that records its draw commands, then checks the text,
 * font size, colour and position of what was recorded. The fixture makes the engine, the HUD and
 * the canvas it draws on; a test sizes the canvas with Init, calls DrawPanel or DrawHudText, and
 * looks commands up by their exact text. Several expected values rest on the base size E, which is
 * worked back from the drawn title. Init must come before any drawing whose commands are counted,
 * because it starts an empty draw list.
 */
#include <gtest/gtest.h>

#include "CoreUObject.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Fonts/FontMeasure.h"
#include "Framework/Application/SlateApplication.h"
#include "HSRuntimeSmokeHUD.h"

namespace
{
class HSRuntimeSmokeHUDTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		UEngine::CreateForTesting(FIntPoint(1600, 900), true);
		// A skip here leaves HUD and Canvas null; GoogleTest then passes over the test body but
		// still runs TearDown.
		if (!GEngine->GetMediumFont())
			GTEST_SKIP() << "DejaVu Sans is not installed";
		HUD = NewObject<AHSRuntimeSmokeHUD>();
		Canvas = NewObject<UCanvas>();
		HUD->Canvas = Canvas;
	}
	void TearDown() override
	{
		// The long-text test switches Slate off; switching it on again keeps that from reaching
		// the next test in the same process.
		FSlateApplication::SetInitializedForTesting(true);
		UEngine::DestroyGlobal();
		CollectGarbage();
	}

	static FHSHudContent ContentWithChecks(int32 Count)
	{
		FHSHudContent Content;
		for (int32 I = 0; I < Count; ++I)
		{
			FHSRuntimeSmokeCheck Check;
			Check.Label = FString::Printf(TEXT("Check number %d"), I);
			Check.ShortLabel = FString::Printf(TEXT("c%d"), I);
			Check.bPassed = true;
			Check.Count = 1;
			Content.Checks.Add(Check);
		}
		return Content;
	}
	// The drawn texts, in order.
	TArray<const FCanvasDrawCommand*> Texts() const
	{
		// The pointers lead into the canvas's own draw list, so fetch them again after Init or
		// further drawing.
		TArray<const FCanvasDrawCommand*> Out;
		for (const FCanvasDrawCommand& C : Canvas->GetDrawList())
			if (C.Kind == FCanvasDrawCommand::EKind::Text)
				Out.Add(&C);
		return Out;
	}
	const FCanvasDrawCommand* FindText(const FString& Text) const
	{
		// Only an exact match counts and the first one wins; a text that was cut is not found by
		// its full form.
		for (const FCanvasDrawCommand* C : Texts())
			if (C->Text == Text)
				return C;
		return nullptr;
	}
	int32 Count(FCanvasDrawCommand::EKind Kind) const
	{
		int32 N = 0;
		for (const FCanvasDrawCommand& C : Canvas->GetDrawList())
			N += C.Kind == Kind ? 1 : 0;
		return N;
	}
	double Measure(const FString& Text, float Size, bool bBold) const
	{
		// Size is the final font size, not the one given to DrawHudText, which multiplies by 0.75:
		// a text drawn at 40 is measured at 30.
		return FSlateApplication::Get().GetRenderer()->GetFontMeasureService()->Measure(Text,
			FSlateFontInfo(GEngine->GetMediumFont(), Size, FName(bBold ? TEXT("Bold") : TEXT("Regular")))).X;
	}

	AHSRuntimeSmokeHUD* HUD = nullptr;
	UCanvas* Canvas = nullptr;
};

const FString EllipsisText = TEXT("\xE2\x80\xA6");
}

TEST_F(HSRuntimeSmokeHUDTest, TheBaseSizeFollowsTheCanvasAndShrinksToFit)
{
	FHSDemoLayout Layout;
	FHSHudContent Passed = ContentWithChecks(20);
	Passed.State = EHSRuntimeSmokeState::Passed;
	Canvas->Init(1600, 900);
	HUD->DrawPanel(Passed, Layout);
	// 0.017 W = 27.2 and the panel fits: E = 27.2; the title at max(0.75 x 1.5 E, 6) = 30.6 at (0.075 W, 0.05 H).
	const FCanvasDrawCommand* Title = FindText(TEXT("HULLSMITH"));
	ASSERT_NE(Title, nullptr);
	EXPECT_NEAR(Title->FontSize, 30.6, 1e-4);
	EXPECT_EQ(Title->Typeface, FName(TEXT("Bold")));
	EXPECT_NEAR(Title->Position.X, 120.0, 1e-9);
	EXPECT_NEAR(Title->Position.Y, 45.0, 1e-9);
	EXPECT_EQ(Title->ShadowOffset, FVector2D(1, 1));
	EXPECT_EQ(Title->ShadowColor, FLinearColor(0, 0, 0, 0.8f));
	ASSERT_NE(FindText(TEXT("All 20 checks passed")), nullptr);
	EXPECT_NEAR(FindText(TEXT("All 20 checks passed"))->FontSize, 0.75 * 1.3 * 27.2, 1e-4);

	// 400 high: k = (372 - 20) / 669.12, E about 14.3.
	Canvas->Init(1600, 400);
	HUD->DrawPanel(ContentWithChecks(20), Layout);
	// The title is 0.75 x 1.5 = 1.125 times E, so dividing gives E back as long as the title is
	// above the 6-point floor. Here E is 27.2 x 352 / 669.12 = 14.31, for a title of about 16.1.
	const double E = FindText(TEXT("HULLSMITH"))->FontSize / (0.75 * 1.5);
	EXPECT_NEAR(E, 14.3, 0.05);
}

TEST_F(HSRuntimeSmokeHUDTest, TheCheckGridFillsItsFirstColumnWithHalfTheChecks)
{
	// Rows is half the checks rounded up, and at least 1: 17 checks put c0 to c8 in the first
	// column and c9 at the top of the second.
	const struct
	{
		int32 Checks;
		int32 Rows;
	} Cases[] = {{16, 8}, {17, 9}, {1, 1}, {0, 1}};
	for (const auto& Case : Cases)
	{
		FHSDemoLayout Layout;
		Canvas->Init(1600, 900);
		HUD->DrawPanel(ContentWithChecks(Case.Checks), Layout);
		// With no checks there is no label to look up; the case only exercises drawing an empty
		// grid.
		if (Case.Checks == 0)
			continue;
		// The first column holds Rows checks: check Rows sits beside check 0, at its height.
		const FCanvasDrawCommand* First = FindText(TEXT("c0"));
		ASSERT_NE(First, nullptr);
		const FCanvasDrawCommand* Last = FindText(FString::Printf(TEXT("c%d"), Case.Rows - 1));
		ASSERT_NE(Last, nullptr);
		EXPECT_NEAR(Last->Position.X, First->Position.X, 1e-9) << Case.Checks;
		if (Case.Checks > Case.Rows)
		{
			const FCanvasDrawCommand* NextColumn = FindText(FString::Printf(TEXT("c%d"), Case.Rows));
			ASSERT_NE(NextColumn, nullptr);
			EXPECT_GT(NextColumn->Position.X, First->Position.X) << Case.Checks;
			EXPECT_NEAR(NextColumn->Position.Y, First->Position.Y, 1e-9) << Case.Checks;
		}
	}
}

TEST_F(HSRuntimeSmokeHUDTest, RepeatedChecksSkippedChecksAndFailuresReadAsTheyShould)
{
	FHSHudContent Content = ContentWithChecks(3);
	Content.Checks[0].Count = 4;
	// A check with a skip reason leaves the passed count even though bPassed is still true, and a
	// repeated check counts once: three entries give 2 passed and 1 skipped.
	Content.Checks[1].SkipReason = TEXT("no GPU here");
	Content.State = EHSRuntimeSmokeState::Passed;
	FHSDemoLayout Layout;
	Canvas->Init(1600, 900);
	HUD->DrawPanel(Content, Layout);
	// The literal is split because a hex escape takes in every hex digit that follows, so the 4
	// would otherwise become part of \x97.
	EXPECT_NE(FindText(TEXT("c0 \xC3\x97" "4")), nullptr);
	EXPECT_NE(FindText(TEXT("2 checks passed, 1 skipped")), nullptr);
	EXPECT_NE(FindText(TEXT("1 skipped here: no GPU here")), nullptr);

	// The skipped check is left out of the total too, so one failure among three entries reads as
	// 1 of 2.
	Content.Checks[2].bPassed = false;
	Content.State = EHSRuntimeSmokeState::Failed;
	Canvas->Init(1600, 900);
	HUD->DrawPanel(Content, Layout);
	EXPECT_NE(FindText(TEXT("FAILED: 1 of 2 checks passed")), nullptr);
	ASSERT_NE(FindText(TEXT("Check number 2")), nullptr);
	EXPECT_EQ(FindText(TEXT("Check number 2"))->Color, AHSRuntimeSmokeHUD::BadColour);
}

TEST_F(HSRuntimeSmokeHUDTest, ButtonsHintAndStatusOnlyWithTheDemonstrationAndNothingOnAnEmptyCanvas)
{
	FHSHudContent Content = ContentWithChecks(2);
	Content.bHasDemo = true;
	Content.StatusLines.Add(FHSDemoStatusLine{TEXT("Generating Smooth collision: 38%"), 0});
	FHSDemoLayout Layout;
	Canvas->Init(1536, 864);
	// Before Free: status lines, no buttons and no hint.
	ASSERT_TRUE(HUD->DrawPanel(Content, Layout));
	EXPECT_NE(FindText(TEXT("Generating Smooth collision: 38%")), nullptr);
	EXPECT_EQ(FindText(TEXT("Tap or click the bowl to drop a ball")), nullptr);
	EXPECT_EQ(Count(FCanvasDrawCommand::EKind::Box), 0);
	EXPECT_EQ(Layout.Buttons.Num(), 0);

	HSDemo::LayoutButtonRow(1536.0f, 864.0f, 4, Content.Buttons);
	Content.Buttons[1].Label = TEXT("Smooth");
	Content.Buttons[1].bSelected = true;
	Content.Buttons[2].Progress = 0.5f;
	Canvas->Init(1536, 864);
	ASSERT_TRUE(HUD->DrawPanel(Content, Layout));
	EXPECT_EQ(Count(FCanvasDrawCommand::EKind::Box), 5);
	EXPECT_NE(FindText(TEXT("Tap or click the bowl to drop a ball")), nullptr);
	ASSERT_EQ(Layout.Buttons.Num(), 5);
	// The viewport size comes from the engine made in SetUp and the canvas size from Init; the
	// layout reports both.
	EXPECT_EQ(Layout.ViewportSize, FIntPoint(1600, 900));
	EXPECT_EQ(Layout.CanvasSize, FVector2D(1536, 864));
	EXPECT_EQ(Layout.Buttons[1].DrawBox, Content.Buttons[1].DrawBox) << "no canvas transform: pixels are canvas units";
	EXPECT_EQ(FindText(TEXT("Smooth"))->Typeface, FName(TEXT("Bold")));

	// The status line sits one line spacing (1.54 E) above 0.93 H.
	const double E = FindText(TEXT("HULLSMITH"))->FontSize / (0.75 * 1.5);
	// With E not shrunk, 0.017 x 1536 = 26.1, this is 803.5 - 40.2 = 763.3.
	EXPECT_NEAR(FindText(TEXT("Generating Smooth collision: 38%"))->Position.Y, 0.93 * 864 - 1.54 * E, 1e-3);

	for (const FIntPoint Size : {FIntPoint(0, 900), FIntPoint(1600, 0), FIntPoint(0, 0)})
	{
		// Init has cleared the commands of the drawing before, so an empty list shows that the
		// refused call drew nothing.
		Canvas->Init(Size.X, Size.Y);
		EXPECT_FALSE(HUD->DrawPanel(Content, Layout));
		EXPECT_EQ(Canvas->GetDrawList().Num(), 0);
	}
}

TEST_F(HSRuntimeSmokeHUDTest, LongTextsAreCutByCharacterWithAnEllipsisAndCentredTextsCentre)
{
	Canvas->Init(800, 600);
	// Two-byte characters: a cut must never leave half of one.
	const FString Long = TEXT("\xC3\x97\xC2\xB7\xC3\x97\xC2\xB7\xC3\x97\xC2\xB7\xC3\x97\xC2\xB7\xC3\x97\xC2\xB7\xC3\x97\xC2\xB7");
	const float Size = 40.0f;
	// Half the full width, at the drawn font size of 40 x 0.75 = 30, forces a cut yet leaves room
	// for some characters.
	const double Width = Measure(Long, 30.0f, false) / 2.0;
	HUD->DrawHudText(Long, Size, AHSRuntimeSmokeHUD::TextColour, 10, 10, float(Width), false, false);
	const FString Shown = Texts().Last()->Text;
	EXPECT_TRUE(Shown.EndsWith(EllipsisText));
	const TArray<uint32> Characters = FSlateFontMeasure::DecodeUtf8(Shown);
	EXPECT_GT(Characters.Num(), 1);
	EXPECT_LT(Characters.Num(), 12);
	// C3 97 decodes to D7 and C2 B7 to B7, so a character cut in half would show up as some other
	// code.
	for (uint32 C : Characters)
		EXPECT_TRUE(C == 0xD7 || C == 0xB7 || C == 0x2026) << C;
	EXPECT_LE(Measure(Shown, 30.0f, false), Width + 1.0);

	// Narrower than the ellipsis: nothing of the text is kept.
	HUD->DrawHudText(Long, Size, AHSRuntimeSmokeHUD::TextColour, 10, 10, 2.0f, false, false);
	EXPECT_EQ(Texts().Last()->Text, EllipsisText);

	// A text that fits is neither cut nor moved, unless centred.
	HUD->DrawHudText(TEXT("Hulls"), Size, AHSRuntimeSmokeHUD::TextColour, 100, 10, 300.0f, true, true);
	const FCanvasDrawCommand* Centred = Texts().Last();
	EXPECT_EQ(Centred->Text, FString(TEXT("Hulls")));
	// Centring adds half of the unused width to X, so the expected value needs the bold measure at
	// 30 points.
	EXPECT_NEAR(Centred->Position.X, 100.0 + (300.0 - Measure(TEXT("Hulls"), 30.0f, true)) / 2.0, 1e-3);
	// Tiny sizes stay readable: at least 6 points.
	HUD->DrawHudText(TEXT("x"), 2.0f, AHSRuntimeSmokeHUD::TextColour, 0, 0, 100.0f, false, false);
	EXPECT_EQ(Texts().Last()->FontSize, 6.0f);

	// Without a measuring service texts are neither cut nor centred.
	FSlateApplication::SetInitializedForTesting(false);
	HUD->DrawHudText(Long, Size, AHSRuntimeSmokeHUD::TextColour, 10, 10, 5.0f, false, true);
	EXPECT_EQ(Texts().Last()->Text, Long);
	EXPECT_EQ(Texts().Last()->Position.X, 10.0);
}

// Does without the fixture, whose SetUp skips when the medium font is missing, and so cleans up
// the engine itself.
TEST(HSRuntimeSmokeHUDFontTest, WithoutAMediumFontNothingIsDrawn)
{
	UEngine::CreateForTesting(FIntPoint(800, 600), false);
	AHSRuntimeSmokeHUD* HUD = NewObject<AHSRuntimeSmokeHUD>();
	UCanvas* Canvas = NewObject<UCanvas>();
	Canvas->Init(800, 600);
	HUD->Canvas = Canvas;
	FHSDemoLayout Layout;
	FHSHudContent Content;
	Content.bHasDemo = true;
	EXPECT_FALSE(HUD->DrawPanel(Content, Layout));
	HUD->DrawHudText(TEXT("x"), 20.0f, AHSRuntimeSmokeHUD::TextColour, 0, 0, 100.0f, false, false);
	EXPECT_EQ(Canvas->GetDrawList().Num(), 0);
	UEngine::DestroyGlobal();
	CollectGarbage();
}
