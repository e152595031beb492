// UFont: a composite font of named typefaces ("Regular", "Bold"). Each typeface is a TrueType face read
// once from a file (stb_truetype); sizes are in points at 96 DPI, as the engine's Slate fonts.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

// One loaded face (ours). Metrics in pixels for a font size in points.
class FFontFace
{
public:
	~FFontFace();
	// The face of a TrueType file; null with a reason when it cannot be read.
	static TSharedPtr<FFontFace> LoadFromFile(const FString& Path, FString& OutError);

	float GetAdvance(uint32 Codepoint, float Size) const;
	float GetKerning(uint32 First, uint32 Second, float Size) const;
	// Line height and ascent (baseline below the top of a line).
	float GetLineHeight(float Size) const;
	float GetAscent(float Size) const;
	// An 8-bit coverage bitmap of one glyph, its top-left offset from the pen position on the baseline.
	struct FGlyphBitmap
	{
		int32 Width = 0;
		int32 Height = 0;
		int32 OffsetX = 0;
		int32 OffsetY = 0;
		TArray<uint8> Coverage;
	};
	const FGlyphBitmap& GetGlyphBitmap(uint32 Codepoint, float Size) const;

private:
	FFontFace() = default;
	struct FImpl;
	TUniquePtr<FImpl> Impl;
};

class UFont : public UObject
{
public:
	// Reads and adds a typeface; false with a reason when the file cannot be read (nothing is added).
	bool AddTypefaceFromFile(FName TypefaceName, const FString& Path, FString& OutError);
	// The named typeface, else the first; null when the font has none.
	const FFontFace* FindTypeface(FName TypefaceName) const;
	int32 NumTypefaces() const { return Typefaces.Num(); }

private:
	struct FTypeface
	{
		FName Name;
		TSharedPtr<FFontFace> Face;
	};
	TArray<FTypeface> Typefaces;
};

// The font of a text: the font object, a typeface name and a size in points.
struct FSlateFontInfo
{
	FSlateFontInfo() = default;
	FSlateFontInfo(const UObject* InFontObject, float InSize, FName InTypefaceFontName = NAME_None)
		: FontObject(InFontObject), TypefaceFontName(InTypefaceFontName), Size(InSize)
	{
	}
	// The face this font info draws with; null without a font.
	const FFontFace* ResolveFace() const;

	const UObject* FontObject = nullptr;
	FName TypefaceFontName;
	float Size = 24.0f;
};
