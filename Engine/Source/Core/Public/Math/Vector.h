// TVector: a 3D vector. FVector is double precision, FVector3f single precision.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"
#include "Templates/TypeHash.h"

// Holds three coordinates and the vector algebra over them, written once as a template for double
// and single precision. Arithmetic, dot and cross products are operators, and the length,
// projection and rotation methods are built on the same sums. Normalising comes in a safe form,
// which tests the squared length before dividing, and an unsafe one, which divides at once.
// Conversions to a rotator or quaternion are only declared, as specialisations for the two
// precisions, so forward declarations of those types are enough.
struct FRotator;
struct FQuat;

namespace UE::Math
{
template <typename T>
struct TVector
{
	using FReal = T;

	T X = 0;
	T Y = 0;
	T Z = 0;

	static const TVector ZeroVector;
	static const TVector OneVector;
	static const TVector UpVector;
	static const TVector DownVector;
	// The axes run +X forward, +Y right and +Z up, so a rotator's positive Yaw, which turns +X
	// towards +Y, is a turn to the right.
	static const TVector ForwardVector;
	static const TVector BackwardVector;
	static const TVector RightVector;
	static const TVector LeftVector;
	static const TVector XAxisVector;
	static const TVector YAxisVector;
	static const TVector ZAxisVector;

	static TVector Zero() { return TVector(0, 0, 0); }
	static TVector One() { return TVector(1, 1, 1); }
	static TVector UnitX() { return TVector(1, 0, 0); }
	static TVector UnitY() { return TVector(0, 1, 0); }
	static TVector UnitZ() { return TVector(0, 0, 1); }

	constexpr TVector() = default;
	// The tag carries no value; the member initialisers already set the coordinates to zero, as in
	// the default constructor.
	constexpr TVector(EForceInit) {}
	// Explicit, so a bare number does not silently become a vector with three equal coordinates.
	constexpr explicit TVector(T InF) : X(InF), Y(InF), Z(InF) {}
	constexpr TVector(T InX, T InY, T InZ) : X(InX), Y(InY), Z(InZ) {}
	// Converts between precisions; explicit, as in the engine.
	template <typename U>
		requires(!std::is_same_v<T, U>)
	constexpr explicit TVector(const TVector<U>& Other) : X(T(Other.X)), Y(T(Other.Y)), Z(T(Other.Z))
	{
	}

	T& operator[](int32 Index)
	{
		check(Index >= 0 && Index < 3);
		// Returns a reference, so V[1] = 5 writes Y; the const overload returns a copy. Past the
		// check, anything other than 0 or 1 means Z.
		return Index == 0 ? X : (Index == 1 ? Y : Z);
	}
	T operator[](int32 Index) const
	{
		check(Index >= 0 && Index < 3);
		return Index == 0 ? X : (Index == 1 ? Y : Z);
	}
	T& Component(int32 Index) { return (*this)[Index]; }
	T Component(int32 Index) const { return (*this)[Index]; }

	constexpr TVector operator+(const TVector& V) const { return TVector(X + V.X, Y + V.Y, Z + V.Z); }
	constexpr TVector operator-(const TVector& V) const { return TVector(X - V.X, Y - V.Y, Z - V.Z); }
	// Component-wise product and quotient.
	constexpr TVector operator*(const TVector& V) const { return TVector(X * V.X, Y * V.Y, Z * V.Z); }
	// Zero coordinates in V are not guarded against and give infinity or NaN on that axis.
	constexpr TVector operator/(const TVector& V) const { return TVector(X / V.X, Y / V.Y, Z / V.Z); }
	template <typename S>
		requires std::is_arithmetic_v<S>
	constexpr TVector operator*(S Scale) const
	{
		// The scalar is converted to T first, so a single-precision vector times a double literal
		// stays single precision.
		return TVector(X * T(Scale), Y * T(Scale), Z * T(Scale));
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	constexpr TVector operator/(S Scale) const
	{
		// One division and three products, so the last bit can differ from dividing each
		// coordinate. A zero Scale makes the reciprocal infinite, and a zero coordinate then
		// becomes NaN.
		const T RScale = T(1) / T(Scale);
		return TVector(X * RScale, Y * RScale, Z * RScale);
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	constexpr TVector operator+(S Bias) const
	{
		// Shifts every coordinate by the same amount, (1, 2, 3) + 1 being (2, 3, 4); it does not
		// lengthen the vector along its direction.
		return TVector(X + T(Bias), Y + T(Bias), Z + T(Bias));
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	constexpr TVector operator-(S Bias) const
	{
		return TVector(X - T(Bias), Y - T(Bias), Z - T(Bias));
	}
	constexpr TVector operator-() const { return TVector(-X, -Y, -Z); }
	TVector& operator+=(const TVector& V)
	{
		// Each line reads only the matching coordinate of V, so V += V works as expected.
		X += V.X;
		Y += V.Y;
		Z += V.Z;
		return *this;
	}
	TVector& operator-=(const TVector& V)
	{
		X -= V.X;
		Y -= V.Y;
		Z -= V.Z;
		return *this;
	}
	TVector& operator*=(const TVector& V)
	{
		X *= V.X;
		Y *= V.Y;
		Z *= V.Z;
		return *this;
	}
	TVector& operator/=(const TVector& V)
	{
		X /= V.X;
		Y /= V.Y;
		Z /= V.Z;
		return *this;
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	TVector& operator*=(S Scale)
	{
		// Scale is a copy, so V *= V.X keeps using the old X after X has changed.
		X *= T(Scale);
		Y *= T(Scale);
		Z *= T(Scale);
		return *this;
	}
	template <typename S>
		requires std::is_arithmetic_v<S>
	TVector& operator/=(S Scale)
	{
		const T RScale = T(1) / T(Scale);
		X *= RScale;
		Y *= RScale;
		Z *= RScale;
		return *this;
	}
	// Cross product.
	constexpr TVector operator^(const TVector& V) const
	{
		// X ^ Y gives +Z, and swapping the operands flips the sign. In C++ both ^ and | bind more
		// loosely than + and the comparisons, so write (A | B) > 0 with the parentheses.
		return TVector(Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X);
	}
	// Dot product.
	constexpr T operator|(const TVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
	static constexpr TVector CrossProduct(const TVector& A, const TVector& B) { return A ^ B; }
	static constexpr T DotProduct(const TVector& A, const TVector& B) { return A | B; }
	constexpr TVector Cross(const TVector& V) const { return *this ^ V; }
	constexpr T Dot(const TVector& V) const { return *this | V; }

	// Exact comparison.
	constexpr bool operator==(const TVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
	constexpr bool operator!=(const TVector& V) const { return !(*this == V); }
	bool Equals(const TVector& V, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		// The tolerance applies to each axis, so the accepted region is a cube and the points may
		// be up to about 1.73 × Tolerance apart. NaN never compares as equal.
		return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance && FMath::Abs(Z - V.Z) <= Tolerance;
	}
	bool AllComponentsEqual(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		// The third test is needed because closeness does not carry over: Y and Z can each lie
		// within Tolerance of X, on opposite sides, and be twice that apart.
		return FMath::Abs(X - Y) <= Tolerance && FMath::Abs(X - Z) <= Tolerance && FMath::Abs(Y - Z) <= Tolerance;
	}

	T GetMax() const { return FMath::Max(FMath::Max(X, Y), Z); }
	T GetMin() const { return FMath::Min(FMath::Min(X, Y), Z); }
	T GetAbsMax() const { return FMath::Max(FMath::Max(FMath::Abs(X), FMath::Abs(Y)), FMath::Abs(Z)); }
	T GetAbsMin() const { return FMath::Min(FMath::Min(FMath::Abs(X), FMath::Abs(Y)), FMath::Abs(Z)); }
	TVector GetAbs() const { return TVector(FMath::Abs(X), FMath::Abs(Y), FMath::Abs(Z)); }
	// Chosen per axis, so the result may equal neither input: (1, 5, 3) and (2, 4, 3) give (1, 4,
	// 3).
	TVector ComponentMin(const TVector& V) const { return TVector(FMath::Min(X, V.X), FMath::Min(Y, V.Y), FMath::Min(Z, V.Z)); }
	TVector ComponentMax(const TVector& V) const { return TVector(FMath::Max(X, V.X), FMath::Max(Y, V.Y), FMath::Max(Z, V.Z)); }
	static TVector Min(const TVector& A, const TVector& B) { return A.ComponentMin(B); }
	static TVector Max(const TVector& A, const TVector& B) { return A.ComponentMax(B); }

	T Size() const { return std::sqrt(X * X + Y * Y + Z * Z); }
	// Saves the square root; compare it with a squared distance, not a plain one.
	T SizeSquared() const { return X * X + Y * Y + Z * Z; }
	T Length() const { return Size(); }
	T SquaredLength() const { return SizeSquared(); }
	T Size2D() const { return std::sqrt(X * X + Y * Y); }
	T SizeSquared2D() const { return X * X + Y * Y; }
	static T Dist(const TVector& A, const TVector& B) { return (B - A).Size(); }
	static T Distance(const TVector& A, const TVector& B) { return Dist(A, B); }
	static T DistSquared(const TVector& A, const TVector& B) { return (B - A).SizeSquared(); }
	static T DistXY(const TVector& A, const TVector& B) { return (B - A).Size2D(); }
	static T DistSquaredXY(const TVector& A, const TVector& B) { return (B - A).SizeSquared2D(); }

	bool IsNearlyZero(T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance && FMath::Abs(Z) <= Tolerance;
	}
	bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
	bool IsUnit(T LengthSquaredTolerance = T(UE_KINDA_SMALL_NUMBER)) const
	{
		// The tolerance is on the squared length, which drifts about twice as fast as the length:
		// a length of 1.0001 squares to about 1.0002 and fails the default.
		return FMath::Abs(T(1) - SizeSquared()) < LengthSquaredTolerance;
	}
	// A much looser test than IsUnit, accepting lengths from about 0.995 to 1.005.
	bool IsNormalized() const { return FMath::Abs(T(1) - SizeSquared()) < T(UE_THRESH_VECTOR_NORMALIZED); }
	// Infinite coordinates count as well, not just NaN.
	bool ContainsNaN() const { return !FMath::IsFinite(X) || !FMath::IsFinite(Y) || !FMath::IsFinite(Z); }

	// Safe normalisation: a vector of squared length exactly 1 comes back unchanged; one of squared length
	// below Tolerance (the single-precision 1e-8 by default) gives ResultIfZero; any other is divided by
	// its length.
	TVector GetSafeNormal(T Tolerance = T(UE_SMALL_NUMBER), const TVector& ResultIfZero = TVector(0, 0, 0)) const
	{
		const T SquareSum = X * X + Y * Y + Z * Z;
		// Returning early keeps an exact unit vector bit for bit, with no fresh rounding.
		if (SquareSum == T(1))
			return *this;
		// Tolerance is compared with the squared length, so the default 1e-8 rejects vectors
		// shorter than about 1e-4. A NaN sum passes both tests and spreads to the result.
		if (SquareSum < Tolerance)
			return ResultIfZero;
		const T Length = std::sqrt(SquareSum);
		return TVector(X / Length, Y / Length, Z / Length);
	}
	// The same rule in the XY plane; Z becomes 0.
	TVector GetSafeNormal2D(T Tolerance = T(UE_SMALL_NUMBER), const TVector& ResultIfZero = TVector(0, 0, 0)) const
	{
		const T SquareSum = X * X + Y * Y;
		// The sum ignores Z, so (1, 0, 5) arrives here and must lose its Z to become (1, 0, 0).
		if (SquareSum == T(1))
			return Z == 0 ? *this : TVector(X, Y, 0);
		// ResultIfZero is returned as given, with whatever Z it has.
		if (SquareSum < Tolerance)
			return ResultIfZero;
		const T Length = std::sqrt(SquareSum);
		return TVector(X / Length, Y / Length, 0);
	}
	TVector GetUnsafeNormal() const
	{
		// For vectors known to have length: a zero vector divides 0 by 0 and gives NaN.
		const T Length = Size();
		return TVector(X / Length, Y / Length, Z / Length);
	}
	// Normalises in place by the safe rule; false (and unchanged) when the vector is too short.
	bool Normalize(T Tolerance = T(UE_SMALL_NUMBER))
	{
		const T SquareSum = X * X + Y * Y + Z * Z;
		if (SquareSum == T(1))
			return true;
		if (SquareSum < Tolerance)
			return false;
		const T Length = std::sqrt(SquareSum);
		X /= Length;
		Y /= Length;
		Z /= Length;
		return true;
	}
	// Splits into a unit direction and a length (zero direction for a zero vector).
	void ToDirectionAndLength(TVector& OutDir, T& OutLength) const
	{
		OutLength = Size();
		// The limit here is on the length, not its square, so a vector of length 1e-6 still gets a
		// direction although GetSafeNormal would return zero by default. OutLength keeps the true
		// length even when the direction is zero.
		OutDir = OutLength > T(UE_SMALL_NUMBER) ? *this / OutLength : TVector(0, 0, 0);
	}
	TVector GetClampedToMaxSize(T MaxSize) const
	{
		// Also catches negative limits, which would turn positive when squared below.
		if (MaxSize < T(UE_KINDA_SMALL_NUMBER))
			return TVector(0, 0, 0);
		const T SquareSum = SizeSquared();
		// Comparing squares leaves the root to vectors that need shortening: (6, 8, 0) limited to
		// 5 has 100 > 25 and is scaled by 5 / 10 to (3, 4, 0).
		if (SquareSum > MaxSize * MaxSize)
			return *this * (MaxSize / std::sqrt(SquareSum));
		return *this;
	}
	// A may have any length except zero, since A | A divides out its square: (3, 4, 0) onto (2, 0,
	// 0) is 2 × 6 / 4 = 3 along X.
	TVector ProjectOnTo(const TVector& A) const { return A * ((*this | A) / (A | A)); }
	// Skips that division, so Normal must have unit length or the result is scaled by its squared
	// length.
	TVector ProjectOnToNormal(const TVector& Normal) const { return Normal * (*this | Normal); }
	static TVector VectorPlaneProject(const TVector& V, const TVector& PlaneNormal)
	{
		// Removes the part along the normal and keeps the rest: (3, 4, 5) against +Z leaves (3, 4,
		// 0). PlaneNormal must have unit length.
		return V - V.ProjectOnToNormal(PlaneNormal);
	}
	// Rotates about a unit axis by an angle in degrees (right-handed about the axis).
	TVector RotateAngleAxis(T AngleDeg, const TVector& Axis) const
	{
		T S, C;
		// The cast matches the type of S and C, as SinCos needs one T for all its arguments.
		FMath::SinCos(&S, &C, T(FMath::DegreesToRadians(AngleDeg)));
		const T XX = Axis.X * Axis.X, YY = Axis.Y * Axis.Y, ZZ = Axis.Z * Axis.Z;
		const T XY = Axis.X * Axis.Y, YZ = Axis.Y * Axis.Z, ZX = Axis.Z * Axis.X;
		const T XS = Axis.X * S, YS = Axis.Y * S, ZS = Axis.Z * S;
		const T OMC = T(1) - C;
		// The rows of the axis-angle rotation matrix times this vector. Turning (1, 0, 0) by 90
		// degrees about +Z has S = 1 and C = 0, so only the ZS term remains and the result is (0,
		// 1, 0), up to rounding. The axis is not normalised here.
		return TVector((OMC * XX + C) * X + (OMC * XY - ZS) * Y + (OMC * ZX + YS) * Z,
					   (OMC * XY + ZS) * X + (OMC * YY + C) * Y + (OMC * YZ - XS) * Z,
					   (OMC * ZX - YS) * X + (OMC * YZ + XS) * Y + (OMC * ZZ + C) * Z);
	}

	// The rotator whose forward direction is this vector (no roll).
	FRotator Rotation() const;
	FRotator ToOrientationRotator() const;
	FQuat ToOrientationQuat() const;

	// "X=%3.3f Y=%3.3f Z=%3.3f"
	FString ToString() const { return FString::Printf("X=%3.3f Y=%3.3f Z=%3.3f", double(X), double(Y), double(Z)); }
	// "V(0)" when every coordinate is within the single-precision 1e-4 of zero; otherwise "V(" and
	// "X=%.2f", "Y=%.2f", "Z=%.2f" for each coordinate larger than 1e-8 in magnitude, joined by ", ", then ")".
	FString ToCompactString() const
	{
		if (IsNearlyZero(T(UE_KINDA_SMALL_NUMBER)))
			return FString("V(0)");
		FString Result("V(");
		bool bFirst = true;
		const char* Names[3] = {"X=%.2f", "Y=%.2f", "Z=%.2f"};
		const T Values[3] = {X, Y, Z};
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			// Coordinates are dropped one by one: (1, 0, -2.5) prints as "V(X=1.00, Z=-2.50)". One
			// of 0.001 is kept but shows as 0.00.
			if (FMath::Abs(Values[Axis]) > T(UE_SMALL_NUMBER))
			{
				// bFirst is cleared only once a coordinate has been printed, so a skipped X leaves
				// no leading comma.
				if (!bFirst)
					Result += ", ";
				Result += FString::Printf(Names[Axis], double(Values[Axis]));
				bFirst = false;
			}
		}
		Result += ")";
		return Result;
	}
};

// Defined outside the class because TVector is incomplete within its own body; as templates, the
// definitions may appear in every file that includes this header.
template <typename T>
const TVector<T> TVector<T>::ZeroVector(0, 0, 0);
template <typename T>
const TVector<T> TVector<T>::OneVector(1, 1, 1);
template <typename T>
const TVector<T> TVector<T>::UpVector(0, 0, 1);
template <typename T>
const TVector<T> TVector<T>::DownVector(0, 0, -1);
template <typename T>
const TVector<T> TVector<T>::ForwardVector(1, 0, 0);
template <typename T>
const TVector<T> TVector<T>::BackwardVector(-1, 0, 0);
template <typename T>
const TVector<T> TVector<T>::RightVector(0, 1, 0);
template <typename T>
const TVector<T> TVector<T>::LeftVector(0, -1, 0);
template <typename T>
const TVector<T> TVector<T>::XAxisVector(1, 0, 0);
template <typename T>
const TVector<T> TVector<T>::YAxisVector(0, 1, 0);
template <typename T>
const TVector<T> TVector<T>::ZAxisVector(0, 0, 1);

// A member operator needs the vector on the left, so this free one makes 2.0 * V work with the
// same result.
template <typename S, typename T>
	requires std::is_arithmetic_v<S>
constexpr TVector<T> operator*(S Scale, const TVector<T>& V)
{
	return V * Scale;
}

template <typename T>
uint32 GetTypeHash(const TVector<T>& V)
{
	// The leading :: is needed because inside this namespace the plain name finds this vector
	// overload and hides the global ones for scalars.
	return HashCombine(HashCombine(::GetTypeHash(V.X), ::GetTypeHash(V.Y)), ::GetTypeHash(V.Z));
}

// The primary template has no body for these conversions. Declaring the specialisations here tells
// each including file to use them instead of instantiating the template.
template <>
FRotator TVector<double>::Rotation() const;
template <>
FRotator TVector<float>::Rotation() const;
template <>
FRotator TVector<double>::ToOrientationRotator() const;
template <>
FRotator TVector<float>::ToOrientationRotator() const;
template <>
FQuat TVector<double>::ToOrientationQuat() const;
template <>
FQuat TVector<float>::ToOrientationQuat() const;

// Living in the same namespace as TVector, these are found by argument-dependent lookup when a
// vector is streamed from any other namespace.
std::ostream& operator<<(std::ostream& Stream, const TVector<double>& V);
std::ostream& operator<<(std::ostream& Stream, const TVector<float>& V);
}

using FVector = UE::Math::TVector<double>;
using FVector3d = UE::Math::TVector<double>;
using FVector3f = UE::Math::TVector<float>;
