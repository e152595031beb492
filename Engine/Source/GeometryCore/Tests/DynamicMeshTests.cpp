/*
 * Exercises FDynamicMesh3 through its public calls: appending vertices and triangles, refusing bad
 * triangles, removing elements, triangle groups, and the attribute set with its UVs and material
 * IDs. Each test starts from the same four bare vertices and adds its own triangles, so no state
 * passes between tests. Within a test the order of calls counts, because the expected IDs follow
 * from the appends and removals before them. ID ranges are copied into arrays so that gaps and
 * order can be compared exactly.
 */
#include <gtest/gtest.h>

#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/DynamicMeshAttributeSet.h"

using namespace UE::Geometry;

namespace
{
// Four vertices of a tetrahedron without its triangles.
FDynamicMesh3 MakeTetrahedronVertices()
{
	FDynamicMesh3 Mesh;
	Mesh.AppendVertex(FVector3d(0, 0, 0));
	Mesh.AppendVertex(FVector3d(1, 0, 0));
	Mesh.AppendVertex(FVector3d(0, 1, 0));
	Mesh.AppendVertex(FVector3d(0, 0, 1));
	return Mesh;
}

TArray<int32> Collect(const FDynamicMesh3::FValidIDRange& Range)
{
	TArray<int32> IDs;
	for (const int32 ID : Range)
		IDs.Add(ID);
	return IDs;
}
}

TEST(DynamicMeshTest, IdsAreGivenOutInOrderFromZero)
{
	FDynamicMesh3 Mesh = MakeTetrahedronVertices();
	EXPECT_EQ(Mesh.VertexCount(), 4);
	EXPECT_EQ(Mesh.MaxVertexID(), 4);
	EXPECT_EQ(Mesh.AppendTriangle(0, 2, 1), 0);
	EXPECT_EQ(Mesh.AppendTriangle(FIndex3i(0, 1, 3)), 1);
	EXPECT_EQ(Mesh.TriangleCount(), 2);
	EXPECT_EQ(Mesh.GetTriangle(1), FIndex3i(0, 1, 3));
	EXPECT_EQ(Mesh.GetVertex(3), FVector3d(0, 0, 1));
}

TEST(DynamicMeshTest, RefusedTrianglesReturnTheirCodes)
{
	struct FCase
	{
		const char* Name;
		FIndex3i Triangle;
		int32 Expected;
	};
	FDynamicMesh3 Mesh = MakeTetrahedronVertices();
	Mesh.AppendVertex(FVector3d(1, 1, 1));
	// These two triangles use up edge 0-1: one runs it as 0 to 1, the other as 1 to 0. The last
	// case below needs the edge full, or its triangle would be accepted.
	ASSERT_EQ(Mesh.AppendTriangle(0, 1, 2), 0);
	ASSERT_EQ(Mesh.AppendTriangle(1, 0, 3), 1);
	const FCase Cases[] = {
		{"invalid vertex", FIndex3i(0, 1, 9), FDynamicMesh3::InvalidID},
		{"negative vertex", FIndex3i(-1, 1, 2), FDynamicMesh3::InvalidID},
		{"repeated vertex", FIndex3i(0, 0, 2), FDynamicMesh3::InvalidID},
		{"same triangle", FIndex3i(0, 1, 2), FDynamicMesh3::DuplicateTriangleID},
		{"same triangle reversed", FIndex3i(2, 1, 0), FDynamicMesh3::DuplicateTriangleID},
		{"third triangle on edge 0-1", FIndex3i(0, 1, 4), FDynamicMesh3::NonManifoldID},
	};
	// The cases share one mesh, so a refused append must leave it unchanged for the next case to
	// mean anything.
	for (const FCase& Case : Cases)
		EXPECT_EQ(Mesh.AppendTriangle(Case.Triangle), Case.Expected) << Case.Name;
	EXPECT_EQ(Mesh.TriangleCount(), 2);
	// Edge 1-2 carries only triangle 0 so far, so a second triangle fits. Getting ID 2 shows that
	// the six refusals used up no IDs.
	EXPECT_EQ(Mesh.AppendTriangle(1, 2, 4), 2);
}

TEST(DynamicMeshTest, RemovalLeavesGapsAndIterationSkipsThem)
{
	FDynamicMesh3 Mesh = MakeTetrahedronVertices();
	Mesh.AppendVertex(FVector3d(2, 2, 2));
	Mesh.AppendTriangle(0, 2, 1);
	Mesh.AppendTriangle(0, 1, 3);
	Mesh.AppendTriangle(0, 3, 2);
	Mesh.AppendTriangle(1, 2, 3);

	// Passing false keeps vertices that lose their last triangle.
	EXPECT_EQ(Mesh.RemoveTriangle(1, false), EMeshResult::Ok);
	EXPECT_FALSE(Mesh.IsTriangle(1));
	// The maximum is a bound on the IDs given out, not a count, so it stays 4 with three triangles
	// left.
	EXPECT_EQ(Mesh.MaxTriangleID(), 4);
	EXPECT_EQ(Collect(Mesh.TriangleIndicesItr()), (TArray<int32>{0, 2, 3}));
	EXPECT_EQ(Mesh.RemoveTriangle(1), EMeshResult::Failed_NotATriangle);

	EXPECT_EQ(Mesh.RemoveVertex(4), EMeshResult::Ok);
	// Removing a vertex takes its triangles along: 0 and 2 both use vertex 0, so only triangle 3,
	// made of 1, 2 and 3, survives.
	EXPECT_EQ(Mesh.RemoveVertex(0), EMeshResult::Ok);
	EXPECT_EQ(Collect(Mesh.VertexIndicesItr()), (TArray<int32>{1, 2, 3}));
	EXPECT_EQ(Collect(Mesh.TriangleIndicesItr()), (TArray<int32>{3}));
	EXPECT_EQ(Mesh.MaxVertexID(), 5);
	EXPECT_EQ(Mesh.VertexCount(), 3);

	// Removing a triangle with isolated-vertex removal drops vertices no triangle uses.
	EXPECT_EQ(Mesh.RemoveTriangle(3), EMeshResult::Ok);
	EXPECT_EQ(Mesh.VertexCount(), 0);
	EXPECT_EQ(Mesh.TriangleCount(), 0);

	// A freed edge can take triangles again.
	const int32 A = Mesh.AppendVertex(FVector3d(0, 0, 0));
	const int32 B = Mesh.AppendVertex(FVector3d(1, 0, 0));
	const int32 C = Mesh.AppendVertex(FVector3d(0, 1, 0));
	// The new IDs may come from freed slots, so the test uses the returned vertex IDs and only
	// asks for a valid triangle ID.
	EXPECT_GE(Mesh.AppendTriangle(A, B, C), 0);
}

TEST(DynamicMeshTest, TriangleGroups)
{
	FDynamicMesh3 Mesh = MakeTetrahedronVertices();
	// Group 5 is dropped because groups are not enabled yet. Enabling them later gives this
	// triangle the initial group 3, not 5.
	const int32 T0 = Mesh.AppendTriangle(0, 2, 1, 5);
	EXPECT_FALSE(Mesh.HasTriangleGroups());
	EXPECT_EQ(Mesh.GetTriangleGroup(T0), -1);
	Mesh.EnableTriangleGroups(3);
	EXPECT_TRUE(Mesh.HasTriangleGroups());
	EXPECT_EQ(Mesh.GetTriangleGroup(T0), 3);
	const int32 T1 = Mesh.AppendTriangle(0, 1, 3, 8);
	EXPECT_EQ(Mesh.GetTriangleGroup(T1), 8);
	Mesh.SetTriangleGroup(T0, 11);
	EXPECT_EQ(Mesh.GetTriangleGroup(T0), 11);
}

TEST(DynamicMeshTest, AttributesHoldUVsAndMaterialIDsAndFollowTriangles)
{
	FDynamicMesh3 Mesh = MakeTetrahedronVertices();
	const int32 T0 = Mesh.AppendTriangle(0, 2, 1);
	EXPECT_FALSE(Mesh.HasAttributes());
	EXPECT_EQ(Mesh.Attributes(), nullptr);
	Mesh.EnableAttributes();
	ASSERT_TRUE(Mesh.HasAttributes());
	FDynamicMeshAttributeSet* Attributes = Mesh.Attributes();
	EXPECT_EQ(Attributes->NumUVLayers(), 1);
	EXPECT_FALSE(Attributes->HasMaterialID());

	FDynamicMeshUVOverlay* UVs = Attributes->GetUVLayer(0);
	ASSERT_NE(UVs, nullptr);
	EXPECT_EQ(Attributes->GetUVLayer(1), nullptr);
	EXPECT_FALSE(UVs->IsSetTriangle(T0));
	EXPECT_EQ(UVs->GetTriangle(T0), FIndex3i::Invalid());
	const int32 E0 = UVs->AppendElement(FVector2f(0, 0));
	const int32 E1 = UVs->AppendElement(FVector2f(1, 0));
	const int32 E2 = UVs->AppendElement(FVector2f(0.5f, 1));
	// UV elements follow the triangle's corner order: corners 0, 2, 1 take E0, E2, E1.
	EXPECT_EQ(UVs->SetTriangle(T0, FIndex3i(E0, E2, E1)), EMeshResult::Ok);
	// Element 17 does not exist. The refused call must leave the earlier assignment in place,
	// which the GetTriangle check below confirms.
	EXPECT_EQ(UVs->SetTriangle(T0, FIndex3i(E0, E2, 17)), EMeshResult::Failed_InvalidNeighbourhood);
	EXPECT_EQ(UVs->SetTriangle(9, FIndex3i(E0, E1, E2)), EMeshResult::Failed_NotATriangle);
	EXPECT_TRUE(UVs->IsSetTriangle(T0));
	EXPECT_EQ(UVs->GetTriangle(T0), FIndex3i(E0, E2, E1));
	EXPECT_EQ(UVs->GetElement(E2), FVector2f(0.5f, 1));

	Attributes->EnableMaterialID();
	ASSERT_TRUE(Attributes->HasMaterialID());
	EXPECT_EQ(Attributes->GetMaterialID()->GetValue(T0), 0);
	Attributes->GetMaterialID()->SetValue(T0, 4);
	EXPECT_EQ(Attributes->GetMaterialID()->GetValue(T0), 4);

	// A new triangle starts unset with material 0; a copy keeps everything and is independent.
	const int32 T1 = Mesh.AppendTriangle(0, 1, 3);
	EXPECT_FALSE(UVs->IsSetTriangle(T1));
	EXPECT_EQ(Attributes->GetMaterialID()->GetValue(T1), 0);
	FDynamicMesh3 Copy = Mesh;
	ASSERT_TRUE(Copy.HasAttributes());
	// The copied set and its overlay must point at the new mesh; a parent pointer carried over
	// would still refer to Mesh.
	EXPECT_EQ(Copy.Attributes()->GetParentMesh(), &Copy);
	EXPECT_EQ(Copy.Attributes()->GetUVLayer(0)->GetParentMesh(), &Copy);
	EXPECT_EQ(Copy.Attributes()->GetUVLayer(0)->GetTriangle(T0), FIndex3i(E0, E2, E1));
	EXPECT_EQ(Copy.Attributes()->GetMaterialID()->GetValue(T0), 4);
	Mesh.Attributes()->GetMaterialID()->SetValue(T0, 6);
	EXPECT_EQ(Copy.Attributes()->GetMaterialID()->GetValue(T0), 4);

	// Removing a triangle clears its attributes, so a reused ID starts fresh.
	Mesh.RemoveTriangle(T0, false);
	// The corners still exist because the removal kept isolated vertices. Stale data would show up
	// here as the old UVs and material 6.
	const int32 Reused = Mesh.AppendTriangle(0, 2, 1);
	EXPECT_EQ(Reused, T0);
	EXPECT_FALSE(Mesh.Attributes()->GetUVLayer(0)->IsSetTriangle(Reused));
	EXPECT_EQ(Mesh.Attributes()->GetMaterialID()->GetValue(Reused), 0);

	FDynamicMesh3 Moved = std::move(Copy);
	EXPECT_EQ(Moved.Attributes()->GetParentMesh(), &Moved);
	// Copy was taken before T0 was removed from Mesh, so it holds both T0 and T1. The move must
	// leave it empty and without attributes.
	EXPECT_EQ(Moved.TriangleCount(), 2);
	EXPECT_EQ(Copy.TriangleCount(), 0);
	EXPECT_FALSE(Copy.HasAttributes());
}
