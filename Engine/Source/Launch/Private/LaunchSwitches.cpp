/*
 * Reads switches for a run time limit, a folder for saved files and a script of timed input. The
 * script is parsed in full while the switches are read, so a mistake stops the start with its line
 * number instead of showing up during play. Feed then replays the events against the world's
 * clock, through the first player controller or the viewport. Events have to be in time order,
 * because playback is a single index that moves forward.
 */
#include "LaunchSwitches.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "InputCoreTypes.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"

namespace
{
// A script larger than this is not a hand-written test script.
constexpr std::uintmax_t MaxScriptBytes = 1 << 20;
constexpr double MaxWindowSide = 16384.0;

// Splits at any whitespace, so tabs, repeated spaces and the carriage return of a Windows line
// ending disappear, and a blank line gives no words.
std::vector<std::string> SplitWords(const std::string& Line)
{
	std::vector<std::string> Words;
	std::istringstream Stream(Line);
	std::string Word;
	while (Stream >> Word)
		Words.push_back(Word);
	return Words;
}

// The caller makes sure that Words[First] and Words[First + 1] exist. Out is written only when
// both numbers parse.
bool ParsePoint(const std::vector<std::string>& Words, size_t First, FVector2D& Out)
{
	double X = 0, Y = 0;
	if (!ParseLaunchNumber(FString(Words[First].c_str()), X) || !ParseLaunchNumber(FString(Words[First + 1].c_str()), Y))
		return false;
	Out = FVector2D(X, Y);
	return true;
}
}

// Succeeds only if the whole text is one finite number, and leaves OutValue alone otherwise: "1.5"
// passes, while "1.5s", "inf" and an empty text do not.
bool ParseLaunchNumber(const FString& Text, double& OutValue)
{
	const std::string Narrow = Text.ToStdString();
	// strtod skips leading whitespace by itself, so " 1.5" has to be refused here.
	if (Narrow.empty() || std::isspace(static_cast<unsigned char>(Narrow[0])))
		return false;
	char* End = nullptr;
	const double Value = std::strtod(Narrow.c_str(), &End);
	// End falls short of the end when anything follows the number. An overflow such as 1e999 comes
	// back as infinity and is refused as well.
	if (End != Narrow.c_str() + Narrow.size() || !std::isfinite(Value))
		return false;
	OutValue = Value;
	return true;
}

// All or nothing: events collect in Parsed and replace the old ones only when the whole text is
// good, so a failure leaves the earlier events and the playback position untouched.
bool FScriptedInput::Parse(const FString& Text, const FString& SourceName, FString& OutError)
{
	TArray<FScriptedInputEvent> Parsed;
	std::istringstream Stream(Text.ToStdString());
	std::string Line;
	int32 LineNumber = 0;
	double LastSeconds = 0;
	// Captures LineNumber by reference, so the message names the line being read when it is
	// called. It returns false so that a caller can return its result directly.
	auto Fail = [&](const TCHAR* What)
	{
		OutError = FString::Printf(TEXT("%s:%d: %s"), *SourceName, LineNumber, What);
		return false;
	};
	while (std::getline(Stream, Line))
	{
		++LineNumber;
		// A # starts a comment anywhere in a line; a line that holds nothing else is skipped but
		// still counted.
		if (const size_t Hash = Line.find('#'); Hash != std::string::npos)
			Line.resize(Hash);
		const std::vector<std::string> Words = SplitWords(Line);
		if (Words.empty())
			continue;
		if (Words.size() < 2)
			return Fail(TEXT("an event is a time, a device and what happens"));
		FScriptedInputEvent Event;
		if (!ParseLaunchNumber(FString(Words[0].c_str()), Event.Seconds) || Event.Seconds < 0)
			return Fail(TEXT("the time is not a number of seconds"));
		// Equal times are allowed, and such events keep their order in the script.
		if (Event.Seconds < LastSeconds)
			return Fail(TEXT("the time goes back"));
		const std::string& Device = Words[1];
		if (Device == "key")
		{
			if (Words.size() != 4)
				return Fail(TEXT("a key event is: <seconds> key <name> down|up|press"));
			Event.Key = FName(FString(Words[2].c_str()));
			if (Words[3] == "down")
				Event.Kind = FScriptedInputEvent::EKind::KeyDown;
			else if (Words[3] == "up")
				Event.Kind = FScriptedInputEvent::EKind::KeyUp;
			else if (Words[3] == "press")
				Event.Kind = FScriptedInputEvent::EKind::KeyPress;
			else
				return Fail(TEXT("a key goes down, up or is pressed"));
		}
		else if (Device == "mouse")
		{
			if (Words.size() != 5)
				return Fail(TEXT("a mouse event is: <seconds> mouse move|down|up <x> <y>"));
			if (Words[2] == "move")
				Event.Kind = FScriptedInputEvent::EKind::MouseMove;
			else if (Words[2] == "down")
				Event.Kind = FScriptedInputEvent::EKind::MouseDown;
			else if (Words[2] == "up")
				Event.Kind = FScriptedInputEvent::EKind::MouseUp;
			else
				return Fail(TEXT("the mouse moves, goes down or up"));
			if (!ParsePoint(Words, 3, Event.Position))
				return Fail(TEXT("the point is not two numbers"));
		}
		else if (Device == "touch")
		{
			if (Words.size() == 3 && Words[2] == "up")
				Event.Kind = FScriptedInputEvent::EKind::TouchUp;
			else if (Words.size() == 5 && (Words[2] == "down" || Words[2] == "move"))
			{
				Event.Kind = Words[2] == "down" ? FScriptedInputEvent::EKind::TouchDown : FScriptedInputEvent::EKind::TouchMove;
				if (!ParsePoint(Words, 3, Event.Position))
					return Fail(TEXT("the point is not two numbers"));
			}
			else
				return Fail(TEXT("a touch event is: <seconds> touch down|move <x> <y>, or <seconds> touch up"));
		}
		else if (Device == "window")
		{
			if (Words.size() != 5 || Words[2] != "resize")
				return Fail(TEXT("a window event is: <seconds> window resize <width> <height>"));
			Event.Kind = FScriptedInputEvent::EKind::WindowResize;
			// The point is parsed as doubles, so whole numbers need their own test: 1280 passes
			// and 1280.5 does not. The upper bound also keeps the conversion to int32 in Feed
			// within range.
			if (!ParsePoint(Words, 3, Event.Position) || Event.Position.X != std::floor(Event.Position.X) ||
				Event.Position.Y != std::floor(Event.Position.Y) || Event.Position.X < 1 || Event.Position.Y < 1 ||
				Event.Position.X > MaxWindowSide || Event.Position.Y > MaxWindowSide)
				return Fail(TEXT("a window size is two whole numbers from 1 to 16384"));
		}
		else
			return Fail(TEXT("unknown event (key, mouse, touch or window)"));
		LastSeconds = Event.Seconds;
		Parsed.Add(Event);
	}
	Events = MoveTemp(Parsed);
	NextEvent = 0;
	return true;
}

bool FScriptedInput::LoadFromFile(const FString& Path, FString& OutError)
{
	std::error_code Error;
	const std::filesystem::path File(Path.ToStdString());
	const std::uintmax_t Size = std::filesystem::file_size(File, Error);
	std::ifstream Stream(File, std::ios::binary);
	// Error is tested before is_regular_file overwrites it, so a failure of file_size is not lost.
	if (Error || !Stream || !std::filesystem::is_regular_file(File, Error))
	{
		OutError = FString::Printf(TEXT("%s:0: the input script cannot be read"), *Path);
		return false;
	}
	// Checked before the contents are read into memory. A file of exactly 1048576 bytes is still
	// accepted.
	if (Size > MaxScriptBytes)
	{
		OutError = FString::Printf(TEXT("%s:0: the input script is larger than 1 MB"), *Path);
		return false;
	}
	std::string Text((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
	return Parse(FString(Text.c_str()), Path, OutError);
}

void FScriptedInput::Feed(UWorld* World)
{
	APlayerController* Controller = World ? World->GetFirstPlayerController() : nullptr;
	// NextEvent does not move without a controller, so events that fall due meanwhile are sent
	// together on the first call that finds one.
	if (!Controller)
		return;
	// World time and not wall time, so playback follows the simulation. The small allowance
	// absorbs rounding: an event at 0.5 is sent even if the clock stands at 0.4999999999.
	const double Now = World->GetTimeSeconds();
	// A press lifts the key in the frame after it went down, so the game sees one press.
	while (NextEvent < Events.Num() && Events[NextEvent].Seconds <= Now + 1e-9)
	{
		const FScriptedInputEvent& Event = Events[NextEvent++];
		switch (Event.Kind)
		{
		case FScriptedInputEvent::EKind::KeyDown:
			Controller->InputKey(FKey(Event.Key), true);
			break;
		case FScriptedInputEvent::EKind::KeyUp:
			Controller->InputKey(FKey(Event.Key), false);
			break;
		case FScriptedInputEvent::EKind::KeyPress:
			Controller->InputKey(FKey(Event.Key), true);
			Controller->InputKey(FKey(Event.Key), false);
			break;
		case FScriptedInputEvent::EKind::MouseMove:
			Controller->InputMouseMove(Event.Position);
			break;
		case FScriptedInputEvent::EKind::MouseDown:
		case FScriptedInputEvent::EKind::MouseUp:
			// As with a real mouse button, the pointer is moved first so the click lands on the
			// given point.
			Controller->InputMouseMove(Event.Position);
			Controller->InputKey(EKeys::LeftMouseButton, Event.Kind == FScriptedInputEvent::EKind::MouseDown);
			break;
		case FScriptedInputEvent::EKind::TouchDown:
		case FScriptedInputEvent::EKind::TouchMove:
			// A script has a single finger, Touch1, and going down and moving are the same call
			// with a new position.
			Controller->InputTouch(ETouchIndex::Touch1, true, Event.Position);
			break;
		case FScriptedInputEvent::EKind::TouchUp:
			Controller->InputTouch(ETouchIndex::Touch1, false, FVector2D(0, 0));
			break;
		case FScriptedInputEvent::EKind::WindowResize:
			// As a resized window: the viewport takes the new size.
			if (GEngine && GEngine->GameViewport)
				GEngine->GameViewport->SetViewportSize(FIntPoint(int32(Event.Position.X), int32(Event.Position.Y)));
			break;
		}
	}
}

// A missing switch leaves its setting as it was. The first bad value ends the reading with
// OutError set, while switches read before it have already taken effect.
bool FLaunchSwitches::Read(const TCHAR* CommandLine, FString& OutError)
{
	FString Value;
	if (FParse::Value(CommandLine, TEXT("HSRunSeconds="), Value))
	{
		double Seconds = 0;
		if (!ParseLaunchNumber(Value, Seconds) || Seconds <= 0)
		{
			OutError = FString::Printf(TEXT("command line:1: -HSRunSeconds= needs a positive number of seconds, not \"%s\""), *Value);
			return false;
		}
		RunSeconds = Seconds;
	}
	// The last argument keeps the value from ending at a separator such as a comma, so a folder
	// name may contain one.
	if (FParse::Value(CommandLine, TEXT("HSSavedDir="), Value, false))
	{
		if (Value.IsEmpty())
		{
			OutError = TEXT("command line:1: -HSSavedDir= needs a folder");
			return false;
		}
		std::error_code Error;
		std::filesystem::create_directories(std::filesystem::path(Value.ToStdString()), Error);
		// The result is judged by whether a folder is there now, so one that already existed is
		// fine and an ordinary file of that name is refused.
		if (!std::filesystem::is_directory(std::filesystem::path(Value.ToStdString()), Error))
		{
			OutError = FString::Printf(TEXT("%s:0: the saved folder cannot be made"), *Value);
			return false;
		}
		// Made absolute, so a later change of the working directory cannot move the folder.
		SavedDir = FString(std::filesystem::absolute(std::filesystem::path(Value.ToStdString()), Error).string().c_str());
		FPaths::SetProjectSavedDirOverride(SavedDir);
	}
	if (FParse::Value(CommandLine, TEXT("HSInputScript="), Value, false))
	{
		Script = MakeUnique<FScriptedInput>();
		if (Value.IsEmpty())
		{
			OutError = TEXT("command line:1: -HSInputScript= needs a file");
			return false;
		}
		if (!Script->LoadFromFile(Value, OutError))
			return false;
	}
	return true;
}

void FLaunchSwitches::FeedInput(UWorld* World)
{
	if (Script)
		Script->Feed(World);
}

// There is no limit while RunSeconds is 0. The limit is in game time: if the clock starts at 0 and
// the step is 0.25 s, -HSRunSeconds=1 is reached after the fourth frame.
bool FLaunchSwitches::IsRunLimitReached(const UWorld* World) const
{
	return RunSeconds > 0 && World && World->GetTimeSeconds() + 1e-9 >= RunSeconds;
}
