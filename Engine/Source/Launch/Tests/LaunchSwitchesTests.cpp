/*
 * Checks the run switches and the input script, first by parsing scripts directly and then through
 * whole runs of the engine loop. WriteScript puts a script into a temporary folder, and RunGame
 * passes the options to FEngineLoop::Run as a command line. During a run AEscapeGameMode polls the
 * player controller and notes what the scripted input caused. It keeps this in statics, which the
 * test reads after Run has returned, together with the exit status and the frame count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "CoreGlobals.h"
#include "CoreUObject.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformMisc.h"
#include "InputCoreTypes.h"
#include "LaunchEngineLoop.h"
#include "LaunchSwitches.h"
#include "Misc/Paths.h"

namespace
{
// Ends the run when Escape is pressed, and remembers the game time it saw it and the touch it last saw.
class AEscapeGameMode : public AGameModeBase
{
public:
	// Static because Run makes and destroys the game mode itself; a member would be gone by the
	// time the test can look.
	static double EscapeSeconds;
	static int32 TouchFrames;
	static FIntPoint ViewportAtEscape;
	AEscapeGameMode() { PrimaryActorTick.bCanEverTick = true; }
	void Tick(float DeltaSeconds) override
	{
		APlayerController* Controller = GetWorld()->GetFirstPlayerController();
		float X = 0, Y = 0;
		bool bDown = false;
		Controller->GetInputTouchState(ETouchIndex::Touch1, X, Y, bDown);
		// Exact comparison works here: 300 and 200 are whole numbers that a float holds exactly.
		// The count is the number of frames in which the touch was down at that point.
		if (bDown && X == 300.0f && Y == 200.0f)
			++TouchFrames;
		// True just in the frame of the press, so the time and the viewport size are those of that
		// frame.
		if (Controller->WasInputKeyJustPressed(EKeys::Escape))
		{
			EscapeSeconds = GetWorld()->GetTimeSeconds();
			ViewportAtEscape = GEngine->GameViewport->GetViewportSizeXY();
			RequestEngineExit(TEXT("Escape"));
		}
	}
};
// Game time does not go below 0, so -1 stands for "no Escape seen".
double AEscapeGameMode::EscapeSeconds = -1;
int32 AEscapeGameMode::TouchFrames = 0;
FIntPoint AEscapeGameMode::ViewportAtEscape(0, 0);

class LaunchSwitchesTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ResetEngineExitRequestForTesting();
		Folder = std::filesystem::temp_directory_path() / ("hs_launch_switches_" + std::to_string(::getpid()));
		std::filesystem::create_directories(Folder);
		AEscapeGameMode::EscapeSeconds = -1;
		AEscapeGameMode::TouchFrames = 0;
	}
	void TearDown() override
	{
		FPaths::SetProjectSavedDirOverride(FString());
		ResetEngineExitRequestForTesting();
		std::filesystem::remove_all(Folder);
	}
	std::string WriteScript(const std::string& Name, const std::string& Text)
	{
		const std::filesystem::path Path = Folder / Name;
		// The temporary stream closes at the end of this statement, so the text is on disk before
		// the path is returned.
		std::ofstream(Path) << Text;
		return Path.string();
	}
	int32 RunGame(std::initializer_list<std::string> Options, FEngineLoopStats& Stats)
	{
		// Owns the text the argument pointers refer to. The words are all in place before the
		// first c_str() is taken, since a growing vector would move its strings and leave earlier
		// pointers dangling.
		std::vector<std::string> Words = {"game"};
		Words.insert(Words.end(), Options.begin(), Options.end());
		std::vector<const char*> Args;
		for (const std::string& Word : Words)
			Args.push_back(Word.c_str());
		return FEngineLoop::Run(int32(Args.size()), Args.data(), StaticClass<AEscapeGameMode>(), nullptr, FEngineLoopHooks(), &Stats);
	}
	std::filesystem::path Folder;
};
}

// Every malformed script is refused with its file and line; a good one keeps its events in order.
TEST_F(LaunchSwitchesTest, ScriptsAreCheckedLineByLine)
{
	struct FCase
	{
		const char* Text;
		const char* Error; // empty: accepted
	};
	// The first script is the accepted one: its comment and blank line yield no event, and its two
	// events at time 1 show that equal times are allowed. The others hold one mistake each, and
	// the expected line number counts from 1.
	const FCase Cases[] = {
		{"# a comment\n0.5 key Escape press\n\n1 mouse down 10 20\n1 mouse up 10 20\n2 touch down 1 2\n2.5 touch up\n3 window resize 1280 720\n", ""},
		{"0.5 key Escape press\n0.25 key Escape press\n", "test.txt:2: the time goes back"},
		{"0.5 joystick left\n", "test.txt:1: unknown event (key, mouse, touch or window)"},
		{"1 window resize 0 720\n", "test.txt:1: a window size is two whole numbers from 1 to 16384"},
		{"1 window resize 1280.5 720\n", "test.txt:1: a window size is two whole numbers from 1 to 16384"},
		{"1 window resize 99999 720\n", "test.txt:1: a window size is two whole numbers from 1 to 16384"},
		{"1 window move 10 10\n", "test.txt:1: a window event is: <seconds> window resize <width> <height>"},
		{"soon key Escape press\n", "test.txt:1: the time is not a number of seconds"},
		{"-1 key Escape press\n", "test.txt:1: the time is not a number of seconds"},
		{"nan key Escape press\n", "test.txt:1: the time is not a number of seconds"},
		{"1 mouse down 10 twenty\n", "test.txt:1: the point is not two numbers"},
		{"1 key Escape hold\n", "test.txt:1: a key goes down, up or is pressed"},
		{"1\n", "test.txt:1: an event is a time, a device and what happens"},
		{"1 touch up 3 4\n", "test.txt:1: a touch event is: <seconds> touch down|move <x> <y>, or <seconds> touch up"},
	};
	for (const FCase& Case : Cases)
	{
		FScriptedInput Script;
		FString Error;
		const bool bParsed = Script.Parse(FString(Case.Text), TEXT("test.txt"), Error);
		// An empty expected error means the script must parse. The next check then also demands
		// that the error text stayed empty.
		EXPECT_EQ(bParsed, *Case.Error == '\0') << Case.Text;
		EXPECT_EQ(Error, FString(Case.Error)) << Case.Text;
		if (bParsed)
		{
			// One key, two mouse, two touch and one window event.
			EXPECT_EQ(Script.GetEvents().Num(), 6);
		}
	}
	FScriptedInput Missing;
	FString Error;
	EXPECT_FALSE(Missing.LoadFromFile((Folder / "none.txt").string().c_str(), Error));
	EXPECT_TRUE(Error.EndsWith(TEXT("none.txt:0: the input script cannot be read"))) << *Error;
}

// A scripted Escape reaches the player controller as one press at its time and ends the run; a touch holds
// until lifted. The run's Saved/ folder is the one given.
TEST_F(LaunchSwitchesTest, ScriptedEscapeEndsTheRunInItsOwnSavedFolder)
{
	const std::string Script =
		WriteScript("escape.txt", "0.1 touch down 300 200\n0.15 window resize 640 360\n0.2 touch up\n0.25 key Escape press\n");
	const std::string Saved = (Folder / "Saved").string();
	FEngineLoopStats Stats;
	// The frame limit is a backstop: 120 frames are two seconds of game time, and a run stopped by
	// it returns 1. Status 0 therefore shows that the scripted Escape ended the run.
	EXPECT_EQ(RunGame({"-HSInputScript=" + Script, "-HSSavedDir=" + Saved, "-TestMaxFrames=120"}, Stats), 0);
	// An event is fed in the first frame whose game time has reached it, so it can arrive up to
	// one step of 1/60 s late.
	EXPECT_NEAR(AEscapeGameMode::EscapeSeconds, 0.25, 1.0 / 60.0 + 1e-6);
	// The touch and its lift are 0.1 s apart, which is six steps of 1/60 s. The frame that feeds
	// the lift no longer counts.
	EXPECT_EQ(AEscapeGameMode::TouchFrames, 6) << "held from 0.1 s until lifted at 0.2 s";
	// The resize at 0.15 s comes before the Escape at 0.25 s, so the new size is already in force
	// when the game mode reads it.
	EXPECT_EQ(AEscapeGameMode::ViewportAtEscape, FIntPoint(640, 360)) << "a scripted resize is a new viewport";
	// The test made the outer folder and nothing below it, so these folders come from the run.
	EXPECT_TRUE(std::filesystem::is_directory(Folder / "Saved" / "Logs"));
	EXPECT_TRUE(std::filesystem::is_directory(Folder / "Saved" / "Screenshots"));
}

// The run limit ends a run that never asks for exit, with status 0 (not a failure), after exactly that much
// game time.
TEST_F(LaunchSwitchesTest, RunLimitEndsTheRunAsAnOrdinaryExit)
{
	FEngineLoopStats Stats;
	// There is no script and no frame limit here, so the switch alone has to end the run.
	EXPECT_EQ(RunGame({"-HSRunSeconds=0.25"}, Stats), 0);
	// 0.25 s at 60 frames per second is 15 frames.
	EXPECT_EQ(Stats.Frames, 15);
}

// A bad switch stops the game before its first frame, with a failure status.
TEST_F(LaunchSwitchesTest, BadSwitchesStopBeforeTheFirstFrame)
{
	// The second time, 0, is earlier than the first, 1, which a script may not do.
	const std::string BadScript = WriteScript("bad.txt", "1 key Escape press\n0 key Escape press\n");
	// Text that is no number, a negative limit, a limit of zero, a missing script and a script
	// with an error. Zero is refused as a switch value, since a stored RunSeconds of 0 means no
	// limit.
	const std::initializer_list<std::string> Cases[] = {
		{"-HSRunSeconds=soon"},
		{"-HSRunSeconds=-2"},
		{"-HSRunSeconds=0"},
		{"-HSInputScript=" + (Folder / "missing.txt").string()},
		{"-HSInputScript=" + BadScript},
	};
	for (const auto& Options : Cases)
	{
		// The exit status keeps the highest value requested, so the 1 from one case would
		// otherwise make the next case pass by itself.
		ResetEngineExitRequestForTesting();
		FEngineLoopStats Stats;
		EXPECT_EQ(RunGame(Options, Stats), 1) << *Options.begin();
		EXPECT_EQ(Stats.Frames, 0) << *Options.begin();
	}
}
