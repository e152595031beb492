// FSlateFontMeasure: the font measuring service. Texts are UTF-8; positions and counts are in characters
// (code points), never bytes.
#pragma once

#include "CoreMinimal.h"
#include "Engine/Font.h"

class FSlateFontMeasure
{
public:
	// Width of the text and the font's line height, in pixels.
	FVector2D Measure(const FString& Text, const FSlateFontInfo& InFontInfo, float FontScale = 1.0f) const;
	// The character whose extent holds HorizontalOffset (pixels from the text's left); 0 before the text,
	// the number of characters beyond its end.
	int32 FindCharacterIndexAtOffset(const FString& Text, const FSlateFontInfo& InFontInfo, const int32 HorizontalOffset, float FontScale = 1.0f) const;

	// Ours: the code points of a UTF-8 text (an invalid byte reads as U+FFFD), and its first Count characters.
	static TArray<uint32> DecodeUtf8(const FString& Text);
	static FString LeftCharacters(const FString& Text, int32 Count);
};
