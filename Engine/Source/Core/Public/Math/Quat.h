// FQuat: a rotation quaternion (X, Y, Z, W), double precision. Rotating a vector v by q is q v q*;
// A * B applies B first, then A.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"
#include "Math/Vector.h"

struct FRotator;

struct FQuat
{
	double X = 0;
	double Y = 0;
	double Z = 0;
	double W = 1;

	static const FQuat Identity;

	constexpr FQuat() = default;
	constexpr FQuat(EForceInit) : X(0), Y(0), Z(0), W(0) {}
	constexpr FQuat(double InX, double InY, double InZ, double InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
	// A rotation of AngleRad radians about a unit axis (right-handed).
	FQuat(const FVector& Axis, double AngleRad)
	{
		const double HalfAngle = 0.5 * AngleRad;
		const double S = std::sin(HalfAngle);
		X = S * Axis.X;
		Y = S * Axis.Y;
		Z = S * Axis.Z;
		W = std::cos(HalfAngle);
	}
	explicit FQuat(const FRotator& Rotator);

	constexpr FQuat operator*(const FQuat& Q) const
	{
		return FQuat(W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y, W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
					 W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W, W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z);
	}
	FQuat& operator*=(const FQuat& Q)
	{
		*this = *this * Q;
		return *this;
	}
	constexpr FQuat operator*(double Scale) const { return FQuat(X * Scale, Y * Scale, Z * Scale, W * Scale); }
	constexpr FQuat operator+(const FQuat& Q) const { return FQuat(X + Q.X, Y + Q.Y, Z + Q.Z, W + Q.W); }
	constexpr FQuat operator-(const FQuat& Q) const { return FQuat(X - Q.X, Y - Q.Y, Z - Q.Z, W - Q.W); }
	constexpr FQuat operator-() const { return FQuat(-X, -Y, -Z, -W); }
	// Rotates a vector: the same as operator* with a vector.
	FVector operator*(const FVector& V) const { return RotateVector(V); }
	constexpr bool operator==(const FQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
	constexpr bool operator!=(const FQuat& Q) const { return !(*this == Q); }
	// The same components within Tolerance, or all negated (the same rotation).
	bool Equals(const FQuat& Q, double Tolerance = UE_KINDA_SMALL_NUMBER) const
	{
		return (FMath::Abs(X - Q.X) <= Tolerance && FMath::Abs(Y - Q.Y) <= Tolerance && FMath::Abs(Z - Q.Z) <= Tolerance &&
				FMath::Abs(W - Q.W) <= Tolerance) ||
			   (FMath::Abs(X + Q.X) <= Tolerance && FMath::Abs(Y + Q.Y) <= Tolerance && FMath::Abs(Z + Q.Z) <= Tolerance &&
				FMath::Abs(W + Q.W) <= Tolerance);
	}
	bool IsIdentity(double Tolerance = UE_SMALL_NUMBER) const { return Equals(Identity, Tolerance); }
	static constexpr double Dot(const FQuat& A, const FQuat& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W; }
	constexpr double operator|(const FQuat& Q) const { return Dot(*this, Q); }

	double Size() const { return std::sqrt(X * X + Y * Y + Z * Z + W * W); }
	double SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
	bool IsNormalized() const { return FMath::Abs(1.0 - SizeSquared()) < UE_THRESH_QUAT_NORMALIZED; }
	bool ContainsNaN() const
	{
		return !FMath::IsFinite(X) || !FMath::IsFinite(Y) || !FMath::IsFinite(Z) || !FMath::IsFinite(W);
	}
	// Normalises in place; a quaternion too short to normalise becomes the identity.
	void Normalize(double Tolerance = UE_SMALL_NUMBER)
	{
		const double SquareSum = SizeSquared();
		if (SquareSum >= Tolerance)
		{
			const double Length = std::sqrt(SquareSum);
			X /= Length;
			Y /= Length;
			Z /= Length;
			W /= Length;
		}
		else
		{
			*this = Identity;
		}
	}
	FQuat GetNormalized(double Tolerance = UE_SMALL_NUMBER) const
	{
		FQuat Result(*this);
		Result.Normalize(Tolerance);
		return Result;
	}
	// The inverse of a unit quaternion (its conjugate).
	constexpr FQuat Inverse() const { return FQuat(-X, -Y, -Z, W); }

	FVector RotateVector(const FVector& V) const
	{
		// v' = v + 2w (q x v) + 2 q x (q x v), with q the vector part.
		const FVector Q(X, Y, Z);
		const FVector T = (Q ^ V) * 2.0;
		return V + (T * W) + (Q ^ T);
	}
	FVector UnrotateVector(const FVector& V) const { return Inverse().RotateVector(V); }
	FVector GetAxisX() const { return RotateVector(FVector(1, 0, 0)); }
	FVector GetAxisY() const { return RotateVector(FVector(0, 1, 0)); }
	FVector GetAxisZ() const { return RotateVector(FVector(0, 0, 1)); }
	FVector GetForwardVector() const { return GetAxisX(); }
	FVector GetRightVector() const { return GetAxisY(); }
	FVector GetUpVector() const { return GetAxisZ(); }
	FVector Vector() const { return GetAxisX(); }

	// The rotation angle in radians, 0 to 2 pi.
	double GetAngle() const { return 2.0 * FMath::Acos(W); }
	// A unit axis, or +X for a rotation too small to have one.
	FVector GetRotationAxis() const
	{
		const double S = std::sqrt(FMath::Max(1.0 - W * W, 0.0));
		if (S >= 0.0001)
			return FVector(X / S, Y / S, Z / S);
		return FVector(1, 0, 0);
	}
	void ToAxisAndAngle(FVector& Axis, double& Angle) const
	{
		Angle = GetAngle();
		Axis = GetRotationAxis();
	}
	// The angle in radians between two rotations.
	double AngularDistance(const FQuat& Q) const
	{
		const double InnerProd = X * Q.X + Y * Q.Y + Z * Q.Z + W * Q.W;
		return FMath::Acos((2.0 * InnerProd * InnerProd) - 1.0);
	}

	// The smallest rotation taking unit vector A to unit vector B.
	static FQuat FindBetweenNormals(const FVector& A, const FVector& B);
	static FQuat FindBetweenVectors(const FVector& A, const FVector& B);
	static FQuat FindBetween(const FVector& A, const FVector& B) { return FindBetweenVectors(A, B); }
	// Spherical interpolation along the shorter arc; the result is normalised.
	static FQuat Slerp(const FQuat& A, const FQuat& B, double Alpha);
	// From Euler angles in degrees (X roll, Y pitch, Z yaw), by the rotator convention.
	static FQuat MakeFromEuler(const FVector& Euler);
	FVector Euler() const;
	FRotator Rotator() const;

	FString ToString() const { return FString::Printf("X=%.9f Y=%.9f Z=%.9f W=%.9f", X, Y, Z, W); }
};

inline constexpr FQuat FQuat::Identity(0, 0, 0, 1);

std::ostream& operator<<(std::ostream& Stream, const FQuat& Q);
