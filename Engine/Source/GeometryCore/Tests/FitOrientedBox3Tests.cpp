/*
 * Checks the oriented box fit on point clouds: it must recover a known box, never end up worse
 * than its start, and give equal results for equal input. FitBoxInRotation supplies the tight box
 * for a fixed rotation, and OptimizeOrientedBox3Points then turns that start to lower the chosen
 * criterion. Seeded generators keep the clouds repeatable.
 */
#include <gtest/gtest.h>

#include <random>

#include "CompGeom/FitOrientedBox3.h"

using namespace UE::Geometry;

namespace
{
// The eight corners go in first, so the cloud's extent is exactly Half along the rotated axes
// whatever the random interior points are. Those points only add load for the fit.
TArray<FVector> RotatedBoxCloud(const FQuat& Rotation, const FVector& Half, int32 Count, uint32 Seed)
{
	std::mt19937 Gen(Seed);
	std::uniform_real_distribution<double> U(-1.0, 1.0);
	TArray<FVector> Points;
	for (int32 X = -1; X <= 1; X += 2)
		for (int32 Y = -1; Y <= 1; Y += 2)
			for (int32 Z = -1; Z <= 1; Z += 2)
				Points.Add(Rotation.RotateVector(FVector(X * Half.X, Y * Half.Y, Z * Half.Z)));
	for (int32 I = 0; I < Count; ++I)
		Points.Add(Rotation.RotateVector(FVector(U(Gen) * Half.X, U(Gen) * Half.Y, U(Gen) * Half.Z)));
	return Points;
}
}

TEST(FitOrientedBox3Test, TurnsANearbyStartOntoTheTrueBox)
{
	const FQuat Truth = FQuat(FVector(0.3, -0.5, 0.8).GetSafeNormal(), 0.9);
	const FVector Half(3, 2, 1);
	const TArray<FVector> Points = RotatedBoxCloud(Truth, Half, 200, 1);
	// Start 0.2 rad off about a skew axis.
	const FOrientedBox3d Start = FitBoxInRotation(Points, Truth * FQuat(FVector(1, 1, 0).GetSafeNormal(), 0.2));
	const FOrientedBox3d Fitted = OptimizeOrientedBox3Points(Start, 36, Points);
	EXPECT_LT(Fitted.Volume(), Start.Volume());
	// Extents are half lengths, so the true volume is 8 * 3 * 2 * 1 = 48.
	EXPECT_NEAR(Fitted.Volume(), 48.0, 48.0 * 1e-6);
	EXPECT_NEAR(Fitted.Rotation.SizeSquared(), 1.0, 1e-12);
	// Tight: every point inside, within rounding.
	const FVector Ax = Fitted.Rotation.RotateVector(FVector(1, 0, 0)), Ay = Fitted.Rotation.RotateVector(FVector(0, 1, 0)),
				  Az = Fitted.Rotation.RotateVector(FVector(0, 0, 1));
	// The | operator is the dot product, giving the point's offset from the centre along each box
	// axis.
	for (const FVector& P : Points)
	{
		const FVector D = P - Fitted.Center;
		EXPECT_LE(std::fabs(D | Ax), Fitted.Extents.X + 1e-12);
		EXPECT_LE(std::fabs(D | Ay), Fitted.Extents.Y + 1e-12);
		EXPECT_LE(std::fabs(D | Az), Fitted.Extents.Z + 1e-12);
	}
}

TEST(FitOrientedBox3Test, NeverWorseThanTheStartAndDeterministic)
{
	std::mt19937 Gen(5);
	std::normal_distribution<double> N;
	TArray<FVector> Points;
	for (int32 I = 0; I < 300; ++I)
		Points.Add(FVector(N(Gen) * 3, N(Gen), N(Gen) * 0.5));
	for (const EBox3FitCriteria Criteria : {EBox3FitCriteria::Volume, EBox3FitCriteria::SurfaceArea})
	{
		const FOrientedBox3d Start = FitBoxInRotation(Points, FQuat(FVector(0, 0, 1), 0.3));
		const FOrientedBox3d A = OptimizeOrientedBox3Points(Start, 36, Points, Criteria);
		const FOrientedBox3d B = OptimizeOrientedBox3Points(Start, 36, Points, Criteria);
		if (Criteria == EBox3FitCriteria::Volume)
			EXPECT_LE(A.Volume(), Start.Volume());
		else
			EXPECT_LE(A.SurfaceArea(), Start.SurfaceArea());
		// Exact equality is intended: two runs on the same input must take the same steps.
		EXPECT_EQ(A.Rotation, B.Rotation);
		EXPECT_EQ(A.Extents, B.Extents);
	}
	const FOrientedBox3d Empty;
	// With no points the result collapses to zero extents.
	EXPECT_EQ(OptimizeOrientedBox3Points(Empty, 36, TArray<FVector>()).Extents, FVector(0, 0, 0));
	// Zero iterations: the tight box in the start's rotation.
	const FOrientedBox3d Loose{FVector(9, 9, 9), FQuat::Identity, FVector(100, 100, 100)};
	EXPECT_EQ(OptimizeOrientedBox3Points(Loose, 0, Points).Extents, FitBoxInRotation(Points, FQuat::Identity).Extents);
}
