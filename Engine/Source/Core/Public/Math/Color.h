// FLinearColor (linear RGBA, floats) and FColor (8-bit sRGB-encoded BGRA, as the engine stores it).
#pragma once

#include <cmath>

#include "CoreTypes.h"

// Holds colours in two forms and converts the linear one to 8 bits through ToFColorSRGB. That
// method is declared in the first struct but defined after the second, because returning an FColor
// by value needs the complete type. In both structs a default colour has alpha 0, while the
// constructor taking components makes it opaque unless told otherwise.
struct FColor;

struct FLinearColor
{
	float R = 0.0f;
	float G = 0.0f;
	float B = 0.0f;
	float A = 0.0f;

	constexpr FLinearColor() = default;
	constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA) {}

	constexpr FLinearColor CopyWithNewOpacity(float NewOpacity) const { return FLinearColor(R, G, B, NewOpacity); }
	constexpr bool operator==(const FLinearColor& O) const { return R == O.R && G == O.G && B == O.B && A == O.A; }
	constexpr bool operator!=(const FLinearColor& O) const { return !(*this == O); }

	// The sRGB encoding of this colour (alpha stays linear), rounded to 8 bits.
	FColor ToFColorSRGB() const;

	static const FLinearColor White;
	static const FLinearColor Black;
	static const FLinearColor Transparent;
};

struct FColor
{
	// The field order sets the byte layout; the constructor still takes red first.
	uint8 B = 0;
	uint8 G = 0;
	uint8 R = 0;
	uint8 A = 0;

	constexpr FColor() = default;
	constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : B(InB), G(InG), R(InR), A(InA) {}
	constexpr bool operator==(const FColor& O) const { return R == O.R && G == O.G && B == O.B && A == O.A; }
	constexpr bool operator!=(const FColor& O) const { return !(*this == O); }
};

inline FColor FLinearColor::ToFColorSRGB() const
{
	const auto Encode = [](float Linear)
	{
		// Clamped first, since converting an out-of-range float to uint8 is undefined.
		const float C = Linear <= 0.0f ? 0.0f : (Linear >= 1.0f ? 1.0f : Linear);
		const float S = C <= 0.0031308f ? C * 12.92f : 1.055f * std::pow(C, 1.0f / 2.4f) - 0.055f;
		// Adding 0.5 before the floor rounds to nearest: linear 0.5 encodes to about 0.7354, then
		// 187.52, and is stored as 188.
		return uint8(std::floor(S * 255.0f + 0.5f));
	};
	// Alpha skips the curve, so 0.5 becomes 128.
	const float Alpha = A <= 0.0f ? 0.0f : (A >= 1.0f ? 1.0f : A);
	return FColor(Encode(R), Encode(G), Encode(B), uint8(std::floor(Alpha * 255.0f + 0.5f)));
}

inline const FLinearColor FLinearColor::White(1.0f, 1.0f, 1.0f, 1.0f);
inline const FLinearColor FLinearColor::Black(0.0f, 0.0f, 0.0f, 1.0f);
inline const FLinearColor FLinearColor::Transparent(0.0f, 0.0f, 0.0f, 0.0f);
