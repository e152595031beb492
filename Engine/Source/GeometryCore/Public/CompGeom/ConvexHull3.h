// 3D convex hull of a point set, with an optional limit on the number of hull corners.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "IndexTypes.h"
#include "Math/Vector.h"

namespace UE::Geometry
{
// Incremental (quickhull-style) hull over exact orientation signs, so near-coplanar input never breaks the
// mesh. Deterministic: each step adds a face's farthest outside point (lowest index on ties); with a corner
// limit, the farthest point of all faces.
//
// Triangles index the input array and wind counter-clockwise seen from outside: (P1 - P0) x (P2 - P0) points
// out of the hull. Solve succeeds only for a solid (three-dimensional) hull; GetDimension tells what the input
// spans either way (0 = one point or none, 1 = a line, 2 = a plane, 3 = solid).
//
// With MaxCorners > 0 the hull stops growing once it has that many corners (at least 4 are needed); the
// corners are then the most extreme points found so far and the hull need not contain every point.
class FConvexHull3d
{
public:
	bool Solve(const TArray<FVector>& Points, int32 MaxCorners = 0);

	int32 GetDimension() const { return Dimension; }
	const TArray<FIndex3i>& GetTriangles() const { return Triangles; }

private:
	TArray<FIndex3i> Triangles;
	int32 Dimension = 0;
};

namespace ExactPredicates
{
// Sign (-1, 0, +1) of (D - A) . ((B - A) x (C - A)), decided exactly (positive: D lies on the side the
// counter-clockwise triangle A, B, C faces). Exact unless products overflow or underflow.
int32 Orient3DSign(const FVector& A, const FVector& B, const FVector& C, const FVector& D);
// Exact test that A, B and C lie on one line.
bool AreCollinear(const FVector& A, const FVector& B, const FVector& C);
}
}
