// FBox2D: an axis-aligned 2D box of doubles (minimum corner, maximum corner, valid flag).
#pragma once

#include "Math/Vector2D.h"

struct FBox2D
{
	FVector2D Min = FVector2D(0.0, 0.0);
	FVector2D Max = FVector2D(0.0, 0.0);
	bool bIsValid = false;

	FBox2D() = default;
	FBox2D(const FVector2D& InMin, const FVector2D& InMax) : Min(InMin), Max(InMax), bIsValid(true) {}

	FVector2D GetCenter() const { return FVector2D((Min.X + Max.X) * 0.5, (Min.Y + Max.Y) * 0.5); }
	FVector2D GetSize() const { return FVector2D(Max.X - Min.X, Max.Y - Min.Y); }
	// Strictly inside, as the engine's (boundaries excluded).
	bool IsInside(const FVector2D& P) const { return P.X > Min.X && P.X < Max.X && P.Y > Min.Y && P.Y < Max.Y; }
	bool operator==(const FBox2D& O) const { return Min == O.Min && Max == O.Max && bIsValid == O.bIsValid; }
};
