#include <gtest/gtest.h>

#include "Chaos/Convex.h"
#include "CoreMinimal.h"

namespace
{
TArray<FVector> CubeCorners(double Half)
{
	TArray<FVector> Points;
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Points.Add(FVector((Corner & 1) ? Half : -Half, (Corner & 2) ? Half : -Half, (Corner & 4) ? Half : -Half));
	return Points;
}
}

// Repeated corners, an interior point and points in the middle of faces and edges must all fall away: a cube
// cooks to its 8 corners and 6 four-sided faces, the coplanar hull triangles merged.
TEST(ConvexCookingTest, CubeWithExtraPointsCooksToSixQuadFaces)
{
	TArray<FVector> Points = CubeCorners(10);
	Points.Append(CubeCorners(10));
	Points.Add(FVector(0, 0, 0));
	Points.Add(FVector(10, 0, 0));	// face centre
	Points.Add(FVector(10, 10, 0)); // edge midpoint
	const TSharedPtr<Chaos::FConvex> Convex = Chaos::FConvex::Build(Points);
	ASSERT_TRUE(Convex.IsValid());
	ASSERT_EQ(Convex->NumFaces(), 6);
	for (int32 Face = 0; Face < Convex->NumFaces(); ++Face)
	{
		const FPlane& Plane = Convex->GetPlanes()[Face];
		EXPECT_NEAR(Plane.GetNormal().GetAbsMax(), 1.0, 1e-12);
		EXPECT_NEAR(Plane.W, 10.0, 1e-12);
		EXPECT_LT(Plane.PlaneDot(FVector(0, 0, 0)), 0) << "planes face outward";
		for (int32 Vertex : Convex->GetFaces()[Face])
			EXPECT_NEAR(Plane.PlaneDot(Convex->GetVertices()[Vertex]), 0.0, 1e-12);
	}
	// The edge midpoint lies on the hull's boundary; whether it stays a face corner is the hull's choice, but
	// every corner of the cube must be there.
	for (const FVector& Corner : CubeCorners(10))
		EXPECT_NE(Convex->GetVertices().Find(Corner), INDEX_NONE);
	EXPECT_EQ(Convex->GetBounds().Min, FVector(-10, -10, -10));
	EXPECT_EQ(Convex->GetBounds().Max, FVector(10, 10, 10));
}

TEST(ConvexCookingTest, FacesWindCounterClockwiseFromOutside)
{
	const TArray<FVector> Points = {FVector(0, 0, 0), FVector(4, 0, 0), FVector(0, 4, 0), FVector(0, 0, 4), FVector(1, 1, 1)};
	const TSharedPtr<Chaos::FConvex> Convex = Chaos::FConvex::Build(Points);
	ASSERT_TRUE(Convex.IsValid());
	EXPECT_EQ(Convex->NumVertices(), 4);
	ASSERT_EQ(Convex->NumFaces(), 4);
	for (int32 Face = 0; Face < 4; ++Face)
	{
		const TArray<int32>& Corners = Convex->GetFaces()[Face];
		ASSERT_EQ(Corners.Num(), 3);
		const FVector& A = Convex->GetVertices()[Corners[0]];
		const FVector Winding = (Convex->GetVertices()[Corners[1]] - A) ^ (Convex->GetVertices()[Corners[2]] - A);
		EXPECT_GT(Winding | Convex->GetPlanes()[Face].GetNormal(), 0);
	}
}

TEST(ConvexCookingTest, PointsThatSpanNoSolidCookNothing)
{
	const TArray<TArray<FVector>> Degenerate = {
		{},
		{FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)},
		{FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0), FVector(0.5, 0.5, 0)}, // flat
		{FVector(0, 0, 0), FVector(1, 1, 1), FVector(2, 2, 2), FVector(3, 3, 3)},						   // a line
		{FVector(0, 0, 0), FVector(0, 0, 0), FVector(0, 0, 0), FVector(0, 0, 0)},
		{FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, std::numeric_limits<double>::quiet_NaN())},
	};
	for (int32 Case = 0; Case < Degenerate.Num(); ++Case)
		EXPECT_FALSE(Chaos::FConvex::Build(Degenerate[Case]).IsValid()) << "case " << Case;
}
