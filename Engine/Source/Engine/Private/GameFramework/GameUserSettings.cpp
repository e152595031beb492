/*
 * Turns the stored window mode and resolution into a viewport size and announces it. ApplySettings
 * hands over to ApplyResolutionSettings, which can let the command line override the stored
 * values, resizes the viewport and then calls the OnSettingsApplied callback. The desktop size
 * comes from the reported display size, then a command line value, then a default.
 */
#include "GameFramework/GameUserSettings.h"

#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"

namespace
{
constexpr FIntPoint DefaultDesktopResolution(1920, 1080);
// A zero on either axis means no size was reported, so GetDesktopResolution tries its other
// sources.
FIntPoint GDisplayDesktopResolution(0, 0);

// "<W>x<H>" with both in 1..32767; anything else is refused.
bool ParseSize(const FString& Text, FIntPoint& OutSize)
{
	const std::string S = Text.ToStdString();
	const size_t X = S.find_first_of("xX");
	// Eleven characters is the longest valid form, 32767x32767.
	if (X == std::string::npos || X == 0 || X + 1 >= S.size() || S.size() > 11)
		return false;
	int32 Parts[2] = {0, 0};
	const std::string Pieces[2] = {S.substr(0, X), S.substr(X + 1)};
	for (int32 I = 0; I < 2; ++I)
	{
		// At most five digits, so std::stoi can neither throw nor overflow: 99999 converts and
		// then fails the range test. A second separator, as in 10x20x30, is also caught here.
		if (Pieces[I].empty() || Pieces[I].size() > 5 || Pieces[I].find_first_not_of("0123456789") != std::string::npos)
			return false;
		Parts[I] = std::stoi(Pieces[I]);
		if (Parts[I] < 1 || Parts[I] > 32767)
			return false;
	}
	OutSize = FIntPoint(Parts[0], Parts[1]);
	return true;
}
}

UGameUserSettings* UGameUserSettings::GetGameUserSettings()
{
	return GEngine ? GEngine->GetGameUserSettings() : nullptr;
}

FIntPoint UGameUserSettings::GetDesktopResolution() const
{
	if (GDisplayDesktopResolution.X > 0 && GDisplayDesktopResolution.Y > 0)
		return GDisplayDesktopResolution;
	FString Value;
	FIntPoint Size;
	if (FParse::Value(FCommandLine::Get(), TEXT("TestDesktopSize="), Value) && ParseSize(Value, Size))
		return Size;
	return DefaultDesktopResolution;
}

void UGameUserSettings::SetDisplayDesktopResolution(FIntPoint Size)
{
	GDisplayDesktopResolution = Size;
}

// Returned by reference so that callers can assign or clear the one shared callback.
TFunction<void(EWindowMode::Type, FIntPoint)>& UGameUserSettings::OnSettingsApplied()
{
	static TFunction<void(EWindowMode::Type, FIntPoint)> Callback;
	return Callback;
}

void UGameUserSettings::ApplySettings(bool bCheckForCommandLineOverrides)
{
	ApplyResolutionSettings(bCheckForCommandLineOverrides);
}

void UGameUserSettings::ApplyResolutionSettings(bool bCheckForCommandLineOverrides)
{
	// Overrides act on these copies, so the stored settings stay as they were.
	EWindowMode::Type Mode = FullscreenMode;
	FIntPoint Resolution = ScreenResolution;
	if (bCheckForCommandLineOverrides)
	{
		const TCHAR* CommandLine = FCommandLine::Get();
		// With both switches present, windowed wins.
		if (FParse::Param(CommandLine, TEXT("windowed")))
			Mode = EWindowMode::Windowed;
		else if (FParse::Param(CommandLine, TEXT("fullscreen")))
			Mode = EWindowMode::Fullscreen;
		int32 Value = 0;
		// Each axis is overridden on its own: a stored 1280x720 with ResX=1600 alone becomes
		// 1600x720. Zero and negative values are ignored.
		if (FParse::Value(CommandLine, TEXT("ResX="), Value) && Value > 0)
			Resolution.X = Value;
		if (FParse::Value(CommandLine, TEXT("ResY="), Value) && Value > 0)
			Resolution.Y = Value;
	}
	// Only windowed mode with two positive sides uses the requested resolution; otherwise the
	// desktop size applies.
	const FIntPoint ViewportSize = (Mode == EWindowMode::Windowed && Resolution.X > 0 && Resolution.Y > 0) ? Resolution : GetDesktopResolution();
	if (GEngine && GEngine->GameViewport)
		GEngine->GameViewport->SetViewportSize(ViewportSize);
	// Runs after the resize and receives the size actually chosen, not the one requested.
	if (OnSettingsApplied())
		OnSettingsApplied()(Mode, ViewportSize);
}
