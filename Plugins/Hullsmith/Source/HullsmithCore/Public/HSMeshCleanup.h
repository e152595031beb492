// Triangle selection and mesh clean-up: reducing a mesh to the triangles a request names and repairing what
// authoring tools leave behind (coincident vertices, zero-area and repeated triangles, vertices where separate
// sheets touch, simple planar holes). Engine-free; everything runs on the caller's thread.
#pragma once

#include "CoreMinimal.h"
#include "HSTriangleMesh.h"

struct HULLSMITHCORE_API FHSMeshCleanupOptions
{
	// Vertices closer than or at this distance are welded (finite, >= 0).
	double WeldTolerance = 1e-5;
	// A triangle whose area does not exceed this value is removed (finite, >= 0).
	double DegenerateTolerance = 1e-10;
	// Cap each boundary loop with triangles; acts only with bAnalyzeBoundaries.
	bool bCapSimplePlanarHoles = true;
	// Most edges a boundary loop may have to be traced and capped (>= 3).
	int32 MaxBoundaryLoopEdges = 128;
	// Split non-manifold vertices, check edges and fans, count and handle open boundary edges.
	bool bAnalyzeBoundaries = true;
};

struct HULLSMITHCORE_API FHSMeshCleanupReport
{
	// Input vertices merged into an earlier kept vertex.
	int32 WeldedVertices = 0;
	// Triangles dropped: a repeated corner after welding, too small an area, or a repeat of an earlier one.
	int32 RemovedTriangles = 0;
	// Triangles added by capping boundary loops.
	int32 CappedTriangles = 0;
	// Edges used by exactly one triangle, counted before capping.
	int32 OpenBoundaryEdges = 0;
	// Vertices added by splitting non-manifold vertices.
	int32 SplitVertices = 0;
	TArray<FString> Warnings;
	// Empty on success.
	FString Error;
};

// The use of one undirected edge (Lower < Higher) by the triangles of a mesh: the direction of its first use
// and how many triangles use it.
struct HULLSMITHCORE_API FHSEdgeUseRecord
{
	int32 Lower = -1;
	int32 Higher = -1;
	int32 From = -1;
	int32 To = -1;
	int32 UseCount = 0;
};

// The options every caller uses but for the two switches: welding within 1e-5, dropping triangles of area up
// to 1e-10, capping loops of at most 128 edges.
HULLSMITHCORE_API FHSMeshCleanupOptions MakeMeshCleanupOptions(bool bCapSimplePlanarHoles, bool bAnalyzeBoundaries);

// Distinct triangle indices of Selection in ascending order (an empty selection selects every triangle).
// Fails with Validate's text for an invalid mesh, or for an index outside [0, T); OutTriangles is emptied first.
HULLSMITHCORE_API bool ResolveTriangleSelection(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, TArray<int32>& OutTriangles, FString& OutError);

// The selected triangles as a mesh of their own: vertices renumbered in order of first use, all seven arrays at
// full length (source maps pointing into Mesh where Mesh has none). OutMesh is replaced only on success.
HULLSMITHCORE_API bool ExtractTriangleSelection(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, FHSTriangleMesh& OutMesh, FString& OutError);

// Welds, filters and (with boundary analysis) splits, checks and caps Input into OutMesh, which is replaced
// only on success. OutReport is filled in either case; on failure its Error holds the one reason.
HULLSMITHCORE_API bool CleanupMesh(const FHSTriangleMesh& Input, FHSTriangleMesh& OutMesh, FHSMeshCleanupReport& OutReport, const FHSMeshCleanupOptions& Options = FHSMeshCleanupOptions());

// Gives every edge-connected fan of triangles around a vertex, after the first, a vertex of its own at the same
// position (with the same source vertex when the mesh keeps source vertices). Returns the number of vertices
// added. A triangle with a corner out of range is left alone.
HULLSMITHCORE_API int32 SplitNonManifoldVertices(FHSTriangleMesh& Mesh);

// True when every edge is used at most twice, in opposite directions, and the triangles around every vertex
// form one edge-connected fan. On success OutRecords holds one record per undirected edge, ordered by (Lower,
// Higher); on failure it is empty and OutError holds the reason.
HULLSMITHCORE_API bool CheckManifoldEdges(const FHSTriangleMesh& Mesh, TArray<FHSEdgeUseRecord>& OutRecords, FString& OutError);

// Per triangle, the ascending list of the other triangles sharing an undirected edge with it.
HULLSMITHCORE_API TArray<TArray<int32>> BuildTriangleNeighbors(const FHSTriangleMesh& Mesh);

// Caps one planar boundary loop (vertex indices in the direction of its boundary edges) by ear clipping,
// appending triangles that run against the boundary edges, so the capped surface keeps one winding. Each added
// triangle adds 1 to InOutCappedTriangles. False, with possibly some triangles added, when the loop is not
// planar within PlanarityTolerance, not simple, degenerate, or names a vertex the mesh does not have.
HULLSMITHCORE_API bool CapPlanarBoundaryLoop(FHSTriangleMesh& Mesh, TArray<int32> Loop, double PlanarityTolerance, int32& InOutCappedTriangles);
