// FLinearColor: a colour in linear space, four doubles' worth of float channels.
#pragma once

#include "CoreTypes.h"

#include <cmath>

struct FLinearColor
{
	float R = 0, G = 0, B = 0, A = 0;

	constexpr FLinearColor() = default;
	constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA) {}

	// Channels given in sRGB (0 to 1), as colour pickers show them; alpha stays linear.
	static FLinearColor FromSRGB(float InR, float InG, float InB, float InA = 1.0f)
	{
		auto ToLinear = [](float C) { return C <= 0.04045f ? C / 12.92f : std::pow((C + 0.055f) / 1.055f, 2.4f); };
		return FLinearColor(ToLinear(InR), ToLinear(InG), ToLinear(InB), InA);
	}

	bool operator==(const FLinearColor& Other) const { return R == Other.R && G == Other.G && B == Other.B && A == Other.A; }
	bool operator!=(const FLinearColor& Other) const { return !(*this == Other); }

	static const FLinearColor White;
	static const FLinearColor Black;
};

inline const FLinearColor FLinearColor::White(1, 1, 1, 1);
inline const FLinearColor FLinearColor::Black(0, 0, 0, 1);
