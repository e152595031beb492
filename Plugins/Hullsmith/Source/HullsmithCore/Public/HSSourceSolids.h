// Source solid analysis: how a mesh splits into separate solids (triangles joined through shared vertex
// indices), which are closed, which enclose a volume, which lie inside which, and which closed nests are
// inside-out. Inside-out closed nests are turned outward in the mesh given.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"

struct HULLSMITHCORE_API FHSSourceSolids
{
	// Per triangle: its solid, -1 for a triangle with an index outside the vertex range. Solids are numbered
	// in the order of their first triangle.
	TArray<int32> TriangleSolid;
	// Per solid: every undirected edge is used equally often in each direction.
	TArray<bool> Closed;
	// Per solid: |signed volume| above 1e-6 D³, D the diagonal of its bounding box.
	TArray<bool> HasVolume;
	// Per solid: the closed solid with volume that immediately encloses it, or -1.
	TArray<int32> Parent;
	// Per solid: itself, or for a shell wound opposite to its parent (a cavity), the parent's owner.
	TArray<int32> Owner;
	// Per solid: the analysis reversed its triangles.
	TArray<bool> Flipped;

	int32 NumSolids() const { return Closed.Num(); }
	void Reset();
};

// Analyses Mesh and swaps the second and third indices of every triangle of a flipped solid, so a caller that
// must keep its mesh passes a copy. Out (may be null) is reset first. Token (may be null) is polled; false
// only when it stopped the analysis, and then the mesh is unchanged and Out is left empty.
HULLSMITHCORE_API bool AnalyzeSourceSolids(FHSTriangleMesh& Mesh, FHSSourceSolids* Out, const FHSCancellationToken* Token);

// Generalised winding number of a point with respect to triangles of a mesh, exact (solid angles summed in
// the order given), positive inside a surface wound counter-clockwise seen from outside.
HULLSMITHCORE_API double ComputeExactWindingNumber(const FVector& Point, const FHSTriangleMesh& Mesh, const TArray<int32>& TriangleIndices);
