#include <gtest/gtest.h>

#include "HSDemoBowl.h"

#include <cmath>

using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FIndex3i;

namespace
{
FVector3d TriangleNormal(const FDynamicMesh3& Mesh, int32 Triangle)
{
	const FIndex3i T = Mesh.GetTriangle(Triangle);
	return (Mesh.GetVertex(T.B) - Mesh.GetVertex(T.A)) ^ (Mesh.GetVertex(T.C) - Mesh.GetVertex(T.A));
}
}

// The bowl is one closed, outward-wound solid of the size the demonstration relies on.
TEST(HSDemoBowlTest, BowlIsAClosedOutwardSolid)
{
	FDynamicMesh3 Mesh;
	HSDemoBowl::BuildBowlMesh(Mesh);
	ASSERT_EQ(Mesh.VertexCount(), 1250);
	ASSERT_EQ(Mesh.TriangleCount(), 2496);
	EXPECT_LT(TriangleNormal(Mesh, 0).Z, 0) << "the first triangle faces down";
	EXPECT_EQ(Mesh.GetVertex(1249), FVector3d(0, 0, 12));
	EXPECT_NEAR(HSDemoBowl::RingRadiusAndHeight(11).X, 158.0, 1e-9);
	EXPECT_NEAR(HSDemoBowl::RingRadiusAndHeight(11).Y, 100.0, 1e-9);
	EXPECT_NEAR(HSDemoBowl::RingRadiusAndHeight(25).X, 18.796, 1e-3);
	EXPECT_NEAR(HSDemoBowl::RingRadiusAndHeight(25).Y, 12.753, 1e-3);

	// Closed: every edge has exactly two triangles. Outward: the enclosed volume, summed from tetrahedra on
	// the origin, is positive.
	double Volume = 0;
	for (int32 Triangle = 0; Triangle < Mesh.TriangleCount(); ++Triangle)
	{
		const FIndex3i T = Mesh.GetTriangle(Triangle);
		for (int32 Corner = 0; Corner < 3; ++Corner)
			ASSERT_EQ(Mesh.GetEdgeTriangleCount(T[Corner], T[(Corner + 1) % 3]), 2) << Triangle;
		Volume += (Mesh.GetVertex(T.A) | (Mesh.GetVertex(T.B) ^ Mesh.GetVertex(T.C))) / 6.0;
	}
	EXPECT_NEAR(Volume, 1.436e6, 0.002e6);
}

// The inner facets follow the profile as the demonstration reports it.
TEST(HSDemoBowlTest, SurfaceLineOfTheBuiltBowl)
{
	FDynamicMesh3 Mesh;
	HSDemoBowl::BuildBowlMesh(Mesh);
	const HSDemoBowl::FSurfaceStats Stats = HSDemoBowl::MeasureInnerFacets(Mesh);
	EXPECT_EQ(FString::Printf(TEXT("inner facets=%d facet_mean=%.2fcm facet_max=%.2fcm"), Stats.InnerFacets, Stats.MeanDistance,
				  Stats.MaxDistance),
		FString(TEXT("inner facets=1152 facet_mean=0.39cm facet_max=1.60cm")));
}

// Points at known places around the profile: on it, above and below the floor, beside the rim, and on the
// inner wall at 45°, each with the sign of its side.
TEST(HSDemoBowlTest, ProfileDistanceKnownPoints)
{
	const double Half = std::sqrt(0.5);
	struct FCase
	{
		double Radial, Height, Expected, Tolerance;
	};
	const FCase Cases[] = {
		{0, 12, 0, 1e-6},
		{0, 20, 8, 1e-6},
		{0, 5, -7, 1e-6},
		{150, 100, 6, 1e-3},		// beside the top of the inner wall, on the rim
		{144, 100, 0, 1e-4},		// the wall's top edge
		{144 * Half, 12 + 88 * (1 - Half), 0, 1e-4},
	};
	for (const FCase& Case : Cases)
		EXPECT_NEAR(HSDemoBowl::BowlProfileDistance(Case.Radial, Case.Height), Case.Expected, Case.Tolerance)
			<< Case.Radial << ", " << Case.Height;
	// Inside the wall (between the inner and outer surfaces) is negative; the hollow above the floor positive.
	EXPECT_LT(HSDemoBowl::BowlProfileDistance(150, 60), 0);
	EXPECT_GT(HSDemoBowl::BowlProfileDistance(60, 60), 0);
}
