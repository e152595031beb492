/*
 * Converts between rotators, quaternions and direction vectors, and implements the box and
 * transform helpers plus stream output for the math types. Quaternions are the common form:
 * rotating, unrotating and inverting a rotator all go through Quaternion(), and results come back
 * through FQuat::Rotator(). Angles are stored in degrees and turned into radians only around the
 * trigonometric calls. Float vectors are widened to double first, so both precisions share one
 * implementation.
 */
#include <ostream>

#include "Math/Box.h"
#include "Math/IntVector.h"
#include "Math/Plane.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "Math/Vector2D.h"

// Rotator <-> quaternion. With half angles (sp, cp) of Pitch, (sy, cy) of Yaw and (sr, cr) of Roll,
// Qz(Yaw) * Qy(-Pitch) * Qx(-Roll) expands to the four components below.
FQuat FRotator::Quaternion() const
{
	// Halved because a quaternion holds the sine and cosine of half the turn. Yaw 90 alone gives
	// SY = CY = 0.7071 and the result (0, 0, 0.7071, 0.7071).
	const double HalfPitch = FMath::DegreesToRadians(ClampAxis(Pitch)) * 0.5;
	const double HalfYaw = FMath::DegreesToRadians(ClampAxis(Yaw)) * 0.5;
	const double HalfRoll = FMath::DegreesToRadians(ClampAxis(Roll)) * 0.5;
	const double SP = std::sin(HalfPitch), CP = std::cos(HalfPitch);
	const double SY = std::sin(HalfYaw), CY = std::cos(HalfYaw);
	const double SR = std::sin(HalfRoll), CR = std::cos(HalfRoll);
	return FQuat(CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY, CR * CP * SY - SR * SP * CY,
				 CR * CP * CY + SR * SP * SY);
}

FQuat::FQuat(const FRotator& Rotator)
{
	*this = Rotator.Quaternion();
}

FRotator FQuat::Rotator() const
{
	// Read the angles off the rotated axes: forward F = R·X = (cP cY, cP sY, sP); the Z components of
	// R·Y and R·Z are (-sR cP) and (cR cP).
	const FQuat Q = GetNormalized();
	const double Fx = 1.0 - 2.0 * (Q.Y * Q.Y + Q.Z * Q.Z);
	const double Fy = 2.0 * (Q.X * Q.Y + Q.W * Q.Z);
	const double Fz = 2.0 * (Q.X * Q.Z - Q.W * Q.Y);
	// This is |cos Pitch|, the length of the forward axis in the XY plane. It nears 0 when looking
	// straight up or down, where atan2(Fy, Fx) would only measure rounding noise.
	const double Horizontal = std::sqrt(Fx * Fx + Fy * Fy);
	FRotator Result;
	if (Horizontal > 1e-7)
	{
		const double Yz = 2.0 * (Q.Y * Q.Z + Q.W * Q.X);
		const double Zz = 1.0 - 2.0 * (Q.X * Q.X + Q.Y * Q.Y);
		// Horizontal is not negative, so Pitch stays within -90 to 90, while Yaw and Roll can
		// cover the full circle.
		Result.Pitch = FMath::RadiansToDegrees(std::atan2(Fz, Horizontal));
		Result.Yaw = FMath::RadiansToDegrees(std::atan2(Fy, Fx));
		// Both arguments carry the same positive factor cos Pitch, which cancels inside atan2 and
		// leaves Roll.
		Result.Roll = FMath::RadiansToDegrees(std::atan2(-Yz, Zz));
	}
	else
	{
		// Looking straight up or down: only Yaw minus (or plus) Roll is defined; take Roll 0 and read Yaw
		// off the rotated Y axis, which is then (-sin Yaw, cos Yaw, 0).
		const double Yx = 2.0 * (Q.X * Q.Y - Q.W * Q.Z);
		const double Yy = 1.0 - 2.0 * (Q.X * Q.X + Q.Z * Q.Z);
		Result.Pitch = Fz > 0.0 ? 90.0 : -90.0;
		Result.Yaw = FMath::RadiansToDegrees(std::atan2(-Yx, Yy));
		Result.Roll = 0.0;
	}
	return Result;
}

FRotator::FRotator(const FQuat& Quat)
{
	*this = Quat.Rotator();
}

FRotator FRotator::GetInverse() const
{
	// Negating the three angles would not undo a combined rotation, because the order of the turns
	// must be reversed too; the quaternion inverse handles both.
	return Quaternion().Inverse().Rotator();
}

FVector FRotator::Vector() const
{
	// Roll is not read, since turning about the forward axis leaves that axis where it is. Pitch 0
	// with Yaw 90 gives (0, 1, 0).
	const double P = FMath::DegreesToRadians(ClampAxis(Pitch));
	const double Y = FMath::DegreesToRadians(ClampAxis(Yaw));
	const double CP = std::cos(P);
	return FVector(CP * std::cos(Y), CP * std::sin(Y), std::sin(P));
}

FVector FRotator::RotateVector(const FVector& V) const
{
	return Quaternion().RotateVector(V);
}

FVector FRotator::UnrotateVector(const FVector& V) const
{
	return Quaternion().UnrotateVector(V);
}

FVector FQuat::Euler() const
{
	return Rotator().Euler();
}

FQuat FQuat::MakeFromEuler(const FVector& Euler)
{
	return FRotator::MakeFromEuler(Euler).Quaternion();
}

namespace
{
// NormAB is |A| |B|: the rotation is built unnormalized and scaled to a unit quaternion at the end.
FQuat FindBetweenScaled(const FVector& A, const FVector& B, double NormAB)
{
	// The cross product has length |A||B| sin(angle) and W is |A||B| (1 + cos(angle)), which after
	// normalizing become the sine and cosine of half the angle. For A = (1, 0, 0) and B = (0, 1,
	// 0) the raw value is (0, 0, 1, 1), a 90 degree turn about Z.
	double W = NormAB + (A | B);
	FQuat Result;
	// The limit scales with NormAB, so the test for opposite directions does not depend on the
	// vectors' lengths.
	if (W >= 1e-6 * NormAB)
	{
		Result = FQuat(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X, W);
	}
	else
	{
		// Opposite directions: a half turn about any axis perpendicular to A.
		W = 0.0;
		// Picking the branch by the larger of |X| and |Y| keeps the axis from being zero: A = (1,
		// 0, 0) turns about Z, and A = (0, 0, 1) turns about -Y.
		Result = FMath::Abs(A.X) > FMath::Abs(A.Y) ? FQuat(-A.Z, 0.0, A.X, W) : FQuat(0.0, -A.Z, A.Y, W);
	}
	Result.Normalize();
	return Result;
}
}

FQuat FQuat::FindBetweenNormals(const FVector& A, const FVector& B)
{
	// Passing 1.0 skips the square root, so both inputs must already have unit length; other
	// lengths give a wrong angle.
	return FindBetweenScaled(A, B, 1.0);
}

FQuat FQuat::FindBetweenVectors(const FVector& A, const FVector& B)
{
	// One square root of the product gives |A| |B| for inputs of arbitrary length.
	return FindBetweenScaled(A, B, std::sqrt(A.SizeSquared() * B.SizeSquared()));
}

FQuat FQuat::Slerp(const FQuat& A, const FQuat& B, double Alpha)
{
	const double RawCosom = Dot(A, B);
	// Q and -Q are the same rotation. Measuring the angle with the absolute value and flipping
	// Scale1 below makes the blend take the shorter arc.
	const double Cosom = FMath::Abs(RawCosom);
	double Scale0, Scale1;
	// For nearly equal rotations sin(Omega) approaches 0 and the division would lose precision, so
	// the weights become linear.
	if (Cosom < 0.9999)
	{
		const double Omega = std::acos(Cosom);
		const double InvSin = 1.0 / std::sin(Omega);
		Scale0 = std::sin((1.0 - Alpha) * Omega) * InvSin;
		Scale1 = std::sin(Alpha * Omega) * InvSin;
	}
	else
	{
		Scale0 = 1.0 - Alpha;
		Scale1 = Alpha;
	}
	Scale1 = RawCosom >= 0.0 ? Scale1 : -Scale1;
	FQuat Result(Scale0 * A.X + Scale1 * B.X, Scale0 * A.Y + Scale1 * B.Y, Scale0 * A.Z + Scale1 * B.Z,
				 Scale0 * A.W + Scale1 * B.W);
	// Linear weights cut across the arc and leave the result slightly shorter than 1, so it is
	// scaled back to unit length.
	Result.Normalize();
	return Result;
}

namespace UE::Math
{
template <>
FRotator TVector<double>::Rotation() const
{
	// A direction says nothing about the turn around itself, so Roll is 0. For (1, 1, 0) this
	// gives Yaw 45 and Pitch 0.
	FRotator Result;
	Result.Yaw = FMath::RadiansToDegrees(std::atan2(Y, X));
	Result.Pitch = FMath::RadiansToDegrees(std::atan2(Z, std::sqrt(X * X + Y * Y)));
	Result.Roll = 0.0;
	return Result;
}
template <>
FRotator TVector<float>::Rotation() const
{
	return FVector(*this).Rotation();
}
template <>
FRotator TVector<double>::ToOrientationRotator() const
{
	return Rotation();
}
template <>
FRotator TVector<float>::ToOrientationRotator() const
{
	return FVector(*this).Rotation();
}
template <>
FQuat TVector<double>::ToOrientationQuat() const
{
	return Rotation().Quaternion();
}
template <>
FQuat TVector<float>::ToOrientationQuat() const
{
	return FVector(*this).Rotation().Quaternion();
}

std::ostream& operator<<(std::ostream& Stream, const TVector<double>& V)
{
	return Stream << "(" << V.X << ", " << V.Y << ", " << V.Z << ")";
}
std::ostream& operator<<(std::ostream& Stream, const TVector<float>& V)
{
	return Stream << "(" << V.X << ", " << V.Y << ", " << V.Z << ")";
}
std::ostream& operator<<(std::ostream& Stream, const TVector2<double>& V)
{
	return Stream << "(" << V.X << ", " << V.Y << ")";
}
std::ostream& operator<<(std::ostream& Stream, const TVector2<float>& V)
{
	return Stream << "(" << V.X << ", " << V.Y << ")";
}
}

FTransform::FTransform(const FRotator& InRotation) : Rotation(InRotation.Quaternion()) {}

FTransform::FTransform(const FRotator& InRotation, const FVector& InTranslation, const FVector& InScale3D)
	: Rotation(InRotation.Quaternion()), Translation(InTranslation), Scale3D(InScale3D)
{
}

FRotator FTransform::Rotator() const
{
	return Rotation.Rotator();
}

FString FTransform::ToString() const
{
	// The order is translation, then Pitch, Yaw, Roll, then scale, with the groups split by '|'.
	const FRotator R = Rotator();
	return FString::Printf("%f,%f,%f|%f,%f,%f|%f,%f,%f", Translation.X, Translation.Y, Translation.Z, R.Pitch, R.Yaw, R.Roll,
						   Scale3D.X, Scale3D.Y, Scale3D.Z);
}

FBox FBox::Overlap(const FBox& Other) const
{
	if (!Intersect(Other))
		return FBox();
	// The shared region runs from the larger of the two minimums to the smaller of the two
	// maximums. Boxes that do not meet are turned away first, as this would give them a Min above
	// their Max.
	return FBox(Min.ComponentMax(Other.Min), Max.ComponentMin(Other.Max));
}

FBox FBox::TransformBy(const FTransform& Transform) const
{
	if (!IsValid)
		return FBox();
	FBox Result;
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		// The three low bits of Corner choose Max or Min for X, Y and Z. Corner 5 (binary 101) is
		// (Max.X, Min.Y, Max.Z).
		const FVector P((Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z);
		// All eight corners are needed because a rotation can make a different corner the extreme
		// one on each axis. The result is axis-aligned, so it may be larger than the rotated box.
		Result += Transform.TransformPosition(P);
	}
	return Result;
}

FString FBox::ToString() const
{
	// The strings from Min and Max are temporaries that live until the end of this full
	// expression, long enough for Printf to read them.
	return FString::Printf("IsValid=%s, Min=(%s), Max=(%s)", IsValid ? "true" : "false", *Min.ToString(), *Max.ToString());
}

std::ostream& operator<<(std::ostream& Stream, const FIntVector& V)
{
	return Stream << "(" << V.X << ", " << V.Y << ", " << V.Z << ")";
}
std::ostream& operator<<(std::ostream& Stream, const FIntPoint& P)
{
	return Stream << "(" << P.X << ", " << P.Y << ")";
}
std::ostream& operator<<(std::ostream& Stream, const FQuat& Q)
{
	return Stream << "(" << Q.X << ", " << Q.Y << ", " << Q.Z << ", " << Q.W << ")";
}
std::ostream& operator<<(std::ostream& Stream, const FRotator& R)
{
	return Stream << "(P=" << R.Pitch << ", Y=" << R.Yaw << ", R=" << R.Roll << ")";
}
std::ostream& operator<<(std::ostream& Stream, const FTransform& T)
{
	return Stream << T.ToString();
}
std::ostream& operator<<(std::ostream& Stream, const FBox& Box)
{
	return Stream << Box.ToString();
}
std::ostream& operator<<(std::ostream& Stream, const FPlane& P)
{
	return Stream << P.ToString();
}
