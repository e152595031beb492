// FBox: an axis-aligned box (Min, Max) with a validity flag; an invalid box is empty and grows from the
// first point added.
#pragma once

#include <iosfwd>

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Math/Vector.h"

// Keeps the smallest box around whatever has been added to it and answers size, containment and
// distance questions from its two corners. The += operators do the growing; the array constructors
// and operator+ go through them. The measuring and containment methods shown inline don't look at
// IsValid, so an empty box answers as a zero-size box at the origin unless the caller checks the
// flag first.
struct FTransform;

struct FBox
{
	FVector Min = FVector(0, 0, 0);
	FVector Max = FVector(0, 0, 0);
	uint8 IsValid = 0;

	FBox() = default;
	explicit FBox(EForceInit) {}
	FBox(const FVector& InMin, const FVector& InMax) : Min(InMin), Max(InMax), IsValid(1) {}
	explicit FBox(const TArray<FVector>& Points)
	{
		for (const FVector& Point : Points)
			*this += Point;
	}
	FBox(const FVector* Points, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
			*this += Points[Index];
	}
	// Extent is half the size, so its components must not be negative or Min would end up above
	// Max.
	static FBox BuildAABB(const FVector& Origin, const FVector& Extent) { return FBox(Origin - Extent, Origin + Extent); }

	void Init() { *this = FBox(); }
	bool operator==(const FBox& Other) const { return Min == Other.Min && Max == Other.Max && IsValid == Other.IsValid; }
	bool operator!=(const FBox& Other) const { return !(*this == Other); }
	FBox& operator+=(const FVector& Point)
	{
		if (IsValid)
		{
			Min = Min.ComponentMin(Point);
			Max = Max.ComponentMax(Point);
		}
		else
		{
			// The first point replaces both corners, keeping the placeholder origin out of the
			// bounds: adding (5, 5, 5) to an empty box gives that single point, not a box from 0
			// to 5.
			Min = Max = Point;
			IsValid = 1;
		}
		return *this;
	}
	FBox& operator+=(const FBox& Other)
	{
		// Corners merge only when both boxes are valid; an empty Other changes nothing.
		if (IsValid && Other.IsValid)
		{
			Min = Min.ComponentMin(Other.Min);
			Max = Max.ComponentMax(Other.Max);
		}
		else if (Other.IsValid)
		{
			*this = Other;
		}
		return *this;
	}
	FBox operator+(const FVector& Point) const { return FBox(*this) += Point; }
	FBox operator+(const FBox& Other) const { return FBox(*this) += Other; }

	FVector GetCenter() const { return (Min + Max) * 0.5; }
	// Half the size.
	FVector GetExtent() const { return (Max - Min) * 0.5; }
	FVector GetSize() const { return Max - Min; }
	double GetVolume() const { return (Max.X - Min.X) * (Max.Y - Min.Y) * (Max.Z - Min.Z); }
	void GetCenterAndExtents(FVector& Center, FVector& Extents) const
	{
		Extents = GetExtent();
		Center = Min + Extents;
	}
	// Both corners move, so each side grows by 2W: a side of 10 expanded by 3 becomes 16.
	FBox ExpandBy(double W) const { return FBox(Min - FVector(W), Max + FVector(W)); }
	FBox ExpandBy(const FVector& V) const { return FBox(Min - V, Max + V); }
	FBox ShiftBy(const FVector& Offset) const { return FBox(Min + Offset, Max + Offset); }
	// Strictly inside.
	bool IsInside(const FVector& P) const
	{
		return P.X > Min.X && P.X < Max.X && P.Y > Min.Y && P.Y < Max.Y && P.Z > Min.Z && P.Z < Max.Z;
	}
	bool IsInsideOrOn(const FVector& P) const
	{
		return P.X >= Min.X && P.X <= Max.X && P.Y >= Min.Y && P.Y <= Max.Y && P.Z >= Min.Z && P.Z <= Max.Z;
	}
	bool IsInside(const FBox& Other) const { return IsInside(Other.Min) && IsInside(Other.Max); }
	bool Intersect(const FBox& Other) const
	{
		// Looks for an axis that separates the boxes. The comparisons are strict, so touching
		// counts as intersecting: 0 to 1 and 1 to 2 meet.
		return !(Min.X > Other.Max.X || Other.Min.X > Max.X || Min.Y > Other.Max.Y || Other.Min.Y > Max.Y ||
				 Min.Z > Other.Max.Z || Other.Min.Z > Max.Z);
	}
	FBox Overlap(const FBox& Other) const;
	FVector GetClosestPointTo(const FVector& P) const { return P.ComponentMax(Min).ComponentMin(Max); }
	// Zero for a point inside or on the box. With a box from 0 to 10 on each axis, (13, 14, 5)
	// clamps to (10, 10, 5), giving 9 + 16 = 25.
	double ComputeSquaredDistanceToPoint(const FVector& P) const { return FVector::DistSquared(P, GetClosestPointTo(P)); }
	// The box around the eight transformed corners.
	FBox TransformBy(const FTransform& Transform) const;

	FString ToString() const;
};

std::ostream& operator<<(std::ostream& Stream, const FBox& Box);
