// The stand-in's run switches (ours, not the engine's), read at start-up:
//   -HSRunSeconds=<s>     end the run after s seconds of game time, as an ordinary exit request (status 0
//                         unless something asked for a failure);
//   -HSInputScript=<file> feed timed key, mouse and touch events into the first player controller;
//   -HSSavedDir=<folder>  this run's Saved/ folder (logs, screenshots), so parallel runs never share one.
// A bad switch or script stops the game before its first frame with a message naming the file and line.
#pragma once

#include "CoreMinimal.h"

class UWorld;

// One scripted event. Script lines, '#' starting a comment:
//   <seconds> key <name> down|up|press    (press: down and up within one frame)
//   <seconds> mouse move|down|up <x> <y>  (down and up are the left button, at that point)
//   <seconds> touch down|move <x> <y>     (the first finger)
//   <seconds> touch up
//   <seconds> window resize <width> <height>  (the game viewport takes the new size, as a resized window)
// Times are game seconds since play began, in order (equal times keep their order).
struct FScriptedInputEvent
{
	enum class EKind : uint8
	{
		KeyDown,
		KeyUp,
		KeyPress,
		MouseMove,
		MouseDown,
		MouseUp,
		TouchDown,
		TouchMove,
		TouchUp,
		WindowResize,
	};
	double Seconds = 0;
	EKind Kind = EKind::KeyPress;
	FName Key;
	FVector2D Position = FVector2D(0, 0);
};

class FScriptedInput
{
public:
	// SourceName names the script in errors ("<SourceName>:<line>: <what>").
	bool Parse(const FString& Text, const FString& SourceName, FString& OutError);
	bool LoadFromFile(const FString& Path, FString& OutError);
	// Feeds every event due at or before the world's game time into its first player controller (events
	// wait while there is none).
	void Feed(UWorld* World);
	const TArray<FScriptedInputEvent>& GetEvents() const { return Events; }
	bool IsFinished() const { return NextEvent >= Events.Num(); }

private:
	TArray<FScriptedInputEvent> Events;
	int32 NextEvent = 0;
};

class FLaunchSwitches
{
public:
	// Reads the switches from CommandLine; false with OutError when one is bad.
	bool Read(const TCHAR* CommandLine, FString& OutError);
	// The frame's input step.
	void FeedInput(UWorld* World);
	// True once the run limit is reached (never without one).
	bool IsRunLimitReached(const UWorld* World) const;

	double RunSeconds = 0; // 0: no limit
	TUniquePtr<FScriptedInput> Script;
	FString SavedDir;
};

// Strict decimal parsing for switches and scripts: the whole text, finite.
bool ParseLaunchNumber(const FString& Text, double& OutValue);
