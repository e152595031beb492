/*
 * Checks how AnalyzeSourceSolids splits a mesh into solids, nests them and turns inverted ones
 * outward, then checks ComputeExactWindingNumber on a cube. MakeCases pairs meshes with the
 * per-solid arrays expected for them, and the first test compares the two. The analysis swaps
 * triangle corners in place, so tests that compare before and after keep an untouched mesh. Code
 * that joins boxes relies on 8 vertices and 12 triangles per box, so the second box starts at
 * vertex 8 and triangle 12.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HSSourceSolids.h"
#include "HSTestMeshes.h"
#include "HSTestPrinters.h"

using namespace hs_core_test;

namespace
{
FHSTriangleMesh Cube(double Half, bool bInward = false, const FVector& Centre = FVector(0, 0, 0))
{
	return MakeBoxMesh(Centre - FVector(Half, Half, Half), Centre + FVector(Half, Half, Half), bInward);
}

// Part order fixes the solid numbers that the cases expect. AppendMesh shifts the indices of each
// part past the vertices already there, so parts start out sharing no index.
FHSTriangleMesh Nest(std::initializer_list<FHSTriangleMesh> Parts)
{
	FHSTriangleMesh Mesh;
	for (const FHSTriangleMesh& Part : Parts)
		AppendMesh(Mesh, Part);
	return Mesh;
}

// The arrays hold one entry per solid. Parent is the solid directly around it, or -1; Owner is the
// solid itself, or the outer solid it belongs to, as for a cavity wall.
struct FSolidsCase
{
	std::string Name;
	FHSTriangleMesh Mesh;
	TArray<bool> Closed;
	TArray<bool> HasVolume;
	TArray<int32> Parent;
	TArray<int32> Owner;
	TArray<bool> Flipped;
};

TArray<FSolidsCase> MakeCases()
{
	TArray<FSolidsCase> Cases;
	Cases.Add({"outward cube", Cube(1), {true}, {true}, {-1}, {0}, {false}});
	Cases.Add({"inverted cube", Cube(1, true), {true}, {true}, {-1}, {0}, {true}});
	// Removing triangle 5 leaves its three edges with one triangle each, so the solid is open, yet
	// it still has volume.
	FHSTriangleMesh Open = Cube(1);
	Open.Triangles.RemoveAt(5);
	Cases.Add({"cube missing a triangle", Open, {false}, {true}, {-1}, {0}, {false}});
	FHSTriangleMesh OpenInverted = Cube(1, true);
	OpenInverted.Triangles.RemoveAt(5);
	Cases.Add({"inverted cube missing a triangle", OpenInverted, {false}, {true}, {-1}, {0}, {false}});
	FHSTriangleMesh Doubled = Cube(1);
	Doubled.Triangles.Add(Doubled.Triangles[3]);
	Cases.Add({"cube with a triangle repeated", Doubled, {false}, {true}, {-1}, {0}, {false}});
	// Both squares have the same four vertices in the same order, so the appended triangles need
	// no index shift. Opposite windings balance every edge but enclose nothing: closed, without
	// volume.
	FHSTriangleMesh Square = MakeSquareMesh(10.0, 0.0, true);
	Square.Triangles.Append(MakeSquareMesh(10.0, 0.0, false).Triangles);
	Cases.Add({"double-sided square", Square, {true}, {false}, {-1}, {0}, {false}});
	Cases.Add({"shell with a cavity", Nest({Cube(4), Cube(2, true)}), {true, true}, {true, true}, {-1, 0}, {0, 0}, {false, false}});
	// An inner cube wound like its parent owns itself; wound the other way, as in the case above,
	// it is a cavity of solid 0.
	Cases.Add({"solid inside a solid", Nest({Cube(4), Cube(2)}), {true, true}, {true, true}, {-1, 0}, {0, 1}, {false, false}});
	Cases.Add({"island in a cavity", Nest({Cube(4), Cube(2, true), Cube(1)}), {true, true, true}, {true, true, true}, {-1, 0, 1}, {0, 0, 0},
			   {false, false, false}});
	// Turning only the outer cube would leave two outward solids; turning both gives a shell with
	// a cavity, hence Owner 0 twice.
	Cases.Add({"inverted outer, outward inner", Nest({Cube(4, true), Cube(2)}), {true, true}, {true, true}, {-1, 0}, {0, 0}, {true, true}});
	// Listed inner first: nesting does not depend on the order of the solids.
	Cases.Add({"inverted nest listed inner first", Nest({Cube(2), Cube(1, true), Cube(4, true)}), {true, true, true}, {true, true, true},
			   {2, 0, -1}, {2, 2, 2}, {true, true, true}});
	Cases.Add({"two cubes side by side", Nest({Cube(1), Cube(1, false, FVector(5, 0, 0))}), {true, true}, {true, true}, {-1, -1}, {0, 1},
			   {false, false}});
	Cases.Add({"touching cubes, own indices", Nest({Cube(1), Cube(1, false, FVector(2, 2, 2))}), {true, true}, {true, true}, {-1, -1},
			   {0, 1}, {false, false}});
	// Corner (1, 1, 1) of the first cube is corner (-1, -1, -1) of the second: one index for both.
	FHSTriangleMesh Shared = Nest({Cube(1), Cube(1, true, FVector(2, 2, 2))});
	for (int32 Index = 12; Index < Shared.Triangles.Num(); ++Index)
		for (int32 Axis = 0; Axis < 3; ++Axis)
			if (Shared.Triangles[Index][Axis] == 8)
				Shared.Triangles[Index][Axis] = 7;
	// The cubes enclose 8 and -8, so the joined solid has a signed volume of zero and no
	// HasVolume.
	Cases.Add({"two cubes sharing an index", Shared, {true}, {false}, {-1}, {0}, {false}});
	return Cases;
}
}

TEST(SourceSolidsTest, NestsOfCubes)
{
	for (const FSolidsCase& Case : MakeCases())
	{
		SCOPED_TRACE(Case.Name);
		FHSTriangleMesh Mesh = Case.Mesh;
		FHSSourceSolids Solids;
		ASSERT_TRUE(AnalyzeSourceSolids(Mesh, &Solids, nullptr));
		EXPECT_EQ(Solids.Closed, Case.Closed);
		EXPECT_EQ(Solids.HasVolume, Case.HasVolume);
		EXPECT_EQ(Solids.Parent, Case.Parent);
		EXPECT_EQ(Solids.Owner, Case.Owner);
		EXPECT_EQ(Solids.Flipped, Case.Flipped);
		ASSERT_EQ(Solids.TriangleSolid.Num(), Mesh.Triangles.Num());
		// Flipped solids come back with their second and third corners swapped, the rest untouched.
		for (int32 Triangle = 0; Triangle < Mesh.Triangles.Num(); ++Triangle)
		{
			const FIntVector& Before = Case.Mesh.Triangles[Triangle];
			// Relies on every triangle having a solid, which holds because these cases have no
			// out-of-range index; -1 could not index Flipped.
			const bool bFlipped = Solids.Flipped[Solids.TriangleSolid[Triangle]];
			EXPECT_EQ(Mesh.Triangles[Triangle], bFlipped ? FIntVector(Before.X, Before.Z, Before.Y) : Before) << Triangle;
		}
		EXPECT_EQ(Mesh.Vertices, Case.Mesh.Vertices);
	}
}

TEST(SourceSolidsTest, TwoCubesSharingAnIndexAreOneSolid)
{
	// Outward cubes joined at one index: one closed solid with volume.
	FHSTriangleMesh Mesh = Nest({Cube(1), Cube(1, false, FVector(2, 2, 2))});
	for (int32 Index = 12; Index < Mesh.Triangles.Num(); ++Index)
		for (int32 Axis = 0; Axis < 3; ++Axis)
			if (Mesh.Triangles[Index][Axis] == 8)
				Mesh.Triangles[Index][Axis] = 7;
	FHSSourceSolids Solids;
	ASSERT_TRUE(AnalyzeSourceSolids(Mesh, &Solids, nullptr));
	EXPECT_EQ(Solids.NumSolids(), 1);
	EXPECT_TRUE(Solids.Closed[0]);
	EXPECT_TRUE(Solids.HasVolume[0]);
	TArray<int32> AllZero;
	AllZero.Init(0, 24);
	EXPECT_EQ(Solids.TriangleSolid, AllZero);
}

TEST(SourceSolidsTest, OutOfRangeTrianglesBelongToNoSolidAndEmptyMeshesHaveNone)
{
	FHSTriangleMesh Mesh = Cube(1, true);
	// One bad triangle goes first and one last, with an index past the 8 vertices and one below
	// zero; the cube between them must still be flipped.
	Mesh.Triangles.Insert(FIntVector(0, 1, 99), 0);
	Mesh.Triangles.Add(FIntVector(-1, 2, 3));
	FHSSourceSolids Solids;
	ASSERT_TRUE(AnalyzeSourceSolids(Mesh, &Solids, nullptr));
	EXPECT_EQ(Solids.TriangleSolid[0], -1);
	EXPECT_EQ(Solids.TriangleSolid.Last(), -1);
	EXPECT_EQ(Mesh.Triangles[0], FIntVector(0, 1, 99));
	EXPECT_EQ(Mesh.Triangles.Last(), FIntVector(-1, 2, 3));
	EXPECT_EQ(Solids.Flipped, TArray<bool>({true}));

	FHSTriangleMesh Empty;
	// Solids still holds the cube's result, so this also checks that old entries are cleared.
	EXPECT_TRUE(AnalyzeSourceSolids(Empty, &Solids, nullptr));
	EXPECT_EQ(Solids.NumSolids(), 0);
	EXPECT_EQ(Solids.TriangleSolid.Num(), 0);
	// No result wanted: the mesh is still turned outward.
	FHSTriangleMesh Inverted = Cube(1, true);
	EXPECT_TRUE(AnalyzeSourceSolids(Inverted, nullptr, nullptr));
	EXPECT_EQ(Inverted.Triangles, Cube(1).Triangles);
}

TEST(SourceSolidsTest, StoppedAnalysisLeavesTheMeshAlone)
{
	// A finished analysis would turn both cubes, as in the inverted outer case, so unchanged
	// triangles show that the stop took effect.
	const FHSTriangleMesh Original = Nest({Cube(4, true), Cube(2)});
	FHSTriangleMesh Mesh = Original;
	FHSCancellationToken Token;
	Token.Cancel();
	FHSSourceSolids Solids;
	Solids.Closed.Add(true);
	EXPECT_FALSE(AnalyzeSourceSolids(Mesh, &Solids, &Token));
	EXPECT_EQ(Mesh.Triangles, Original.Triangles);
	EXPECT_EQ(Solids.NumSolids(), 0);
}

TEST(SourceSolidsTest, ExactWindingNumberOfACube)
{
	const FHSTriangleMesh Mesh = Cube(1);
	TArray<int32> All;
	for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
		All.Add(Index);
	EXPECT_NEAR(ComputeExactWindingNumber(FVector(0.3, 0.2, -0.5), Mesh, All), 1.0, 1e-12);
	EXPECT_NEAR(ComputeExactWindingNumber(FVector(3, 0, 0), Mesh, All), 0.0, 1e-12);
	// A face centre sees half of the cube's solid angle.
	EXPECT_NEAR(ComputeExactWindingNumber(FVector(1, 0, 0), Mesh, All), 0.5, 1e-12);
}

// A 1000-vertex fan (vertices first used in index order) inside a box whose corner cavity holds one of the
// fan's vertices: nesting tests only the vertices 0, 3, 6, ..., 999, so only a sampled vertex in the cavity
// undoes the nesting.
TEST(SourceSolidsTest, NestingSamplesEveryThirdVertexOfAThousand)
{
	// 1 and 2 fall between samples, so the fan stays nested in solid 0; 3 and 999 are sampled and
	// give Parent -1.
	for (const int32 InCavity : {1, 2, 3, 999})
	{
		// A 4 cm box with a 1 cm inward cube at its corner, joined at the shared corner index: one solid.
		FHSTriangleMesh Mesh = Nest({MakeBoxMesh(FVector(0, 0, 0), FVector(4, 4, 4)), MakeBoxMesh(FVector(0, 0, 0), FVector(1, 1, 1), true)});
		// Moves the small cube's corner from index 8 to the box's index 0. The pair encloses 64 -
		// 1 = 63, and the cavity counts as outside.
		for (int32 Index = 12; Index < 24; ++Index)
			for (int32 Axis = 0; Axis < 3; ++Axis)
				if (Mesh.Triangles[Index][Axis] == 8)
					Mesh.Triangles[Index][Axis] = 0;
		const int32 Base = Mesh.Vertices.Num();
		for (int32 Index = 0; Index < 1000; ++Index)
		{
			// Keeps the other fan vertices within 2 to 3 in x and y and 1.5 to 2.5 in z: inside
			// the box, clear of the cavity.
			const double T = Index / 999.0;
			Mesh.Vertices.Add(Index == InCavity ? FVector(0.5, 0.5, 0.5) : FVector(2.0 + T, 3.0 - T, 2.0 + 0.5 * std::sin(7.0 * T)));
		}
		for (int32 Index = 1; Index + 1 < 1000; ++Index)
			Mesh.Triangles.Add(FIntVector(Base, Base + Index, Base + Index + 1));
		FHSSourceSolids Solids;
		ASSERT_TRUE(AnalyzeSourceSolids(Mesh, &Solids, nullptr));
		ASSERT_EQ(Solids.NumSolids(), 2);
		EXPECT_TRUE(Solids.Closed[0]);
		EXPECT_TRUE(Solids.HasVolume[0]);
		EXPECT_FALSE(Solids.Closed[1]);
		EXPECT_EQ(Solids.Parent[1], InCavity % 3 == 0 ? -1 : 0) << InCavity;
		EXPECT_EQ(Solids.Owner[1], 1);
	}
}
