/*
 * Builds a static mesh's render data from mesh descriptions, one level of detail per description.
 * The levels are gathered in a separate object that replaces RenderData once they have all
 * succeeded, so a null or unusable description leaves the current mesh as it was.
 */
#include "Engine/StaticMesh.h"

#include "MeshDescription.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/UObjectGlobals.h"

namespace
{
bool BuildLOD(const FMeshDescription& Description, bool bAllowCpuAccess, FStaticMeshLODResources& OutLOD)
{
	const TArray<FVector3f>& Positions = Description.GetVertexPositions();
	const TArray<FIntVector>& Triangles = Description.GetTriangles();
	// Widened to 64 bits before multiplying, since the index count must fit an int32: 715827882
	// triangles give 2147483646 indices and pass, one more is refused.
	if (Positions.IsEmpty() || Triangles.IsEmpty() || int64(Triangles.Num()) * 3 > MAX_int32)
		return false;
	TArray<uint32> Indices;
	Indices.Reserve(Triangles.Num() * 3);
	for (const FIntVector& Triangle : Triangles)
	{
		Indices.Add(uint32(Triangle.X));
		Indices.Add(uint32(Triangle.Y));
		Indices.Add(uint32(Triangle.Z));
	}
	OutLOD.VertexBuffers.PositionVertexBuffer.Init(Positions, bAllowCpuAccess);
	OutLOD.VertexBuffers.StaticMeshVertexBuffer.Init(uint32(Positions.Num()), 1, bAllowCpuAccess);
	OutLOD.IndexBuffer.SetIndices(Indices, EIndexBufferStride::AutoDetect);
	if (!bAllowCpuAccess)
		OutLOD.IndexBuffer.DiscardCPUData();
	// A single section with material 0 covers the whole level, and its vertex range spans the
	// entire position buffer.
	FStaticMeshSection Section;
	Section.MaterialIndex = 0;
	Section.FirstIndex = 0;
	Section.NumTriangles = uint32(Triangles.Num());
	Section.MinVertexIndex = 0;
	Section.MaxVertexIndex = uint32(Positions.Num() - 1);
	OutLOD.Sections.Add(Section);
	return true;
}
}

bool UStaticMesh::BuildFromMeshDescriptions(const TArray<const FMeshDescription*>& MeshDescriptions, const FBuildMeshDescriptionsParams& Params)
{
	if (MeshDescriptions.IsEmpty())
		return false;
	TUniquePtr<FStaticMeshRenderData> Built = MakeUnique<FStaticMeshRenderData>();
	for (const FMeshDescription* Description : MeshDescriptions)
	{
		if (!Description)
			return false;
		FStaticMeshLODResources& LOD = Built->LODResources.AddDefaulted_GetRef();
		if (!BuildLOD(*Description, Params.bAllowCpuAccess, LOD))
			return false;
	}
	RenderData = MoveTemp(Built);
	bAllowCPUAccess = Params.bAllowCpuAccess;
	if (Params.bBuildSimpleCollision)
		CreateBodySetup();
	return true;
}

void UStaticMesh::CreateBodySetup()
{
	// An existing setup is kept along with its shapes, so building again does not discard
	// collision.
	if (!BodySetup)
		BodySetup = NewObject<UBodySetup>(this);
}
