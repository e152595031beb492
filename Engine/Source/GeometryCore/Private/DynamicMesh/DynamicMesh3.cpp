/*
 * Keeps an indexed triangle mesh whose vertex and triangle IDs stay fixed while other elements
 * come and go. Each ID is a slot in parallel arrays; removal clears its valid flag and puts it on
 * a free list, from which later appends take it first. An edge map records up to two triangles per
 * edge, which is how duplicates and non-manifold additions are found before anything is written.
 * Vertex triangle lists, edge entries and the optional attribute set are updated with each
 * triangle added or removed, so they must change together.
 */
#include "DynamicMesh/DynamicMesh3.h"

#include "DynamicMesh/DynamicMeshAttributeSet.h"

namespace UE::Geometry
{
FDynamicMesh3::FDynamicMesh3() = default;

FDynamicMesh3::FDynamicMesh3(const FDynamicMesh3& Other)
{
	CopyFrom(Other);
}

FDynamicMesh3::FDynamicMesh3(FDynamicMesh3&& Other) noexcept
{
	MoveFrom(Other);
}

FDynamicMesh3& FDynamicMesh3::operator=(const FDynamicMesh3& Other)
{
	if (this != &Other)
		CopyFrom(Other);
	return *this;
}

FDynamicMesh3& FDynamicMesh3::operator=(FDynamicMesh3&& Other) noexcept
{
	// Moving from itself would end in Clear and lose the whole mesh.
	if (this != &Other)
		MoveFrom(Other);
	return *this;
}

FDynamicMesh3::~FDynamicMesh3() = default;

void FDynamicMesh3::CopyFrom(const FDynamicMesh3& Other)
{
	Positions = Other.Positions;
	VertexValid = Other.VertexValid;
	FreeVertices = Other.FreeVertices;
	VertexTriangles = Other.VertexTriangles;
	NumVertices = Other.NumVertices;
	Triangles = Other.Triangles;
	TriangleValid = Other.TriangleValid;
	FreeTriangles = Other.FreeTriangles;
	TriangleGroups = Other.TriangleGroups;
	bHasTriangleGroups = Other.bHasTriangleGroups;
	NumTriangles = Other.NumTriangles;
	Edges = Other.Edges;
	// The attribute set is built anew with this mesh as its parent, since sharing or plainly
	// copying the pointer would tie it to Other.
	AttributeSet.Reset(Other.AttributeSet.IsValid() ? new FDynamicMeshAttributeSet(*Other.AttributeSet, this) : nullptr);
}

void FDynamicMesh3::MoveFrom(FDynamicMesh3& Other)
{
	Positions = std::move(Other.Positions);
	VertexValid = std::move(Other.VertexValid);
	FreeVertices = std::move(Other.FreeVertices);
	VertexTriangles = std::move(Other.VertexTriangles);
	NumVertices = Other.NumVertices;
	Triangles = std::move(Other.Triangles);
	TriangleValid = std::move(Other.TriangleValid);
	FreeTriangles = std::move(Other.FreeTriangles);
	TriangleGroups = std::move(Other.TriangleGroups);
	bHasTriangleGroups = Other.bHasTriangleGroups;
	NumTriangles = Other.NumTriangles;
	Edges = std::move(Other.Edges);
	AttributeSet = std::move(Other.AttributeSet);
	// The set moved over still refers to Other as its parent until it is told otherwise.
	if (AttributeSet.IsValid())
		AttributeSet->Reparent(this);
	// Moving leaves the counts and the group flag behind; clearing brings them back in line with
	// the emptied arrays.
	Other.Clear();
}

void FDynamicMesh3::Clear()
{
	Positions.Empty();
	VertexValid.Empty();
	FreeVertices.Empty();
	VertexTriangles.Empty();
	NumVertices = 0;
	Triangles.Empty();
	TriangleValid.Empty();
	FreeTriangles.Empty();
	TriangleGroups.Empty();
	bHasTriangleGroups = false;
	NumTriangles = 0;
	Edges.clear();
	AttributeSet.Reset();
}

// Reuses the most recently freed ID, or adds a slot at the end. Callers tell the cases apart by
// comparing the ID with the size of their own array: with three slots and none free the result is
// 3, equal to the size, so they append; a freed 1 is overwritten in place. This works only while
// the parallel arrays have equal length.
int32 FDynamicMesh3::Allocate(TArray<uint8>& Valid, TArray<int32>& Free)
{
	if (!Free.IsEmpty())
	{
		const int32 ID = Free.Pop();
		Valid[ID] = 1;
		return ID;
	}
	return Valid.Add(1);
}

int32 FDynamicMesh3::AppendVertex(const FVector3d& Position)
{
	const int32 ID = Allocate(VertexValid, FreeVertices);
	if (ID == Positions.Num())
	{
		Positions.Add(Position);
		VertexTriangles.AddDefaulted();
	}
	else
	{
		Positions[ID] = Position;
		VertexTriangles[ID].Reset();
	}
	++NumVertices;
	return ID;
}

// Looks only at the triangles on edge A-B and tests them for C, so the cost does not grow with the
// mesh.
int32 FDynamicMesh3::FindTriangle(int32 A, int32 B, int32 C) const
{
	auto Found = Edges.find(EdgeKey(A, B));
	if (Found == Edges.end())
		return InvalidID;
	for (const int32 TriangleID : {Found->second.First, Found->second.Second})
		if (TriangleID >= 0 && Triangles[TriangleID].Contains(C))
			return TriangleID;
	return InvalidID;
}

int32 FDynamicMesh3::GetEdgeTriangleCount(int32 A, int32 B) const
{
	auto Found = Edges.find(EdgeKey(A, B));
	if (Found == Edges.end())
		return 0;
	return (Found->second.First >= 0 ? 1 : 0) + (Found->second.Second >= 0 ? 1 : 0);
}

int32 FDynamicMesh3::AppendTriangle(const FIndex3i& Triangle, int32 GroupID)
{
	// All refusals come before the first write, so a rejected triangle leaves the mesh unchanged.
	if (!IsVertex(Triangle.A) || !IsVertex(Triangle.B) || !IsVertex(Triangle.C) || Triangle.A == Triangle.B ||
		Triangle.B == Triangle.C || Triangle.C == Triangle.A)
		return InvalidID;
	// Tested before the edge counts, so a repeated triangle is reported as a duplicate even when
	// its edges are already full.
	if (FindTriangle(Triangle.A, Triangle.B, Triangle.C) != InvalidID)
		return DuplicateTriangleID;
	// An edge holds two triangles at most; a third one on any side is refused.
	for (int32 Corner = 0; Corner < 3; ++Corner)
		if (GetEdgeTriangleCount(Triangle[Corner], Triangle[(Corner + 1) % 3]) >= 2)
			return NonManifoldID;

	const int32 ID = Allocate(TriangleValid, FreeTriangles);
	if (ID == Triangles.Num())
	{
		Triangles.Add(Triangle);
		// The group is stored even while groups are disabled, to keep this array parallel to
		// Triangles.
		TriangleGroups.Add(GroupID);
	}
	else
	{
		Triangles[ID] = Triangle;
		TriangleGroups[ID] = GroupID;
	}
	for (int32 Corner = 0; Corner < 3; ++Corner)
	{
		// Indexing creates the entry for an edge not seen before. First is filled before Second,
		// and the check above ensures that one of them is free.
		FEdgeTriangles& Edge = Edges[EdgeKey(Triangle[Corner], Triangle[(Corner + 1) % 3])];
		(Edge.First < 0 ? Edge.First : Edge.Second) = ID;
		VertexTriangles[Triangle[Corner]].Add(ID);
	}
	++NumTriangles;
	if (AttributeSet.IsValid())
		AttributeSet->OnNewTriangle(ID);
	return ID;
}

EMeshResult FDynamicMesh3::RemoveTriangle(int32 TriangleID, bool bRemoveIsolatedVertices, bool bPreserveManifold)
{
	if (!IsTriangle(TriangleID))
		return EMeshResult::Failed_NotATriangle;
	const FIndex3i Triangle = Triangles[TriangleID];
	for (int32 Corner = 0; Corner < 3; ++Corner)
	{
		auto Found = Edges.find(EdgeKey(Triangle[Corner], Triangle[(Corner + 1) % 3]));
		check(Found != Edges.end());
		FEdgeTriangles& Edge = Found->second;
		if (Edge.First == TriangleID)
		{
			// Second moves down so that a negative First means the edge has no triangles. Removing
			// 4 from (4, 9) leaves 9 in First; removing 9 then erases the entry.
			Edge.First = Edge.Second;
			Edge.Second = InvalidID;
		}
		else if (Edge.Second == TriangleID)
		{
			Edge.Second = InvalidID;
		}
		if (Edge.First < 0)
			Edges.erase(Found);
		VertexTriangles[Triangle[Corner]].RemoveSingle(TriangleID);
	}
	// The attribute set is told before the triangle is marked invalid and its ID becomes available
	// for reuse.
	if (AttributeSet.IsValid())
		AttributeSet->OnRemoveTriangle(TriangleID);
	TriangleValid[TriangleID] = 0;
	FreeTriangles.Add(TriangleID);
	--NumTriangles;

	if (bRemoveIsolatedVertices)
	{
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 VertexID = Triangle[Corner];
			// A corner is freed only when this was its last triangle.
			if (IsVertex(VertexID) && VertexTriangles[VertexID].IsEmpty())
			{
				VertexValid[VertexID] = 0;
				FreeVertices.Add(VertexID);
				--NumVertices;
			}
		}
	}
	return EMeshResult::Ok;
}

EMeshResult FDynamicMesh3::RemoveVertex(int32 VertexID, bool bPreserveManifold)
{
	if (!IsVertex(VertexID))
		return EMeshResult::Failed_NotAVertex;
	// A copy is needed because RemoveTriangle edits this very list during the loop.
	const TArray<int32> Ring = VertexTriangles[VertexID];
	// Passing false keeps RemoveTriangle from freeing this vertex, which happens once below;
	// otherwise its ID would enter the free list twice. Neighbouring vertices stay, even if left
	// without triangles.
	for (const int32 TriangleID : Ring)
		RemoveTriangle(TriangleID, false);
	VertexValid[VertexID] = 0;
	FreeVertices.Add(VertexID);
	--NumVertices;
	return EMeshResult::Ok;
}

void FDynamicMesh3::EnableTriangleGroups(int32 InitialGroup)
{
	// Overwrites the group of every slot, so calling this again discards groups assigned since.
	for (int32& Group : TriangleGroups)
		Group = InitialGroup;
	bHasTriangleGroups = true;
}

void FDynamicMesh3::DiscardTriangleGroups()
{
	bHasTriangleGroups = false;
}

void FDynamicMesh3::EnableAttributes()
{
	// An existing set is kept with its contents, so repeated calls are harmless.
	if (AttributeSet.IsValid())
		return;
	AttributeSet.Reset(new FDynamicMeshAttributeSet(this));
}

void FDynamicMesh3::DiscardAttributes()
{
	AttributeSet.Reset();
}
}
