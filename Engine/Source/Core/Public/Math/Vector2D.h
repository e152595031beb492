// TVector2: a 2D vector. FVector2D is double precision, FVector2f single precision.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"
#include "Templates/TypeHash.h"

namespace UE::Math
{
// Holds an X/Y pair with its arithmetic, comparison and length operations, written once for both
// precisions. Operators between two vectors work component by component, except | and ^, which
// give scalar products; a scalar operand is converted to T first. The named functions build on
// these: Distance subtracts and then takes Size, and CrossProduct calls ^. Binary arithmetic
// returns a new value, while compound assignment and the non-const index operator give access to
// the vector in place.
template <typename T>
struct TVector2
{
	using FReal = T;

	T X = 0;
	T Y = 0;

	static const TVector2 ZeroVector;
	// Both components are 1, so its length is about 1.414, not 1.
	static const TVector2 UnitVector;

	constexpr TVector2() = default;
	constexpr TVector2(EForceInit) {}
	constexpr explicit TVector2(T InF) : X(InF), Y(InF) {}
	constexpr TVector2(T InX, T InY) : X(InX), Y(InY) {}
	// Explicit because going from double to float can lose precision. The constraint leaves
	// same-type copies to the implicit copy constructor.
	template <typename U>
		requires(!std::is_same_v<T, U>)
	constexpr explicit TVector2(const TVector2<U>& Other) : X(T(Other.X)), Y(T(Other.Y))
	{
	}

	T& operator[](int32 Index)
	{
		check(Index >= 0 && Index < 2);
		return Index == 0 ? X : Y;
	}
	T operator[](int32 Index) const
	{
		check(Index >= 0 && Index < 2);
		return Index == 0 ? X : Y;
	}

	constexpr TVector2 operator+(const TVector2& V) const { return TVector2(X + V.X, Y + V.Y); }
	constexpr TVector2 operator-(const TVector2& V) const { return TVector2(X - V.X, Y - V.Y); }
	constexpr TVector2 operator*(const TVector2& V) const { return TVector2(X * V.X, Y * V.Y); }
	constexpr TVector2 operator/(const TVector2& V) const { return TVector2(X / V.X, Y / V.Y); }
	template <typename S>
		requires std::is_arithmetic_v<S>
	constexpr TVector2 operator*(S Scale) const
	{
		return TVector2(X * T(Scale), Y * T(Scale));
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	constexpr TVector2 operator/(S Scale) const
	{
		// One division and two multiplications, so the last bits can differ from dividing each
		// component. A floating-point Scale of zero gives an infinite reciprocal: nonzero
		// components become infinite and zero ones NaN.
		const T RScale = T(1) / T(Scale);
		return TVector2(X * RScale, Y * RScale);
	}
	constexpr TVector2 operator-() const { return TVector2(-X, -Y); }
	TVector2& operator+=(const TVector2& V)
	{
		X += V.X;
		Y += V.Y;
		return *this;
	}
	TVector2& operator-=(const TVector2& V)
	{
		X -= V.X;
		Y -= V.Y;
		return *this;
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	TVector2& operator*=(S Scale)
	{
		X *= T(Scale);
		Y *= T(Scale);
		return *this;
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	TVector2& operator/=(S Scale)
	{
		const T RScale = T(1) / T(Scale);
		X *= RScale;
		Y *= RScale;
		return *this;
	}
	// Dot product and 2D cross product (the Z of the 3D cross product).
	constexpr T operator|(const TVector2& V) const { return X * V.X + Y * V.Y; }
	// The sign tells the turn from this vector to V: (1, 0) ^ (0, 1) = 1*1 - 0*0 = 1, and swapping
	// the operands gives -1.
	constexpr T operator^(const TVector2& V) const { return X * V.Y - Y * V.X; }
	static constexpr T DotProduct(const TVector2& A, const TVector2& B) { return A | B; }
	static constexpr T CrossProduct(const TVector2& A, const TVector2& B) { return A ^ B; }

	constexpr bool operator==(const TVector2& V) const { return X == V.X && Y == V.Y; }
	constexpr bool operator!=(const TVector2& V) const { return !(*this == V); }
	// Tolerance applies to each axis separately, so the accepted region is a square, edges
	// included, not a circle.
	bool Equals(const TVector2& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance;
	}

	T Size() const { return std::sqrt(X * X + Y * Y); }
	T SizeSquared() const { return X * X + Y * Y; }
	T Length() const { return Size(); }
	static T Distance(const TVector2& A, const TVector2& B) { return (B - A).Size(); }
	static T DistSquared(const TVector2& A, const TVector2& B) { return (B - A).SizeSquared(); }
	T GetMax() const { return FMath::Max(X, Y); }
	T GetMin() const { return FMath::Min(X, Y); }
	TVector2 GetAbs() const { return TVector2(FMath::Abs(X), FMath::Abs(Y)); }
	TVector2 ComponentMin(const TVector2& V) const { return TVector2(FMath::Min(X, V.X), FMath::Min(Y, V.Y)); }
	TVector2 ComponentMax(const TVector2& V) const { return TVector2(FMath::Max(X, V.X), FMath::Max(Y, V.Y)); }
	bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance;
	}
	bool IsZero() const { return X == 0 && Y == 0; }
	// Infinite components count as well as NaN, since the test is for finiteness.
	bool ContainsNaN() const { return !FMath::IsFinite(X) || !FMath::IsFinite(Y); }
	TVector2 GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER)) const
	{
		const T SquareSum = X * X + Y * Y;
		if (SquareSum == T(1))
			return *this;
		// SquareSum is a squared length, so a Tolerance of 0.0001 turns vectors shorter than 0.01
		// into zero. Returning here also keeps a zero length out of the division below.
		if (SquareSum < Tolerance)
			return TVector2(0, 0);
		// For (3, 4), SquareSum is 25 and Length is 5, giving (0.6, 0.8).
		const T Length = std::sqrt(SquareSum);
		return TVector2(X / Length, Y / Length);
	}
	FString ToString() const { return FString::Printf("X=%3.3f Y=%3.3f", double(X), double(Y)); }
};

template <typename T>
const TVector2<T> TVector2<T>::ZeroVector(0, 0);
template <typename T>
const TVector2<T> TVector2<T>::UnitVector(1, 1);

// Lets the scalar stand on the left by forwarding to the member operator.
template <typename S, typename T>
	requires std::is_arithmetic_v<S>
constexpr TVector2<T> operator*(S Scale, const TVector2<T>& V)
{
	return V * Scale;
}

template <typename T>
uint32 GetTypeHash(const TVector2<T>& V)
{
	return HashCombine(::GetTypeHash(V.X), ::GetTypeHash(V.Y));
}

std::ostream& operator<<(std::ostream& Stream, const TVector2<double>& V);
std::ostream& operator<<(std::ostream& Stream, const TVector2<float>& V);
}

using FVector2D = UE::Math::TVector2<double>;
using FVector2f = UE::Math::TVector2<float>;
