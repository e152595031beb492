// UGameUserSettings: the player's window settings, kept in memory (the engine saves them in an ini file).
// At first the game is not windowed (windowed full screen at the desktop's size). Applying the settings
// resizes the game viewport: to the resolution when windowed, to the desktop size otherwise.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

namespace EWindowMode
{
enum Type
{
	Fullscreen,
	WindowedFullscreen,
	Windowed,
	NumWindowModes
};
}

class UGameUserSettings : public UObject
{
public:
	static UGameUserSettings* GetGameUserSettings();

	EWindowMode::Type GetFullscreenMode() const { return FullscreenMode; }
	void SetFullscreenMode(EWindowMode::Type InFullscreenMode) { FullscreenMode = InFullscreenMode; }
	FIntPoint GetScreenResolution() const { return ScreenResolution; }
	void SetScreenResolution(FIntPoint Resolution) { ScreenResolution = Resolution; }
	// Command-line resolution overrides (-ResX=, -ResY=, -windowed, -fullscreen) apply when asked for.
	void ApplySettings(bool bCheckForCommandLineOverrides);
	void ApplyResolutionSettings(bool bCheckForCommandLineOverrides);

	// The display's size: the window's display when one is open, else the stand-in option
	// -TestDesktopSize=<W>x<H>, else 1920x1080.
	FIntPoint GetDesktopResolution() const;
	// Ours: what the display reports (the window sets it; 0x0 for none).
	static void SetDisplayDesktopResolution(FIntPoint Size);
	// Ours: called with the viewport size the settings apply (the window resizes itself).
	static TFunction<void(EWindowMode::Type, FIntPoint)>& OnSettingsApplied();

private:
	EWindowMode::Type FullscreenMode = EWindowMode::WindowedFullscreen;
	FIntPoint ScreenResolution = FIntPoint(0, 0);
};
