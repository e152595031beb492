// Integer vectors: FIntVector (three int32, also used as a triangle's three vertex indices) and
// FIntPoint (two int32).
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Templates/TypeHash.h"

// Provides two small integer value types whose operators work component by component. The
// arithmetic stays in int32 without widening or saturation, so results must fit that range.
// Equality and GetTypeHash read the same components, which lets equal values hash alike and serve
// as keys in hashed containers; a new field would have to join both.
struct FIntVector
{
	int32 X = 0;
	int32 Y = 0;
	int32 Z = 0;

	static const FIntVector ZeroValue;
	// INDEX_NONE in every component, to mark an absent value where zero is a valid one.
	static const FIntVector NoneValue;

	constexpr FIntVector() = default;
	// The argument is ignored; the zeros come from the member initialisers.
	constexpr FIntVector(EForceInit) {}
	// Explicit, so that a bare integer doesn't silently turn into a vector.
	constexpr explicit FIntVector(int32 InValue) : X(InValue), Y(InValue), Z(InValue) {}
	constexpr FIntVector(int32 InX, int32 InY, int32 InZ) : X(InX), Y(InY), Z(InZ) {}

	int32& operator[](int32 Index)
	{
		// The selection below ends in Z for whatever is not 0 or 1, so this check is what catches
		// a bad index.
		check(Index >= 0 && Index < 3);
		return Index == 0 ? X : (Index == 1 ? Y : Z);
	}
	int32 operator[](int32 Index) const
	{
		check(Index >= 0 && Index < 3);
		return Index == 0 ? X : (Index == 1 ? Y : Z);
	}
	constexpr bool operator==(const FIntVector& O) const { return X == O.X && Y == O.Y && Z == O.Z; }
	constexpr bool operator!=(const FIntVector& O) const { return !(*this == O); }
	constexpr FIntVector operator+(const FIntVector& O) const { return FIntVector(X + O.X, Y + O.Y, Z + O.Z); }
	constexpr FIntVector operator-(const FIntVector& O) const { return FIntVector(X - O.X, Y - O.Y, Z - O.Z); }
	constexpr FIntVector operator*(int32 Scale) const { return FIntVector(X * Scale, Y * Scale, Z * Scale); }
	FIntVector& operator+=(const FIntVector& O)
	{
		X += O.X;
		Y += O.Y;
		Z += O.Z;
		return *this;
	}
	FIntVector& operator-=(const FIntVector& O)
	{
		X -= O.X;
		Y -= O.Y;
		Z -= O.Z;
		return *this;
	}
	// Compares signed values, not magnitudes: (-9, 2, 1) gives 2.
	int32 GetMax() const { return X > Y ? (X > Z ? X : Z) : (Y > Z ? Y : Z); }
	int32 GetMin() const { return X < Y ? (X < Z ? X : Z) : (Y < Z ? Y : Z); }
	bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
	FString ToString() const { return FString::Printf("X=%d Y=%d Z=%d", X, Y, Z); }

	friend uint32 GetTypeHash(const FIntVector& V)
	{
		return HashCombine(HashCombine(GetTypeHash(V.X), GetTypeHash(V.Y)), GetTypeHash(V.Z));
	}
};

// Defined outside the struct because a constexpr object of the type needs it complete; inline lets
// many source files include the header without duplicate definitions.
inline constexpr FIntVector FIntVector::ZeroValue(0, 0, 0);
inline constexpr FIntVector FIntVector::NoneValue(INDEX_NONE, INDEX_NONE, INDEX_NONE);

// The two-component counterpart, with division but without the compound assignments, GetMax,
// GetMin and IsZero.
struct FIntPoint
{
	int32 X = 0;
	int32 Y = 0;

	static const FIntPoint ZeroValue;
	static const FIntPoint NoneValue;

	constexpr FIntPoint() = default;
	constexpr FIntPoint(EForceInit) {}
	constexpr explicit FIntPoint(int32 InValue) : X(InValue), Y(InValue) {}
	constexpr FIntPoint(int32 InX, int32 InY) : X(InX), Y(InY) {}

	int32& operator[](int32 Index)
	{
		check(Index >= 0 && Index < 2);
		return Index == 0 ? X : Y;
	}
	int32 operator[](int32 Index) const
	{
		check(Index >= 0 && Index < 2);
		return Index == 0 ? X : Y;
	}
	constexpr bool operator==(const FIntPoint& O) const { return X == O.X && Y == O.Y; }
	constexpr bool operator!=(const FIntPoint& O) const { return !(*this == O); }
	constexpr FIntPoint operator+(const FIntPoint& O) const { return FIntPoint(X + O.X, Y + O.Y); }
	constexpr FIntPoint operator-(const FIntPoint& O) const { return FIntPoint(X - O.X, Y - O.Y); }
	constexpr FIntPoint operator*(int32 Scale) const { return FIntPoint(X * Scale, Y * Scale); }
	// Integer division truncates toward zero, so (7, -7) / 2 gives (3, -3). Divisor must not be 0.
	constexpr FIntPoint operator/(int32 Divisor) const { return FIntPoint(X / Divisor, Y / Divisor); }
	FString ToString() const { return FString::Printf("X=%d Y=%d", X, Y); }

	// Found by argument-dependent lookup, as it is a friend defined inside the struct.
	friend uint32 GetTypeHash(const FIntPoint& P) { return HashCombine(GetTypeHash(P.X), GetTypeHash(P.Y)); }
};

inline constexpr FIntPoint FIntPoint::ZeroValue(0, 0);
inline constexpr FIntPoint FIntPoint::NoneValue(INDEX_NONE, INDEX_NONE);

std::ostream& operator<<(std::ostream& Stream, const FIntVector& V);
std::ostream& operator<<(std::ostream& Stream, const FIntPoint& P);
