/*
 * Checks the prepared collision shapes: what preparation refuses, how it bakes scale and rotation
 * into a shape, and what the distance, containment, support, bounds, volume, sampling and overlap
 * queries return. A raw shape goes through PrepareShapeForQueries, directly or by way of Prepare,
 * and the queries then run on the result. Expected values are worked out by hand or come from
 * references computed separately here, such as a clamped box distance. The random tests skip
 * points too close to a tolerance, where rounding could flip the answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "HSCollisionQA.h"
#include "HSPreparedShape.h"
#include "HSTestMeshes.h"
#include "HSTestPrinters.h"
#include "HSTriangleTree.h"

using hs_core_test::MakeConvexShape;
using hs_core_test::MakeSphereShape;

namespace
{
// The distance queries return this exact value for a shape that failed preparation and for a
// non-finite point, so the tests compare against it with plain equality.
constexpr double Largest = std::numeric_limits<double>::max();

// Dimensions are full edge lengths, not half extents: FVector(4, 2, 6) gives half extents 2, 1 and
// 3.
FHSShape MakeBox(const FVector& Dimensions, const FTransform& Transform = FTransform::Identity)
{
	FHSShape S;
	S.Type = EHSHullType::Box;
	S.Dimensions = Dimensions;
	S.Transform = Transform;
	return S;
}


FHSShape MakeCapsule(double Radius, double Length, const FTransform& Transform = FTransform::Identity)
{
	FHSShape S;
	S.Type = EHSHullType::Capsule;
	S.Radius = Radius;
	S.Length = Length;
	S.Transform = Transform;
	return S;
}

// Takes half extents, unlike MakeBox. The step of 2 makes each counter visit only -1 and 1, which
// gives eight corners centred on the origin.
TArray<FVector> BoxCorners(const FVector& Half)
{
	TArray<FVector> Out;
	for (int32 X = -1; X <= 1; X += 2)
		for (int32 Y = -1; Y <= 1; Y += 2)
			for (int32 Z = -1; Z <= 1; Z += 2)
				Out.Add(FVector(X * Half.X, Y * Half.Y, Z * Half.Z));
	return Out;
}

FHSPreparedShape Prepare(const FHSShape& Shape)
{
	FHSPreparedShape P;
	FString Error;
	EXPECT_TRUE(PrepareShapeForQueries(P, Shape, Error)) << *Error;
	return P;
}

// Returns a reference to a function-local static, so callers can hold references to its rotation
// and translation. The axis is normalised because the axis-angle constructor expects a unit
// vector.
const FTransform& Tilted()
{
	static const FTransform T(FQuat(FVector(1, 2, 3).GetSafeNormal(), 0.7), FVector(0.3, -0.2, 0.5));
	return T;
}

// Rotation applied through a matrix built from the quaternion, independent of RotateVector.
FVector MatrixRotate(const FQuat& Q, const FVector& V)
{
	// The formula holds for a unit quaternion only. For a quarter turn about Z, Z and W are both
	// sqrt(0.5), so (1, 0, 0) gets X = 1 - 2 * 0.5 = 0 and Y = 2 * 0.5 = 1.
	const double X = Q.X, Y = Q.Y, Z = Q.Z, W = Q.W;
	return FVector((1 - 2 * (Y * Y + Z * Z)) * V.X + 2 * (X * Y - W * Z) * V.Y + 2 * (X * Z + W * Y) * V.Z,
				   2 * (X * Y + W * Z) * V.X + (1 - 2 * (X * X + Z * Z)) * V.Y + 2 * (Y * Z - W * X) * V.Z,
				   2 * (X * Z - W * Y) * V.X + 2 * (Y * Z + W * X) * V.Y + (1 - 2 * (X * X + Y * Y)) * V.Z);
}
}

TEST(HSPreparedShapeTest, PreparationFailsWithItsTextsInOrder)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	auto WithRotation = [](FHSShape S, const FQuat& Q)
	{
		S.Transform.SetRotation(Q);
		return S;
	};
	auto WithScale = [](FHSShape S, const FVector& Scale)
	{
		S.Transform.SetScale3D(Scale);
		return S;
	};
	FHSShape Auto;
	Auto.Type = EHSHullType::AutoDecompose;
	TArray<FVector> Coplanar = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)};
	struct FCase
	{
		const char* Name;
		FHSShape Shape;
		const char* Error;
	};
	// The squared length of the quaternion becomes 1.02, which is refused, while the 1.005 of the
	// next test is accepted; the limit lies somewhere between.
	const double Stretch = std::sqrt(1.02);
	// The overflow case has finite input: 1e308 times the X scale of 10 exceeds the range of a
	// double, so the vertex becomes infinite only once scaled. The case with three points passes
	// four vertices, one a repeat, so counting vertices would not catch it.
	const FCase Cases[] = {
		{"rotation 2% long", WithRotation(MakeSphereShape(1), FQuat(0, 0, 0, Stretch)), "Invalid collision shape transform."},
		{"NaN translation", MakeSphereShape(1, FVector(NaN, 0, 0)), "Invalid collision shape transform."},
		{"zero scale", WithScale(MakeBox(FVector(1, 1, 1)), FVector(1, 0, 1)), "Collision shape scale cannot be zero."},
		{"non-finite vertex", MakeConvexShape({FVector(0, 0, 0), FVector(1e308, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)},
										 FTransform(FQuat::Identity, FVector(0, 0, 0), FVector(10, 1, 1))),
		 "Convex contains a non-finite coordinate."},
		{"coincident vertices", MakeConvexShape({FVector(1, 2, 3), FVector(1, 2, 3), FVector(1, 2, 3), FVector(1, 2, 3)}),
		 "Convex surface requires finite non-coplanar vertices."},
		{"no vertices", MakeConvexShape({}), "Convex surface requires finite non-coplanar vertices."},
		{"coplanar", MakeConvexShape(Coplanar), "Convex surface requires non-coplanar vertices."},
		{"three points", MakeConvexShape({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 0, 0)}),
		 "Convex surface requires non-coplanar vertices."},
		{"flat box", MakeBox(FVector(1, 0, 1)), "Unsupported or degenerate collision shape."},
		{"zero sphere", MakeSphereShape(0), "Unsupported or degenerate collision shape."},
		{"negative capsule length", MakeCapsule(1, -1), "Unsupported or degenerate collision shape."},
		{"auto decompose", Auto, "Unsupported or degenerate collision shape."},
	};
	for (const FCase& Case : Cases)
	{
		// The output starts out looking valid, with a point and an old error text, so the checks
		// below prove that a failure clears what an earlier call left behind.
		FHSPreparedShape P;
		P.bValid = true;
		P.Points.Add(FVector(1, 1, 1));
		FString Error = TEXT("stale");
		EXPECT_FALSE(PrepareShapeForQueries(P, Case.Shape, Error)) << Case.Name;
		EXPECT_STREQ(*Error, Case.Error) << Case.Name;
		EXPECT_FALSE(P.bValid) << Case.Name;
		EXPECT_EQ(P.Points.Num(), 0) << Case.Name;
		EXPECT_EQ(PreparedShapeSignedDistance(P, FVector(0, 0, 0)), Largest) << Case.Name;
		EXPECT_FALSE(PreparedShapeBounds(P).IsValid) << Case.Name;
		EXPECT_EQ(PreparedShapeVolume(P), 0.0) << Case.Name;
	}
}

TEST(HSPreparedShapeTest, ScaleIsBakedAndSlightlyLongRotationsAreNormalised)
{
	// A mirrored axis counts by its size, so a scale of -3 gives an edge of 3. The transform is
	// left with unit scale, or the scale would be applied twice.
	const FHSPreparedShape Box = Prepare(MakeBox(FVector(1, 1, 1), FTransform(FQuat::Identity, FVector(0, 0, 0), FVector(2, -3, 4))));
	EXPECT_EQ(Box.Shape.Dimensions, FVector(2, 3, 4));
	EXPECT_EQ(Box.Shape.Transform.GetScale3D(), FVector(1, 1, 1));
	FHSShape Sphere = MakeSphereShape(1);
	// A sphere has one radius, so under uneven scale it takes the largest factor, 5. The capsule
	// below scales its radius across the axis, 1 * 3, and its length along Z, 2 * 2.
	Sphere.Transform.SetScale3D(FVector(1, 5, 2));
	EXPECT_EQ(Prepare(Sphere).Shape.Radius, 5.0);
	const FHSPreparedShape Capsule = Prepare(MakeCapsule(1, 2, FTransform(FQuat::Identity, FVector(0, 0, 0), FVector(3, 3, 2))));
	EXPECT_EQ(Capsule.Shape.Radius, 3.0);
	EXPECT_EQ(Capsule.Shape.Length, 4.0);

	// A rotation 0.5% long is accepted; distances must not grow with it.
	const double Stretch = std::sqrt(1.005);
	const FQuat Long = FQuat(FVector(0, 0, 1), 0.4) * Stretch;
	FHSShape LongSphere = MakeSphereShape(1);
	LongSphere.Transform.SetRotation(Long);
	EXPECT_NEAR(PreparedShapeSignedDistance(Prepare(LongSphere), FVector(10, 0, 0)), 9.0, 1e-12);
	FHSShape LongBox = MakeBox(FVector(2, 2, 2));
	LongBox.Transform.SetRotation(Long);
	const FHSPreparedShape PreparedLongBox = Prepare(LongBox);
	EXPECT_NEAR(PreparedLongBox.Shape.Transform.GetRotation().SizeSquared(), 1.0, 1e-15);
	EXPECT_NEAR(PreparedShapeSignedDistance(PreparedLongBox, FVector(0, 0, 5)), 4.0, 1e-12);
	FHSShape LongConvex = MakeConvexShape(BoxCorners(FVector(1, 1, 1)));
	LongConvex.Transform.SetRotation(Long);
	EXPECT_NEAR(PreparedShapeVolume(Prepare(LongConvex)), 8.0, 1e-12);

	// Five vertices go in, but the repeated (0, 0, 1) is merged, which leaves a tetrahedron with
	// four points and four faces.
	const FHSPreparedShape Tetra = Prepare(MakeConvexShape({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1), FVector(0, 0, 1)}));
	EXPECT_EQ(Tetra.Points.Num(), 4);
	EXPECT_EQ(Tetra.Triangles.Num(), 4);
	EXPECT_EQ(Tetra.Planes.Num(), 4);
	for (int32 I = 0; I < 4; ++I) // outward: the opposite corner lies behind every plane
	{
		const FIntVector& T = Tetra.Triangles[I];
		const FVector N = (Tetra.Points[T.Y] - Tetra.Points[T.X]) ^ (Tetra.Points[T.Z] - Tetra.Points[T.X]);
		// The probe (0.2, 0.2, 0.2) is inside, since its coordinates sum to 0.6, below 1, so an
		// outward normal must give it a negative dot product.
		EXPECT_LT((N | (FVector(0.2, 0.2, 0.2) - Tetra.Points[T.X])), 0.0);
		EXPECT_NEAR(Tetra.Planes[I].GetNormal().Size(), 1.0, 1e-15);
	}
}

TEST(HSPreparedShapeTest, QueriesAgreeWithIndependentReferencesForEveryKind)
{
	// Each kind under a tilted transform, with a reference built a different way.
	const FQuat& R = Tilted().GetRotation();
	const FVector& T = Tilted().GetTranslation();
	const FVector Half(0.8, 0.5, 0.3);
	const FHSPreparedShape Box = Prepare(MakeBox(Half * 2.0, Tilted()));
	const FHSPreparedShape ConvexBox = Prepare(MakeConvexShape(BoxCorners(Half), Tilted()));
	const FHSPreparedShape Sphere = Prepare(MakeSphereShape(0.7, T));
	const FHSPreparedShape Capsule = Prepare(MakeCapsule(0.4, 1.2, Tilted()));
	const FVector AxisA = T + MatrixRotate(R, FVector(0, 0, -0.6)), AxisB = T + MatrixRotate(R, FVector(0, 0, 0.6));

	auto BoxReference = [&](const FVector& P)
	{
		// Inside: minus the nearest face distance; outside: distance to the clamped point.
		const FVector Local = MatrixRotate(R.Inverse(), P - T);
		const FVector Clamped(FMath::Clamp(Local.X, -Half.X, Half.X), FMath::Clamp(Local.Y, -Half.Y, Half.Y),
							  FMath::Clamp(Local.Z, -Half.Z, Half.Z));
		// Clamp returns a value within its range unchanged, so exact equality means inside or on
		// the surface. For Local (0.7, 0, 0) the gaps to the faces are 0.1, 0.5 and 0.3, giving
		// -0.1.
		if (Clamped == Local)
			return -std::fmin(std::fmin(Half.X - std::fabs(Local.X), Half.Y - std::fabs(Local.Y)), Half.Z - std::fabs(Local.Z));
		return (Local - Clamped).Size();
	};
	std::mt19937 Gen(3);
	std::uniform_real_distribution<double> U(-2.0, 2.0);
	for (int32 I = 0; I < 2000; ++I)
	{
		const FVector P = T + FVector(U(Gen), U(Gen), U(Gen));
		const double BoxD = BoxReference(P);
		EXPECT_NEAR(PreparedShapeSignedDistance(Box, P), BoxD, 1e-12);
		EXPECT_NEAR(PreparedShapeSignedDistance(ConvexBox, P), BoxD, 1e-12);
		EXPECT_NEAR(PreparedShapeSignedDistance(Sphere, P), (P - T).Size() - 0.7, 1e-12);
		EXPECT_NEAR(PreparedShapeSignedDistance(Capsule, P), (P - ClosestPointOnSegment(P, AxisA, AxisB)).Size() - 0.4, 1e-12);
		for (const double Tol : {0.0, 0.05})
			if (std::fabs(BoxD - Tol) > 1e-9)
			{
				EXPECT_EQ(PreparedShapeContainsPoint(Box, P, Tol), BoxD <= Tol);
				EXPECT_EQ(PreparedShapeContainsPoint(ConvexBox, P, Tol), BoxD <= Tol);
			}
		// Support: no surface point lies farther along the direction, and the support is on the surface.
		const FVector D(U(Gen), U(Gen), U(Gen));
		for (const FHSPreparedShape* Shape : {&Box, &ConvexBox, &Sphere, &Capsule})
		{
			const FVector S = PreparedShapeSupport(*Shape, D);
			EXPECT_NEAR(PreparedShapeSignedDistance(*Shape, S), 0.0, 1e-12);
			if (I % 50 == 0)
			{
				TArray<FVector> Samples;
				SamplePreparedShapeSurface(*Shape, 3000, Samples);
				for (const FVector& Q : Samples)
					ASSERT_LE(Q | D, (S | D) + 1e-12);
			}
		}
	}
	// Bounds are exact: the box of a rotated box is that of its corners.
	FBox Corners(ForceInit);
	for (const FVector& C : BoxCorners(Half))
		Corners += T + MatrixRotate(R, C);
	for (const FHSPreparedShape* Shape : {&Box, &ConvexBox})
	{
		const FBox B = PreparedShapeBounds(*Shape);
		EXPECT_TRUE(B.Min.Equals(Corners.Min, 1e-12) && B.Max.Equals(Corners.Max, 1e-12));
	}
	EXPECT_TRUE(PreparedShapeBounds(Sphere).Min.Equals(T - FVector(0.7, 0.7, 0.7), 1e-15));
	// Volumes.
	EXPECT_NEAR(PreparedShapeVolume(Box), 8 * Half.X * Half.Y * Half.Z, 1e-14);
	EXPECT_NEAR(PreparedShapeVolume(ConvexBox), 8 * Half.X * Half.Y * Half.Z, 1e-14);
	// The radius is 0.4, so 0.16 and 0.064 are its square and cube: a cylinder of length 1.2 plus
	// the two half balls of the caps.
	EXPECT_NEAR(PreparedShapeVolume(Capsule), UE_DOUBLE_PI * 0.16 * 1.2 + 4.0 / 3.0 * UE_DOUBLE_PI * 0.064, 1e-14);
	EXPECT_NEAR(ComputeShapeVolume(MakeSphereShape(2)), 32.0 / 3.0 * UE_DOUBLE_PI, 1e-12);
	EXPECT_EQ(ComputeShapeVolume(MakeSphereShape(-1)), 0.0);
	// Non-finite points.
	EXPECT_EQ(PreparedShapeSignedDistance(Box, FVector(std::nan(""), 0, 0)), Largest);
	EXPECT_FALSE(PreparedShapeContainsPoint(ConvexBox, FVector(INFINITY, 0, 0), 1.0));
}

TEST(HSPreparedShapeTest, BoxAndZeroLengthCapsuleSpecialCases)
{
	const FHSPreparedShape Box = Prepare(MakeBox(FVector(4, 2, 6), FTransform(FVector(1, 1, 1))));
	// The half extents are 2, 1 and 3, so from the centre the nearest faces are those in Y, at a
	// depth of 1.
	EXPECT_EQ(PreparedShapeSignedDistance(Box, FVector(1, 1, 1)), -1.0);
	EXPECT_EQ(PreparedShapeSignedDistance(Box, FVector(3, 1, 1)), 0.0);
	const FHSPreparedShape Pill = Prepare(MakeCapsule(1.0, 0.0, FTransform(FVector(0, 0, 2))));
	const FHSPreparedShape Ball = Prepare(MakeSphereShape(1.0, FVector(0, 0, 2)));
	for (const FVector& P : {FVector(0, 0, 0), FVector(1, 2, 3), FVector(0.1, 0, 2)})
		EXPECT_NEAR(PreparedShapeSignedDistance(Pill, P), PreparedShapeSignedDistance(Ball, P), 1e-15);
	EXPECT_NEAR(PreparedShapeVolume(Pill), PreparedShapeVolume(Ball), 1e-15);
}

// Outside a convex, the largest distance to a face plane equals the true distance only where the
// nearest point lies on that face. Near an edge it is too small: at (1.08, 1.08, 0) it is 0.08,
// but the edge is 0.08 * sqrt(2) = 0.113 away.
TEST(HSPreparedShapeTest, ConvexContainmentNearAnEdgeUsesTheTrueDistance)
{
	const FHSPreparedShape Cube = Prepare(MakeConvexShape(BoxCorners(FVector(1, 1, 1))));
	EXPECT_TRUE(PreparedShapeContainsPoint(Cube, FVector(1.05, 0, 0), 0.1));
	EXPECT_TRUE(PreparedShapeContainsPoint(Cube, FVector(1.05, 1.05, 0), 0.1));	// 0.0707 away
	EXPECT_FALSE(PreparedShapeContainsPoint(Cube, FVector(1.08, 1.08, 0), 0.1)); // each plane within, 0.113 away
	EXPECT_FALSE(PreparedShapeContainsPoint(Cube, FVector(1.2, 0, 0), 0.1));
	EXPECT_TRUE(PreparedShapeContainsPoint(Cube, FVector(0.99, 0.99, -0.99), 0.0));
}

TEST(HSPreparedShapeTest, SampleCountsAndPlacement)
{
	struct FCase
	{
		const char* Name;
		FHSShape Shape;
		int32 Count;
		int32 Expected;
	};
	// The number of samples returned can exceed the request: the sphere gives 12 for a request of
	// 1, and the box 6 * 16 + 8 = 104 for a request of 100. A zero request or an invalid shape
	// gives none.
	const FCase Cases[] = {
		{"sphere at 1", MakeSphereShape(1.5, FVector(1, 2, 3)), 1, 12},
		{"box at 100", MakeBox(FVector(1, 2, 3), Tilted()), 100, 6 * 16 + 8},
		{"convex cube at 10", MakeConvexShape(BoxCorners(FVector(1, 1, 1)), Tilted()), 10, 8 + 10},
		{"capsule at 200", MakeCapsule(0.5, 2.0, Tilted()), 200, 200 + 6},
		{"count 0", MakeSphereShape(1), 0, 0},
		{"invalid shape", MakeSphereShape(0), 50, 0},
	};
	for (const FCase& Case : Cases)
	{
		TArray<FVector> Points, Normals;
		// The stray normal shows that sampling empties the array before it fills it; otherwise the
		// count would be one too high, even in the cases that expect nothing.
		Normals.Add(FVector(9, 9, 9));
		SampleShapeSurface(Case.Shape, Case.Count, Points, &Normals);
		ASSERT_EQ(Points.Num(), Case.Expected) << Case.Name;
		ASSERT_EQ(Normals.Num(), Case.Expected) << Case.Name;
		if (Case.Expected == 0)
			continue;
		const FHSPreparedShape P = Prepare(Case.Shape);
		for (int32 I = 0; I < Points.Num(); ++I)
		{
			EXPECT_NEAR(PreparedShapeSignedDistance(P, Points[I]), 0.0, 1e-12) << Case.Name << " " << I;
			const double Len = Normals[I].Size();
			if (Len == 0.0)
				continue;
			EXPECT_NEAR(Len, 1.0, 1e-12) << Case.Name;
			// A normal points out: a step along it leaves the shape.
			EXPECT_NEAR(PreparedShapeSignedDistance(P, Points[I] + Normals[I] * 1e-3), 1e-3, 1e-9) << Case.Name << " " << I;
		}
	}
	// A capsule spreads its samples by area: side share 2 pi r L / (4 pi r^2 + 2 pi r L) = 2/3 here.
	TArray<FVector> Points, Normals;
	// With r = 0.5 and L = 2 the side has area 2 pi and the caps pi together, so 200 of the 300
	// samples belong to the side. Side normals have a Z of exactly zero, which is what the loop
	// counts; the upper limit leaves room for six extras.
	SampleShapeSurface(MakeCapsule(0.5, 2.0), 300, Points, &Normals);
	int32 Side = 0;
	for (const FVector& N : Normals)
		Side += N.Z == 0.0;
	EXPECT_GE(Side, 200);
	EXPECT_LE(Side, 200 + 6);
}

TEST(HSPreparedShapeTest, SurfaceDeviationBetweenShapes)
{
	EXPECT_NEAR(MaxSurfaceDeviation(MakeSphereShape(1.5), MakeSphereShape(1.0), 64), 0.5, 1e-12);
	EXPECT_NEAR(MaxSurfaceDeviation(MakeBox(FVector(2, 2, 2)), MakeConvexShape(BoxCorners(FVector(1, 1, 1))), 64), 0.0, 1e-12);
	// Sampled corners of a box against its inscribed sphere: sqrt(3) - 1.
	EXPECT_NEAR(MaxSurfaceDeviation(MakeBox(FVector(2, 2, 2)), MakeSphereShape(1.0), 64), std::sqrt(3.0) - 1.0, 1e-12);
	EXPECT_EQ(MaxSurfaceDeviation(MakeSphereShape(0), MakeSphereShape(1), 64), Largest);
	EXPECT_EQ(MaxSurfaceDeviation(MakeSphereShape(1), MakeBox(FVector(0, 1, 1)), 64), Largest);
}

TEST(HSPreparedShapeTest, OverlapMatchesTheDistanceBetweenShapes)
{
	const FHSPreparedShape A = Prepare(MakeSphereShape(1.0));
	const FHSPreparedShape B = Prepare(MakeSphereShape(1.0, FVector(2.5, 0, 0)));
	EXPECT_FALSE(PreparedShapesOverlap(A, B, 0.4));
	EXPECT_TRUE(PreparedShapesOverlap(A, B, 0.6));
	EXPECT_TRUE(PreparedShapesOverlap(A, A, 0.0));
	const FHSPreparedShape Box = Prepare(MakeBox(FVector(1.6, 1.0, 0.6), Tilted()));
	EXPECT_TRUE(PreparedShapesOverlap(Box, Box, 0.0));

	// A small sphere against a tilted box, a capsule and a convex: overlap exactly when the sphere centre's
	// signed distance minus its radius is within the tolerance.
	const FHSPreparedShape Capsule = Prepare(MakeCapsule(0.3, 1.0, Tilted()));
	// The fifth vertex has a coordinate sum of 1.8, beyond the plane x + y + z = 1 through the
	// three unit points, so it adds a real corner to the tetrahedron.
	const FHSPreparedShape Convex = Prepare(MakeConvexShape({FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1),
														FVector(0.6, 0.6, 0.6)}, Tilted()));
	std::mt19937 Gen(17);
	std::uniform_real_distribution<double> U(-2.0, 2.0);
	int32 Overlaps = 0, Apart = 0;
	for (int32 I = 0; I < 600; ++I)
	{
		const FVector C = Tilted().GetTranslation() + FVector(U(Gen), U(Gen), U(Gen));
		const FHSPreparedShape Ball = Prepare(MakeSphereShape(0.25, C));
		for (const FHSPreparedShape* Shape : {&Box, &Capsule, &Convex})
			for (const double Tol : {0.0, 0.1})
			{
				const double Gap = PreparedShapeSignedDistance(*Shape, C) - 0.25;
				if (std::fabs(Gap - Tol) < 1e-6)
					continue;
				const bool bExpected = Gap <= Tol;
				EXPECT_EQ(PreparedShapesOverlap(*Shape, Ball, Tol), bExpected) << I << " gap " << Gap << " tol " << Tol;
				EXPECT_EQ(PreparedShapesOverlap(Ball, *Shape, Tol), bExpected) << I;
				(bExpected ? Overlaps : Apart) += 1;
			}
	}
	// These two counts guard the test itself: if the random spheres nearly all overlapped or
	// nearly all missed, a constant answer could pass the loop.
	EXPECT_GT(Overlaps, 100);
	EXPECT_GT(Apart, 100);
}
