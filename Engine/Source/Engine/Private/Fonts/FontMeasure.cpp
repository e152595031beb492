/*
 * Decodes UTF-8 text and measures it in pixels with a resolved font face. CharacterStarts splits
 * the text into byte offsets and, on request, codepoints; CharacterAdvances turns codepoints into
 * widths. Measure and FindCharacterIndexAtOffset sum the same advances, so measuring and hit
 * testing agree. The FSlateApplication singleton and its initialized flag are kept here as well.
 */
#include "Fonts/FontMeasure.h"

#include "Framework/Application/SlateApplication.h"

namespace
{
constexpr uint32 ReplacementCharacter = 0xFFFD;

// Byte length of the UTF-8 sequence at Text[I], or 0 when it is not a valid one.
int32 SequenceLength(const TArray<uint8>& Bytes, int32 I, uint32& OutCodepoint)
{
	const uint8 Lead = Bytes[I];
	int32 Length = 0;
	uint32 Code = 0;
	if (Lead < 0x80)
	{
		OutCodepoint = Lead;
		return 1;
	}
	// The leading one bits give the length and the low bits start the codepoint. A stray
	// continuation byte (10xxxxxx) matches no branch and is refused.
	if ((Lead & 0xE0) == 0xC0)
	{
		Length = 2;
		Code = Lead & 0x1F;
	}
	else if ((Lead & 0xF0) == 0xE0)
	{
		Length = 3;
		Code = Lead & 0x0F;
	}
	else if ((Lead & 0xF8) == 0xF0)
	{
		Length = 4;
		Code = Lead & 0x07;
	}
	else
		return 0;
	// A sequence cut off by the end of the text is refused before its missing bytes are read.
	if (I + Length > Bytes.Num())
		return 0;
	for (int32 K = 1; K < Length; ++K)
	{
		if ((Bytes[I + K] & 0xC0) != 0x80)
			return 0;
		// Each continuation byte appends six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
		Code = (Code << 6) | (Bytes[I + K] & 0x3F);
	}
	// Smallest codepoint that needs each length, indexed by length. Overlong forms fail on it: C0
	// 80 decodes to 0, below the 0x80 that two bytes require.
	static constexpr uint32 Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
	if (Code < Smallest[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
		return 0;
	OutCodepoint = Code;
	return Length;
}

// Byte offsets where each character starts (one more entry: the end).
TArray<int32> CharacterStarts(const FString& Text, TArray<uint32>* OutCodepoints)
{
	TArray<uint8> Bytes;
	for (int32 I = 0; I < Text.Len(); ++I)
		Bytes.Add(uint8(Text[I]));
	TArray<int32> Starts;
	int32 I = 0;
	while (I < Bytes.Num())
	{
		uint32 Code = 0;
		const int32 Length = SequenceLength(Bytes, I, Code);
		Starts.Add(I);
		if (OutCodepoints)
			OutCodepoints->Add(Length > 0 ? Code : ReplacementCharacter);
		// A bad byte counts as one character and decoding resumes right after it: 41 FF 42 gives
		// starts 0, 1, 2 and the end, 3.
		I += Length > 0 ? Length : 1;
	}
	Starts.Add(Bytes.Num());
	return Starts;
}

// The advance of each character, kerning with its predecessor included.
TArray<float> CharacterAdvances(const TArray<uint32>& Codepoints, const FFontFace& Face, float Size)
{
	TArray<float> Advances;
	for (int32 I = 0; I < Codepoints.Num(); ++I)
	{
		float Advance = Face.GetAdvance(Codepoints[I], Size);
		if (I > 0)
			Advance += Face.GetKerning(Codepoints[I - 1], Codepoints[I], Size);
		Advances.Add(Advance);
	}
	return Advances;
}

bool GSlateInitialized = true;
}

TArray<uint32> FSlateFontMeasure::DecodeUtf8(const FString& Text)
{
	TArray<uint32> Codepoints;
	CharacterStarts(Text, &Codepoints);
	return Codepoints;
}

// Cuts between characters, so a valid multi-byte sequence is not split. For C3 A9 41 the starts
// are 0, 2, 3, and a Count of 1 keeps two bytes. The end entry makes the full count a valid index.
FString FSlateFontMeasure::LeftCharacters(const FString& Text, int32 Count)
{
	const TArray<int32> Starts = CharacterStarts(Text, nullptr);
	const int32 Characters = Starts.Num() - 1;
	const int32 Kept = FMath::Clamp(Count, 0, Characters);
	return Text.Left(Starts[Kept]);
}

// Empty text has no width but keeps the full line height; only a missing face makes both zero.
FVector2D FSlateFontMeasure::Measure(const FString& Text, const FSlateFontInfo& InFontInfo, float FontScale) const
{
	const FFontFace* Face = InFontInfo.ResolveFace();
	if (!Face)
		return FVector2D(0.0, 0.0);
	const float Size = InFontInfo.Size * FontScale;
	double Width = 0.0;
	for (float Advance : CharacterAdvances(DecodeUtf8(Text), *Face, Size))
		Width += Advance;
	return FVector2D(Width, double(Face->GetLineHeight(Size)));
}

int32 FSlateFontMeasure::FindCharacterIndexAtOffset(const FString& Text, const FSlateFontInfo& InFontInfo, const int32 HorizontalOffset, float FontScale) const
{
	const FFontFace* Face = InFontInfo.ResolveFace();
	const TArray<uint32> Codepoints = DecodeUtf8(Text);
	if (!Face || HorizontalOffset < 0)
		return 0;
	const TArray<float> Advances = CharacterAdvances(Codepoints, *Face, InFontInfo.Size * FontScale);
	double Right = 0.0;
	for (int32 I = 0; I < Advances.Num(); ++I)
	{
		Right += Advances[I];
		// The first character whose right edge lies past the offset wins. With advances 10 and 8,
		// offset 9 gives 0, offset 10 gives 1, and offset 18 falls through to 2, the character
		// count.
		if (double(HorizontalOffset) < Right)
			return I;
	}
	return Codepoints.Num();
}

bool FSlateApplication::IsInitialized()
{
	return GSlateInitialized;
}

FSlateApplication& FSlateApplication::Get()
{
	static FSlateApplication Application;
	return Application;
}

void FSlateApplication::SetInitializedForTesting(bool bInitialized)
{
	GSlateInitialized = bInitialized;
}
