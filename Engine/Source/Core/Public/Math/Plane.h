// FPlane: the points p with Normal·p = W, stored as the normal (X, Y, Z) and W.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Math/Vector.h"

struct FPlane : public FVector
{
	double W = 0;

	FPlane() = default;
	FPlane(EForceInit) {}
	FPlane(double InX, double InY, double InZ, double InW) : FVector(InX, InY, InZ), W(InW) {}
	FPlane(const FVector& InNormal, double InW) : FVector(InNormal), W(InW) {}
	// Through InBase with normal InNormal.
	FPlane(const FVector& InBase, const FVector& InNormal) : FVector(InNormal), W(InBase | InNormal) {}
	// Through three points, with the unit normal of (B − A) × (C − A) (zero for a degenerate triangle).
	FPlane(const FVector& A, const FVector& B, const FVector& C) : FVector(((B - A) ^ (C - A)).GetSafeNormal())
	{
		W = A | GetNormal();
	}

	FVector GetNormal() const { return FVector(X, Y, Z); }
	FVector GetOrigin() const { return GetNormal() * W; }
	// Signed distance (for a unit normal): Normal·P − W.
	double PlaneDot(const FVector& P) const { return X * P.X + Y * P.Y + Z * P.Z - W; }
	FPlane Flip() const { return FPlane(-X, -Y, -Z, -W); }
	bool IsValid() const { return !IsNearlyZero(); }
	bool Normalize(double Tolerance = UE_SMALL_NUMBER)
	{
		const double SquareSum = X * X + Y * Y + Z * Z;
		if (SquareSum <= Tolerance)
			return false;
		const double Length = std::sqrt(SquareSum);
		X /= Length;
		Y /= Length;
		Z /= Length;
		W /= Length;
		return true;
	}
	bool operator==(const FPlane& Other) const { return X == Other.X && Y == Other.Y && Z == Other.Z && W == Other.W; }
	bool operator!=(const FPlane& Other) const { return !(*this == Other); }
	bool Equals(const FPlane& Other, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return FVector::Equals(Other, Tolerance) && FMath::Abs(W - Other.W) <= Tolerance;
	}
	FString ToString() const { return FString::Printf("X=%3.3f Y=%3.3f Z=%3.3f W=%3.3f", X, Y, Z, W); }
};

std::ostream& operator<<(std::ostream& Stream, const FPlane& P);
