/*
 * Runs the demonstration actor inside an engine loop owned by the test and checks its trial
 * qualities, log, button layout and presses. Start comes first in a test: it boots the loop and
 * spawns the actor, whose log LogLines and CountLines then read back from disk. The tests set
 * Phase directly instead of playing through the earlier steps, pass in a layout in place of the
 * HUD, and press at the centres of its buttons. TearDown ends the loop and resets the process-wide
 * state that Start changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CoreGlobals.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "HSRuntimeSmokeDemo.h"
#include "LaunchEngineLoop.h"
#include "Misc/Paths.h"
#include "UObject/UObjectGlobals.h"

namespace
{
// The demonstration in a game of its own, started with the given options; its log lands in a folder of this
// test process, where an old log waits to be replaced.
class DemoInteractionTest : public ::testing::Test
{
protected:
	void Start(std::vector<std::string> Options)
	{
		ResetEngineExitRequestForTesting();
		Saved = std::filesystem::temp_directory_path() / ("hs_demo_interaction_" + std::to_string(::getpid()));
		std::filesystem::create_directories(Saved / "Logs");
		// The temporary stream closes at the end of this statement, so the old line is on disk
		// before the engine starts.
		std::ofstream(Saved / "Logs" / "HSRuntimeDemo.log") << "an old run's line\r\n";
		Options.insert(Options.begin(), {"HSRuntimeSmoke", "-HSSavedDir=" + Saved.string()});
		// ArgV only borrows the strings' buffers, so it is filled after the insert, which may move
		// them.
		std::vector<const char*> ArgV;
		for (const std::string& Option : Options)
			ArgV.push_back(Option.c_str());
		Loop.bPaceToRealTime = false;
		ASSERT_EQ(Loop.PreInit(int32(ArgV.size()), ArgV.data(), TEXT("HSRuntimeSmoke")), 0);
		ASSERT_EQ(Loop.Init(StaticClass<AGameModeBase>()), 0);
		Demo = Loop.GetWorld()->SpawnActor<AHSRuntimeSmokeDemo>();
		ASSERT_NE(Demo, nullptr);
	}
	void TearDown() override
	{
		Loop.Exit();
		FPaths::SetProjectSavedDirOverride(FString());
		ResetEngineExitRequestForTesting();
		// The error_code overload keeps a failed removal from throwing out of the teardown.
		std::error_code Ignored;
		std::filesystem::remove_all(Saved, Ignored);
	}
	std::string LogBytes() const
	{
		std::ifstream File(AHSRuntimeSmokeDemo::GetDemoLogPath().ToStdString(), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
	}
	std::vector<std::string> LogLines() const
	{
		std::vector<std::string> Lines;
		const std::string Bytes = LogBytes();
		size_t Start = 0;
		// For "a\r\nb\r\n" the breaks are found at 1 and 4, and Start moves from 0 to 3 to 6, the
		// size. An unfinished last line would leave Start short of it; a lone LF stays inside its
		// line.
		for (size_t End; (End = Bytes.find("\r\n", Start)) != std::string::npos; Start = End + 2)
			Lines.push_back(Bytes.substr(Start, End - Start));
		EXPECT_EQ(Start, Bytes.size()) << "every line ends in CR LF";
		return Lines;
	}
	int32 CountLines(const std::string& Tag) const
	{
		int32 N = 0;
		// Matches only at position 0, so a tag quoted later in a line does not count.
		for (const std::string& Line : LogLines())
			N += Line.rfind(Tag, 0) == 0 ? 1 : 0;
		return N;
	}
	// The layout the HUD would hand over this frame, in viewport pixels.
	void HandOverLayout(FIntPoint Viewport)
	{
		FHSDemoLayout Layout;
		Layout.ViewportSize = Viewport;
		Layout.CanvasSize = FVector2D(Viewport.X, Viewport.Y);
		Demo->BuildButtons(float(Viewport.X), float(Viewport.Y), Layout.Buttons);
		Demo->LogLayout(MoveTemp(Layout));
	}
	template <typename F>
	bool RunUntil(F&& Done)
	{
		// Generation takes real time while the loop is unpaced, hence the wall-clock limit and the
		// short sleep per tick. Done is asked once more at the end, so success on the last tick
		// still counts.
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (!Done() && std::chrono::steady_clock::now() < Deadline)
		{
			Loop.Tick();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return Done();
	}

	FEngineLoop Loop;
	std::filesystem::path Saved;
	AHSRuntimeSmokeDemo* Demo = nullptr;
};
}

TEST_F(DemoInteractionTest, TrialQualitiesComeFirstInTheFreshLogAndAddTheirButtons)
{
	Start({"-HSDemoTry=0.02/64/800/20+0.03/32/400/10/48"});
	const std::vector<std::string> Lines = LogLines();
	ASSERT_GE(Lines.size(), 3u);
	EXPECT_EQ(Lines[0], "HS_DEVICE_DEMO_TRY: Try 1 = 0.02/64/800/20") << "no byte-order mark, the old log gone";
	EXPECT_EQ(Lines[1], "HS_DEVICE_DEMO_TRY: Try 2 = 0.03/32/400/10/48");
	// Four built-in qualities plus two trials; index 5 is Try 2, whose optional fifth field is 48.
	ASSERT_EQ(Demo->Qualities.Num(), 6);
	EXPECT_EQ(Demo->Qualities[5].Settings.MaxVertices, 48);
	TArray<FHSDemoButton> Buttons;
	Demo->BuildButtons(1000.0f, 500.0f, Buttons);
	EXPECT_EQ(Buttons.Num(), 0) << "no buttons before the scene is interactive";
	Demo->Phase = EHSDemoPhase::Free;
	Demo->BuildButtons(1000.0f, 500.0f, Buttons);
	// One button per quality, then "Hulls" last: 6 + 1.
	ASSERT_EQ(Buttons.Num(), 7);
	EXPECT_EQ(Buttons[4].Label, FString(TEXT("Try 1")));
	EXPECT_EQ(Buttons[6].Label, FString(TEXT("Hulls")));
	EXPECT_EQ(GEngine->GameViewport->GetViewportSizeXY(), FIntPoint(1536, 864)) << "the window rule on a 1920-wide desktop";
}

TEST_F(DemoInteractionTest, BadTrialValuesFailInTheDriverAndForgeNoLine)
{
	// The plus signs separate four values. The first has only two fields and gets no line or
	// number, so "abc/1/1/1" becomes Try 1.
	Start({"-HSDemoTry=0.02/64+abc/1/1/1+0.02/99999999999/800/20+x\nHS_DEVICE_DEMO_PASS: forged/1/2/3/\xC3\x97"});
	const std::vector<std::string> Lines = LogLines();
	EXPECT_EQ(Lines[0], "HS_DEVICE_DEMO_TRY: Try 1 = abc/1/1/1");
	EXPECT_EQ(Lines[1], "HS_DEVICE_DEMO_TRY: Try 2 = 0.02/99999999999/800/20");
	// The command line may already have dropped the line break; either way it stays one line, UTF-8 kept.
	EXPECT_EQ(Lines[2].rfind("HS_DEVICE_DEMO_TRY: Try 3 = x", 0), 0u) << Lines[2];
	EXPECT_NE(Lines[2].find("HS_DEVICE_DEMO_PASS: forged/1/2/3/\xC3\x97"), std::string::npos) << Lines[2];
	EXPECT_EQ(Lines[2].find('\n'), std::string::npos);
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_PASS"), 0);

	// Pressing "Try 1" (threshold 0) regenerates and fails in the settings check, leaving a notice.
	Demo->Phase = EHSDemoPhase::Free;
	HandOverLayout(FIntPoint(1536, 864));
	// Trial buttons follow the four built-in ones, at 0 to 3.
	const int32 TryOne = 4;
	Demo->HandlePress(Demo->Layout.Buttons[TryOne].DrawBox.GetCenter(), TEXT("mouse"));
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_BUTTON: Try 1"), 1);
	ASSERT_TRUE(RunUntil([&] { return Demo->PendingQuality == -1; }));
	EXPECT_EQ(Demo->Phase, EHSDemoPhase::Free);
	EXPECT_TRUE(Demo->Notice.Contains(TEXT("Invalid decomposition settings."))) << *Demo->Notice;
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_QUALITY_NOT_FINISHED: preset=Try 1"), 1);
}

TEST_F(DemoInteractionTest, TheLayoutIsLoggedOnceUntilItChangesAndPressesDoWhatTheyHit)
{
	Start({});
	Demo->Phase = EHSDemoPhase::Free;
	HandOverLayout(FIntPoint(1536, 864));
	HandOverLayout(FIntPoint(1536, 864));
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_LAYOUT"), 1);
	HandOverLayout(FIntPoint(1280, 720));
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_LAYOUT"), 2) << "a resize logs the layout again";
	// Returns to the size the press positions below assume: 1152 is 0.75 of 1536 and 475.2 is 0.55
	// of 864.
	HandOverLayout(FIntPoint(1536, 864));

	// "Hulls" toggles the outlines.
	const bool bOutlines = Demo->bShowOutlines;
	// Without trials "Hulls" directly follows the four qualities, at index 4.
	Demo->HandlePress(Demo->Layout.Buttons[4].DrawBox.GetCenter(), TEXT("touch"));
	EXPECT_NE(Demo->bShowOutlines, bOutlines);
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_BUTTON: Hulls"), 1);

	// A press on the bowl in Free drops one ball where it points; elsewhere it only logs the press.
	const int32 Drops = Demo->DropCount;
	Demo->HandlePress(FVector2D(1152, 475.2), TEXT("touch"));
	// Without a sphere mesh no ball can be made, yet the tap is still logged.
	EXPECT_EQ(Demo->DropCount, Drops + (Demo->GetSphereMesh() ? 1 : 0));
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_TAP"), 1);
	Demo->Phase = EHSDemoPhase::Recatching;
	Demo->HandlePress(FVector2D(1152, 475.2), TEXT("touch"));
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_TAP"), 1);
	// Counts the "Hulls" press and both bowl presses; the one during Recatching adds no tap.
	EXPECT_EQ(CountLines("HS_DEVICE_DEMO_PRESS"), 3);
}
