/*
 * Draws a text and tile panel over the game view: check results on the left, and, when a
 * demonstration exists, its buttons and status lines. DrawHUD collects the state from the game
 * mode and the demonstration into one content value, and DrawPanel turns that into canvas items
 * through the small helpers. Sizes derive from the canvas width and shrink when the check list
 * would be too tall. DrawPanel also reports where it put the buttons, and DrawHUD passes that
 * layout back to the demonstration.
 */
#include "HSRuntimeSmokeHUD.h"

#include "CanvasItem.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Engine/Font.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "Fonts/FontMeasure.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformMisc.h"
#include "HSRuntimeSmokeDemo.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/EngineVersion.h"

const FLinearColor AHSRuntimeSmokeHUD::TextColour(0.95f, 0.94f, 0.91f, 1.0f);
const FLinearColor AHSRuntimeSmokeHUD::MutedColour(0.66f, 0.66f, 0.64f, 1.0f);
const FLinearColor AHSRuntimeSmokeHUD::GoodColour(0.49f, 0.88f, 0.76f, 1.0f);
const FLinearColor AHSRuntimeSmokeHUD::BadColour(1.0f, 0.36f, 0.30f, 1.0f);
const FLinearColor AHSRuntimeSmokeHUD::ButtonColour(1.0f, 1.0f, 1.0f, 0.08f);

namespace
{
const TCHAR* const Ellipsis = TEXT("\xE2\x80\xA6");
const TCHAR* const MiddleDot = TEXT("\xC2\xB7");
const TCHAR* const Times = TEXT("\xC3\x97");

// The plugin lookup runs on the first call only; later calls return the same string. A plugin that
// is not found gives "?", and that answer is kept too.
const FString& PluginVersionOnce()
{
	static const FString Version = []
	{
		const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Hullsmith"));
		return Plugin.IsValid() ? Plugin->GetDescriptor().VersionName : FString(TEXT("?"));
	}();
	return Version;
}

const FLinearColor& ToneColour(int32 Tone)
{
	switch (Tone)
	{
	case 1:
		return AHSRuntimeSmokeHUD::GoodColour;
	case 2:
		return AHSRuntimeSmokeHUD::BadColour;
	case 3:
		return AHSRuntimeSmokeHUD::MutedColour;
	default:
		return AHSRuntimeSmokeHUD::TextColour;
	}
}

void DrawTile(UCanvas& Canvas, double X, double Y, double W, double H, const FLinearColor& Colour)
{
	FCanvasTileItem Tile(FVector2D(X, Y), FVector2D(W, H), Colour);
	// Translucent blending lets a colour's alpha count, such as the 0.08 of ButtonColour.
	Tile.BlendMode = SE_BLEND_Translucent;
	Canvas.DrawItem(Tile);
}

void DrawOutline(UCanvas& Canvas, const FBox2D& Box, float Thickness, const FLinearColor& Colour)
{
	FCanvasBoxItem Outline(Box.Min, Box.GetSize());
	Outline.LineThickness = Thickness;
	Outline.SetColor(Colour);
	Canvas.DrawItem(Outline);
}
}

// Draws one line, cut with an ellipsis if it is wider than Width. Measuring needs Slate: before it
// is initialised the text is drawn whole and left-aligned, even when bCentre is set.
void AHSRuntimeSmokeHUD::DrawHudText(const FString& Text, float Size, const FLinearColor& Colour, float X, float Y, float Width, bool bBold, bool bCentre)
{
	if (!Canvas || !GEngine || !GEngine->GetMediumFont())
		return;
	UFont* Font = GEngine->GetMediumFont();
	const FSlateFontInfo FontInfo(Font, FMath::Max(0.75f * Size, 6.0f), FName(bBold ? TEXT("Bold") : TEXT("Regular")));
	FString Shown = Text;
	if (FSlateApplication::IsInitialized())
	{
		const FSlateFontMeasure& Measure = *FSlateApplication::Get().GetRenderer()->GetFontMeasureService();
		if (Measure.Measure(Shown, FontInfo).X > double(Width))
		{
			const double EllipsisWidth = Measure.Measure(Ellipsis, FontInfo).X;
			const int32 Characters = FSlateFontMeasure::DecodeUtf8(Shown).Num();
			// The ellipsis takes its share of the width first. If it does not fit, Room is
			// negative, no characters are kept and the ellipsis stands alone. The cap at 1.0e9
			// keeps the conversion to int32 in range.
			const double Room = std::floor(double(Width) - EllipsisWidth);
			int32 Kept = Room < 0.0 ? 0 : Measure.FindCharacterIndexAtOffset(Shown, FontInfo, int32(FMath::Min(Room, 1.0e9)));
			Kept = FMath::Clamp(Kept, 0, Characters);
			Shown = (Kept >= 1 ? FSlateFontMeasure::LeftCharacters(Shown, Kept) : FString()) + Ellipsis;
		}
		// Measured again because Shown may have just been shortened.
		if (bCentre)
			X += float((double(Width) - Measure.Measure(Shown, FontInfo).X) / 2.0);
	}
	FCanvasTextItem Item(FVector2D(X, Y), FText::FromString(Shown), Font, Colour);
	// The item gets the same font info that was measured, so the cut and the centring match what
	// is drawn.
	Item.SlateFontInfo = FontInfo;
	Item.EnableShadow(FLinearColor(0.0f, 0.0f, 0.0f, 0.8f), FVector2D(1.0, 1.0));
	Canvas->DrawItem(Item);
}

// Returns true only when the demonstration part was drawn and OutLayout filled. A false result can
// still mean that the checks were drawn; OutLayout is then left as it was.
bool AHSRuntimeSmokeHUD::DrawPanel(const FHSHudContent& Content, FHSDemoLayout& OutLayout)
{
	if (!Canvas || !GEngine || !GEngine->GetMediumFont())
		return false;
	const double W = Canvas->ClipX;
	const double H = Canvas->ClipY;
	// Sizes follow the canvas: with no area there is nothing to place (and no scale to compute).
	if (!(W > 0.0) || !(H > 0.0))
		return false;

	// The left column starts at U and is T wide, R is the right edge, and M and V bound the
	// height. A 1920 x 1080 canvas gives U 144, T 921.6, R 1776, M 54 and V 1004.4.
	const double U = 0.075 * W;
	const double T = 0.555 * W - U;
	const double R = 0.925 * W;
	const double M = 0.05 * H;
	const double V = 0.93 * H;
	const int32 NumChecks = Content.Checks.Num();
	// Two columns, rounded up: 7 checks need 4 rows. The minimum of 1 keeps the divisor used for
	// the cells above zero.
	const int32 Rows = FMath::Max((NumChecks + 1) / 2, 1);
	// K shrinks the unit E until everything fits between M and V. The grid starts at most 7 E
	// below M, takes 1.5 E a row, and the footer needs 2.3 E; 9.6 leaves 0.3 E spare. At 1920 x
	// 1080, 30 checks make 15 rows, so K is 950.4 / 1047.7, about 0.907, and E about 29.6; 20
	// checks fit at K = 1. Changing a vertical step below means changing 9.6 too.
	const double K = FMath::Min((V - M) / ((1.5 * Rows + 9.6) * 0.017 * W), 1.0);
	const double E = K * 0.017 * W;
	const auto Text = [this](const FString& S, double Size, const FLinearColor& C, double X, double Y, double Width, bool bBold, bool bCentre = false)
	{ DrawHudText(S, float(Size), C, float(X), float(Y), float(Width), bBold, bCentre); };

	Text(TEXT("HULLSMITH"), 1.5 * E, TextColour, U, M, T, true);
	const FEngineVersion& Engine = FEngineVersion::Current();
	const FString Dot = MiddleDot;
	Text(FString::Printf(TEXT("Runtime demonstration  %s  plugin %s  %s  UE %d.%d.%d  %s  %s"), *Dot, *PluginVersionOnce(), *Dot,
			 int32(Engine.GetMajor()), int32(Engine.GetMinor()), int32(Engine.GetPatch()), *Dot, *FPlatformMisc::GetOSVersion()),
		E, MutedColour, U, M + 2.0 * E, T, false);
	Text(FString::Printf(TEXT("Collision is generated at run time on this machine: %s, %d cores"),
			 *FPlatformMisc::GetDeviceMakeAndModel().Replace(TEXT("|"), TEXT(" ")), FPlatformMisc::NumberOfCores()),
		0.85 * E, MutedColour, U, V - 2.3 * E, T, false);

	double Y = M + 3.5 * E;
	int32 Passed = 0, Skipped = 0;
	const FHSRuntimeSmokeCheck* FirstFailed = nullptr;
	const FHSRuntimeSmokeCheck* FirstSkipped = nullptr;
	for (const FHSRuntimeSmokeCheck& Check : Content.Checks)
	{
		// A skip reason outranks bPassed, so a skipped check counts neither as passed nor as
		// failed.
		if (!Check.SkipReason.IsEmpty())
		{
			++Skipped;
			FirstSkipped = FirstSkipped ? FirstSkipped : &Check;
		}
		else if (Check.bPassed)
			++Passed;
		else
			FirstFailed = FirstFailed ? FirstFailed : &Check;
	}
	const int32 NotSkipped = NumChecks - Skipped;
	switch (Content.State)
	{
	case EHSRuntimeSmokeState::Running:
		Text(FString::Printf(TEXT("Running: %d checks passed so far"), Passed), 1.3 * E, TextColour, U, Y, T, true);
		break;
	case EHSRuntimeSmokeState::Passed:
		Text(Skipped > 0 ? FString::Printf(TEXT("%d checks passed, %d skipped"), NotSkipped, Skipped)
						 : FString::Printf(TEXT("All %d checks passed"), Passed),
			1.3 * E, GoodColour, U, Y, T, true);
		break;
	case EHSRuntimeSmokeState::Failed:
		Text(FString::Printf(TEXT("FAILED: %d of %d checks passed"), Passed, NotSkipped), 1.3 * E, BadColour, U, Y, T, true);
		break;
	}
	Y += 2.0 * E;
	// One detail line at most, a failure before a skip. Y advances only if it is drawn, so the
	// grid moves up otherwise.
	if (FirstFailed)
	{
		Text(FirstFailed->Label, E, BadColour, U, Y, T, false);
		Y += 1.5 * E;
	}
	else if (FirstSkipped)
	{
		Text(FString::Printf(TEXT("%d skipped here: %s"), Skipped, *FirstSkipped->SkipReason), E, MutedColour, U, Y, T, false);
		Y += 1.5 * E;
	}

	const double ColumnWidth = (T - 1.2 * E) / 2.0;
	for (int32 Index = 0; Index < NumChecks; ++Index)
	{
		const FHSRuntimeSmokeCheck& Check = Content.Checks[Index];
		// Cells fill down the first column, then the second: with 4 rows, index 5 lands in column
		// 1, row 1.
		const double CellX = U + (Index / Rows) * (ColumnWidth + 1.2 * E);
		const double CellY = Y + 1.5 * E * (Index % Rows);
		const bool bSkipped = !Check.SkipReason.IsEmpty();
		const FLinearColor& DotColour = bSkipped ? MutedColour : (Check.bPassed ? GoodColour : BadColour);
		DrawTile(*Canvas, CellX, CellY + 0.36 * E, 0.42 * E, 0.42 * E, DotColour);
		FString Label = Check.ShortLabel.IsEmpty() ? Check.Label : Check.ShortLabel;
		if (Check.Count > 1)
			Label += FString::Printf(TEXT(" %s%d"), Times, Check.Count);
		const FLinearColor& LabelColour = bSkipped ? MutedColour : (Check.bPassed ? TextColour : BadColour);
		Text(Label, E, LabelColour, CellX + 0.85 * E, CellY, ColumnWidth - 0.85 * E, false);
	}

	if (!Content.bHasDemo)
		return false;

	OutLayout = FHSDemoLayout();
	FVector2D Viewport(0.0, 0.0);
	if (GEngine->GameViewport)
		GEngine->GameViewport->GetViewportSize(Viewport);
	OutLayout.ViewportSize = FIntPoint(int32(std::lround(Viewport.X)), int32(std::lround(Viewport.Y)));
	OutLayout.CanvasSize = FVector2D(W, H);
	OutLayout.CanvasDpi = Canvas->GetDPIScale();
	// The stand-in's canvas has no transform: canvas units are viewport pixels.
	OutLayout.CanvasOrigin = FVector2D(0.0, 0.0);
	OutLayout.CanvasScale = FVector2D(1.0, 1.0);
	OutLayout.UnsafeCanvasSize = FIntPoint(Canvas->UnsafeSizeX, Canvas->UnsafeSizeY);
	OutLayout.SafeZonePadding[0] = Canvas->SafeZonePadX;
	OutLayout.SafeZonePadding[1] = Canvas->SafeZonePadY;
	OutLayout.SafeZonePadding[2] = Canvas->SafeZonePadEX;
	OutLayout.SafeZonePadding[3] = Canvas->SafeZonePadEY;
	OutLayout.SafeZoneSize = FIntPoint(Canvas->CachedDisplayWidth, Canvas->CachedDisplayHeight);
	OutLayout.bTouchLayout = false;
	// The layout receives copies with boxes in viewport pixels, while Content keeps canvas units
	// for the drawing loop below.
	for (const FHSDemoButton& Button : Content.Buttons)
	{
		FHSDemoButton Mapped = Button;
		const auto Map = [&OutLayout](const FVector2D& P)
		{ return FVector2D(OutLayout.CanvasOrigin.X + OutLayout.CanvasScale.X * P.X, OutLayout.CanvasOrigin.Y + OutLayout.CanvasScale.Y * P.Y); };
		Mapped.DrawBox = FBox2D(Map(Button.DrawBox.Min), Map(Button.DrawBox.Max));
		OutLayout.Buttons.Add(Mapped);
	}

	for (const FHSDemoButton& Button : Content.Buttons)
	{
		const FBox2D& Box = Button.DrawBox;
		const double BW = Box.Max.X - Box.Min.X;
		const double BH = Box.Max.Y - Box.Min.Y;
		// Progress 0 already counts as busy: the outline turns green while the bar still has no
		// width.
		const bool bBusy = Button.Progress >= 0.0f;
		DrawTile(*Canvas, Box.Min.X, Box.Min.Y, BW, BH, Button.bSelected ? GoodColour.CopyWithNewOpacity(0.3f) : ButtonColour);
		if (bBusy)
			DrawTile(*Canvas, Box.Min.X, Box.Max.Y - 0.3 * E, double(Button.Progress) * BW, 0.3 * E, GoodColour);
		DrawOutline(*Canvas, Box, float(FMath::Max(0.08 * E, 1.0)), (Button.bSelected || bBusy) ? GoodColour : MutedColour);
		// Centred vertically by taking the line as 0.9375 E tall, 1.25 times the 0.75 E text size.
		Text(Button.Label, 0.75 * E, TextColour, Box.Min.X + 0.15 * E, Box.Min.Y + (BH - 0.9375 * E) / 2.0, BW - 0.3 * E, Button.bSelected, true);
	}
	if (Content.Buttons.Num() > 0)
	{
		const FBox2D& First = Content.Buttons[0].DrawBox;
		Text(TEXT("Tap or click the bowl to drop a ball"), 0.9 * E, MutedColour, First.Min.X, First.Max.Y + 0.5 * E, R - First.Min.X, false);
	}
	const double Spacing = 1.54 * E;
	// Status lines are stacked up from V, so the last one keeps its place however many there are;
	// three lines start 4.62 E above V.
	double LineY = V - Content.StatusLines.Num() * Spacing;
	for (const FHSDemoStatusLine& Line : Content.StatusLines)
	{
		Text(Line.Text, 1.1 * E, ToneColour(Line.Tone), 0.565 * W, LineY, R - 0.565 * W, Line.Tone == 1);
		LineY += Spacing;
	}
	return true;
}

void AHSRuntimeSmokeHUD::DrawHUD()
{
	AHUD::DrawHUD();
	// The game mode exists only on the server or in standalone play, so a network client draws no
	// panel.
	const AHSRuntimeSmokeGameMode* GameMode = GetWorld() ? GetWorld()->GetAuthGameMode<AHSRuntimeSmokeGameMode>() : nullptr;
	if (!Canvas || !GameMode || !GEngine || !GEngine->GetMediumFont())
		return;
	FHSHudContent Content;
	Content.Checks = GameMode->GetChecks();
	Content.State = GameMode->GetState();
	AHSRuntimeSmokeDemo* Demo = GameMode->GetDemo();
	if (Demo && IsValid(Demo))
	{
		Content.bHasDemo = true;
		// The buttons must be placed before DrawPanel runs, since it draws the boxes it is given.
		Demo->BuildButtons(Canvas->ClipX, Canvas->ClipY, Content.Buttons);
		Demo->BuildStatusLines(Content.StatusLines);
	}
	FHSDemoLayout Layout;
	// Layout is moved out, so it must not be read after this call.
	if (DrawPanel(Content, Layout) && Demo)
		Demo->LogLayout(MoveTemp(Layout));
}
