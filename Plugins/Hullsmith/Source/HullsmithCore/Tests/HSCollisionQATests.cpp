/*
 * Runs RunCollisionQA on an octahedron whose distances can be worked out by hand, and checks the
 * report that comes back. The helpers build the mesh, a box and a small sampling setup, and each
 * test changes only what it needs. The tests cover refused input, vertex and surface distances,
 * walkable samples on overlapping shapes, and a callback that stops the run partway. Vertex
 * distances follow the mesh's vertex order, so the corner order in the fixture matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "HSCollisionQA.h"
#include "HSTestMeshes.h"
#include "HSTestPrinters.h"

using hs_core_test::MakeSphereShape;

namespace
{
// Octahedron with corners at +-1 on each axis; corner 0 (the +X one) moved to X.
FHSTriangleMesh MakeOctahedron(double X = 1.0)
{
	FHSTriangleMesh Mesh;
	Mesh.Vertices = {FVector(X, 0, 0), FVector(-1, 0, 0), FVector(0, 1, 0), FVector(0, -1, 0), FVector(0, 0, 1), FVector(0, 0, -1)};
	// Each face takes one corner from each axis: the first four share +Z, the last four -Z. The
	// corners run so that the right-hand normal points outward; with X = 1, face (0, 2, 4) gives
	// (1, 1, 1).
	Mesh.Triangles = {FIntVector(0, 2, 4), FIntVector(2, 1, 4), FIntVector(1, 3, 4), FIntVector(3, 0, 4),
					  FIntVector(2, 0, 5), FIntVector(1, 2, 5), FIntVector(3, 1, 5), FIntVector(0, 3, 5)};
	return Mesh;
}

FHSShape MakeBox(const FVector& Dimensions, const FVector& Centre = FVector(0, 0, 0))
{
	FHSShape S;
	S.Type = EHSHullType::Box;
	S.Dimensions = Dimensions;
	S.Transform = FTransform(Centre);
	return S;
}


FHSQASettings Quiet()
{
	FHSQASettings Settings;
	Settings.SamplesPerShape = 64;
	Settings.Tolerance = 1e-5;
	return Settings;
}
}

TEST(HSCollisionQATest, RefusesBadInputWithItsTexts)
{
	FHSTriangleMesh Broken = MakeOctahedron();
	// Corner 0 appears twice, so the triangle has no area. The text from Validate becomes the
	// expected error, which ties QA to the validator's wording instead of a second copy of it.
	Broken.Triangles.Add(FIntVector(0, 0, 1));
	FString MeshError;
	ASSERT_FALSE(Broken.Validate(MeshError));
	const TArray<FHSShape> One = {MakeBox(FVector(2, 2, 2))};
	struct FCase
	{
		const char* Name;
		FHSTriangleMesh Mesh;
		TArray<FHSShape> Shapes;
		FHSQASettings Settings;
		FString Error;
	};
	FHSQASettings NoSamples = Quiet(), BadAngle = Quiet(), NegativeTol = Quiet(), NaNTol = Quiet();
	NoSamples.SamplesPerShape = 0;
	BadAngle.WalkableAngleDegrees = INFINITY;
	NegativeTol.Tolerance = -1e-9;
	// NaN compares false with everything, so a check for Tolerance < 0 alone would let it through.
	NaNTol.Tolerance = std::nan("");
	const FString Settings = TEXT("QA requires collision shapes and valid sampling settings.");
	const FCase Cases[] = {
		{"bad mesh", Broken, One, Quiet(), MeshError},
		{"no shapes", MakeOctahedron(), {}, Quiet(), Settings},
		{"no samples", MakeOctahedron(), One, NoSamples, Settings},
		{"infinite angle", MakeOctahedron(), One, BadAngle, Settings},
		{"negative tolerance", MakeOctahedron(), One, NegativeTol, Settings},
		{"NaN tolerance", MakeOctahedron(), One, NaNTol, Settings},
		{"second shape broken", MakeOctahedron(), {MakeBox(FVector(2, 2, 2)), MakeSphereShape(0)}, Quiet(),
		 TEXT("Unsupported or degenerate collision shape.")},
	};
	for (const FCase& Case : Cases)
	{
		const FHSQAReport Report = RunCollisionQA(Case.Mesh, Case.Shapes, Case.Settings);
		EXPECT_TRUE(Report.Error.Equals(Case.Error)) << Case.Name << ": " << *Report.Error;
		EXPECT_FALSE(Report.bCancelled) << Case.Name;
		EXPECT_EQ(Report.VertexDistances.Num(), 0) << Case.Name;
	}
}

TEST(HSCollisionQATest, ReportsTheDeviationsOfASmallFixture)
{
	// One corner 0.2 outside a box that holds the others on its faces.
	const FHSQAReport Out = RunCollisionQA(MakeOctahedron(1.2), {MakeBox(FVector(2, 2, 2))}, Quiet());
	ASSERT_TRUE(Out.Error.IsEmpty()) << *Out.Error;
	ASSERT_EQ(Out.VertexDistances.Num(), 6);
	EXPECT_NEAR(Out.VertexDistances[0], 0.2, 1e-12);
	for (int32 I = 1; I < 6; ++I)
		EXPECT_NEAR(Out.VertexDistances[I], 0.0, 1e-12);
	EXPECT_NEAR(Out.MaxVertexDistance, 0.2, 1e-12);
	EXPECT_NEAR(Out.MaxAbsVertexDistance, 0.2, 1e-12);
	// The box's corners are the samples farthest from the octahedron's faces. The +X corners face the
	// stretched part of the mesh, so the worst is one of the -X corners: (1 + 1 + 1 - 1) / sqrt(3).
	EXPECT_NEAR(Out.MaxSurfaceDistance, 2.0 / std::sqrt(3.0), 1e-9);
	EXPECT_DOUBLE_EQ(Out.MaxDeviation, Out.MaxSurfaceDistance);
	// The vertices alone average 0.2 / 6, about 0.033. Half of that is a loose floor, because the
	// surface part depends on where the samples fall.
	EXPECT_GT(Out.MeanDeviation, 0.2 / 6 / 2);
	EXPECT_EQ(Out.ShapeCosts, TArray<double>({1.0}));
	EXPECT_EQ(Out.ShapeVolumes, TArray<double>({8.0}));
	EXPECT_EQ(Out.TotalCost, 1.0);

	// Every vertex strictly inside: no vertex outside, but a positive absolute distance.
	FHSQASettings NoSurface = Quiet();
	NoSurface.bMeasureSurfaceDistance = false;
	const FHSQAReport In = RunCollisionQA(MakeOctahedron(), {MakeSphereShape(2.0)}, NoSurface);
	ASSERT_TRUE(In.Error.IsEmpty());
	EXPECT_EQ(In.MaxVertexDistance, 0.0);
	EXPECT_NEAR(In.MaxAbsVertexDistance, 1.0, 1e-12);
	EXPECT_EQ(In.MaxSurfaceDistance, 0.0);
	// The corners are 1 from the centre of a sphere of radius 2, so each lies 1 deep. With surface
	// sampling off, those six equal values make up the whole mean.
	EXPECT_NEAR(In.MeanDeviation, 1.0, 1e-12);
	EXPECT_NEAR(In.MaxDeviation, 1.0, 1e-12);
}

TEST(HSCollisionQATest, CoveredSamplesAreNeitherWalkableNorMeasured)
{
	// A wide low slab with a taller block standing through its middle; the slab's top is walkable only
	// outside the block, the block's top entirely.
	FHSShape Convex;
	Convex.Type = EHSHullType::Convex;
	for (int32 X = -1; X <= 1; X += 2)
		for (int32 Y = -1; Y <= 1; Y += 2)
			for (int32 Z = 0; Z <= 1; ++Z)
				Convex.Vertices.Add(FVector(X * 0.5, Y * 0.5, Z * 3.0 - 0.5));
	const TArray<FHSShape> Shapes = {MakeBox(FVector(4, 4, 1)), Convex};
	FHSQASettings Settings = Quiet();
	Settings.SamplesPerShape = 600;
	Settings.bCheckOverlaps = true;
	const FHSQAReport Report = RunCollisionQA(MakeOctahedron(), Shapes, Settings);
	ASSERT_TRUE(Report.Error.IsEmpty()) << *Report.Error;
	EXPECT_EQ(Report.OverlappingPairs, TArray<FIntPoint>({FIntPoint(0, 1)}));
	EXPECT_EQ(Report.ShapeCosts, TArray<double>({1.0, 2.0}));
	EXPECT_EQ(Report.TotalCost, 3.0);
	ASSERT_EQ(Report.WalkablePoints.Num(), Report.WalkableNormals.Num());
	int32 OnBlock = 0, OnSlab = 0;
	for (int32 I = 0; I < Report.WalkablePoints.Num(); ++I)
	{
		const FVector& P = Report.WalkablePoints[I];
		EXPECT_EQ(Report.WalkableNormals[I], FVector(0, 0, 1));
		if (std::fabs(P.Z - 2.5) < 1e-12)
			++OnBlock;
		else
		{
			EXPECT_NEAR(P.Z, 0.5, 1e-12);
			// The slab's top lies within the block's height, so a sample there with both |X| and
			// |Y| under 0.5 would be buried in the block.
			EXPECT_TRUE(std::fabs(P.X) >= 0.5 || std::fabs(P.Y) >= 0.5) << P.X << " " << P.Y; // not under the block
			++OnSlab;
		}
	}
	EXPECT_GT(OnBlock, 0);
	EXPECT_GT(OnSlab, 50);
}

TEST(HSCollisionQATest, CancellationKeepsWhatWasFilled)
{
	for (const int32 StopAt : {1, 3, 6})
	{
		int32 Calls = 0;
		FHSQASettings Settings = Quiet();
		Settings.Cancel = [&]() { return ++Calls >= StopAt; };
		const FHSQAReport Report = RunCollisionQA(MakeOctahedron(), {MakeBox(FVector(2, 2, 2))}, Settings);
		EXPECT_TRUE(Report.bCancelled) << StopAt;
		EXPECT_STREQ(*Report.Error, "Cancelled");
		// Once told to stop, the run must not ask again.
		EXPECT_EQ(Calls, StopAt);
		// Polls: start, one per shape, then one per vertex.
		EXPECT_EQ(Report.ShapeVolumes.Num(), StopAt >= 3 ? 1 : 0);
		// With StopAt 6, polls 1 and 2 go to the start and the one shape, polls 3 to 5 let
		// vertices 0 to 2 through, and poll 6 stops before vertex 3, leaving 6 - 3 = 3 distances.
		EXPECT_EQ(Report.VertexDistances.Num(), StopAt >= 3 ? StopAt - 3 : 0);
	}
}
