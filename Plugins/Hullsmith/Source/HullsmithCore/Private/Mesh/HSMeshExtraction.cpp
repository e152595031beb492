// The two readers that build an FHSTriangleMesh from engine meshes. Both build into a mesh of their own and
// move it into the output only after Validate accepted it.
#include "CoreGlobals.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "DynamicMesh/DynamicMeshAttributeSet.h"
#include "Engine/StaticMesh.h"
#include "HSTriangleMesh.h"
#include "StaticMeshResources.h"
#include "UObject/Object.h"

using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FDynamicMeshAttributeSet;
using UE::Geometry::FDynamicMeshMaterialAttribute;
using UE::Geometry::FDynamicMeshUVOverlay;
using UE::Geometry::FIndex3i;

// Copies the mesh in three passes: vertices first, because triangles need the finished ID map,
// then triangles with their attributes, then corner UVs. Attributes the source lacks get
// fallbacks: group -1, material 0, and an empty UV array. The Source arrays keep the original IDs
// so that results on the dense mesh can be traced back.
bool ExtractDynamicMesh(const FDynamicMesh3& DynamicMesh, FHSTriangleMesh& OutMesh, FString& OutError)
{
	FHSTriangleMesh Mesh;

	// Sparse vertex IDs to dense indices.
	TArray<int32> VertexMap;
	// Sized by the highest ID rather than the vertex count, since deleted vertices leave gaps.
	// With live IDs 0, 2 and 5 the map is [0, -1, 1, -1, -1, 2], and triangle (0, 5, 2) is stored
	// as (0, 2, 1).
	VertexMap.Init(-1, DynamicMesh.MaxVertexID());
	Mesh.Vertices.Reserve(DynamicMesh.VertexCount());
	Mesh.SourceVertexIds.Reserve(DynamicMesh.VertexCount());
	for (const int32 VertexID : DynamicMesh.VertexIndicesItr())
	{
		// Read before the Add below, so Num() is the index this vertex is about to take.
		VertexMap[VertexID] = Mesh.Vertices.Num();
		Mesh.Vertices.Add(DynamicMesh.GetVertex(VertexID));
		Mesh.SourceVertexIds.Add(VertexID);
	}
	// An ID outside the map or in a gap yields -1 instead of an out-of-bounds read; the -1 stays
	// in the triangle until Validate runs.
	auto MapVertex = [&VertexMap](int32 VertexID) { return VertexMap.IsValidIndex(VertexID) ? VertexMap[VertexID] : -1; };

	const bool bHasGroups = DynamicMesh.HasTriangleGroups();
	const FDynamicMeshAttributeSet* Attributes = DynamicMesh.Attributes();
	const FDynamicMeshMaterialAttribute* Materials = (Attributes && Attributes->HasMaterialID()) ? Attributes->GetMaterialID() : nullptr;
	const int32 NumTriangles = DynamicMesh.TriangleCount();
	Mesh.Triangles.Reserve(NumTriangles);
	Mesh.SourceTriangleIds.Reserve(NumTriangles);
	Mesh.GroupIds.Reserve(NumTriangles);
	Mesh.MaterialIds.Reserve(NumTriangles);
	// Each pass adds one entry to all four arrays, which keeps them parallel: entry N of each
	// describes the same triangle.
	for (const int32 TriangleID : DynamicMesh.TriangleIndicesItr())
	{
		const FIndex3i Triangle = DynamicMesh.GetTriangle(TriangleID);
		Mesh.Triangles.Add(FIntVector(MapVertex(Triangle.A), MapVertex(Triangle.B), MapVertex(Triangle.C)));
		Mesh.SourceTriangleIds.Add(TriangleID);
		Mesh.GroupIds.Add(bHasGroups ? DynamicMesh.GetTriangleGroup(TriangleID) : -1);
		Mesh.MaterialIds.Add(Materials ? Materials->GetValue(TriangleID) : 0);
	}

	// Corner UVs of layer 0; one triangle without UVs means the whole mesh gets no islands.
	TArray<FVector2D> CornerUVs;
	const FDynamicMeshUVOverlay* UVLayer = (Attributes && Attributes->NumUVLayers() > 0) ? Attributes->GetUVLayer(0) : nullptr;
	if (UVLayer)
	{
		CornerUVs.Reserve(3 * NumTriangles);
		// Must visit the triangles in the same order as the loop above, because corner C of dense
		// triangle T is found only by its position, 3 * T + C.
		for (const int32 TriangleID : DynamicMesh.TriangleIndicesItr())
		{
			const FIndex3i Elements = UVLayer->GetTriangle(TriangleID);
			if (!UVLayer->IsSetTriangle(TriangleID) || !UVLayer->IsElement(Elements.A) || !UVLayer->IsElement(Elements.B) ||
				!UVLayer->IsElement(Elements.C))
			{
				// Drops the UVs gathered so far as well, since a partly filled array would no
				// longer line up with the triangles.
				CornerUVs.Empty();
				break;
			}
			for (int32 Corner = 0; Corner < 3; ++Corner)
				CornerUVs.Add(FVector2D(UVLayer->GetElement(Elements[Corner])));
		}
	}
	ComputeUVIslands(Mesh, CornerUVs);

	if (!Mesh.Validate(OutError))
		return false;
	OutMesh = MoveTemp(Mesh);
	return true;
}

// Checks run from cheap to specific, each relying on the one before: object and thread, CPU
// access, LOD, buffers, then single indices. OutMesh is not touched on any failing path.
bool ExtractStaticMeshLOD(const UStaticMesh* StaticMesh, FHSTriangleMesh& OutMesh, FString& OutError, int32 LODIndex)
{
	OutError.Reset();
	if (!IsInGameThread() || !IsValid(StaticMesh))
	{
		OutError = TEXT("Static Mesh extraction requires a valid mesh on the game thread.");
		return false;
	}
	if (!StaticMesh->bAllowCPUAccess)
	{
		OutError = TEXT("Static Mesh must retain CPU data before cooking (Allow CPU Access).");
		return false;
	}
	int32 LOD = LODIndex;
	// Only -1 asks for the collision LOD, and a negative setting there falls back to 0. Other
	// negative values, such as -2, reach the range check below and fail.
	if (LOD == -1)
		LOD = StaticMesh->LODForCollision < 0 ? 0 : StaticMesh->LODForCollision;
	const FStaticMeshRenderData* RenderData = StaticMesh->GetRenderData();
	if (!RenderData || LOD < 0 || LOD >= RenderData->LODResources.Num())
	{
		OutError = TEXT("Static Mesh collision LOD is unavailable.");
		return false;
	}
	const FStaticMeshLODResources& Resources = RenderData->LODResources[LOD];
	const FPositionVertexBuffer& Positions = Resources.VertexBuffers.PositionVertexBuffer;
	const FRawStaticIndexBuffer& IndexBuffer = Resources.IndexBuffer;
	const uint32 NumVertices = Positions.GetNumVertices();
	if (NumVertices == 0 || Positions.GetVertexData() == nullptr ||
		static_cast<uint64>(NumVertices) * static_cast<uint64>(Positions.GetStride()) == 0 || IndexBuffer.GetNumIndices() <= 2 ||
		IndexBuffer.GetIndexDataSize() == 0)
	{
		OutError = TEXT("Static Mesh CPU vertex or index data is unavailable.");
		return false;
	}
	const FIndexArrayView Indices = IndexBuffer.GetArrayView();
	// The triangle loop reads three indices per step, so a count such as 7 would make its last
	// step read past the end.
	if (Indices.Num() == 0 || Indices.Num() % 3 != 0)
	{
		OutError = TEXT("Static Mesh does not have a valid CPU triangle index buffer.");
		return false;
	}

	FHSTriangleMesh Mesh;
	Mesh.Vertices.Reserve(static_cast<int32>(NumVertices));
	Mesh.SourceVertexIds.Reserve(static_cast<int32>(NumVertices));
	for (uint32 Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		Mesh.Vertices.Add(FVector(Positions.VertexPosition(Vertex)));
		Mesh.SourceVertexIds.Add(static_cast<int32>(Vertex));
	}

	// Indices stay unsigned until they are known to be in range: a 32-bit index of 2^31 or more must not pass
	// as a negative number (the UVs below are read through these indices before Validate runs).
	const int32 NumTriangles = Indices.Num() / 3;
	Mesh.Triangles.Reserve(NumTriangles);
	Mesh.SourceTriangleIds.Reserve(NumTriangles);
	for (int32 First = 0; First < Indices.Num(); First += 3)
	{
		const uint32 A = Indices[First];
		const uint32 B = Indices[First + 1];
		const uint32 C = Indices[First + 2];
		if (A >= NumVertices || B >= NumVertices || C >= NumVertices)
		{
			OutError = TEXT("Static Mesh CPU index buffer references an unavailable vertex.");
			return false;
		}
		Mesh.Triangles.Add(FIntVector(static_cast<int32>(A), static_cast<int32>(B), static_cast<int32>(C)));
		// Static mesh triangles have no gaps, so the source ID equals the dense index: First = 6
		// gives triangle 2.
		Mesh.SourceTriangleIds.Add(First / 3);
	}

	// Material 0 remains for triangles that no section covers.
	Mesh.MaterialIds.Init(0, NumTriangles);
	// Every triangle becomes a group of its own, numbered by its index; the loop fills all the
	// uninitialized entries.
	Mesh.GroupIds.SetNumUninitialized(NumTriangles);
	for (int32 Triangle = 0; Triangle < NumTriangles; ++Triangle)
		Mesh.GroupIds[Triangle] = Triangle;

	TArray<FVector2D> CornerUVs;
	const FStaticMeshVertexBuffer& UVBuffer = Resources.VertexBuffers.StaticMeshVertexBuffer;
	// The indices were checked against the position count only, so the UV buffer must hold at
	// least as many vertices before they may be used on it. If not, the corner array stays empty.
	if (UVBuffer.GetNumTexCoords() >= 1 && UVBuffer.GetTexCoordData() != nullptr && UVBuffer.GetNumVertices() >= NumVertices)
	{
		CornerUVs.Reserve(Indices.Num());
		for (int32 Position = 0; Position < Indices.Num(); ++Position)
			CornerUVs.Add(FVector2D(UVBuffer.GetVertexUV(Indices[Position], 0)));
	}
	ComputeUVIslands(Mesh, CornerUVs);

	// Sections in order, later ones overwriting earlier ones; ranges are clipped to the triangles read and
	// computed in 64 bits, so a corrupt section cannot wrap around into range.
	for (const FStaticMeshSection& Section : Resources.Sections)
	{
		// FirstIndex counts indices, not triangles. With 5 triangles read, FirstIndex 6 and
		// NumTriangles 4 give the range 2 to 6, clipped to 5, so triangles 2, 3 and 4 are written.
		// A section starting past the end has Begin >= End and writes nothing.
		const int64 SectionFirst = static_cast<int64>(Section.FirstIndex / 3u);
		const int64 SectionEnd = SectionFirst + static_cast<int64>(Section.NumTriangles);
		const int64 Begin = SectionFirst;
		const int64 End = SectionEnd < NumTriangles ? SectionEnd : static_cast<int64>(NumTriangles);
		for (int64 Triangle = Begin; Triangle < End; ++Triangle)
			Mesh.MaterialIds[static_cast<int32>(Triangle)] = Section.MaterialIndex;
	}

	if (!Mesh.Validate(OutError))
		return false;
	OutMesh = MoveTemp(Mesh);
	return true;
}
