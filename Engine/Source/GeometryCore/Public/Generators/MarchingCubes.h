// FMarchingCubes: a triangulated iso-surface of a scalar field, found by continuation from seed points.
//
// The grid starts at Bounds.Min with cells of CubeSize; each cell is split into six tetrahedra around its
// main diagonal, the same split in every cell, so neighbouring cells agree on every shared face and no
// ambiguity rule is needed. A point is inside when the field exceeds IsoValue; a non-finite value counts as
// outside, and so does every corner on the outermost layer of the grid, so the surface always closes inside
// the bounds. Each crossed grid edge (the cube edges and the tetrahedra's diagonals) gets one vertex, found by
// bisection from the edge's lower corner, so every cell sharing the edge gets the same bits. Triangles wind
// counter-clockwise seen from outside (their (B - A) x (C - A) points from the inside to the outside).
//
// Continuation: the crossed cells at and around the cell of each seed (the 3 x 3 x 3 block) start the walk,
// which follows the surface from cell to cell across faces the surface crosses; no other cell is polygonised.
// Corner values are cached sparsely, so each corner costs one field call. Single-threaded and deterministic.
#pragma once

#include <cstdint>

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "IndexTypes.h"
#include "Math/Vector.h"
#include "Spatial/MeshAABBTree3.h"
#include "Templates/Function.h"

namespace UE::Geometry
{
enum class ERootfindingModes
{
	// The midpoint of the crossed edge.
	SingleLerp,
	// RootModeSteps halvings of the crossed edge, then the midpoint of the last bracket.
	Bisection
};

class FMarchingCubes
{
public:
	// The field, called on the calling thread only.
	TFunction<double(FVector3d)> Implicit;
	double IsoValue = 0.0;
	FAxisAlignedBox3d Bounds;
	// Edge length of one cell (finite, > 0).
	double CubeSize = 1.0;
	ERootfindingModes RootMode = ERootfindingModes::Bisection;
	int32 RootModeSteps = 5;
	// Kept for the engine's interface; the stand-in always runs on the calling thread.
	bool bParallelCompute = false;
	// Polled before the walk and every CancelPollCells cells; true stops the run with an empty surface.
	TFunction<bool()> CancelF;
	int32 CancelPollCells = 4096;

	// The surface of the last run.
	TArray<FVector3d> Vertices;
	TArray<FIndex3i> Triangles;

	// What the last run cost.
	int64 CellsVisited = 0;
	int64 FieldCalls = 0;
	int64 CachedCorners = 0;
	bool bCancelled = false;
	// Set when the grid was refused: bad bounds or cell size, or more than MaxCellsPerAxis cells on an axis.
	bool bGridRejected = false;

	// Grid keys pack three 20-bit corner indices (and 3 bits of edge direction) into 64 bits.
	static constexpr int64 MaxCellsPerAxis = (int64(1) << 20) - 2;

	// Polygonises from the seeds; false (with no triangles) when cancelled or the grid is refused.
	bool GenerateContinuation(const TArray<FVector3d>& Seeds);

	void Reset();
};
}
