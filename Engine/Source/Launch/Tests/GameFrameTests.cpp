/*
 * Runs the engine loop with its viewport, HUD, renderer and window, and checks when a frame is
 * rendered and what reaches the disk. A HUD with one red tile gives the image a known pixel, and
 * the written PNG's header gives its size. Headless, a frame is rendered when a screenshot waits;
 * with a window, it is rendered on each tick. The fixture points the project folder at a temporary
 * one and restores DISPLAY, which the headless tests remove.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CoreGlobals.h"
#include "CoreUObject.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFrame.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/HUD.h"
#include "GameFramework/PlayerController.h"
#include "LaunchEngineLoop.h"
#include "Misc/Paths.h"
#include "UnrealClient.h"

namespace
{
class AProbeHUD : public AHUD
{
public:
	void DrawHUD() override
	{
		AHUD::DrawHUD();
		// Covers (2,2) to (8,8), so the pixel (4,4) that the test reads lies well inside it, away
		// from the edges.
		FCanvasTileItem Tile(FVector2D(2, 2), FVector2D(6, 6), FLinearColor(1, 0, 0, 1));
		Canvas->DrawItem(Tile);
	}
};

class AHUDGameMode : public AGameModeBase
{
public:
	void BeginPlay() override
	{
		AGameModeBase::BeginPlay();
		// The player controller exists by now, because play begins with it before the actors'
		// BeginPlay.
		GetWorld()->GetFirstPlayerController()->ClientSetHUD(StaticClass<AProbeHUD>());
	}
};

// The width and height in a PNG's header.
bool ReadPngSize(const std::string& Path, uint32& OutWidth, uint32& OutHeight)
{
	std::ifstream File(Path, std::ios::binary);
	// Enough for the 8-byte signature, the first chunk's length and type (4 bytes each), and the
	// width and height at bytes 16 and 20. A shorter file fails the read and leaves the outputs
	// untouched.
	unsigned char Header[24] = {};
	if (!File.read(reinterpret_cast<char*>(Header), sizeof(Header)) || Header[1] != 'P' || Header[2] != 'N' || Header[3] != 'G')
		return false;
	// PNG stores numbers with the high byte first: a width of 320 is the bytes 0, 0, 1, 64, that
	// is 256 + 64.
	OutWidth = (uint32(Header[16]) << 24) | (uint32(Header[17]) << 16) | (uint32(Header[18]) << 8) | Header[19];
	OutHeight = (uint32(Header[20]) << 24) | (uint32(Header[21]) << 16) | (uint32(Header[22]) << 8) | Header[23];
	return true;
}

class GameFrameTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ResetEngineExitRequestForTesting();
		// The process id keeps test processes that run at the same time out of each other's
		// folder.
		Dir = std::filesystem::temp_directory_path() / ("hs-gameframe-" + std::to_string(::getpid()));
		std::filesystem::create_directories(Dir);
		FPaths::SetProjectDirForTesting(FString((Dir.string() + "/").c_str()));
		// Copied into a string because a test may unset the variable, after which the pointer from
		// getenv can no longer be relied on.
		if (const char* Display = std::getenv("DISPLAY"))
			SavedDisplay = Display;
	}
	void TearDown() override
	{
		if (!SavedDisplay.empty())
			setenv("DISPLAY", SavedDisplay.c_str(), 1);
		// A request no frame has served would otherwise be picked up by the next test's first
		// frame.
		FScreenshotRequest::Reset();
		ResetEngineExitRequestForTesting();
		std::error_code Ignored;
		// The overload with an error code does not throw, so a failed clean-up does not fail the
		// test.
		std::filesystem::remove_all(Dir, Ignored);
	}
	std::filesystem::path Dir;
	std::string SavedDisplay;
};
}

TEST_F(GameFrameTest, HeadlessTheHUDDrawsAndAScreenshotIsWrittenAtTheViewportsSize)
{
	// A window asked for without a display: headless, at the window's starting size.
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	const char* Args[] = {"game", "-windowed"};
	FEngineLoop Loop;
	Loop.bPaceToRealTime = false;
	Loop.PreInit(2, Args);
	ASSERT_EQ(Loop.Init(StaticClass<AHUDGameMode>()), 0);
	FGameFrame* Frame = Loop.GetGameFrame();
	ASSERT_NE(Frame, nullptr);
	EXPECT_FALSE(Frame->HasWindow());
	ASSERT_NE(GEngine, nullptr);
	EXPECT_EQ(GEngine->GameViewport->GetViewportSizeXY(), FIntPoint(1280, 720));

	Loop.Tick();
	EXPECT_EQ(Frame->GetRenderedFrames(), 0) << "headless without a screenshot: nothing is rendered";
	ASSERT_EQ(Frame->GetCanvas()->GetDrawList().Num(), 1);

	// A size other than the starting 1280 x 720, so the PNG shows that the viewport's current size
	// is used.
	GEngine->GameViewport->SetViewportSize(FIntPoint(320, 180));
	ASSERT_TRUE(FScreenshotRequest::RequestScreenshot(TEXT("probe"), true, false));
	Loop.Tick();
	EXPECT_EQ(Frame->GetRenderedFrames(), 1);
	EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
	uint32 Width = 0, Height = 0;
	ASSERT_TRUE(ReadPngSize((Dir / "Saved/Screenshots/probe.png").string(), Width, Height));
	EXPECT_EQ(Width, 320u);
	EXPECT_EQ(Height, 180u);
	// The HUD's red tile is in the frame that was written.
	EXPECT_GT(Frame->GetFrameBuffer().GetPixel(4, 4).R, 0.99f);
	Loop.Exit();
	EXPECT_EQ(GEngine, nullptr);
}

TEST_F(GameFrameTest, AnUnwritableScreenshotFolderCostsTheShotNotTheRun)
{
	unsetenv("DISPLAY");
	const char* Args[] = {"game"};
	FEngineLoop Loop;
	Loop.bPaceToRealTime = false;
	Loop.PreInit(1, Args);
	ASSERT_EQ(Loop.Init(), 0);
	// Changed after PreInit has set up its Saved/ folders, so the failure hits the screenshot
	// alone. Folders cannot be created under /proc, not even by root.
	FPaths::SetProjectDirForTesting(TEXT("/proc/hs-not-writable/"));
	ASSERT_TRUE(FScreenshotRequest::RequestScreenshot(TEXT("lost"), true, false));
	Loop.Tick();
	// The failed request is dropped, so later frames do not try it again.
	EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
	EXPECT_FALSE(IsEngineExitRequested());
	Loop.Exit();
}

// Runs under Xvfb from test.sh (xvfb-run); skipped where no display exists.
TEST_F(GameFrameTest, WindowedWithADisplayOpensAWindowAndPresentsEachFrame)
{
	if (SavedDisplay.empty())
		GTEST_SKIP() << "no display";
	const char* Args[] = {"game", "-windowed"};
	FEngineLoop Loop;
	Loop.bPaceToRealTime = false;
	Loop.PreInit(2, Args);
	ASSERT_EQ(Loop.Init(StaticClass<AHUDGameMode>()), 0);
	ASSERT_TRUE(Loop.GetGameFrame()->HasWindow());
	// No screenshot is requested here; the open window alone makes the five ticks render five
	// frames.
	for (int32 I = 0; I < 5; ++I)
		Loop.Tick();
	EXPECT_EQ(Loop.GetGameFrame()->GetRenderedFrames(), 5);
	EXPECT_EQ(GEngine->GameViewport->GetViewportSizeXY(), FIntPoint(1280, 720));
	Loop.Exit();
}
