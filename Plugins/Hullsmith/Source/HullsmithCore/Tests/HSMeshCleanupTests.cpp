/*
 * Checks the mesh cleanup functions against small meshes whose exact results can be worked out by
 * hand. Most inputs derive from one 12-triangle cube that is split, opened, doubled or damaged,
 * then passed to CleanupMesh with a chosen set of options. The output mesh, the counts in the
 * report and the error text are compared exactly, and closed results also go through
 * CheckManifoldEdges and a signed volume. Selection, splitting, capping and neighbour helpers are
 * also called directly, and a seeded random test checks that the counts add up on triangle soups
 * and cubes with missing triangles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "HSMeshCleanup.h"
#include "HSTestMeshes.h"
#include "HSTestPrinters.h"

using hs_core_test::AppendMesh;
using hs_core_test::SignedVolume;
using hs_core_test::ToTriangleMesh;
using hs_core_test::Unshared;

namespace
{
// These texts are compared character by character with what the functions report, so rewording a
// message there means changing it here too.
const TCHAR* InvalidSelection = TEXT("Triangle selection contains an invalid index.");
const TCHAR* RequiresGeometry = TEXT("Mesh cleanup requires geometry and valid tolerances.");
const TCHAR* LengthMismatch = TEXT("Mesh source-map or attribute length mismatch.");
const TCHAR* CoordinateRange = TEXT("Mesh coordinate range is invalid for the requested weld tolerance.");
const TCHAR* InvalidCorner = TEXT("Triangle has an invalid vertex index.");
const TCHAR* RemovedEverything = TEXT("Mesh cleanup removed every triangle.");
const TCHAR* NonManifoldEdge = TEXT("Mesh has a non-manifold edge or inconsistent triangle winding.");
const TCHAR* DisconnectedFan = TEXT("Mesh has disconnected triangle fans at a non-manifold vertex.");
const TCHAR* NotSimpleLoop = TEXT("Boundary is not a simple loop within the configured edge limit.");
const TCHAR* NotPlanarLoop = TEXT("Only simple planar boundary loops can be capped automatically.");

// Offset moves the box along all three axes, so MakeCube(1.0, 1.0) meets MakeCube() only at the
// corner (1, 1, 1).
FHSTriangleMesh MakeCube(double Size = 1.0, double Offset = 0.0)
{
	return ToTriangleMesh(hs_test::MakeBox(Offset, Offset, Offset, Offset + Size, Offset + Size, Offset + Size));
}

// The cube as a renderer keeps it when every face has its own normal: four vertices per face.
FHSTriangleMesh MakeCubeWithFaceVertices()
{
	const FHSTriangleMesh Cube = MakeCube();
	FHSTriangleMesh Out;
	for (int32 Face = 0; Face < 6; ++Face)
	{
		const FIntVector& First = Cube.Triangles[2 * Face];
		const FIntVector& Second = Cube.Triangles[2 * Face + 1];
		// Each face is (a, b, c), (a, c, d).
		const int32 Base = Out.Vertices.Num();
		// The second triangle repeats a and c, so only its Z corner is new. Four vertices for each
		// of six faces give 24.
		for (const int32 Corner : {First.X, First.Y, First.Z, Second.Z})
			Out.Vertices.Add(Cube.Vertices[Corner]);
		// Triangles are added in the cube's own order and winding, which lets a test expect
		// triangle i to come back with source index i.
		Out.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
		Out.Triangles.Add(FIntVector(Base, Base + 2, Base + 3));
	}
	return Out;
}

// The cube without its +z face (triangles 2 and 3).
FHSTriangleMesh MakeOpenBox()
{
	FHSTriangleMesh Box = MakeCube();
	// The arguments are an index and a count: ten triangles remain, around a hole of four edges.
	Box.Triangles.RemoveAt(2, 2);
	return Box;
}

// The degenerate tolerance is fixed at 1e-10 here; a test that needs another value changes the
// returned struct. The default loop limit of 128 is far above the hole sizes used in these tests,
// so only a test that passes its own limit meets it.
FHSMeshCleanupOptions Options(bool bCap, bool bAnalyze, int32 MaxLoopEdges = 128, double Weld = 1e-5)
{
	FHSMeshCleanupOptions Result;
	Result.WeldTolerance = Weld;
	Result.DegenerateTolerance = 1e-10;
	Result.bCapSimplePlanarHoles = bCap;
	Result.MaxBoundaryLoopEdges = MaxLoopEdges;
	Result.bAnalyzeBoundaries = bAnalyze;
	return Result;
}

// Every edge used exactly twice, in opposite directions, and one fan per vertex.
void ExpectClosed(const FHSTriangleMesh& Mesh)
{
	TArray<FHSEdgeUseRecord> Records;
	FString Error;
	// CheckManifoldEdges also accepts an edge used once, as on an open rim, so the loop below is
	// what demands a closed surface. A failed ASSERT leaves only this helper, and the calling test
	// goes on.
	ASSERT_TRUE(CheckManifoldEdges(Mesh, Records, Error)) << *Error;
	for (const FHSEdgeUseRecord& Record : Records)
		EXPECT_EQ(Record.UseCount, 2) << Record.Lower << "-" << Record.Higher;
}

// Holds even when the input left these arrays empty: a successful cleanup fills them, one entry
// per triangle or per vertex.
void ExpectAllArraysFull(const FHSTriangleMesh& Mesh)
{
	const int32 T = Mesh.Triangles.Num();
	EXPECT_EQ(Mesh.MaterialIds.Num(), T);
	EXPECT_EQ(Mesh.GroupIds.Num(), T);
	EXPECT_EQ(Mesh.UVIslandIds.Num(), T);
	EXPECT_EQ(Mesh.SourceTriangleIds.Num(), T);
	EXPECT_EQ(Mesh.SourceVertexIds.Num(), Mesh.Vertices.Num());
}
}

TEST(HSTriangleSelectionTest, ResolvesToDistinctAscendingIndicesOrFails)
{
	FHSTriangleMesh Mesh = ToTriangleMesh(hs_test::MakeBox(0, 0, 0, 1, 1, 1));
	// Cutting the box to ten triangles makes 9 the last valid index and 10 the first invalid one.
	Mesh.Triangles.SetNum(10);
	TArray<int32> Resolved;
	FString Error;
	ASSERT_TRUE(ResolveTriangleSelection(Mesh, {5, 2, 5}, Resolved, Error)) << *Error;
	EXPECT_EQ(Resolved, (TArray<int32>{2, 5}));

	// An empty selection means the whole mesh, not nothing.
	ASSERT_TRUE(ResolveTriangleSelection(Mesh, {}, Resolved, Error));
	EXPECT_EQ(Resolved, (TArray<int32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

	for (const int32 Bad : {10, -1})
	{
		// The valid index 1 comes first, and Resolved still holds entries from the call before. It
		// must end up empty, with neither old nor partly resolved indices left in it.
		EXPECT_FALSE(ResolveTriangleSelection(Mesh, {1, Bad}, Resolved, Error)) << Bad;
		EXPECT_STREQ(*Error, InvalidSelection);
		EXPECT_TRUE(Resolved.IsEmpty());
	}

	// The mesh itself is validated too, so a NaN vertex fails the call even when no index was
	// given.
	FHSTriangleMesh Invalid = Mesh;
	Invalid.Vertices[0].X = std::numeric_limits<double>::quiet_NaN();
	EXPECT_FALSE(ResolveTriangleSelection(Invalid, {}, Resolved, Error));
	EXPECT_STREQ(*Error, TEXT("Mesh contains a non-finite vertex."));
}

TEST(HSTriangleSelectionTest, ExtractedSubMeshKeepsItsSourceMaps)
{
	// Two triangles of the cube, given in descending order; the sub-mesh takes them ascending.
	const FHSTriangleMesh Cube = MakeCube();
	FHSTriangleMesh Sub;
	FString Error;
	ASSERT_TRUE(ExtractTriangleSelection(Cube, {7, 4}, Sub, Error)) << *Error;
	ASSERT_EQ(Sub.Triangles.Num(), 2);
	// Triangle 4 is (0, 1, 5), triangle 7 is (2, 7, 3): vertices numbered in order of first use.
	EXPECT_EQ(Sub.Triangles[0], FIntVector(0, 1, 2));
	EXPECT_EQ(Sub.Triangles[1], FIntVector(3, 4, 5));
	EXPECT_EQ(Sub.SourceVertexIds, (TArray<int32>{0, 1, 5, 2, 7, 3}));
	EXPECT_EQ(Sub.SourceTriangleIds, (TArray<int32>{4, 7}));
	// The cube has no optional arrays, so defaults are filled in: material 0, and -1 for group and
	// UV island. The source maps above fall back to the plain indices.
	EXPECT_EQ(Sub.MaterialIds, (TArray<int32>{0, 0}));
	EXPECT_EQ(Sub.GroupIds, (TArray<int32>{-1, -1}));
	EXPECT_EQ(Sub.UVIslandIds, (TArray<int32>{-1, -1}));
	EXPECT_EQ(Sub.Vertices[2], Cube.Vertices[5]);

	// The source's own maps are carried, not replaced by indices.
	FHSTriangleMesh Mapped = Cube;
	// Each array gets its own hundred, so a value copied from the wrong array shows at once.
	// Triangle 4 must bring 104, 204, 304 and 404.
	for (int32 Index = 0; Index < Mapped.Triangles.Num(); ++Index)
	{
		Mapped.MaterialIds.Add(100 + Index);
		Mapped.GroupIds.Add(200 + Index);
		Mapped.UVIslandIds.Add(300 + Index);
		Mapped.SourceTriangleIds.Add(400 + Index);
	}
	// Vertex ids follow the order of first use: source vertices 0, 1, 5, 2, 7, 3 come out as 500,
	// 501, 505, 502, 507, 503.
	for (int32 Index = 0; Index < Mapped.Vertices.Num(); ++Index)
		Mapped.SourceVertexIds.Add(500 + Index);
	ASSERT_TRUE(ExtractTriangleSelection(Mapped, {7, 4}, Sub, Error));
	EXPECT_EQ(Sub.MaterialIds, (TArray<int32>{104, 107}));
	EXPECT_EQ(Sub.GroupIds, (TArray<int32>{204, 207}));
	EXPECT_EQ(Sub.UVIslandIds, (TArray<int32>{304, 307}));
	EXPECT_EQ(Sub.SourceTriangleIds, (TArray<int32>{404, 407}));
	EXPECT_EQ(Sub.SourceVertexIds, (TArray<int32>{500, 501, 505, 502, 507, 503}));

	// A failed extraction leaves the output alone.
	const FHSTriangleMesh Before = Sub;
	// 12 is one past the cube's last triangle. Sub still holds the mapped result from the call
	// before, which makes any partial write visible.
	EXPECT_FALSE(ExtractTriangleSelection(Cube, {12}, Sub, Error));
	EXPECT_STREQ(*Error, InvalidSelection);
	EXPECT_EQ(Sub.Vertices, Before.Vertices);
	EXPECT_EQ(Sub.SourceTriangleIds, Before.SourceTriangleIds);
}

TEST(HSMeshCleanupTest, RendererSplitCubesWeldIntoOneClosedSolid)
{
	struct FCase
	{
		const char* Name;
		FHSTriangleMesh Mesh;
		// Input vertices minus the cube's eight corners: 24 - 8 = 16 and 36 - 8 = 28.
		int32 Welded;
	};
	const FCase Cases[] = {{"24 vertices", MakeCubeWithFaceVertices(), 16}, {"36 vertices", Unshared(MakeCube()), 28}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FHSTriangleMesh Out;
		FHSMeshCleanupReport Report;
		ASSERT_TRUE(CleanupMesh(Case.Mesh, Out, Report, Options(true, true))) << *Report.Error;
		EXPECT_EQ(Out.Vertices.Num(), 8);
		EXPECT_EQ(Out.Triangles.Num(), 12);
		EXPECT_EQ(Report.WeldedVertices, Case.Welded);
		EXPECT_EQ(Report.RemovedTriangles, 0);
		EXPECT_EQ(Report.OpenBoundaryEdges, 0);
		// Capping is switched on, yet nothing may be added, because after welding no boundary is
		// left.
		EXPECT_EQ(Report.CappedTriangles, 0);
		EXPECT_EQ(Report.SplitVertices, 0);
		EXPECT_TRUE(Report.Warnings.IsEmpty());
		// The sign matters as much as the size: a cube turned inside out would give -1.
		EXPECT_NEAR(SignedVolume(Out), 1.0, 1e-12);
		ExpectClosed(Out);
		ExpectAllArraysFull(Out);
		// Each kept vertex remembers the first input vertex at its place; triangles keep their input order.
		for (int32 Index = 0; Index < Out.Vertices.Num(); ++Index)
			EXPECT_EQ(Out.Vertices[Index], Case.Mesh.Vertices[Out.SourceVertexIds[Index]]);
		for (int32 Index = 0; Index < 12; ++Index)
			EXPECT_EQ(Out.SourceTriangleIds[Index], Index);
	}
}

TEST(HSMeshCleanupTest, WeldsOnlyToKeptVerticesWithinTolerance)
{
	const double Tolerance = 1e-5;
	struct FCase
	{
		const char* Name;
		double Tolerance;
		TArray<FVector> Extra; // appended after a far triangle, all in one triangle with vertex 0
		int32 Welded;
	};
	// Vertex 0 is at the origin; the triangles are (0, 1, 2) and (3, 4, 5) with 3 and 4 the extra ones.
	const FCase Cases[] = {
		{"1e-6 apart welds", Tolerance, {FVector(1e-6, 0, 0), FVector(0, 0, 5)}, 1},
		{"zero tolerance keeps near vertices", 0.0, {FVector(1e-9, 0, 0), FVector(0, 0, 5)}, 0},
		{"zero tolerance welds identical positions", 0.0, {FVector(0, 0, 0), FVector(0, 0, 5)}, 1},
		// 0.8 tolerance steps: the middle one welds to the first; the third is 1.6 tolerance from the first.
		{"chain of 0.8 tolerance steps", Tolerance, {FVector(0.8 * Tolerance, 0, 0), FVector(1.6 * Tolerance, 0, 0)}, 1},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FHSTriangleMesh Mesh;
		// The extra points become vertices 3 and 4. Vertex 5 keeps the second triangle from
		// collapsing when vertex 3 merges into vertex 0.
		Mesh.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), Case.Extra[0], Case.Extra[1], FVector(0, 2, 3)};
		Mesh.Triangles = {FIntVector(0, 1, 2), FIntVector(3, 4, 5)};
		FHSTriangleMesh Out;
		FHSMeshCleanupReport Report;
		// Boundary analysis stays off because a weld leaves the two triangles joined only at
		// vertex 0. Analysis would split that vertex again and break the count of 6 - Welded.
		FHSMeshCleanupOptions Weld = Options(false, false, 128, Case.Tolerance);
		ASSERT_TRUE(CleanupMesh(Mesh, Out, Report, Weld)) << *Report.Error;
		// In the chain case the third point is 0.8 tolerance from the second, but the second has
		// been absorbed. The distance to the kept first vertex, 1.6 tolerance, decides, so the
		// result is 1 and not 2.
		EXPECT_EQ(Report.WeldedVertices, Case.Welded);
		EXPECT_EQ(Out.Vertices.Num(), 6 - Case.Welded);
		if (Case.Welded == 1)
		{
			EXPECT_EQ(Out.Triangles[1].X, 0) << "the later vertex is absorbed by the earlier one";
		}
	}
}

TEST(HSMeshCleanupTest, RemovesRepeatedAndCollapsedTriangles)
{
	FHSTriangleMesh Mesh = MakeCube();
	// The copies below get materials 8 and 9, so if one were kept in place of the first
	// occurrence, the material list would show it.
	Mesh.MaterialIds.Init(7, 12);
	// The first triangle again, once as it is and once with the other winding.
	Mesh.Triangles.Add(Mesh.Triangles[0]);
	Mesh.MaterialIds.Add(8);
	// Swapping X and Z reverses the winding. It still counts as a repeat, so the same three
	// corners are recognised in either direction.
	Mesh.Triangles.Add(FIntVector(Mesh.Triangles[0].Z, Mesh.Triangles[0].Y, Mesh.Triangles[0].X));
	Mesh.MaterialIds.Add(9);
	FHSTriangleMesh Out;
	FHSMeshCleanupReport Report;
	ASSERT_TRUE(CleanupMesh(Mesh, Out, Report, Options(true, true))) << *Report.Error;
	EXPECT_EQ(Report.RemovedTriangles, 2);
	EXPECT_EQ(Out.Triangles.Num(), 12);
	EXPECT_EQ(Out.MaterialIds, TArray<int32>(Mesh.MaterialIds.GetData(), 12)) << "the first occurrence is kept";

	// A sliver whose area is at the tolerance goes; every triangle gone is an error.
	FHSTriangleMesh Sliver;
	Sliver.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 2e-10, 0)};
	Sliver.Triangles = {FIntVector(0, 1, 2)};
	EXPECT_FALSE(CleanupMesh(Sliver, Out, Report, Options(false, false)));
	EXPECT_STREQ(*Report.Error, RemovedEverything);
	// The report is filled in even though the call failed, while Out still holds the 12 triangles
	// of the cleanup before.
	EXPECT_EQ(Report.RemovedTriangles, 1);
	EXPECT_EQ(Out.Triangles.Num(), 12) << "the output is untouched on failure";
}

TEST(HSMeshCleanupTest, OpenBoxIsCappedOrReported)
{
	FHSTriangleMesh Out;
	FHSMeshCleanupReport Report;
	ASSERT_TRUE(CleanupMesh(MakeOpenBox(), Out, Report, Options(true, true))) << *Report.Error;
	// This counts the edges found before capping, so it stays 4 although the result is closed. A
	// loop of n edges takes n - 2 triangles, here 2.
	EXPECT_EQ(Report.OpenBoundaryEdges, 4);
	EXPECT_EQ(Report.CappedTriangles, 2);
	EXPECT_TRUE(Report.Warnings.IsEmpty());
	ASSERT_EQ(Out.Triangles.Num(), 12);
	ExpectClosed(Out);
	EXPECT_NEAR(SignedVolume(Out), 1.0, 1e-12) << "the cap faces outward";
	// Cap triangles are appended after the ten kept ones. They have no source triangle, group or
	// UV island, hence -1, while the material is 0.
	for (int32 Index = 10; Index < 12; ++Index)
	{
		EXPECT_EQ(Out.SourceTriangleIds[Index], -1);
		EXPECT_EQ(Out.MaterialIds[Index], 0);
		EXPECT_EQ(Out.GroupIds[Index], -1);
		EXPECT_EQ(Out.UVIslandIds[Index], -1);
	}

	// With capping off the same hole is not an error: cleanup succeeds, leaves the ten triangles
	// and reports the hole as a warning.
	ASSERT_TRUE(CleanupMesh(MakeOpenBox(), Out, Report, Options(false, true))) << *Report.Error;
	EXPECT_EQ(Report.OpenBoundaryEdges, 4);
	EXPECT_EQ(Report.CappedTriangles, 0);
	EXPECT_EQ(Out.Triangles.Num(), 10);
	EXPECT_EQ(Report.Warnings,
			  TArray<FString>{TEXT("Mesh has 4 open boundary edges; closed-volume decomposition may require hole filling.")});
}

TEST(HSMeshCleanupTest, CapsAConcavePlanarHole)
{
	// An L-shaped prism without its top: the hole is a six-sided concave loop.
	FHSTriangleMesh Prism = ToTriangleMesh(hs_test::MakeLPrism());
	FHSTriangleMesh Open;
	const double TopZ = 1.0;
	Open.Vertices = Prism.Vertices;
	for (const FIntVector& Triangle : Prism.Triangles)
	{
		// All three corners must be at the top height. A side triangle has at most two there and
		// stays, so only the top face is dropped.
		if (Prism.Vertices[Triangle.X].Z == TopZ && Prism.Vertices[Triangle.Y].Z == TopZ && Prism.Vertices[Triangle.Z].Z == TopZ)
			continue;
		Open.Triangles.Add(Triangle);
	}
	FHSTriangleMesh Out;
	FHSMeshCleanupReport Report;
	ASSERT_TRUE(CleanupMesh(Open, Out, Report, Options(true, true))) << *Report.Error;
	// Six loop edges need 6 - 2 = 4 cap triangles.
	EXPECT_EQ(Report.OpenBoundaryEdges, 6);
	EXPECT_EQ(Report.CappedTriangles, 4);
	ExpectClosed(Out);
	EXPECT_NEAR(SignedVolume(Out), 3.0, 1e-12);
}

TEST(HSMeshCleanupTest, SplitsABowTieVertex)
{
	// Two cubes touching at one corner: (1, 1, 1) of the first is vertex 0 of the second.
	FHSTriangleMesh Mesh = MakeCube();
	AppendMesh(Mesh, MakeCube(1.0, 1.0));
	// Tagging each vertex with 1000 plus its index shows which of the merged corners survives: the
	// first cube's vertex 7, not vertex 8 of the second.
	Mesh.SourceVertexIds.SetNum(Mesh.Vertices.Num());
	for (int32 Index = 0; Index < Mesh.SourceVertexIds.Num(); ++Index)
		Mesh.SourceVertexIds[Index] = 1000 + Index;
	FHSTriangleMesh Out;
	FHSMeshCleanupReport Report;
	ASSERT_TRUE(CleanupMesh(Mesh, Out, Report, Options(true, true))) << *Report.Error;
	// Sixteen vertices lose one in the weld, leaving indices 0 to 14, and the split appends its
	// copy as index 15. The total is 16 again, but the last vertex is now the shared corner.
	EXPECT_EQ(Report.WeldedVertices, 1);
	EXPECT_EQ(Report.SplitVertices, 1);
	EXPECT_EQ(Out.Vertices.Num(), 16);
	EXPECT_EQ(Out.Vertices[15], FVector(1, 1, 1));
	EXPECT_EQ(Out.SourceVertexIds[15], 1007) << "the split copy keeps the source vertex of the corner";
	ExpectClosed(Out);

	// Without the split, the fan check refuses the corner.
	FHSTriangleMesh Welded;
	// With capping and analysis off, cleanup welds the corner and leaves it joined, which is the
	// state the two helpers below need.
	ASSERT_TRUE(CleanupMesh(Mesh, Welded, Report, Options(false, false)));
	TArray<FHSEdgeUseRecord> Records;
	FString Error;
	EXPECT_FALSE(CheckManifoldEdges(Welded, Records, Error));
	EXPECT_STREQ(*Error, DisconnectedFan);
	// Works on the mesh in place and returns the number of vertices it added; one copy is enough
	// for two fans.
	EXPECT_EQ(SplitNonManifoldVertices(Welded), 1);
	EXPECT_TRUE(CheckManifoldEdges(Welded, Records, Error)) << *Error;
}

TEST(HSMeshCleanupTest, BadMeshesGiveTheirTexts)
{
	struct FCase
	{
		const char* Name;
		FHSTriangleMesh Mesh;
		FHSMeshCleanupOptions Options;
		const TCHAR* Expected;
	};
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	TArray<FCase> Cases;
	// FCase holds its mesh by value, so each case keeps its own copy and Mesh can be overwritten
	// for the next one.
	auto Add = [&Cases](const char* Name, const FHSTriangleMesh& Mesh, const FHSMeshCleanupOptions& Opts, const TCHAR* Expected) {
		Cases.Add(FCase{Name, Mesh, Opts, Expected});
	};
	const FHSMeshCleanupOptions Full = Options(true, true);

	Add("no geometry", FHSTriangleMesh(), Full, RequiresGeometry);
	// NaN needs its own case because it compares false with everything, so a test for negative
	// values alone would let it through.
	for (const double Bad : {-1.0, NaN, Inf})
	{
		FHSMeshCleanupOptions Opts = Full;
		Opts.WeldTolerance = Bad;
		Add("bad weld tolerance", MakeCube(), Opts, RequiresGeometry);
		Opts = Full;
		Opts.DegenerateTolerance = Bad;
		Add("bad degenerate tolerance", MakeCube(), Opts, RequiresGeometry);
	}
	// A loop of fewer than three edges encloses nothing, so 2 is refused before any geometry is
	// looked at, even for a closed cube.
	Add("loop limit below 3", MakeCube(), Options(true, true, 2), RequiresGeometry);

	FHSTriangleMesh Mesh = MakeCube();
	// An empty optional array is accepted, as the plain cubes show, but one that is present must
	// match: two ids for twelve triangles do not.
	Mesh.GroupIds = {1, 2};
	Add("short group ids", Mesh, Full, LengthMismatch);
	Mesh = MakeCube();
	Mesh.SourceVertexIds = {1};
	Add("short source vertex ids", Mesh, Full, LengthMismatch);

	Mesh = MakeCube();
	Mesh.Vertices[3].Y = NaN;
	Add("NaN coordinate", Mesh, Full, CoordinateRange);
	Mesh = MakeCube();
	Mesh.Vertices[5].Z = -Inf;
	Add("infinite coordinate", Mesh, Full, CoordinateRange);
	// At tolerance 1e-5 the cells are 1e-5 wide: 1e14 is 1e19 cells from the first vertex.
	Mesh = MakeCube();
	Mesh.Vertices[7].X = 1e14;
	Add("beyond 9e18 weld cells", Mesh, Full, CoordinateRange);
	Mesh = MakeCube();
	// Both values are finite, and at a tolerance of 1e300 each is only about 1.8e8 cells from
	// zero. Their difference, however, is beyond the range of a double and becomes infinite.
	Mesh.Vertices[0].X = std::numeric_limits<double>::max();
	Mesh.Vertices[7].X = -std::numeric_limits<double>::max();
	Add("scaled difference overflows", Mesh, Options(false, false, 128, 1e300), CoordinateRange);

	// 8 is the first index past the cube's eight vertices.
	for (const int32 Bad : {-1, 8, std::numeric_limits<int32>::max()})
	{
		Mesh = MakeCube();
		Mesh.Triangles[4].Y = Bad;
		Add("corner out of range", Mesh, Full, InvalidCorner);
	}

	Mesh = MakeCube(1.0);
	// Triangles 0 and 1 are (a, b, c) and (a, c, d). Replacing the second by (a, b, d) makes both
	// run from a to b, whereas neighbours in a consistent mesh cross their common edge in opposite
	// directions.
	Mesh.Triangles[1] = FIntVector(Mesh.Triangles[0].X, Mesh.Triangles[0].Y, Mesh.Triangles[1].Z);
	Add("two triangles sharing an edge in the same direction", Mesh, Full, NonManifoldEdge);
	Mesh = MakeCube();
	Mesh.Vertices.Add(FVector(0.5, 0.5, -1));
	// The closed cube already uses each of its edges twice, so a further triangle on edge 0-2 is
	// the third.
	Mesh.Triangles.Add(FIntVector(2, 0, 8));
	Add("an edge used by three triangles", Mesh, Full, NonManifoldEdge);

	// A 5-sided hole in a fan of 5 triangles around a centre: more edges than the limit allows.
	Mesh = FHSTriangleMesh();
	Mesh.Vertices.Add(FVector(0, 0, -1));
	for (int32 Index = 0; Index < 5; ++Index)
		Mesh.Vertices.Add(FVector(FMath::Cos(Index * 2 * UE_DOUBLE_PI / 5), FMath::Sin(Index * 2 * UE_DOUBLE_PI / 5), 0));
	// The modulo closes the fan: the last triangle is (0, 1, 5), leading from rim vertex 5 back to
	// 1. Taking the next rim vertex before the current one makes the sides face outward, which the
	// positive volume at the end relies on.
	for (int32 Index = 0; Index < 5; ++Index)
		Mesh.Triangles.Add(FIntVector(0, 1 + (Index + 1) % 5, 1 + Index));
	Add("hole above the edge limit", Mesh, Options(true, true, 4), NotSimpleLoop);
	// Keeps the flat rim for the checks after the loop, since Mesh is bent next.
	FHSTriangleMesh Cone = Mesh;

	// The same hole, with one rim vertex lifted beyond the planarity tolerance.
	Mesh.Vertices[3].Z = 1e-3;
	Add("non-planar hole", Mesh, Full, NotPlanarLoop);

	// Without capping the mesh with the limit passes, with the open-boundary warning.
	for (FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Out and the warnings start with known content: ten triangles must survive the failure,
		// and the stale warning must be gone however early cleanup gives up.
		FHSTriangleMesh Out = MakeOpenBox();
		FHSMeshCleanupReport Report;
		Report.Warnings.Add(TEXT("stale"));
		EXPECT_FALSE(CleanupMesh(Case.Mesh, Out, Report, Case.Options));
		EXPECT_STREQ(*Report.Error, Case.Expected);
		EXPECT_EQ(Out.Triangles.Num(), 10) << "the output is untouched on failure";
		EXPECT_TRUE(Report.Warnings.IsEmpty());
	}

	FHSTriangleMesh Out;
	FHSMeshCleanupReport Report;
	// The limit of 4 that failed above matters only for capping, so analysis alone accepts the
	// five-edge hole.
	ASSERT_TRUE(CleanupMesh(Cone, Out, Report, Options(false, true, 4))) << *Report.Error;
	EXPECT_EQ(Report.OpenBoundaryEdges, 5);
	// The limit is inclusive: five edges pass a limit of 5 and give 5 - 2 = 3 triangles.
	ASSERT_TRUE(CleanupMesh(Cone, Out, Report, Options(true, true, 5))) << *Report.Error;
	EXPECT_EQ(Report.CappedTriangles, 3);
	ExpectClosed(Out);
	EXPECT_GT(SignedVolume(Out), 0.0);
}

TEST(HSMeshCleanupTest, CapRejectsLoopsItCannotCap)
{
	FHSTriangleMesh Mesh;
	// Vertex 4 lies on the diagonal from 0 to 2, which makes {0, 4, 2} collinear. In {0, 5, 1, 3}
	// the edges 0-5 and 1-3 cross at (1, 1).
	Mesh.Vertices = {FVector(0, 0, 0), FVector(2, 0, 0), FVector(2, 2, 0), FVector(0, 2, 0), FVector(1, 1, 0), FVector(3, 3, 0)};
	Mesh.Triangles = {FIntVector(0, 1, 5)};
	struct FCase
	{
		const char* Name;
		TArray<int32> Loop;
		bool bCapped;
	};
	const FCase Cases[] = {
		{"square, against its edges", {3, 2, 1, 0}, true},
		{"self-crossing bow tie", {0, 5, 1, 3}, false},
		{"collinear", {0, 4, 2}, false},
		{"repeated vertex", {0, 1, 0, 2}, false},
		{"vertex out of range", {0, 1, 6}, false},
		{"negative vertex", {0, 1, -1}, false},
		{"too short", {0, 1}, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Capping changes the mesh, so each case starts from a fresh copy.
		FHSTriangleMesh Work = Mesh;
		int32 Capped = 0;
		EXPECT_EQ(CapPlanarBoundaryLoop(Work, Case.Loop, 1e-6, Capped), Case.bCapped);
		if (Case.bCapped)
		{
			EXPECT_EQ(Capped, 2);
			// The loop runs clockwise seen from +z, so the cap faces +z.
			for (int32 Index = 1; Index < Work.Triangles.Num(); ++Index)
			{
				const FIntVector& T = Work.Triangles[Index];
				// The operator ^ is the cross product, so a positive Z means the corners run
				// counter-clockwise seen from +z. Triangle 0 was there before the cap, which is
				// why the loop starts at 1.
				EXPECT_GT(((Work.Vertices[T.Y] - Work.Vertices[T.X]) ^ (Work.Vertices[T.Z] - Work.Vertices[T.X])).Z, 0.0);
			}
			// Without the optional arrays the mesh gains none.
			EXPECT_TRUE(Work.MaterialIds.IsEmpty());
			EXPECT_TRUE(Work.SourceTriangleIds.IsEmpty());
		}
	}
}

TEST(HSMeshCleanupTest, HelpersStayInRangeOnHostileTriangles)
{
	// Helpers called on an unchecked mesh skip or refuse triangles they cannot index.
	FHSTriangleMesh Mesh = MakeCube();
	// Together with the cube's 0 to 11 these become triangles 12, 13 and 14: an index too high, a
	// negative one and a repeated corner.
	Mesh.Triangles.Add(FIntVector(0, 1, 99));
	Mesh.Triangles.Add(FIntVector(-5, 1, 2));
	Mesh.Triangles.Add(FIntVector(3, 3, 4));
	// The source map is too short for eight vertices; splitting must cope with it and leave its
	// length alone.
	Mesh.SourceVertexIds = {1, 2};
	EXPECT_EQ(SplitNonManifoldVertices(Mesh), 0);
	EXPECT_EQ(Mesh.SourceVertexIds.Num(), 2);
	const TArray<TArray<int32>> Neighbors = BuildTriangleNeighbors(Mesh);
	ASSERT_EQ(Neighbors.Num(), 15);
	// A triangle with a bad corner keeps its place in the result, so indices still match the mesh,
	// but its list is empty and its valid corners do not link it to others.
	EXPECT_TRUE(Neighbors[12].IsEmpty());
	EXPECT_EQ(Neighbors[0], (TArray<int32>{1, 7, 9}));
	TArray<FHSEdgeUseRecord> Records;
	FString Error;
	// Unlike the two helpers above, the manifold check reports such triangles as an error instead
	// of passing over them.
	EXPECT_FALSE(CheckManifoldEdges(Mesh, Records, Error));
	EXPECT_STREQ(*Error, TEXT("Mesh contains invalid or repeated triangle vertex indices."));
}

TEST(HSMeshCleanupTest, SharedMeshesPassThroughCleanup)
{
	struct FCase
	{
		const char* File;
		bool bClosed;
	};
	const FCase Cases[] = {{"cube-notch.obj", true}, {"torus1.obj", true}, {"hose.obj", true}, {"cylinder.obj", true}, {"bunny.obj", false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.File);
		FHSTriangleMesh Mesh;
		// Skipping returns from the whole test, so the first file that cannot be loaded also ends
		// the cases after it.
		if (!hs_core_test::LoadSharedTriangleMesh(Case.File, Mesh))
			GTEST_SKIP() << "shared meshes not present";
		FHSTriangleMesh Out;
		FHSMeshCleanupReport Report;
		const bool bOk = CleanupMesh(Mesh, Out, Report, Options(false, true));
		ASSERT_TRUE(bOk) << *Report.Error;
		EXPECT_EQ(Report.OpenBoundaryEdges == 0, Case.bClosed);
		if (Case.bClosed)
		{
			ExpectClosed(Out);
			EXPECT_GT(SignedVolume(Out), 0.0);
		}
	}
}

TEST(HSMeshCleanupTest, RandomMeshesKeepTheReportsPromises)
{
	// Triangle soups over a small lattice (so repeats, shared edges, fans and holes of every kind occur), some
	// corners out of range, some vertices jittered within the weld tolerance. Whatever the outcome, a success
	// must be a valid mesh whose counts add up, and with boundary analysis a manifold one (closed after capping).
	std::mt19937 Random(20261226u);
	// Three values per axis give 27 points for up to 23 vertices, so coincident ones are common.
	// The fixed seed makes runs repeat with one standard library; the standard does not fix how
	// distributions and shuffle use the generator, so another library may produce other meshes.
	std::uniform_int_distribution<int32> Lattice(0, 2);
	int32 Successes = 0;
	for (int32 Trial = 0; Trial < 400; ++Trial)
	{
		SCOPED_TRACE(Trial);
		FHSTriangleMesh Mesh;
		const int32 NumVertices = 4 + static_cast<int32>(Random() % 20);
		for (int32 Index = 0; Index < NumVertices; ++Index)
		{
			FVector Point(Lattice(Random), Lattice(Random), Lattice(Random));
			// 1e-6 is a tenth of the weld tolerance in Options, so a shifted vertex still merges
			// with one on its lattice point.
			if (Random() % 4 == 0)
				Point.X += 1e-6;
			Mesh.Vertices.Add(Point);
		}
		const int32 NumTriangles = 1 + static_cast<int32>(Random() % 16);
		for (int32 Index = 0; Index < NumTriangles; ++Index)
		{
			// Corners are drawn independently, so a triangle may repeat a vertex.
			FIntVector Triangle(Random() % NumVertices, Random() % NumVertices, Random() % NumVertices);
			// The two values just outside the valid range, for about one triangle in 64.
			if (Random() % 64 == 0)
				Triangle.Y = (Random() % 2) ? -1 : NumVertices;
			Mesh.Triangles.Add(Triangle);
		}
		if (Random() % 2)
		{
			// Half of the trials start from a cube with faces taken away, so that capping gets real holes.
			Mesh = MakeCube(2.0);
			// Takes away 0 to 3 single triangles, not whole faces, so a trial may also keep the
			// closed cube.
			const int32 Removed = static_cast<int32>(Random() % 4);
			for (int32 Index = 0; Index < Removed; ++Index)
				Mesh.Triangles.RemoveAt(static_cast<int32>(Random() % Mesh.Triangles.Num()));
			std::shuffle(Mesh.Triangles.begin(), Mesh.Triangles.end(), Random);
		}
		// Capping is on in about half of the trials and analysis in two thirds. The loop limit
		// runs from 3 to 8, low enough that some holes may exceed it.
		const FHSMeshCleanupOptions Opts = Options(Random() % 2 == 0, Random() % 3 != 0, 3 + static_cast<int32>(Random() % 6));
		FHSTriangleMesh Out;
		FHSMeshCleanupReport Report;
		if (!CleanupMesh(Mesh, Out, Report, Opts))
		{
			// Refusing a mesh is a valid outcome here, but not without a text.
			EXPECT_FALSE(Report.Error.IsEmpty());
			continue;
		}
		++Successes;
		FString Error;
		ASSERT_TRUE(Out.Validate(Error)) << *Error;
		ExpectAllArraysFull(Out);
		EXPECT_TRUE(Report.Error.IsEmpty());
		// Only welding takes vertices away. A vertex whose triangles have all been removed stays
		// in the mesh, otherwise this sum would not hold. Two cubes joined at a corner give 16 - 1
		// + 1 = 16.
		EXPECT_EQ(Out.Vertices.Num(), Mesh.Vertices.Num() - Report.WeldedVertices + Report.SplitVertices);
		// For an open box with capping this reads 10 - 0 + 2 = 12.
		EXPECT_EQ(Out.Triangles.Num(), Mesh.Triangles.Num() - Report.RemovedTriangles + Report.CappedTriangles);
		if (Opts.bAnalyzeBoundaries)
		{
			TArray<FHSEdgeUseRecord> Records;
			ASSERT_TRUE(CheckManifoldEdges(Out, Records, Error)) << *Error;
			int32 Open = 0;
			for (const FHSEdgeUseRecord& Record : Records)
				Open += Record.UseCount == 1 ? 1 : 0;
			// With capping, a hole is either filled or makes the cleanup fail, so a success has no
			// open edge. Without it, the edges counted here must equal the reported number.
			EXPECT_EQ(Open, Opts.bCapSimplePlanarHoles ? 0 : Report.OpenBoundaryEdges);
		}
	}
	// Guards against an empty pass: if cleanup refused nearly every mesh, the checks above would
	// hardly run.
	EXPECT_GT(Successes, 50);
}
