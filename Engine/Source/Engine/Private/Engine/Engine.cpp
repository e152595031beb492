/*
 * Owns the global engine object and the viewport, settings and medium font that hang from it. Init
 * fills in whichever of these is missing, so it can be called again. CreateForTesting replaces the
 * global engine with a fresh rooted one, and DestroyGlobal unroots it and leaves it to the
 * collector.
 */
#include "Engine/Engine.h"

#include <cstdio>

#include "Engine/Font.h"
#include "Engine/GameViewportClient.h"
#include "GameFramework/GameUserSettings.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

UEngine* GEngine = nullptr;

const TCHAR* UEngine::RegularFontPath = TEXT("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
const TCHAR* UEngine::BoldFontPath = TEXT("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

void UEngine::Init()
{
	if (!GameViewport)
		GameViewport = NewObject<UGameViewportClient>(this, FName(TEXT("GameViewport")));
	if (!GameUserSettings)
		GameUserSettings = NewObject<UGameUserSettings>(this, FName(TEXT("GameUserSettings")));
	if (MediumFont)
		return;
	UFont* Font = NewObject<UFont>(this, FName(TEXT("MediumFont")));
	FString Error;
	if (!Font->AddTypefaceFromFile(FName(TEXT("Regular")), RegularFontPath, Error) ||
		!Font->AddTypefaceFromFile(FName(TEXT("Bold")), BoldFontPath, Error))
	{
		// Without both faces the HUD draws nothing; say why once.
		std::fprintf(stderr, "The medium font is not available (install fonts-dejavu-core): %s\n", *Error);
		// MediumFont is assigned only when both faces have loaded, so no half-filled font is ever
		// published and a later Init tries again.
		Font->MarkAsGarbage();
		return;
	}
	MediumFont = Font;
}

UEngine* UEngine::CreateForTesting(FIntPoint ViewportSize, bool bLoadFonts)
{
	DestroyGlobal();
	UEngine* Engine = NewObject<UEngine>(nullptr, FName(TEXT("Engine")));
	// Nothing else refers to the engine yet, so the root entry is what keeps it alive;
	// DestroyGlobal removes it.
	Engine->AddToRoot();
	Engine->GameViewport = NewObject<UGameViewportClient>(Engine, FName(TEXT("GameViewport")));
	Engine->GameViewport->SetViewportSize(ViewportSize);
	Engine->GameUserSettings = NewObject<UGameUserSettings>(Engine, FName(TEXT("GameUserSettings")));
	// The viewport and settings already exist here, so Init has just the font left to load.
	if (bLoadFonts)
		Engine->Init();
	GEngine = Engine;
	return Engine;
}

void UEngine::DestroyGlobal()
{
	if (GEngine)
	{
		GEngine->RemoveFromRoot();
		GEngine->MarkAsGarbage();
		GEngine = nullptr;
	}
}

void UEngine::AddReferencedObjects(FReferenceCollector& Collector)
{
	Collector.AddReferencedObject(GameViewport);
	Collector.AddReferencedObject(GameUserSettings);
	Collector.AddReferencedObject(MediumFont);
}
