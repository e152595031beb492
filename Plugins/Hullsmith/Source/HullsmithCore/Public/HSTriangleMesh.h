// FHSTriangleMesh: the plugin's own triangle mesh, a plain value of seven arrays with no engine object
// inside, so it can be built on the game thread, moved into a job and read on a worker without a lock.
#pragma once

#include "CoreMinimal.h"

class UStaticMesh;
namespace UE::Geometry
{
class FDynamicMesh3;
}

struct HULLSMITHCORE_API FHSTriangleMesh
{
	// Positions (V entries).
	TArray<FVector> Vertices;
	// Three vertex indices per triangle, in winding order (T entries).
	TArray<FIntVector> Triangles;
	// The optional arrays: each is empty or has one entry per triangle (SourceVertexIds: per vertex).
	TArray<int32> MaterialIds;
	TArray<int32> GroupIds;
	// UV island of each triangle, -1 for none.
	TArray<int32> UVIslandIds;
	// Identifiers in the mesh the triangles and vertices were read from.
	TArray<int32> SourceTriangleIds;
	TArray<int32> SourceVertexIds;

	// True when the mesh has vertices and triangles, every optional array is empty or of full length, every
	// coordinate is finite and every triangle has three distinct indices in range. Otherwise false with the
	// reason in OutError. Nothing else (unreferenced vertices, zero-area or repeated triangles, open or
	// non-manifold edges) is checked here. Allocates nothing.
	bool Validate(FString& OutError) const;
};

// Fills Mesh.UVIslandIds: triangles joined across edges whose UVs agree (within 1e-6) at both ends form one
// island; islands are numbered 0, 1, ... in the order of their lowest triangle. CornerUVs holds three UVs per
// triangle (triangle order, corner order); any other length leaves every triangle at -1.
HULLSMITHCORE_API void ComputeUVIslands(FHSTriangleMesh& Mesh, const TArray<FVector2D>& CornerUVs);

// Reads a dynamic mesh, compacting its sparse IDs into dense indices (the IDs go to the source maps).
// OutMesh is replaced only on success.
HULLSMITHCORE_API bool ExtractDynamicMesh(const UE::Geometry::FDynamicMesh3& DynamicMesh, FHSTriangleMesh& OutMesh, FString& OutError);

// Reads the CPU copy of one level of detail of a static mesh (LODIndex -1: the mesh's LODForCollision).
// Game thread only. OutMesh is replaced only on success.
HULLSMITHCORE_API bool ExtractStaticMeshLOD(const UStaticMesh* StaticMesh, FHSTriangleMesh& OutMesh, FString& OutError, int32 LODIndex = -1);
