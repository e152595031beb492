// Closing surface construction: the geometric steps that turn a selection of triangles into a closed surface.
// Orient each connected piece into the whole mesh's solid, cap its open boundary loops, and polygonise a
// winding-number field of the capped copy (thickened behind given patch triangles) with the engine's marching
// cubes, keeping only closed solids of real volume. Everything runs on the caller's thread.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"
#include "MeshAdapter.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

using FHSMeshArrayAdapter = UE::Geometry::TIndexMeshArrayAdapter<FVector, FIntVector>;
using FHSMeshAABBTree = UE::Geometry::TMeshAABBTree3<FHSMeshArrayAdapter>;
using FHSFastWindingTree = UE::Geometry::TFastWindingTree<FHSMeshArrayAdapter>;

// The engine's AABB tree and fast winding-number tree over one plugin mesh, built on construction. The mesh
// must outlive this and stay unchanged; not copyable (the trees point at the adapter).
struct HULLSMITHCORE_API FHSMeshSpatialTrees
{
	explicit FHSMeshSpatialTrees(const FHSTriangleMesh& Mesh);
	FHSMeshSpatialTrees(const FHSMeshSpatialTrees&) = delete;
	FHSMeshSpatialTrees& operator=(const FHSMeshSpatialTrees&) = delete;

	FHSMeshArrayAdapter Adapter;
	FHSMeshAABBTree Tree;
	FHSFastWindingTree Winding;
};

// Inputs of the closing field; nothing is owned.
struct HULLSMITHCORE_API FHSClosingFieldContext
{
	// Selected triangles a previous candidate left uncovered (may be null); the field thickens the solid under them.
	const FHSTriangleMesh* Patch = nullptr;
	// Nearest-triangle queries on Patch; null with it.
	const FHSMeshAABBTree* PatchTree = nullptr;
	// Winding numbers of the capped copy of the selection and of the whole input mesh (engine sign convention).
	const FHSFastWindingTree* CappedWinding = nullptr;
	const FHSFastWindingTree* SourceWinding = nullptr;
};

// What the marching runs cost; added to, never reset, by MarchClosedSurface.
struct HULLSMITHCORE_API FHSClosingStats
{
	int64 MarchingRuns = 0;
	int64 CellsVisited = 0;
	int64 FieldCalls = 0;
	int64 CachedCorners = 0;
};

// Turns each connected piece of Mesh so that its (B - A) x (C - A) point into the source's solid (or, where
// the source's winding does not decide, towards the piece's own centre). False only when the token stopped it;
// pieces already visited stay turned.
HULLSMITHCORE_API bool OrientComponentsByWinding(const FHSFastWindingTree& SourceWinding, FHSTriangleMesh& Mesh, const FHSCancellationToken& Token);

// Appends triangles closing every open boundary loop of Mesh, along its missing half-edges, so the capped
// surface keeps the mesh's winding. A closed mesh gets nothing.
HULLSMITHCORE_API void CapOpenBoundaries(FHSTriangleMesh& Mesh);

// Triangulates one loop of vertex indices (n - 2 triangles for n >= 3) by repeatedly cutting the ear with the
// shortest closing diagonal; appends to Out. A loop naming a vertex outside Positions adds nothing.
HULLSMITHCORE_API void TriangulateBoundaryLoop(const TArray<FVector>& Positions, const TArray<int32>& Loop, TArray<FIntVector>& Out);

// Polygonises the closing field around Capped at cell size CellSize and keeps the closed, outward solids of
// volume at least (2 CellSize)^3 in OutMesh (replaced only on success). False when the token stopped, nothing
// came out, or the clean-up or solid analysis failed. Stats (may be null) is added to.
HULLSMITHCORE_API bool MarchClosedSurface(const FHSTriangleMesh& Capped, const FHSClosingFieldContext& Context, double CellSize,
										  const FHSCancellationToken& Token, FHSTriangleMesh& OutMesh, FHSClosingStats* Stats = nullptr);

// The closing field at P: the capped copy's signed winding number, or 1 for a point within Radius nearly
// straight behind an uncovered patch triangle and inside the source.
HULLSMITHCORE_API double EvaluateClosingField(const FHSClosingFieldContext& Context, const FVector& P, double Radius);

// Unit vector by the plugin's rule: squared length exactly 1 kept, squared length below 1e-8 gives zero.
HULLSMITHCORE_API FVector HSNormalizeOrZero(const FVector& V);
