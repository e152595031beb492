/*
 * Checks FHSTriangleMesh, its Validate method, ComputeUVIslands and the two extractors that fill
 * such a mesh from a dynamic mesh or from one level of detail of a static mesh. The tests build
 * small inputs by hand, call one function and compare whole arrays and exact error texts, so
 * numbering, order and wording are part of what is pinned. Failing extractions start from a marker
 * mesh that must come back unchanged, and error strings often start with stale text that the call
 * must replace. The static mesh tests share a fixture that records the objects they create and
 * collects them after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "CoreUObject.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/DynamicMeshAttributeSet.h"
#include "Engine/StaticMesh.h"
#include "HSTestPrinters.h"
#include "HSTriangleMesh.h"
#include "StaticMeshResources.h"

using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FIndex3i;

namespace
{
// Texts expected from Validate. The extractors report the same ones when the mesh they have built
// fails these checks, as the NaN vertex in the dynamic mesh test shows. They are compared as whole
// strings, so a change of wording in the library must be repeated here.
const TCHAR* NoGeometry = TEXT("Mesh has no vertices or triangles.");
const TCHAR* BadLengths = TEXT("Mesh attribute and source-map lengths must match the geometry.");
const TCHAR* NonFinite = TEXT("Mesh contains a non-finite vertex.");
const TCHAR* BadIndices = TEXT("Mesh contains invalid or repeated triangle vertex indices.");

// Texts expected only from the static mesh extractor, listed in the order in which its checks run.
const TCHAR* NeedsGameThread = TEXT("Static Mesh extraction requires a valid mesh on the game thread.");
const TCHAR* NeedsCPUAccess = TEXT("Static Mesh must retain CPU data before cooking (Allow CPU Access).");
const TCHAR* NoLOD = TEXT("Static Mesh collision LOD is unavailable.");
const TCHAR* NoCPUData = TEXT("Static Mesh CPU vertex or index data is unavailable.");
const TCHAR* BadIndexBuffer = TEXT("Static Mesh does not have a valid CPU triangle index buffer.");
const TCHAR* BadVertexReference = TEXT("Static Mesh CPU index buffer references an unavailable vertex.");

// Three vertices and one triangle.
FHSTriangleMesh MakeSingleTriangle()
{
	FHSTriangleMesh Mesh;
	Mesh.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)};
	Mesh.Triangles = {FIntVector(0, 1, 2)};
	return Mesh;
}

// A unit square in the xy plane as two triangles sharing the edge 1-2 (used in opposite directions).
FHSTriangleMesh MakeSquare()
{
	FHSTriangleMesh Mesh;
	Mesh.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)};
	Mesh.Triangles = {FIntVector(0, 1, 2), FIntVector(2, 1, 3)};
	return Mesh;
}

// A marker mesh to check that failed readers leave their output alone.
FHSTriangleMesh MakeMarker()
{
	// The position (-7, -7, -7) and material 42 appear in none of the inputs used here, so finding
	// them afterwards proves that nothing was written. GroupIds stays empty because a successful
	// extraction fills it, which makes even a partial write visible.
	FHSTriangleMesh Mesh = MakeSingleTriangle();
	Mesh.Vertices[0] = FVector(-7, -7, -7);
	Mesh.MaterialIds = {42};
	return Mesh;
}

// Returns void because ASSERT_EQ needs that. A wrong vertex count leaves this helper before
// Vertices[0] is read, but the calling test carries on.
void ExpectMarker(const FHSTriangleMesh& Mesh)
{
	ASSERT_EQ(Mesh.Vertices.Num(), 3);
	EXPECT_EQ(Mesh.Vertices[0], FVector(-7, -7, -7));
	EXPECT_EQ(Mesh.MaterialIds, TArray<int32>{42});
	EXPECT_TRUE(Mesh.GroupIds.IsEmpty());
}
}

TEST(HSTriangleMeshTest, ValidateReportsTheFirstFailingCheck)
{
	struct FCase
	{
		const char* Name;
		FHSTriangleMesh Mesh;
		const TCHAR* Expected; // null: valid
	};
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	TArray<FCase> Cases;
	// The case stores a copy of the mesh, so the shared local below can be changed or reset for
	// the next case without touching those already added.
	auto Add = [&Cases](const char* Name, const FHSTriangleMesh& Mesh, const TCHAR* Expected) { Cases.Add(FCase{Name, Mesh, Expected}); };

	FHSTriangleMesh Mesh;
	Add("empty", Mesh, NoGeometry);
	Mesh.Vertices = {FVector(0, 0, 0)};
	Add("vertices only", Mesh, NoGeometry);
	// Without this reset the vertex of the previous case would remain and the mesh would no longer
	// have triangles only.
	Mesh = FHSTriangleMesh();
	Mesh.Triangles = {FIntVector(0, 1, 2)};
	Add("triangles only", Mesh, NoGeometry);

	Add("valid", MakeSingleTriangle(), nullptr);
	Mesh = MakeSingleTriangle();
	// A filled optional array must match its element count exactly. With one triangle, two
	// material ids are too many, although the first could be used.
	Mesh.MaterialIds = {0, 1};
	Add("material ids of length 2", Mesh, BadLengths);
	Mesh = MakeSingleTriangle();
	Mesh.GroupIds = {0, 1};
	Add("group ids", Mesh, BadLengths);
	Mesh = MakeSingleTriangle();
	Mesh.UVIslandIds = {0, 1, 2};
	Add("island ids", Mesh, BadLengths);
	Mesh = MakeSingleTriangle();
	Mesh.SourceTriangleIds = {0, 1, 2};
	Add("source triangle ids", Mesh, BadLengths);
	Mesh = MakeSingleTriangle();
	// This array runs per vertex, unlike the other four. One entry would suit the single triangle,
	// but three vertices need three entries.
	Mesh.SourceVertexIds = {0};
	Add("source vertex ids per triangle", Mesh, BadLengths);
	Mesh = MakeSingleTriangle();
	// Only lengths are checked, not values: the source ids 9 and 5 to 7 lie beyond this small
	// mesh, and island -1 stands for no island.
	Mesh.MaterialIds = {3};
	Mesh.GroupIds = {4};
	Mesh.UVIslandIds = {-1};
	Mesh.SourceTriangleIds = {9};
	Mesh.SourceVertexIds = {5, 6, 7};
	Add("every optional array of full length", Mesh, nullptr);

	Mesh = MakeSingleTriangle();
	Mesh.Vertices[1].Y = NaN;
	Add("NaN coordinate", Mesh, NonFinite);
	Mesh = MakeSingleTriangle();
	Mesh.Vertices[2].Z = -Inf;
	Add("infinite coordinate", Mesh, NonFinite);
	Mesh = MakeSingleTriangle();
	// Two faults at once, a NaN and a bad triangle, so the text returned shows which check came
	// first. The next case does the same for lengths against vertices.
	Mesh.Vertices[0].X = NaN;
	Mesh.Triangles[0] = FIntVector(0, 0, 5);
	Add("vertices are tested before triangles", Mesh, NonFinite);
	Mesh = MakeSingleTriangle();
	Mesh.MaterialIds = {0, 1};
	Mesh.Vertices[0].X = NaN;
	Add("lengths are tested before vertices", Mesh, BadLengths);

	// In order: a negative index, an index equal to the vertex count of 3, the largest int32, then
	// a repeat in corners 0 and 1, in corners 1 and 2, and in corners 0 and 2. Leaving out any one
	// of the three pair comparisons would let one of the last three through.
	const FIntVector BadTriangles[] = {FIntVector(-1, 1, 2), FIntVector(0, 3, 2), FIntVector(0, 1, MAX_int32), FIntVector(0, 0, 1),
									   FIntVector(0, 1, 1), FIntVector(2, 1, 2)};
	for (const FIntVector& Triangle : BadTriangles)
	{
		Mesh = MakeSingleTriangle();
		// The bad triangle follows a good one, so a check that looked only at the first triangle
		// would miss it.
		Mesh.Triangles.Add(Triangle);
		Add("bad triangle", Mesh, BadIndices);
	}

	// Vertices 0, 1 and 4 lie at x = 0, 1 and 2 on one line, so the last triangle has no area but
	// three different indices, which is enough. Vertex 3 is used by no triangle, and triangle (0,
	// 1, 2) occurs twice. Validate checks indices and numbers, not the quality of the geometry.
	Mesh = MakeSingleTriangle();
	Mesh.Vertices.Add(FVector(5, 5, 5));
	Mesh.Vertices.Add(FVector(2, 0, 0));
	Mesh.Triangles.Add(FIntVector(0, 1, 2));
	Mesh.Triangles.Add(FIntVector(0, 1, 4));
	Add("unreferenced vertex, repeated and zero-area triangles", Mesh, nullptr);

	for (const FCase& Case : Cases)
	{
		// Validate must clear the string on success as well as set it on failure. Starting from an
		// empty string would hide a missing reset.
		FString Error = TEXT("stale text");
		const bool bValid = Case.Mesh.Validate(Error);
		if (Case.Expected)
		{
			EXPECT_FALSE(bValid) << Case.Name;
			EXPECT_EQ(Error, FString(Case.Expected)) << Case.Name;
		}
		else
		{
			EXPECT_TRUE(bValid) << Case.Name;
			EXPECT_TRUE(Error.IsEmpty()) << Case.Name;
		}
	}
}

TEST(HSTriangleMeshTest, ValueSemantics)
{
	FHSTriangleMesh Mesh = MakeSquare();
	Mesh.MaterialIds = {1, 2};
	Mesh.SourceVertexIds = {0, 1, 2, 3};
	// Taken before the move, so it can serve as the reference for what the moved mesh must
	// contain.
	const FHSTriangleMesh Copy = Mesh;
	FHSTriangleMesh Moved = MoveTemp(Mesh);
	EXPECT_EQ(Moved.Triangles, Copy.Triangles);
	EXPECT_EQ(Moved.MaterialIds, Copy.MaterialIds);
	// Reading the moved-from mesh is intended. Moving a TArray hands over its storage and leaves
	// the source empty, and the struct must pass that on for its members.
	EXPECT_TRUE(Mesh.Vertices.IsEmpty());
	EXPECT_TRUE(Mesh.Triangles.IsEmpty());
	EXPECT_TRUE(Mesh.MaterialIds.IsEmpty());
	EXPECT_TRUE(Mesh.SourceVertexIds.IsEmpty());
}

TEST(HSTriangleMeshTest, UVIslands)
{
	struct FCase
	{
		const char* Name;
		TArray<FIntVector> Triangles;
		// Three UVs per triangle, in corner order: corner c of triangle t is entry 3 * t + c.
		TArray<FVector2D> CornerUVs;
		TArray<int32> Expected;
	};
	const FVector2D A(0, 0), B(1, 0), C(0, 1), D(1, 1);
	// Triangles join when they share an edge by vertex index and the UVs agree at both of its
	// ends. In the first case edge 1-2 has B, C in triangle 0 and C, B in triangle 1, so UVs must
	// be matched by vertex, not by corner position. In the three-use case triangles 0 and 2 agree
	// on edge 0-1 while triangle 1 between them does not, giving 0, 1, 0; comparing only
	// neighbours in the list would miss that pair. A wrong UV count gives -1 throughout.
	const FCase Cases[] = {
		{"shared edge with equal UVs, used in opposite directions",
		 {FIntVector(0, 1, 2), FIntVector(2, 1, 3)}, {A, B, C, C, B, D}, {0, 0}},
		{"UVs within 1e-6 still join",
		 {FIntVector(0, 1, 2), FIntVector(2, 1, 3)}, {A, B, C, C + FVector2D(1e-6, 0), B - FVector2D(0, 0.9e-6), D}, {0, 0}},
		{"UVs 2e-6 apart do not", {FIntVector(0, 1, 2), FIntVector(2, 1, 3)}, {A, B, C, C + FVector2D(2e-6, 0), B, D}, {0, 1}},
		{"seam on the shared edge", {FIntVector(0, 1, 2), FIntVector(2, 1, 3)}, {A, B, C, FVector2D(5, 5), B, D}, {0, 1}},
		{"no common edge", {FIntVector(0, 1, 2), FIntVector(3, 4, 5)}, {A, B, C, A, B, C}, {0, 1}},
		{"an edge used three times links every matching pair",
		 {FIntVector(0, 1, 2), FIntVector(1, 0, 3), FIntVector(0, 1, 4)}, {A, B, C, D, D, D, A, B, D}, {0, 1, 0}},
		{"islands numbered by their lowest triangle",
		 {FIntVector(10, 11, 12), FIntVector(0, 1, 2), FIntVector(2, 1, 3), FIntVector(12, 11, 13)},
		 {A, B, C, A, B, C, C, B, D, C, B, D}, {0, 1, 1, 0}},
		{"a later triangle joins two islands",
		 {FIntVector(0, 1, 2), FIntVector(3, 4, 0), FIntVector(0, 2, 3)}, {A, B, C, D, B, A, A, C, D}, {0, 0, 0}},
		{"wrong number of corner UVs", {FIntVector(0, 1, 2), FIntVector(2, 1, 3)}, {A, B, C}, {-1, -1}},
		{"no corner UVs", {FIntVector(0, 1, 2)}, {}, {-1}},
		{"no triangles", {}, {}, {}},
	};
	for (const FCase& Case : Cases)
	{
		// Vertices is left empty: the islands depend only on the triangle indices and the corner
		// UVs.
		FHSTriangleMesh Mesh;
		Mesh.Triangles = Case.Triangles;
		// Seven old entries are more than any case has triangles, so the result must replace and
		// resize the array. The case without triangles must end up empty.
		Mesh.UVIslandIds = {7, 7, 7, 7, 7, 7, 7};
		ComputeUVIslands(Mesh, Case.CornerUVs);
		EXPECT_EQ(Mesh.UVIslandIds, Case.Expected) << Case.Name;
	}
}

TEST(HSTriangleMeshTest, UVIslandsOfAGridSplitBySeams)
{
	// An 8 x 8 grid of quads with a seam down column 4: two islands, left one first.
	constexpr int32 N = 8;
	FHSTriangleMesh Mesh;
	TArray<FVector2D> CornerUVs;
	// Rows hold N + 1 = 9 vertices, one more than the number of quads, so vertex (0, 1) has index
	// 9.
	auto Vertex = [](int32 X, int32 Y) { return Y * (N + 1) + X; };
	// The offset depends on the quad that owns the corner, not on the vertex. A vertex at X = 4
	// therefore has U = 4 when seen from quad 3 and U = 104 from quad 4, which makes the seam
	// without duplicating vertices.
	auto UV = [](int32 X, int32 Y, int32 QuadX) { return FVector2D(X + (QuadX >= 4 ? 100.0 : 0.0), Y); };
	for (int32 Y = 0; Y < N; ++Y)
	{
		for (int32 X = 0; X < N; ++X)
		{
			// Both halves of a quad use the diagonal from (X, Y) to (X + 1, Y + 1) with the same
			// UVs, so a quad is never split.
			Mesh.Triangles.Add(FIntVector(Vertex(X, Y), Vertex(X + 1, Y), Vertex(X + 1, Y + 1)));
			CornerUVs.Append({UV(X, Y, X), UV(X + 1, Y, X), UV(X + 1, Y + 1, X)});
			Mesh.Triangles.Add(FIntVector(Vertex(X, Y), Vertex(X + 1, Y + 1), Vertex(X, Y + 1)));
			CornerUVs.Append({UV(X, Y, X), UV(X + 1, Y + 1, X), UV(X, Y + 1, X)});
		}
	}
	ComputeUVIslands(Mesh, CornerUVs);
	for (int32 Triangle = 0; Triangle < Mesh.Triangles.Num(); ++Triangle)
	{
		// Two triangles per quad, quads stored row by row. Triangle 8 belongs to quad 4 of the
		// first row, right of the seam, and gets island 1. Triangle 16 starts the second row: 16 /
		// 2 = 8, and 8 % 8 = 0, so it is back in island 0.
		const int32 QuadX = (Triangle / 2) % N;
		EXPECT_EQ(Mesh.UVIslandIds[Triangle], QuadX >= 4 ? 1 : 0) << Triangle;
	}
}

// ---------------------------------------------------------------------------------------------------------
// Dynamic meshes

namespace
{
// Eight vertices (1 and 5 removed later) and five triangles (1 and 3 removed later): gaps in both ID ranges,
// and vertex 7 valid but unused.
FDynamicMesh3 MakeGappedDynamicMesh(bool bWithAttributes, bool bWithGroups)
{
	// Groups, UVs and materials are assigned while the five triangles still exist, and the
	// removals come last. The gaps then run through the attributes as well as the geometry.
	FDynamicMesh3 Mesh;
	for (int32 Index = 0; Index < 8; ++Index)
		Mesh.AppendVertex(FVector3d(Index, Index * 2.0, -Index));
	// The last argument is a group, but it is not kept while groups are disabled. That is why the
	// group branch sets the values again, and why a mesh built without groups is expected to give
	// -1.
	Mesh.AppendTriangle(0, 2, 3, 10); // T0
	Mesh.AppendTriangle(1, 2, 0, 11); // T1, removed
	Mesh.AppendTriangle(2, 4, 3, 12); // T2
	Mesh.AppendTriangle(3, 4, 5, 13); // T3, removed (and vertex 5 with it)
	Mesh.AppendTriangle(0, 3, 6, 14); // T4
	if (bWithGroups)
	{
		Mesh.EnableTriangleGroups();
		for (const int32 TriangleID : Mesh.TriangleIndicesItr())
			Mesh.SetTriangleGroup(TriangleID, 10 + TriangleID);
	}
	if (bWithAttributes)
	{
		Mesh.EnableAttributes();
		Mesh.Attributes()->EnableMaterialID();
		UE::Geometry::FDynamicMeshUVOverlay* UVs = Mesh.Attributes()->GetUVLayer(0);
		// One element per vertex: shared edges agree, so the three kept triangles form one island.
		for (int32 Index = 0; Index < 8; ++Index)
			UVs->AppendElement(FVector2f(Index * 0.25f, 1.0f - Index * 0.125f));
		for (const int32 TriangleID : Mesh.TriangleIndicesItr())
		{
			const FIndex3i Triangle = Mesh.GetTriangle(TriangleID);
			// Elements were appended in vertex order, so element and vertex IDs are equal and the
			// vertex triangle can serve directly as the element triangle.
			UVs->SetTriangle(TriangleID, Triangle);
			Mesh.Attributes()->GetMaterialID()->SetValue(TriangleID, 100 + TriangleID);
		}
	}
	// Confirms that no append was refused, since the removals below rely on triangle IDs 0 to 4.
	// EXPECT is used because ASSERT cannot be used in a function that returns a value.
	EXPECT_EQ(Mesh.TriangleCount(), 5);
	// Passing false keeps vertices that lose their last triangle, so vertex 1 survives this call
	// and is removed explicitly on the next line. The later call passes true and takes vertex 5
	// with it, while vertex 4 stays because T2 still uses it.
	Mesh.RemoveTriangle(1, false);
	Mesh.RemoveVertex(1);
	Mesh.RemoveTriangle(3, true);
	return Mesh;
}
}

TEST(HSTriangleMeshTest, DynamicMeshWithGapsAndAttributes)
{
	const FDynamicMesh3 Dynamic = MakeGappedDynamicMesh(true, true);
	// Checks the fixture itself: without these gaps the remapping below would not be tested.
	ASSERT_FALSE(Dynamic.IsVertex(1));
	ASSERT_FALSE(Dynamic.IsVertex(5));
	ASSERT_TRUE(Dynamic.IsVertex(7));

	FHSTriangleMesh Mesh;
	FString Error = TEXT("stale text");
	ASSERT_TRUE(ExtractDynamicMesh(Dynamic, Mesh, Error)) << *Error;
	EXPECT_TRUE(Error.IsEmpty());
	// Surviving vertices are packed in ID order, and this array maps each new index back to its
	// old ID. Vertex 7 is kept although no triangle uses it.
	EXPECT_EQ(Mesh.SourceVertexIds, (TArray<int32>{0, 2, 3, 4, 6, 7}));
	ASSERT_EQ(Mesh.Vertices.Num(), 6);
	EXPECT_EQ(Mesh.Vertices[1], FVector(2, 4, -2));
	EXPECT_EQ(Mesh.Vertices[5], FVector(7, 14, -7));
	// Indices refer to the packed vertices. T2 was (2, 4, 3); old IDs 2, 4 and 3 now sit at 1, 3
	// and 2, so it becomes (1, 3, 2).
	EXPECT_EQ(Mesh.Triangles, (TArray<FIntVector>{FIntVector(0, 1, 2), FIntVector(1, 3, 2), FIntVector(0, 2, 4)}));
	EXPECT_EQ(Mesh.SourceTriangleIds, (TArray<int32>{0, 2, 4}));
	EXPECT_EQ(Mesh.GroupIds, (TArray<int32>{10, 12, 14}));
	EXPECT_EQ(Mesh.MaterialIds, (TArray<int32>{100, 102, 104}));
	// T0 shares edge 2-3 with T2 and edge 0-3 with T4, and the UVs agree there, so the removed
	// triangles are not needed to link them.
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{0, 0, 0}));
}

TEST(HSTriangleMeshTest, DynamicMeshWithoutAttributesOrGroups)
{
	FHSTriangleMesh Mesh;
	FString Error;
	ASSERT_TRUE(ExtractDynamicMesh(MakeGappedDynamicMesh(false, false), Mesh, Error)) << *Error;
	// Defaults for missing data differ: material falls back to 0, a usable slot, while group and
	// island use -1 for none.
	EXPECT_EQ(Mesh.MaterialIds, (TArray<int32>{0, 0, 0}));
	EXPECT_EQ(Mesh.GroupIds, (TArray<int32>{-1, -1, -1}));
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{-1, -1, -1}));

	// An attribute set without material IDs still gives material 0; a UV layer left unset gives no islands.
	FDynamicMesh3 Dynamic = MakeGappedDynamicMesh(false, true);
	Dynamic.EnableAttributes();
	ASSERT_TRUE(ExtractDynamicMesh(Dynamic, Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.MaterialIds, (TArray<int32>{0, 0, 0}));
	EXPECT_EQ(Mesh.GroupIds, (TArray<int32>{10, 12, 14}));
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{-1, -1, -1}));

	// With no UV layer left, the extractor must not ask for layer 0. Mesh still holds the previous
	// result, so a success must also overwrite old contents.
	Dynamic.Attributes()->SetNumUVLayers(0);
	ASSERT_TRUE(ExtractDynamicMesh(Dynamic, Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{-1, -1, -1}));
}

TEST(HSTriangleMeshTest, DynamicMeshWithOneTriangleWithoutUVsGetsNoIslands)
{
	FDynamicMesh3 Dynamic = MakeGappedDynamicMesh(true, false);
	// Only one of three triangles loses its UVs, yet -1 is expected for the whole mesh: islands
	// are computed for the full set or not at all. The ID 2 is the dynamic mesh's own, which is
	// output triangle 1.
	Dynamic.Attributes()->GetUVLayer(0)->UnsetTriangle(2);
	FHSTriangleMesh Mesh;
	FString Error;
	ASSERT_TRUE(ExtractDynamicMesh(Dynamic, Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{-1, -1, -1}));

	// A single triangle that is not set in layer 0.
	FDynamicMesh3 Single;
	Single.AppendVertex(FVector3d(0, 0, 0));
	Single.AppendVertex(FVector3d(1, 0, 0));
	Single.AppendVertex(FVector3d(0, 1, 0));
	Single.AppendTriangle(0, 1, 2);
	Single.EnableAttributes();
	ASSERT_TRUE(ExtractDynamicMesh(Single, Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.UVIslandIds, TArray<int32>{-1});
}

TEST(HSTriangleMeshTest, DynamicMeshSeamMakesTwoIslands)
{
	FDynamicMesh3 Dynamic;
	Dynamic.AppendVertex(FVector3d(0, 0, 0));
	Dynamic.AppendVertex(FVector3d(1, 0, 0));
	Dynamic.AppendVertex(FVector3d(0, 1, 0));
	Dynamic.AppendVertex(FVector3d(1, 1, 0));
	const int32 T0 = Dynamic.AppendTriangle(0, 1, 2);
	const int32 T1 = Dynamic.AppendTriangle(2, 1, 3);
	Dynamic.EnableAttributes();
	UE::Geometry::FDynamicMeshUVOverlay* UVs = Dynamic.Attributes()->GetUVLayer(0);
	const int32 E0 = UVs->AppendElement(FVector2f(0, 0));
	const int32 E1 = UVs->AppendElement(FVector2f(1, 0));
	const int32 E2 = UVs->AppendElement(FVector2f(0, 1));
	const int32 E3 = UVs->AppendElement(FVector2f(1, 1));
	// A second element for vertex 2, with V = 2 instead of 1. An overlay can hold several UVs for
	// one vertex, which is how a seam is expressed.
	const int32 E2Seam = UVs->AppendElement(FVector2f(0, 2));
	UVs->SetTriangle(T0, FIndex3i(E0, E1, E2));
	UVs->SetTriangle(T1, FIndex3i(E2, E1, E3));
	FHSTriangleMesh Mesh;
	FString Error;
	ASSERT_TRUE(ExtractDynamicMesh(Dynamic, Mesh, Error));
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{0, 0}));
	// Edge 1-2 now agrees at vertex 1 but not at vertex 2. Both ends must match, so the triangles
	// separate.
	UVs->SetTriangle(T1, FIndex3i(E2Seam, E1, E3));
	ASSERT_TRUE(ExtractDynamicMesh(Dynamic, Mesh, Error));
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{0, 1}));
}

TEST(HSTriangleMeshTest, DynamicMeshFailuresLeaveTheOutputAlone)
{
	FDynamicMesh3 Empty;
	// One marker serves all three failures, as each of them must leave it unchanged for the next.
	FHSTriangleMesh Mesh = MakeMarker();
	FString Error;
	EXPECT_FALSE(ExtractDynamicMesh(Empty, Mesh, Error));
	EXPECT_EQ(Error, FString(NoGeometry));
	ExpectMarker(Mesh);

	FDynamicMesh3 VerticesOnly;
	VerticesOnly.AppendVertex(FVector3d(0, 0, 0));
	EXPECT_FALSE(ExtractDynamicMesh(VerticesOnly, Mesh, Error));
	EXPECT_EQ(Error, FString(NoGeometry));
	ExpectMarker(Mesh);

	FDynamicMesh3 NotFinite = MakeGappedDynamicMesh(false, false);
	// Vertex 7 belongs to no triangle, but it is still extracted, so its NaN fails the whole mesh.
	NotFinite.SetVertex(7, FVector3d(std::numeric_limits<double>::quiet_NaN(), 0, 0));
	EXPECT_FALSE(ExtractDynamicMesh(NotFinite, Mesh, Error));
	EXPECT_EQ(Error, FString(NonFinite));
	ExpectMarker(Mesh);
}

// ---------------------------------------------------------------------------------------------------------
// Static meshes

namespace
{
// How FillLOD sets up the UV buffer: not at all, or with 32-bit or 16-bit floats per component.
enum class EUVs
{
	None,
	Full,
	Half,
};

// Plain description of one level of detail, which a test can alter before FillLOD turns it into
// engine buffers. The defaults give 16-bit indices, half-float UVs and no sections.
struct FLODFixture
{
	TArray<FVector3f> Positions;
	TArray<uint32> Indices;
	EIndexBufferStride::Type Stride = EIndexBufferStride::Force16Bit;
	EUVs UVs = EUVs::Half;
	// Channel 0 UV of each vertex (defaults to the position's x and y).
	TArray<FVector2f> VertexUVs;
	TArray<FStaticMeshSection> Sections;
};

// A square of four vertices: two triangles sharing the edge 1-2.
FLODFixture MakeSquareLOD()
{
	FLODFixture Lod;
	Lod.Positions = {FVector3f(0, 0, 0), FVector3f(1, 0, 0), FVector3f(0, 1, 0), FVector3f(1, 1, 0.5f)};
	Lod.Indices = {0, 1, 2, 2, 1, 3};
	return Lod;
}

// Writes the fixture into the engine's buffers as it stands, without checking it, so that tests
// can pass broken indices, positions and sections on to the extractor.
void FillLOD(FStaticMeshLODResources& LOD, const FLODFixture& Lod)
{
	LOD.VertexBuffers.PositionVertexBuffer.Init(Lod.Positions);
	LOD.IndexBuffer.SetIndices(Lod.Indices, Lod.Stride);
	LOD.Sections = Lod.Sections;
	if (Lod.UVs != EUVs::None)
	{
		FStaticMeshVertexBuffer& UVBuffer = LOD.VertexBuffers.StaticMeshVertexBuffer;
		// The precision must be set before Init, because Init allocates storage in the layout
		// chosen here.
		UVBuffer.SetUseFullPrecisionUVs(Lod.UVs == EUVs::Full);
		UVBuffer.Init(static_cast<uint32>(Lod.Positions.Num()), 2);
		for (int32 Vertex = 0; Vertex < Lod.Positions.Num(); ++Vertex)
		{
			const FVector2f UV =
				Lod.VertexUVs.IsValidIndex(Vertex) ? Lod.VertexUVs[Vertex] : FVector2f(Lod.Positions[Vertex].X, Lod.Positions[Vertex].Y);
			UVBuffer.SetVertexUV(static_cast<uint32>(Vertex), 0, UV);
			// Channel 1 differs everywhere, so reading the wrong channel would split every triangle.
			UVBuffer.SetVertexUV(static_cast<uint32>(Vertex), 1, FVector2f(float(Vertex) * 10.0f, 0.0f));
		}
	}
}

// Builds a transient mesh whose render data is filled directly, without a mesh build or cook. The
// levels are created first and then filled in place, and the mesh takes ownership of the finished
// render data.
UStaticMesh* MakeStaticMesh(const TArray<FLODFixture>& LODs, bool bAllowCPUAccess = true)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, NAME_None, RF_Transient);
	Mesh->bAllowCPUAccess = bAllowCPUAccess;
	TUniquePtr<FStaticMeshRenderData> RenderData = MakeUnique<FStaticMeshRenderData>();
	RenderData->LODResources.AddDefaulted(LODs.Num());
	for (int32 Index = 0; Index < LODs.Num(); ++Index)
		FillLOD(RenderData->LODResources[Index], LODs[Index]);
	Mesh->SetRenderData(MoveTemp(RenderData));
	return Mesh;
}

// Gives writable access to a finished level, so a test can discard or resize a single buffer
// afterwards. The mesh must have render data and the index must exist.
FStaticMeshLODResources& LODOf(UStaticMesh* Mesh, int32 Index)
{
	return Mesh->GetRenderData()->LODResources[Index];
}

// Made holds plain pointers that the garbage collector does not see as references. The meshes are
// therefore marked and collected only in TearDown, once the test body has finished with them, and
// a test that creates a mesh without Make adds it to Made itself.
class HSStaticMeshExtractionTest : public ::testing::Test
{
protected:
	void TearDown() override
	{
		for (UStaticMesh* Mesh : Made)
			if (Mesh)
				Mesh->MarkAsGarbage();
		CollectGarbage();
	}
	UStaticMesh* Make(const TArray<FLODFixture>& LODs, bool bAllowCPUAccess = true)
	{
		return Made.Add_GetRef(MakeStaticMesh(LODs, bAllowCPUAccess));
	}
	TArray<UStaticMesh*> Made;
};
}

TEST_F(HSStaticMeshExtractionTest, SixteenBitIndicesWithHalfFloatUVs)
{
	FLODFixture Lod = MakeSquareLOD();
	// Section fields are material index, first index and triangle count. The second section starts
	// at index 3, which is triangle 1, so the materials come out as 4 and 9.
	Lod.Sections = {FStaticMeshSection{4, 0, 1}, FStaticMeshSection{9, 3, 1}};
	UStaticMesh* StaticMesh = Make({Lod});
	FHSTriangleMesh Mesh;
	FString Error = TEXT("stale text");
	ASSERT_TRUE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error)) << *Error;
	EXPECT_TRUE(Error.IsEmpty());
	EXPECT_EQ(Mesh.Vertices, (TArray<FVector>{FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0.5)}));
	EXPECT_EQ(Mesh.SourceVertexIds, (TArray<int32>{0, 1, 2, 3}));
	EXPECT_EQ(Mesh.Triangles, (TArray<FIntVector>{FIntVector(0, 1, 2), FIntVector(2, 1, 3)}));
	EXPECT_EQ(Mesh.SourceTriangleIds, (TArray<int32>{0, 1}));
	// A static mesh supplies no groups here, so each triangle gets its own number as its group.
	EXPECT_EQ(Mesh.GroupIds, (TArray<int32>{0, 1}));
	EXPECT_EQ(Mesh.MaterialIds, (TArray<int32>{4, 9}));
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{0, 0}));
}

TEST_F(HSStaticMeshExtractionTest, ThirtyTwoBitIndicesWithFullFloatUVs)
{
	FLODFixture Lod = MakeSquareLOD();
	Lod.Stride = EIndexBufferStride::Force32Bit;
	Lod.UVs = EUVs::Full;
	// A seam: vertex 2 is shared in position but the second triangle uses a copy with other UVs.
	Lod.Positions.Add(FVector3f(0, 1, 0));
	Lod.VertexUVs = {FVector2f(0, 0), FVector2f(1, 0), FVector2f(0, 1), FVector2f(1, 1), FVector2f(0, 5)};
	Lod.Indices = {0, 1, 2, 2, 1, 3, 4, 1, 3};
	UStaticMesh* StaticMesh = Make({Lod});
	// These index values would also fit into 16 bits, so this makes sure that the 32-bit path is
	// the one being tested.
	ASSERT_TRUE(LODOf(StaticMesh, 0).IndexBuffer.Is32Bit());
	FHSTriangleMesh Mesh;
	FString Error;
	ASSERT_TRUE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.Triangles, (TArray<FIntVector>{FIntVector(0, 1, 2), FIntVector(2, 1, 3), FIntVector(4, 1, 3)}));
	EXPECT_EQ(Mesh.SourceTriangleIds, (TArray<int32>{0, 1, 2}));
	EXPECT_EQ(Mesh.GroupIds, (TArray<int32>{0, 1, 2}));
	EXPECT_EQ(Mesh.MaterialIds, (TArray<int32>{0, 0, 0}));
	// Triangle 2 shares edge 1-3 with triangle 1 and its UVs there agree; vertex 4 is another vertex.
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{0, 0, 0}));
	// Vertex 4 has the same position as vertex 2 but remains separate: extraction does not weld.
	EXPECT_EQ(Mesh.Vertices.Num(), 5);
}

TEST_F(HSStaticMeshExtractionTest, UVsAreReadAsTheBufferStoresThem)
{
	// UVs are per vertex here, so two triangles sharing an edge always agree on it, except where the stored
	// value compares unequal to itself: 70000 is beyond the half-float range and is stored as infinity.
	FLODFixture Lod = MakeSquareLOD();
	Lod.VertexUVs = {FVector2f(0, 0), FVector2f(1, 0), FVector2f(70000.0f, 1), FVector2f(1, 1)};
	struct FCase
	{
		EUVs Precision;
		TArray<int32> Expected;
	};
	// Full precision keeps 70000, so the triangles join over edge 1-2. Half floats end at 65504,
	// so U of vertex 2 becomes infinite, that end of the edge no longer matches, and the result is
	// 0, 1.
	const FCase Cases[] = {{EUVs::Full, {0, 0}}, {EUVs::Half, {0, 1}}};
	for (const FCase& Case : Cases)
	{
		FLODFixture Variant = Lod;
		Variant.UVs = Case.Precision;
		UStaticMesh* StaticMesh = Make({Variant});
		FHSTriangleMesh Mesh;
		FString Error;
		ASSERT_TRUE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error)) << *Error;
		EXPECT_EQ(Mesh.UVIslandIds, Case.Expected);
	}
}

TEST_F(HSStaticMeshExtractionTest, LevelOfDetailSelection)
{
	FLODFixture First = MakeSquareLOD();
	FLODFixture Second = MakeSquareLOD();
	Second.Indices = {0, 1, 2};
	UStaticMesh* StaticMesh = Make({First, Second});
	struct FCase
	{
		// The mesh's own setting, used when LODIndex is -1. Negative values here mean level 0, as
		// -3 shows, but 5 is not clamped to the last level and fails.
		int32 LODForCollision;
		// An explicit index overrides the mesh's setting: with 1 stored and 0 passed, level 0 is
		// read. Only -1 is special, so -2 fails, as does 2 with two levels.
		int32 LODIndex;
		// Also tells which level was read, since the first has two triangles and the second has
		// one.
		int32 ExpectedTriangles; // 0: fails with NoLOD
	};
	const FCase Cases[] = {
		{0, -1, 2}, {1, -1, 1}, {-3, -1, 2}, {5, -1, 0}, {1, 0, 2}, {0, 1, 1}, {0, 2, 0}, {0, -2, 0}, {-1, -1, 2},
	};
	for (const FCase& Case : Cases)
	{
		StaticMesh->LODForCollision = Case.LODForCollision;
		FHSTriangleMesh Mesh = MakeMarker();
		FString Error;
		const bool bRead = ExtractStaticMeshLOD(StaticMesh, Mesh, Error, Case.LODIndex);
		if (Case.ExpectedTriangles > 0)
		{
			EXPECT_TRUE(bRead) << Case.LODForCollision << " " << Case.LODIndex << " " << *Error;
			EXPECT_EQ(Mesh.Triangles.Num(), Case.ExpectedTriangles) << Case.LODForCollision << " " << Case.LODIndex;
		}
		else
		{
			EXPECT_FALSE(bRead) << Case.LODForCollision << " " << Case.LODIndex;
			EXPECT_EQ(Error, FString(NoLOD));
			ExpectMarker(Mesh);
		}
	}
}

TEST_F(HSStaticMeshExtractionTest, FailuresInTheOrderOfTheChecks)
{
	struct FCase
	{
		const char* Name;
		// A function rather than a mesh, so that each object is created only when its case runs.
		TFunction<UStaticMesh*()> MakeMesh;
		const TCHAR* Expected;
	};
	// Builds the usual square after an optional change to its description. Going through Make
	// registers the mesh for cleanup.
	auto Square = [this](TFunction<void(FLODFixture&)> Change = nullptr) {
		FLODFixture Lod = MakeSquareLOD();
		if (Change)
			Change(Lod);
		return Make({Lod});
	};
	// Cases with two faults fix the order of checks: a mesh lacking both CPU access and render
	// data reports the access, and two indices count as missing data rather than as a bad buffer.
	// Four indices pass that test but are not a multiple of three. Index 4 is just past four
	// vertices. As int32, 2^31 and 2^32 - 1 would turn negative, so the range must be checked on
	// the unsigned value. The last two cases pass the buffer checks and fail with the texts of
	// Validate.
	const FCase Cases[] = {
		{"null mesh", [] { return static_cast<UStaticMesh*>(nullptr); }, NeedsGameThread},
		{"garbage mesh", [&] { UStaticMesh* Mesh = Square(); Mesh->MarkAsGarbage(); return Mesh; }, NeedsGameThread},
		{"no CPU access", [&] { return Make({MakeSquareLOD()}, false); }, NeedsCPUAccess},
		{"no CPU access and no render data", [&] { UStaticMesh* Mesh = NewObject<UStaticMesh>(); Made.Add(Mesh); return Mesh; }, NeedsCPUAccess},
		{"no render data", [&] { UStaticMesh* Mesh = NewObject<UStaticMesh>(); Mesh->bAllowCPUAccess = true; Made.Add(Mesh); return Mesh; }, NoLOD},
		{"no levels of detail", [&] { return Make({}); }, NoLOD},
		{"positions without CPU copy", [&] { UStaticMesh* Mesh = Square(); LODOf(Mesh, 0).VertexBuffers.PositionVertexBuffer.DiscardCPUData(); return Mesh; }, NoCPUData},
		{"no vertices", [&] { return Square([](FLODFixture& Lod) { Lod.Positions.Empty(); Lod.UVs = EUVs::None; }); }, NoCPUData},
		{"no indices", [&] { return Square([](FLODFixture& Lod) { Lod.Indices.Empty(); }); }, NoCPUData},
		{"two indices", [&] { return Square([](FLODFixture& Lod) { Lod.Indices = {0, 1}; }); }, NoCPUData},
		{"indices without CPU copy", [&] { UStaticMesh* Mesh = Square(); LODOf(Mesh, 0).IndexBuffer.DiscardCPUData(); return Mesh; }, NoCPUData},
		{"four indices", [&] { return Square([](FLODFixture& Lod) { Lod.Indices = {0, 1, 2, 3}; }); }, BadIndexBuffer},
		{"sixteen-bit index past the vertices", [&] { return Square([](FLODFixture& Lod) { Lod.Indices = {0, 1, 2, 2, 1, 4}; }); }, BadVertexReference},
		{"thirty-two-bit index of 2^31", [&] { return Square([](FLODFixture& Lod) { Lod.Indices = {0, 1, 2, 2, 0x80000000u, 3}; Lod.Stride = EIndexBufferStride::Force32Bit; }); }, BadVertexReference},
		{"thirty-two-bit index of 2^32 - 1", [&] { return Square([](FLODFixture& Lod) { Lod.Indices = {0xFFFFFFFFu, 1, 2}; Lod.Stride = EIndexBufferStride::Force32Bit; }); }, BadVertexReference},
		{"repeated index", [&] { return Square([](FLODFixture& Lod) { Lod.Indices = {0, 1, 2, 0, 0, 1}; }); }, BadIndices},
		{"non-finite position", [&] { return Square([](FLODFixture& Lod) { Lod.Positions[3].Z = std::numeric_limits<float>::infinity(); }); }, NonFinite},
	};
	for (const FCase& Case : Cases)
	{
		UStaticMesh* StaticMesh = Case.MakeMesh();
		FHSTriangleMesh Mesh = MakeMarker();
		FString Error = TEXT("stale text");
		EXPECT_FALSE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error)) << Case.Name;
		EXPECT_EQ(Error, FString(Case.Expected)) << Case.Name;
		ExpectMarker(Mesh);
	}
}

TEST_F(HSStaticMeshExtractionTest, RefusesToRunOffTheGameThread)
{
	UStaticMesh* StaticMesh = Make({MakeSquareLOD()});
	FHSTriangleMesh Mesh = MakeMarker();
	FString Error;
	// Starts as true, so the false expected below can only come from the call.
	bool bRead = true;
	// The mesh itself is usable, which leaves the calling thread as the only reason to refuse.
	std::thread Worker([&] { bRead = ExtractStaticMeshLOD(StaticMesh, Mesh, Error); });
	// Joining first makes the worker's writes visible here and keeps the captured locals alive
	// while it runs.
	Worker.join();
	EXPECT_FALSE(bRead);
	EXPECT_EQ(Error, FString(NeedsGameThread));
	ExpectMarker(Mesh);
}

TEST_F(HSStaticMeshExtractionTest, IndexBufferOfThreeIndicesGivesOneTriangle)
{
	UStaticMesh* StaticMesh = Make({[] {
		FLODFixture Lod = MakeSquareLOD();
		// Three is the smallest accepted index count. Vertex 0 is then unused, but the vertex
		// count below still includes it.
		Lod.Indices = {3, 1, 2};
		return Lod;
	}()});
	FHSTriangleMesh Mesh;
	FString Error;
	ASSERT_TRUE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error)) << *Error;
	EXPECT_EQ(Mesh.Triangles, TArray<FIntVector>{FIntVector(3, 1, 2)});
	EXPECT_EQ(Mesh.Vertices.Num(), 4);
	// A lone triangle with UVs forms island 0; -1 is kept for missing UVs.
	EXPECT_EQ(Mesh.UVIslandIds, TArray<int32>{0});
}

TEST_F(HSStaticMeshExtractionTest, SectionsAssignMaterials)
{
	struct FCase
	{
		const char* Name;
		TArray<FStaticMeshSection> Sections;
		TArray<int32> Expected;
	};
	// Six triangles (a strip over the square's corners, repeated).
	const FCase Cases[] = {
		{"no sections", {}, {0, 0, 0, 0, 0, 0}},
		{"one section in the middle", {FStaticMeshSection{5, 6, 2}}, {0, 0, 5, 5, 0, 0}},
		{"overlapping: the later one wins", {FStaticMeshSection{1, 0, 4}, FStaticMeshSection{2, 9, 3}}, {1, 1, 1, 2, 2, 2}},
		{"FirstIndex not a multiple of three", {FStaticMeshSection{3, 4, 1}}, {0, 3, 0, 0, 0, 0}},
		{"running past the last triangle", {FStaticMeshSection{7, 12, 100}}, {0, 0, 0, 0, 7, 7}},
		{"starting past the index buffer", {FStaticMeshSection{8, 300, 2}}, {0, 0, 0, 0, 0, 0}},
		{"no triangles", {FStaticMeshSection{8, 3, 0}}, {0, 0, 0, 0, 0, 0}},
		{"corrupt: 32-bit overflow of the range", {FStaticMeshSection{6, 0xFFFFFFFFu, 0xFFFFFFFFu}}, {0, 0, 0, 0, 0, 0}},
		{"corrupt: huge count from the start", {FStaticMeshSection{6, 0, 0xFFFFFFFFu}}, {6, 6, 6, 6, 6, 6}},
		{"negative material index is kept", {FStaticMeshSection{-2, 15, 1}}, {0, 0, 0, 0, 0, -2}},
	};
	for (const FCase& Case : Cases)
	{
		FLODFixture Lod = MakeSquareLOD();
		// Eighteen indices for six triangles, none with a repeated corner, so only the sections
		// decide the outcome.
		Lod.Indices = {0, 1, 2, 2, 1, 3, 0, 1, 3, 0, 3, 2, 1, 3, 2, 1, 0, 2};
		Lod.Sections = Case.Sections;
		UStaticMesh* StaticMesh = Make({Lod});
		FHSTriangleMesh Mesh;
		FString Error;
		ASSERT_TRUE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error)) << Case.Name << ": " << *Error;
		EXPECT_EQ(Mesh.MaterialIds, Case.Expected) << Case.Name;
	}
}

TEST_F(HSStaticMeshExtractionTest, UnusableUVBuffersGiveNoIslands)
{
	struct FCase
	{
		const char* Name;
		TFunction<void(FStaticMeshVertexBuffer&)> Change;
	};
	// UVs are optional, so these faults must not fail the extraction. In the last case three UV
	// vertices cannot serve four positions, and no triangle gets an island, not even triangle 0,
	// whose vertices 0 to 2 are covered.
	const FCase Cases[] = {
		{"no texture coordinates", [](FStaticMeshVertexBuffer& Buffer) { Buffer.Init(4, 0); }},
		{"no CPU copy", [](FStaticMeshVertexBuffer& Buffer) { Buffer.DiscardCPUData(); }},
		{"fewer vertices than positions", [](FStaticMeshVertexBuffer& Buffer) { Buffer.Init(3, 1); }},
	};
	for (const FCase& Case : Cases)
	{
		UStaticMesh* StaticMesh = Make({MakeSquareLOD()});
		// Changes the buffer after the mesh is built, leaving positions and indices intact.
		Case.Change(LODOf(StaticMesh, 0).VertexBuffers.StaticMeshVertexBuffer);
		FHSTriangleMesh Mesh;
		FString Error;
		ASSERT_TRUE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error)) << Case.Name;
		EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{-1, -1})) << Case.Name;
	}

	// More UV vertices than positions are fine.
	UStaticMesh* StaticMesh = Make({MakeSquareLOD()});
	// Nine entries cover the four positions, so the buffer is usable. Both triangles look up the
	// same entries for vertices 1 and 2, so they join.
	LODOf(StaticMesh, 0).VertexBuffers.StaticMeshVertexBuffer.Init(9, 1);
	FHSTriangleMesh Mesh;
	FString Error;
	ASSERT_TRUE(ExtractStaticMeshLOD(StaticMesh, Mesh, Error));
	EXPECT_EQ(Mesh.UVIslandIds, (TArray<int32>{0, 0}));
}
