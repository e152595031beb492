// The fitter's building blocks, in the fitter's normalised frame. Shared by the fitter and its tests.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"

namespace HSFitting
{
// Single-precision thresholds, widened to double.
inline constexpr double SafeNormalSquared = static_cast<double>(1.0e-8f);
inline constexpr double NearOne = static_cast<double>(1.0e-4f);

// Unchanged at squared length exactly 1, zero below the single-precision 1e-8, otherwise divided by length.
inline FVector SafeNormalize(const FVector& V) { return V.GetSafeNormal(); }

// Rows X, Y, Z: the images of the local axes.
struct FFrame
{
	FVector X, Y, Z;
	// Unit and mutually orthogonal axes (within rounding); collapsed frames are not rotations.
	bool IsOrthonormal() const;
	FQuat ToQuat() const;
};

FFrame FrameFromZ(const FVector& Axis);
FFrame FrameFromXZ(const FVector& X, const FVector& Z);
FFrame FrameFromXY(const FVector& X, const FVector& Y);
FFrame FrameFromQuat(const FQuat& Q);

// Three eigenvector columns of the points' covariance (not sorted), then the three coordinate axes.
void ComputePrincipalAxes(const TArray<FVector>& Points, FVector OutAxes[6]);

// Welzl's method over an order shuffled by the engine's random stream seeded 192837 on every call.
void FitMinimumEnclosingSphere(const TArray<FVector>& Points, FVector& OutCentre, double& OutRadiusSquared);

struct FAxialFit
{
	FVector Axis = FVector(0, 0, 1);
	FVector Centre = FVector(0, 0, 0);
	double Radius = 0.0;
	double Length = 0.0;
	double Cost = 0.0;
};

FAxialFit FitAxialShapeAlongAxis(const TArray<FVector>& Points, const FVector& Axis, bool bCapsule);
FAxialFit FitAxialShape(const TArray<FVector>& Points, bool bCapsule);

// Corners of a convex around every point with at most MaxVertices corners, grown by InflateN (normalised
// frame). False with the reason in OutError. Cancel (may be null or empty) is polled between the reduction
// steps, whose cost grows with the cube of a large cap: a stop gives "Cancelled".
bool FitConvexHullShape(const TArray<FVector>& Points, int32 MaxVertices, double InflateN, double TolN,
						TArray<FVector>& OutCorners, FString& OutError, const FHSCancelCallback* Cancel = nullptr);
}
