// FSlateApplication: here only the way to the renderer's font measuring service (always initialised; the
// measures need a font info whose font has faces).
#pragma once

#include "CoreMinimal.h"
#include "Fonts/FontMeasure.h"

class FSlateRenderer
{
public:
	const TSharedRef<FSlateFontMeasure>& GetFontMeasureService() const { return FontMeasure; }

private:
	TSharedRef<FSlateFontMeasure> FontMeasure = MakeShared<FSlateFontMeasure>();
};

class FSlateApplication
{
public:
	static bool IsInitialized();
	static FSlateApplication& Get();
	FSlateRenderer* GetRenderer() { return &Renderer; }

	// Ours: the application is there by default; tests take it away to see a missing measuring service.
	static void SetInitializedForTesting(bool bInitialized);

private:
	FSlateRenderer Renderer;
};
