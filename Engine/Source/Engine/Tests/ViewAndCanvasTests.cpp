/*
 * Follows a picture from the camera to the screen: projecting and deprojecting points, measuring
 * text, recording a canvas and drawing scene and canvas into a software frame buffer. User
 * settings and screenshot requests are checked alongside. The expected positions are worked out
 * from the camera's geometry, and one demonstration view serves both the bare projection and the
 * player controller, which must agree. Tests that need the global engine create it themselves at a
 * chosen viewport size and leave its removal to their fixture. The command line and the screenshot
 * request are process-wide state, so the tests reset them around their use.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Camera/CameraActor.h"
#include "CoreUObject.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Fonts/FontMeasure.h"
#include "Framework/Application/SlateApplication.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/PlayerController.h"
#include "Misc/CommandLine.h"
#include "Rendering/SoftwareRenderer.h"
#include "UnrealClient.h"

namespace
{
// The demonstration's camera: 272 cm right of, 762 cm before and 461 cm above the bowl, looking along
// (0, 750, -433), with a 64 degree horizontal field of view.
FMinimalViewInfo DemoCameraView()
{
	FMinimalViewInfo View;
	View.Location = FVector(272, -762, 461);
	// A pitch of atan2(-433, 750) is about -30 degrees, converted because rotators hold degrees.
	// Yaw 90 turns the view towards +Y.
	View.Rotation = FRotator(FMath::RadiansToDegrees(std::atan2(-433.0, 750.0)), 90.0, 0.0);
	View.FOV = 64.0f;
	// The 64 degrees stay horizontal whatever the viewport's shape, and the vertical angle follows
	// from its size.
	View.AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
	return View;
}

// Each test creates the engine with its own viewport size. Teardown runs after a failed assertion
// or a skip as well, and destroys the engine before collecting so that what it held can go too.
class EngineGlobalTest : public ::testing::Test
{
protected:
	void TearDown() override
	{
		UEngine::DestroyGlobal();
		CollectGarbage();
	}
};
}

TEST(ViewProjectionTest, TheBowlOriginProjectsRightOfCentreAndATapMeetsTheDropPlane)
{
	const FIntPoint Size(1536, 864);
	const FViewProjection View(DemoCameraView(), Size);
	FVector2D Screen;
	ASSERT_TRUE(View.ProjectWorldToScreen(FVector(0, 0, 0), Screen));
	// The origin lies 272 to the right of the camera and about 890 ahead. Half the view's width at
	// that depth is 890 * tan 32 = 556, so x is 0.5 + 0.5 * 272 / 556 = 0.744. It also lies about
	// 18 below the view axis, against a half height of 313, which gives y = 0.5 + 0.5 * 18 / 313 =
	// 0.529.
	EXPECT_NEAR(Screen.X / Size.X, 0.744, 0.001);
	EXPECT_NEAR(Screen.Y / Size.Y, 0.529, 0.001);

	FVector Origin, Direction;
	ASSERT_TRUE(View.DeprojectScreenToWorld(FVector2D(0.75 * Size.X, 0.55 * Size.Y), Origin, Direction));
	EXPECT_NEAR(Direction.Size(), 1.0, 1e-12);
	// The ray has to point clearly downwards, since the next step divides by Direction.Z and needs
	// a positive distance.
	ASSERT_LT(Direction.Z, -0.01);
	// Solves Origin.Z + T * Direction.Z = 40, the distance along the ray to the plane z = 40.
	const double T = (40.0 - Origin.Z) / Direction.Z;
	EXPECT_NEAR(Origin.X + T * Direction.X, 24.0, 0.1);
	EXPECT_NEAR(Origin.Y + T * Direction.Y, -88.6, 0.1);
}

TEST(ViewProjectionTest, ScreenAxesFollowTheEngineConvention)
{
	// Yaw 30: the right vector is (-sin 30, cos 30, 0); screen y grows downwards.
	FMinimalViewInfo View;
	View.Rotation = FRotator(0, 30, 0);
	View.FOV = 90.0f;
	const FViewProjection Projection(View, FIntPoint(800, 400));
	EXPECT_NEAR(Projection.Right.X, -0.5, 1e-12);
	EXPECT_NEAR(Projection.Right.Y, std::sqrt(3.0) / 2.0, 1e-12);
	FVector2D Screen;
	ASSERT_TRUE(Projection.ProjectWorldToScreen(Projection.Forward * 100.0 + Projection.Right * 100.0, Screen));
	// 90 degrees horizontally: one unit right at one unit ahead lands on the right edge, whatever the height.
	EXPECT_NEAR(Screen.X, 800.0, 1e-9);
	// The point has no height relative to the view axis, so it stays on the middle row of 400.
	EXPECT_NEAR(Screen.Y, 200.0, 1e-9);
	ASSERT_TRUE(Projection.ProjectWorldToScreen(Projection.Forward * 100.0 + FVector(0, 0, 10), Screen));
	EXPECT_LT(Screen.Y, 200.0);
	// A point behind the camera would otherwise be mirrored to a plausible place on the screen, so
	// it has to be refused.
	EXPECT_FALSE(Projection.ProjectWorldToScreen(-Projection.Forward * 100.0, Screen));
}

TEST_F(EngineGlobalTest, ThePlayerDeprojectsThroughItsViewTargetCamera)
{
	UEngine::CreateForTesting(FIntPoint(1536, 864), false);
	APlayerController* Controller = NewObject<APlayerController>();
	ACameraActor* Camera = NewObject<ACameraActor>();
	FVector Origin, Direction;
	EXPECT_FALSE(Controller->DeprojectScreenPositionToWorld(10, 10, Origin, Direction)) << "no view target yet";

	const FMinimalViewInfo Expected = DemoCameraView();
	// Gives the camera the values of DemoCameraView, so that the controller's answer can be
	// compared with the bare projection's.
	Camera->SetActorLocationAndRotation(Expected.Location, Expected.Rotation);
	Camera->GetCameraComponent()->SetFieldOfView(64.0f);
	Camera->GetCameraComponent()->bOverrideAspectRatioAxisConstraint = true;
	Camera->GetCameraComponent()->AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
	Controller->SetViewTargetWithBlend(Camera);
	// 1152 is 0.75 * 1536 and 475.2 is 0.55 * 864: the same tap as in the projection test, so it
	// must meet the plane at the same point.
	ASSERT_TRUE(Controller->DeprojectScreenPositionToWorld(1152, 475.2f, Origin, Direction));
	const double T = (40.0 - Origin.Z) / Direction.Z;
	EXPECT_NEAR(Origin.X + T * Direction.X, 24.0, 0.1);
	EXPECT_NEAR(Origin.Y + T * Direction.Y, -88.6, 0.1);

	GEngine->GameViewport->SetViewportSize(FIntPoint(0, 0));
	EXPECT_FALSE(Controller->DeprojectScreenPositionToWorld(10, 10, Origin, Direction)) << "an empty viewport has no rays";
}

TEST_F(EngineGlobalTest, UserSettingsStartNotWindowedAndApplyingResizesTheViewport)
{
	// A desktop size switch left on the command line would change the resolution expected below.
	FCommandLine::Set(TEXT(""));
	UEngine::CreateForTesting(FIntPoint(1920, 1080), false);
	UGameUserSettings* Settings = UGameUserSettings::GetGameUserSettings();
	ASSERT_NE(Settings, nullptr);
	EXPECT_NE(Settings->GetFullscreenMode(), EWindowMode::Windowed);
	// With no switch given, the desktop is the size the engine was created with.
	EXPECT_EQ(Settings->GetDesktopResolution(), FIntPoint(1920, 1080));

	Settings->SetFullscreenMode(EWindowMode::Windowed);
	Settings->SetScreenResolution(FIntPoint(1536, 864));
	Settings->ApplySettings(false);
	EXPECT_EQ(GEngine->GameViewport->GetViewportSizeXY(), FIntPoint(1536, 864));

	// The stand-in switch gives another desktop; a malformed one is ignored.
	struct FCase
	{
		const TCHAR* CommandLine;
		FIntPoint Desktop;
	};
	// A zero width, a number too large for 32 bits and a missing height each fall back to the
	// engine's 1920 by 1080 rather than giving a partly parsed size.
	const FCase Cases[] = {
		{TEXT("-TestDesktopSize=1024x768"), FIntPoint(1024, 768)},
		{TEXT("-TestDesktopSize=3840x2160"), FIntPoint(3840, 2160)},
		{TEXT("-TestDesktopSize=0x768"), FIntPoint(1920, 1080)},
		{TEXT("-TestDesktopSize=99999999999x1"), FIntPoint(1920, 1080)},
		{TEXT("-TestDesktopSize=12x"), FIntPoint(1920, 1080)},
	};
	for (const FCase& Case : Cases)
	{
		FCommandLine::Set(Case.CommandLine);
		// The same settings object answers for every row, so the switch must be read at each call
		// and not remembered.
		EXPECT_EQ(Settings->GetDesktopResolution(), Case.Desktop) << Case.CommandLine;
	}
	FCommandLine::Set(TEXT(""));
}

TEST_F(EngineGlobalTest, TheMediumFontMeasuresCharactersNotBytes)
{
	UEngine::CreateForTesting(FIntPoint(100, 100), true);
	UFont* Font = GEngine->GetMediumFont();
	// A machine without the font skips the test instead of failing it.
	if (!Font)
		GTEST_SKIP() << "DejaVu Sans is not installed";
	const FSlateFontMeasure& Measure = *FSlateApplication::Get().GetRenderer()->GetFontMeasureService();
	const FSlateFontInfo Regular(Font, 20.0f, FName(TEXT("Regular")));
	const FSlateFontInfo Bold(Font, 20.0f, FName(TEXT("Bold")));
	// × and · are two bytes each in UTF-8: a character index past the first lands on the second character.
	const FString Text = TEXT("\xC3\x97\xC2\xB7\xC3\x97");
	// The width of one character serves as a yardstick: an offset just beyond it must fall in the
	// second character, whatever the installed font's metrics.
	const double Times = Measure.Measure(TEXT("\xC3\x97"), Regular).X;
	ASSERT_GT(Times, 0.0);
	EXPECT_EQ(Measure.FindCharacterIndexAtOffset(Text, Regular, int32(Times) + 1), 1);
	EXPECT_EQ(Measure.FindCharacterIndexAtOffset(Text, Regular, 0), 0);
	// An offset past the end gives the number of characters, 3, not the 6 bytes.
	EXPECT_EQ(Measure.FindCharacterIndexAtOffset(Text, Regular, 100000), 3);
	EXPECT_GT(Measure.Measure(TEXT("Hulls"), Bold).X, Measure.Measure(TEXT("Hulls"), Regular).X);
	// Allows one unit of difference for rounding or kerning between the two letters.
	EXPECT_NEAR(Measure.Measure(TEXT("ab"), Regular).X, Measure.Measure(TEXT("a"), Regular).X + Measure.Measure(TEXT("b"), Regular).X, 1.0);

	// A count beyond the length gives the whole text and a negative one gives none. Two characters
	// are four bytes here, so cutting by bytes would fail the third row.
	const struct
	{
		int32 Count;
		const TCHAR* Expected;
	} Cases[] = {{0, TEXT("")}, {1, TEXT("\xC3\x97")}, {2, TEXT("\xC3\x97\xC2\xB7")}, {9, TEXT("\xC3\x97\xC2\xB7\xC3\x97")}, {-3, TEXT("")}};
	for (const auto& Case : Cases)
		EXPECT_EQ(FSlateFontMeasure::LeftCharacters(Text, Case.Count), FString(Case.Expected)) << Case.Count;
	// A stray continuation byte is one character, never half of one.
	EXPECT_EQ(FSlateFontMeasure::DecodeUtf8(TEXT("a\x80")).Num(), 2);
}

TEST(FontTest, AMissingOrBogusFaceLeavesNoTypefaceAndSaysWhy)
{
	UFont* Font = NewObject<UFont>();
	FString Error;
	EXPECT_FALSE(Font->AddTypefaceFromFile(FName(TEXT("Regular")), TEXT("/nonexistent/font.ttf"), Error));
	EXPECT_TRUE(Error.Contains(TEXT("/nonexistent/font.ttf")));
	// This path does not lead to a font, so it must fail just as the absent file does, and neither
	// attempt may leave a typeface registered.
	EXPECT_FALSE(Font->AddTypefaceFromFile(FName(TEXT("Regular")), TEXT("/etc/hostname"), Error));
	EXPECT_EQ(Font->NumTypefaces(), 0);
	EXPECT_EQ(Font->FindTypeface(FName(TEXT("Regular"))), nullptr);
	const FSlateFontMeasure Measure;
	// Measuring with a font that has no typeface gives zero width instead of failing.
	EXPECT_EQ(Measure.Measure(TEXT("abc"), FSlateFontInfo(Font, 12.0f)).X, 0.0);
}

TEST_F(EngineGlobalTest, TheCanvasKeepsTheFramesDrawList)
{
	UEngine::CreateForTesting(FIntPoint(100, 100), true);
	UCanvas* Canvas = NewObject<UCanvas>();
	Canvas->Init(320, 200);
	EXPECT_EQ(Canvas->ClipX, 320.0f);
	EXPECT_EQ(Canvas->GetDPIScale(), 1.0f);
	EXPECT_EQ(Canvas->Canvas, nullptr) << "no transform";
	FCanvasTextItem Text(FVector2D(10, 20), FText::FromString(TEXT("Hi")), GEngine->GetMediumFont(), FLinearColor(1, 0, 0, 1));
	// Replaces the font information made by the constructor, so the dump must show this size and
	// face.
	Text.SlateFontInfo = FSlateFontInfo(GEngine->GetMediumFont(), 15.0f, FName(TEXT("Bold")));
	// Only a colour is passed, so the shadow=(1,1) in the dump is the default offset.
	Text.EnableShadow(FLinearColor(0, 0, 0, 0.8f));
	Canvas->DrawItem(Text);
	FCanvasTileItem Tile(FVector2D(1, 2), FVector2D(3, 4), FLinearColor(1, 1, 1, 0.08f));
	Canvas->DrawItem(Tile);
	FCanvasBoxItem Box(FVector2D(5, 6), FVector2D(7, 8));
	Box.LineThickness = 2.5f;
	Box.SetColor(FLinearColor(0, 1, 0, 1));
	Canvas->DrawItem(Box);
	// The dump lists items in the order drawn, with numbers to two decimals. A change to its
	// format has to be made here as well.
	EXPECT_EQ(Canvas->DumpDrawList(),
		FString(TEXT("text x=10.00 y=20.00 size=15.00 face=Bold colour=(1.00,0.00,0.00,1.00) shadow=(1,1) 'Hi'\n"
					 "tile x=1.00 y=2.00 w=3.00 h=4.00 colour=(1.00,1.00,1.00,0.08)\n"
					 "box x=5.00 y=6.00 w=7.00 h=8.00 thickness=2.50 colour=(0.00,1.00,0.00,1.00)\n")));
	Canvas->Init(10, 10);
	EXPECT_EQ(Canvas->GetDrawList().Num(), 0) << "each frame starts empty";
}

TEST(SoftwareRendererTest, ANearTriangleHidesAFarOneAndLinesAndRectanglesLandOnTheirPixels)
{
	FMinimalViewInfo View;
	// Location and rotation keep their defaults, so the camera sits at the origin and looks along
	// +X.
	View.FOV = 90.0f;
	const FViewProjection Projection(View, FIntPoint(64, 64));
	FRenderScene Scene;
	Scene.Background = FLinearColor(0, 0, 0, 1);
	Scene.LightDirection = FVector(-1, 0, 0);
	// Facing the camera, so lit fully: far red drawn after near green must stay hidden behind it.
	const auto Square = [](double X, const FLinearColor& C, TArray<FRenderTriangle>& Out)
	{
		// Two triangles form a square at distance X that reaches X to each side. At 90 degrees
		// this spans the whole 64 by 64 view for any X, so squares at 100 and 200 cover the same
		// pixels and depth alone decides which one shows.
		Out.Add(FRenderTriangle{FVector(X, -X, -X), FVector(X, X, -X), FVector(X, X, X), C});
		Out.Add(FRenderTriangle{FVector(X, -X, -X), FVector(X, X, X), FVector(X, -X, X), C});
	};
	Square(100.0, FLinearColor(0, 1, 0, 1), Scene.Triangles);
	Square(200.0, FLinearColor(1, 0, 0, 1), Scene.Triangles);
	// A line behind the near square is hidden; one above the view is drawn across the top rows.
	Scene.Lines.Add(FRenderLine{FVector(300, -300, 0), FVector(300, 300, 0), FLinearColor(0, 0, 1, 1), 1.0f});
	FSoftwareFrameBuffer Frame;
	Frame.Resize(64, 64);
	UE::SoftwareRenderer::RenderScene(Frame, Projection, Scene);
	// The blue line at distance 300 crosses this row too, so green here shows that the depth test
	// covers lines as well as triangles.
	EXPECT_EQ(Frame.GetPixel(32, 32), FLinearColor(0, 1, 0, 1));
	EXPECT_EQ(Frame.GetPixel(32, 40), FLinearColor(0, 1, 0, 1));

	// The near square covers half the view: outside it, the far square shows; a line in front is on top.
	FRenderScene Small;
	Small.Background = FLinearColor(0, 0, 0, 1);
	Small.LightDirection = FVector(-1, 0, 0);
	Square(100.0, FLinearColor(1, 0, 0, 1), Small.Triangles);
	// At distance 50 the line runs from -50 to 50, edge to edge in a 90 degree view, and at height
	// 0 it falls on the middle row. It is nearer than the square at 100, so it shows on top.
	Small.Lines.Add(FRenderLine{FVector(50, -50, 0), FVector(50, 50, 0), FLinearColor(0, 0, 1, 1), 1.0f});
	// The frame is used again without a resize, so nothing of the first scene's colour or depth
	// may carry over.
	UE::SoftwareRenderer::RenderScene(Frame, Projection, Small);
	EXPECT_EQ(Frame.GetPixel(10, 32), FLinearColor(0, 0, 1, 1)) << "the line at view height, across the frame";
	EXPECT_EQ(Frame.GetPixel(10, 10), FLinearColor(1, 0, 0, 1));

	UCanvas* Canvas = NewObject<UCanvas>();
	Canvas->Init(64, 64);
	FCanvasTileItem Tile(FVector2D(4, 4), FVector2D(8, 8), FLinearColor(1, 1, 1, 0.5f));
	Canvas->DrawItem(Tile);
	// Draws over the scene already in the frame. Half-transparent white on red keeps R at 1 and
	// gives G = 0.5 * 1 + 0.5 * 0 = 0.5.
	UE::SoftwareRenderer::RenderCanvas(Frame, *Canvas);
	const FLinearColor Blended = Frame.GetPixel(6, 6);
	EXPECT_NEAR(Blended.R, 1.0, 1e-6);
	EXPECT_NEAR(Blended.G, 0.5, 1e-6);
	// The tile covers pixels 4 to 11 in each direction, so 12 is the first one outside.
	EXPECT_EQ(Frame.GetPixel(12, 12), FLinearColor(1, 0, 0, 1)) << "the rectangle ends at its size";
}

TEST(ScreenshotRequestTest, OnlyPlainFileNamesAreAccepted)
{
	// Letters, digits, hyphens, spaces and a dot inside the name pass. An empty name, a path
	// separator, a leading dot, a semicolon and a line break are refused, so a name cannot lead
	// out of the screenshot directory.
	const struct
	{
		const TCHAR* Name;
		bool bAccepted;
	} Cases[] = {
		{TEXT("HSDemo-1-before"), true}, {TEXT("HSDemo-q4-Precise"), true}, {TEXT("shot 2.png"), true}, {TEXT(""), false},
		{TEXT("../escape"), false}, {TEXT("a/b"), false}, {TEXT(".hidden"), false}, {TEXT("semi;colon"), false},
		{TEXT("line\nbreak"), false},
	};
	for (const auto& Case : Cases)
	{
		// A request accepted in the previous row would still be pending and make a refused name
		// look requested.
		FScreenshotRequest::Reset();
		EXPECT_EQ(FScreenshotRequest::RequestScreenshot(Case.Name, true, false), Case.bAccepted) << Case.Name;
		EXPECT_EQ(FScreenshotRequest::IsScreenshotRequested(), Case.bAccepted) << Case.Name;
	}
	FScreenshotRequest::Reset();
	ASSERT_TRUE(FScreenshotRequest::RequestScreenshot(TEXT("HSDemo-1-before"), true, false));
	// The extension is added when the name has none. Only the end is compared because the leading
	// directory depends on where the program runs.
	EXPECT_TRUE(FScreenshotRequest::GetFilename().EndsWith(TEXT("Saved/Screenshots/HSDemo-1-before.png")));
	// Leaves no request pending for whatever runs next in the same process.
	FScreenshotRequest::Reset();
}
