/*
 * Loads a TrueType file into memory, reads metrics and rasterises glyphs from it through
 * stb_truetype, and lets fonts find loaded faces by name. LoadFromFile checks the file before the
 * library parses it; after that the getters multiply font units by one factor from FImpl::Scale.
 * The glyph cache is the part that changes after loading, and a mutex guards it.
 * FSlateFontInfo::ResolveFace goes through UFont::FindTypeface to reach a face.
 */
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "Engine/Font.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace
{
// Slate sizes are points at 96 DPI.
constexpr float PixelsPerPoint = 96.0f / 72.0f;
// TrueType files of the packaged faces are a few hundred kilobytes; anything far larger is not one.
constexpr std::streamoff MaxFontFileBytes = 64ll * 1024 * 1024;
}

struct FFontFace::FImpl
{
	// Info keeps a raw pointer into this buffer, so it must not be resized or replaced after
	// stbtt_InitFont.
	std::vector<unsigned char> Data;
	stbtt_fontinfo Info{};
	// Vertical metrics in unscaled font units; Descent is normally negative, being below the
	// baseline.
	int Ascent = 0;
	int Descent = 0;
	int LineGap = 0;
	mutable std::mutex CacheLock;
	// Map nodes do not move on insertion, so the references GetGlyphBitmap hands out survive later
	// additions. Erasing entries would break them.
	mutable std::map<std::pair<uint32, int32>, FGlyphBitmap> Glyphs;

	// Pixels per font unit. 12 points make an em of 12 * 96 / 72 = 16 pixels, so a face with 2048
	// units per em scales by 16 / 2048 = 0.0078125.
	float Scale(float Size) const { return stbtt_ScaleForMappingEmToPixels(&Info, Size * PixelsPerPoint); }
};

// Defined here because deleting Impl needs the complete FImpl type.
FFontFace::~FFontFace() = default;

TSharedPtr<FFontFace> FFontFace::LoadFromFile(const FString& Path, FString& OutError)
{
	std::ifstream File(Path.ToStdString(), std::ios::binary | std::ios::ate);
	if (!File)
	{
		OutError = FString::Printf(TEXT("cannot open %s"), *Path);
		return nullptr;
	}
	// The stream was opened at its end, so the position is the file size. A failed tellg gives -1,
	// which the next test refuses too.
	const std::streamoff Bytes = File.tellg();
	if (Bytes <= 0 || Bytes > MaxFontFileBytes)
	{
		OutError = FString::Printf(TEXT("%s is not a font file of a plausible size"), *Path);
		return nullptr;
	}
	TSharedPtr<FFontFace> Face(MakeShareable(new FFontFace()));
	Face->Impl = MakeUnique<FImpl>();
	Face->Impl->Data.resize(size_t(Bytes));
	File.seekg(0);
	if (!File.read(reinterpret_cast<char*>(Face->Impl->Data.data()), Bytes))
	{
		OutError = FString::Printf(TEXT("cannot read %s"), *Path);
		return nullptr;
	}
	const unsigned char* Data = Face->Impl->Data.data();
	// stb_truetype trusts its input; the offset table must at least lie inside the file.
	const int Offset = stbtt_GetFontOffsetForIndex(Data, 0);
	// The offset table's fixed part takes 12 bytes, so in a 100-byte file the last accepted offset
	// is 88.
	if (Offset < 0 || Bytes < 12 || Offset > Bytes - 12 || !stbtt_InitFont(&Face->Impl->Info, Data, Offset))
	{
		OutError = FString::Printf(TEXT("%s is not a TrueType font"), *Path);
		return nullptr;
	}
	stbtt_GetFontVMetrics(&Face->Impl->Info, &Face->Impl->Ascent, &Face->Impl->Descent, &Face->Impl->LineGap);
	return Face;
}

float FFontFace::GetAdvance(uint32 Codepoint, float Size) const
{
	int Advance = 0;
	int Bearing = 0;
	stbtt_GetCodepointHMetrics(&Impl->Info, int(Codepoint), &Advance, &Bearing);
	return float(Advance) * Impl->Scale(Size);
}

float FFontFace::GetKerning(uint32 First, uint32 Second, float Size) const
{
	return float(stbtt_GetCodepointKernAdvance(&Impl->Info, int(First), int(Second))) * Impl->Scale(Size);
}

// Subtracting the negative Descent adds it: 1500, -500 and a gap of 100 give 2100 units from one
// baseline to the next.
float FFontFace::GetLineHeight(float Size) const
{
	return float(Impl->Ascent - Impl->Descent + Impl->LineGap) * Impl->Scale(Size);
}

float FFontFace::GetAscent(float Size) const
{
	return float(Impl->Ascent) * Impl->Scale(Size);
}

const FFontFace::FGlyphBitmap& FFontFace::GetGlyphBitmap(uint32 Codepoint, float Size) const
{
	// Sizes are cached in 1/64 points.
	const int32 SizeKey = int32(std::lround(Size * 64.0f));
	// Held from lookup to insertion, so two threads wanting the same new glyph do not both
	// rasterise it.
	std::lock_guard<std::mutex> Lock(Impl->CacheLock);
	auto Found = Impl->Glyphs.find({Codepoint, SizeKey});
	if (Found != Impl->Glyphs.end())
		return Found->second;
	FGlyphBitmap Glyph;
	// Rasterises at the rounded size, so the bitmap fits its key whichever nearby size was asked
	// for first: 12.004 * 64 = 768.256 becomes 768, which is exactly 12 points.
	const float Scale = Impl->Scale(float(SizeKey) / 64.0f);
	int W = 0, H = 0, X0 = 0, Y0 = 0;
	unsigned char* Bitmap = stbtt_GetCodepointBitmap(&Impl->Info, Scale, Scale, int(Codepoint), &W, &H, &X0, &Y0);
	// A glyph without pixels, such as a space, skips this and is cached as a default bitmap, so it
	// is not rasterised again.
	if (Bitmap && W > 0 && H > 0)
	{
		Glyph.Width = W;
		Glyph.Height = H;
		Glyph.OffsetX = X0;
		Glyph.OffsetY = Y0;
		Glyph.Coverage.SetNum(W * H);
		for (int32 I = 0; I < W * H; ++I)
			Glyph.Coverage[I] = Bitmap[I];
	}
	stbtt_FreeBitmap(Bitmap, nullptr);
	return Impl->Glyphs.emplace(std::make_pair(Codepoint, SizeKey), MoveTemp(Glyph)).first->second;
}

bool UFont::AddTypefaceFromFile(FName TypefaceName, const FString& Path, FString& OutError)
{
	TSharedPtr<FFontFace> Face = FFontFace::LoadFromFile(Path, OutError);
	if (!Face)
		return false;
	Typefaces.Add(FTypeface{TypefaceName, Face});
	return true;
}

// The first match wins, so a name added twice resolves to the earlier entry. An unknown name falls
// back to the first typeface; the pointer is borrowed from the entry's shared pointer.
const FFontFace* UFont::FindTypeface(FName TypefaceName) const
{
	for (const FTypeface& Typeface : Typefaces)
		if (Typeface.Name == TypefaceName)
			return Typeface.Face.Get();
	return Typefaces.Num() > 0 ? Typefaces[0].Face.Get() : nullptr;
}

const FFontFace* FSlateFontInfo::ResolveFace() const
{
	// The cast gives null both for a null FontObject and for one that is not a UFont.
	const UFont* Font = dynamic_cast<const UFont*>(FontObject);
	return Font ? Font->FindTypeface(TypefaceFontName) : nullptr;
}
