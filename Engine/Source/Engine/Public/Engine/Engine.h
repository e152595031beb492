// UEngine and GEngine: the engine object the game reaches for its viewport, fonts and user settings. The
// process makes it at start (FEngineLoop::PreInit); tests make their own with UEngine::CreateForTesting.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class UFont;
class UGameUserSettings;
class UGameViewportClient;

class UEngine : public UObject
{
public:
	// Makes the engine's objects and loads the medium font's typefaces once ("Regular" and "Bold": DejaVu
	// Sans). A typeface that cannot be read leaves the medium font absent and writes one line to stderr.
	void Init();

	UFont* GetMediumFont() const { return MediumFont; }
	UGameUserSettings* GetGameUserSettings() const { return GameUserSettings; }
	UGameViewportClient* GameViewport = nullptr;

	// Ours: the typeface files of the medium font.
	static const TCHAR* RegularFontPath;
	static const TCHAR* BoldFontPath;
	// Ours: makes, roots and installs a new GEngine (the previous one un-rooted), with a viewport of ViewportSize.
	static UEngine* CreateForTesting(FIntPoint ViewportSize, bool bLoadFonts = true);
	// Ours: un-roots and clears GEngine.
	static void DestroyGlobal();

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UFont* MediumFont = nullptr;
	UGameUserSettings* GameUserSettings = nullptr;
};

extern UEngine* GEngine;
